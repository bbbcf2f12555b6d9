/*
 * Joins the settings pages to the main window. WindowPageHost answers the pages' questions from
 * the window and the session, while SettingsPagesUi owns the pages, makes their widgets and places
 * them in the settings sheet. After each widget refresh the pages' values are copied into the
 * session's capture settings. The constructor creates the pages, Install then gives them widgets,
 * and OnCameraReady sends their values once there is a camera to take them.
 */
#include "controller/program/pages/settings_pages.h"

#include <QMetaObject>

#include <filesystem>

#include "controller/app/display_mode.h"
#include "controller/app/frame_settings.h"
#include "controller/app/start_choice.h"
#include "controller/program/main_window.h"
#include "controller/program/pages/color_page_widget.h"
#include "controller/program/pages/cooling_page_widget.h"
#include "controller/program/pages/image_quality_page_widget.h"
#include "controller/program/pages/level_page_widget.h"
#include "controller/program/pages/preview_page_widget.h"
#include "controller/program/pages/timelapse_page_widget.h"
#include "controller/program/pages/user_settings_page_widget.h"
#include "controller/support/controller_log.h"
#include "platform/disk_space.h"

namespace controller::program {
using namespace pages;

// The window's side of the pages: its camera manager, store, state and questions.
class WindowPageHost : public IPageHost {
public:
    // Holds references only, so the window and the session must outlive the host.
    WindowPageHost(MainWindow& window, ControllerSession& session) : w(window), s(session) {}

    // Null until the camera is ready and again after shutdown, even if the session still holds a
    // manager, so a page has to test the result on each use.
    CAbstractCameraManager* Manager() override { return w.cameraReady_ && !w.shutDownDone_ ? s.manager.get() : nullptr; }
    app::SettingsStore& Store() override { return s.store; }
    const app::SettingsCamera& Camera() override { return s.settingsCamera; }
    std::string CameraIniFile() override { return s.cameraIniFile; }
    std::string StartSettingsFile() override { return s.programFolder + "/" + app::kStartSettingsFile; }
    ICaptureLink& Capture() override { return *capture; }
    bool AskYesNo(const std::string& text) override { return w.askYesNo(QString::fromStdString(text)); }
    void ShowNotice(const std::string& text) override { w.showNotice(QString::fromStdString(text)); }
    // Counts as stopped while no camera is ready, whatever the live side's own flag says.
    bool LiveViewStopped() override { return !w.cameraReady_ || s.liveSide.liveStopped != 0; }
    bool GrayscaleOn() override { return w.imageSettings_.grey; }
    bool ShuttingDown() override { return w.shutDownDone_; }
    // This and the other queries that read s.manager directly do not wait for cameraReady_;
    // without a manager they answer false.
    bool StartedForTwain() override { return s.manager && s.manager->StartedForTwain() != 0; }
    bool CaptureInProgress() override { return s.manager && s.manager->IsCaptureRunning() != 0; }
    int DisplayMode() override { return w.viewState_.displayMode; }
    // The stored mode changes first, so that refreshViewChecks, called last, finds the new state.
    void ResetDisplayMode() override {
        w.viewState_.displayMode = app::kDisplayNormal;
        w.setPreviewMode(app::PreviewModeOf(app::kDisplayNormal));
        w.refreshViewChecks();
    }
    int CaptureBitDepth() override { return s.captureSettings.captureBitDepth; }
    bool SetBitsPerChannel16(bool on) override {
        w.setSixteenBit(on);
        w.refreshViewChecks();
        return true;
    }
    void SetBalanceRegionTracker(int kind, bool on) override {
        // Until the view draws the region trackers, a one-touch balance takes the trackers'
        // standard region of the normal view as soon as it is asked for.
        if (!on) return;
        // Queued, so the selection runs from the event loop after the page's own call has
        // returned. Qt drops the call if the window is destroyed first.
        QMetaObject::invokeMethod(
            &w, [this, kind] { w.selectStandardBalanceRegion(kind); }, Qt::QueuedConnection);
    }
    void RunCalibrationWizard() override {
        // Queued for the same reason: the wizard starts after the page code that asked for it has
        // finished.
        QMetaObject::invokeMethod(&w, [this] { w.RunCalibrationWizard(); }, Qt::QueuedConnection);
    }
    bool SecondCameraFound() override { return s.manager && s.manager->SecondCameraName()[0] != '\0'; }
    std::string RecordFolder() override { return s.programFolder + "/tmp"; }
    std::optional<uint64_t> FreeBytes(const std::string& path) override {
        // A folder not made yet is looked for on the file system that will hold it.
        std::filesystem::path at(path);
        std::error_code ignored;
        // Climbs to the nearest existing folder: for /data/run/tmp with only /data present it
        // takes two steps and measures /data. The comparison with the parent ends the loop at the
        // root, which is its own parent. With the error code given, a failing lookup counts as not
        // existing instead of throwing.
        while (!at.empty() && !std::filesystem::exists(at, ignored) && at.has_parent_path() && at.parent_path() != at)
            at = at.parent_path();
        return platform::freeDiskBytes(at.empty() ? "." : at.string());
    }
    uint32_t CollectAndSaveSettings(const std::string& path) override {
        // The window's current values must be in the store before it is written, or the file would
        // get the older ones.
        w.collectSettings();
        return app::SaveSettings(s.store, path, 1, s.settingsCamera, s.cameraIniFile);
    }
    void LoadAndApplySettings(const std::string& path) override { w.loadAndApplySettings(path); }

    MainWindow& w;
    ControllerSession& s;
    ICaptureLink* capture = nullptr;
};

// The host and the capture link need each other, so the link is built on the host and then handed
// back to it. This has to happen before CreateCameraPages, because Capture() dereferences the
// pointer. The members' declaration order matters too: the pages are destroyed before the link and
// the host.
SettingsPagesUi::SettingsPagesUi(MainWindow& window, ControllerSession& session)
    : m_window(window), m_session(session), m_host(std::make_unique<WindowPageHost>(window, session)) {
    m_capture = std::make_unique<StoreCaptureLink>(*m_host, [&window](int on) { window.SetPreviewState(on, on, 0); });
    m_host->capture = m_capture.get();
    CreateCameraPages(m_pages, *m_host);
}

// Deleting a widget also takes it out of its Qt parent. This must run while the sheet still
// exists, since a sheet destroyed earlier would already have deleted its children.
SettingsPagesUi::~SettingsPagesUi() {
    // The widgets point at the pages: they go first.
    for (PageWidget* widget : m_widgets) delete widget;
}

IPageHost& SettingsPagesUi::Host() { return *m_host; }

// Null for a page without a widget, such as a cooling page whose tab is not shown.
PageWidget* SettingsPagesUi::WidgetOf(PageKind kind) const {
    for (PageWidget* widget : m_widgets)
        if (widget->Page().Kind() == kind) return widget;
    return nullptr;
}

// The page set takes over the page, and the destructor here will delete the widget. If the set
// returns null, the widget is neither stored nor placed. With a null widget the page still joins
// the set, but gets no tab.
void SettingsPagesUi::AddPage(std::unique_ptr<SettingsPage> page, PageWidget* widget) {
    SettingsPage* added = m_pages.Add(std::move(page));
    if (added == nullptr || widget == nullptr) return;
    m_widgets.push_back(widget);
    widget->refreshed = [this] { SyncCaptureSettings(); };
    const QString title = QString::fromStdString(added->Title());
    if (added->TabIndex() >= 0) m_window.SetSettingsPage(added->TabIndex(), widget, title);
    else m_window.SettingsSheet()->addTab(widget, title);
}

void SettingsPagesUi::Install() {
    QWidget* sheet = m_window.SettingsSheet();
    // The dereferences rely on the kind coming from a page that is in the set, as in the loop
    // below. A kind without a case gives null and is skipped there.
    auto make = [&](PageKind kind) -> PageWidget* {
        switch (kind) {
        case PageKind::Preview: return new PreviewPageWidget(*Preview(), sheet);
        case PageKind::Color: return new ColorPageWidget(*Color(), sheet);
        case PageKind::Level: return new LevelPageWidget(*Level(), sheet);
        case PageKind::Timelapse: return new TimelapsePageWidget(*Timelapse(), sheet);
        case PageKind::ImageQuality: return new ImageQualityPageWidget(*ImageQuality(), sheet);
        case PageKind::UserSettings: return new UserSettingsPageWidget(*UserSettings(), sheet);
        case PageKind::Cooling: return new CoolingPageWidget(*Cooling(), sheet);
        default: return nullptr;
        }
    };
    for (SettingsPage* page : m_pages.InSheetOrder()) {
        // Only the tab is left out; the page stays in the set and still takes part in ApplyAll and
        // RefreshAll.
        if (page->Kind() == PageKind::Cooling && !CoolingTabShown(m_session.cameraName, m_session.cameraIniFile)) continue;
        PageWidget* widget = make(page->Kind());
        if (widget == nullptr) continue;
        m_widgets.push_back(widget);
        // Showing a widget activates its page, so it stays explicitly hidden until the sheet shows
        // it as a tab.
        widget->hide();
        widget->refreshed = [this] { SyncCaptureSettings(); };
        const QString title = QString::fromStdString(page->Title());
        if (page->TabIndex() >= 0) m_window.SetSettingsPage(page->TabIndex(), widget, title);
        else m_window.SettingsSheet()->addTab(widget, title);
    }
    // Fills the capture settings once now, without waiting for a first refresh.
    SyncCaptureSettings();
}

// Call this only once the window's cameraReady_ is set, since the host hands the pages a null
// manager before that. The values are sent first, so the refresh afterwards shows the state they
// led to.
void SettingsPagesUi::OnCameraReady() {
    m_pages.ApplyAll();
    m_pages.RefreshAll();
    SyncCaptureSettings();
}

// The histogram is drawn only while the level page is active, so other tabs add no drawing work
// per frame.
void SettingsPagesUi::LiveFrame() {
    if (LevelPage* level = Level(); level != nullptr && level->Active()) level->DrawHistogram();
}

// Copies from the pages to the session, never back. A page that is absent leaves its fields as
// they were. Option 0 sets autoLevelInPicture and option 1 sets autoLevelInManager; with another
// option both are false.
void SettingsPagesUi::SyncCaptureSettings() {
    CaptureSettings& capture = m_session.captureSettings;
    if (TimelapsePage* timelapse = Timelapse()) timelapse->FillCaptureSettings(capture);
    if (LevelPage* level = Level()) {
        capture.autoLevelOn = level->AutoLevel();
        capture.autoLevelInPicture = level->Option() == 0;
        capture.autoLevelInManager = level->Option() == 1;
        capture.levelChannelCount = level->GetChannelCount();
        capture.levelSets[0] = level->GetLevelSet(0);
        capture.levelSets[1] = level->GetLevelSet(1);
    }
    if (ImageQualityPage* quality = ImageQuality()) {
        capture.backgroundSubtract = quality->IsSubtractOn();
        capture.darkImageCount = quality->GetBackgroundCount();
    }
}

}  // namespace controller::program
