#pragma once
// The controller's main frame: toolbar, live area, settings bar (the model's pages come later)
// and status bar; it hosts the live-view thread and implements the camera manager's notices
// with queued calls, so that only this thread touches widgets.
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTabWidget>

#include <QColor>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controller/app/about_box.h"
#include "controller/app/capture_settings_fill.h"
#include "controller/app/command_rules.h"
#include "controller/app/display_mode.h"
#include "controller/app/frame_settings.h"
#include "controller/app/settings_file.h"
#include "controller/app/toolbar_state.h"
#include "controller/app/view_state.h"
#include "controller/core/camera_manager.h"
#include "controller/program/live_view_thread.h"
#include "controller/program/live_view_widget.h"
#include "controller/program/notice_dialogs.h"
#include "controller/program/progress_dialog.h"
#include "controller/program/sleep_inhibitor.h"

namespace controller::program {

class SettingsPagesUi;
class WindowPageHost;

// What the window drives; owned by main() and outliving the window.
struct ControllerSession {
    std::string programFolder;
    std::string cameraName;
    std::string cameraIniFile;
    app::SettingsCamera settingsCamera;
    app::SettingsStore store;
    transfer::CZephSharedMemory sharedMemory;
    CLiveEvent liveEvents;
    CaptureSettings captureSettings;
    CZephControllerView liveSide;
    std::unique_ptr<CCameraManager> manager;
    // The camera's firmware versions for the about box, read once live view started when the
    // camera's settings ask for them ([Debug] DisplayVersionInfo).
    app::FirmwareVersions firmwareVersions;
    bool showFirmwareVersions = false;
};

class MainWindow : public QMainWindow, public ICameraManagerHost {
    Q_OBJECT
public:
    explicit MainWindow(ControllerSession& session, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the camera for the live area and starts live view; false when the camera could not
    // be initialised (the window stays, with its idle picture).
    bool StartLiveView();
    LiveViewWidget* LiveView() const { return liveView_; }
    QTabWidget* SettingsSheet() const { return sheet_; }
    // Brings the window to the front (a second start asked for it).
    void RaiseFromOtherStart();
    // The capture progress dialog, made with the camera; null before.
    ProgressDialog* Progress() const { return progress_; }
    // Enables or disables the frame's controls around a capture (the progress dialog stays usable).
    void EnableForCapture(bool on);
    // The small-screen and colour-depth warnings of the start-up; `askShowNextTime` shows one and
    // answers whether it is to be shown again.
    void ShowStartUpWarnings(std::function<bool(const QString&)> askShowNextTime);
    const app::FrameImageSettings& ImageSettings() const { return imageSettings_; }
    const app::ViewState& View() const { return viewState_; }
    bool IsFullScreen() const { return fullScreen_; }
    int MicroscopeShutterFlag() const { return microscopeShutterFlag_; }
    QString HelpFilePath() const;
    QString AboutText() const;
    // Reads the camera's firmware versions for the about box when the settings ask for them.
    void ReadVersionsForAbout();
    // Whether the computer is kept from sleeping now: while live view or a series runs.
    bool KeepsComputerAwake() const;
    // Holds or lets go of the sleep inhibit as KeepsComputerAwake says (every second).
    void RefreshSleepInhibit();
    // Frames are acknowledged without being drawn while paused (measuring the camera's path alone).
    void PauseHandOver(bool paused) {
        if (liveThread_) liveThread_->SetPaused(paused);
    }
    // Starts or stops live view with the hand-over paused, so that frames in flight are
    // acknowledged, not drawn, meanwhile; true when the camera switched.
    bool SwitchLiveViewPaused(bool on);
    // The status pane's frame counter (frames shown during the last second).
    int FramesPerSecond() const { return fps_; }
    // The calibration wizard (a finished calibration ends the program) and the toolbar
    // customising dialog (the result is stored at once).
    void RunCalibrationWizard();
    void CustomiseToolbar();

    // The camera settings pages of the sheet (null before the window is built).
    SettingsPagesUi* SettingsPages() const { return settingsPages_.get(); }

    // The Capture command (F8, Alt+C, menu and toolbar): the capture tab's capture operation
    // when the tab has set `captureCommand`, else the frame's own capture start.
    void CaptureFromFrame();
    std::function<void()> captureCommand;
    // The frame's preview mode (1 zoom, 2 full, 3 normal) and its live size.
    int32_t PreviewMode() const { return previewMode_; }
    // Questions and colour choices go through these; tests answer them.
    std::function<bool(const QString&)> askYesNo;
    std::function<std::optional<QColor>(const QColor&)> chooseColour;
    // The file the about box's string dump goes to (empty: cancelled).
    std::function<QString()> askDumpFile;
    // The program file whose version record the about box shows (this program unless set).
    QString aboutProgramFile;
    // The settings sheet's page for tab index 0-8 (the model's pages register here as they come);
    // the tab flags decide whether it is shown, in the fixed tab order.
    void SetSettingsPage(int index, QWidget* page, const QString& title);
    bool AlwaysOnTop() const { return session_.store.alwaysOnTop != 0; }
    // The capture page's shutter-speed display style: 1 fraction, 0 decimal.
    int ShutterSpeedStyle() const { return shutterSpeedStyle_; }
    int32_t WhiteBalanceMode() const { return whiteBalanceMode_; }
    int32_t BlackBalanceMode() const { return blackBalanceMode_; }
    // What the frame's command rules read from the capture page, until that page exists.
    app::CommandContext& CommandState() { return commandState_; }
    // Applies the frame's command rules to every frame command (also run when a menu opens).
    void RefreshCommandEnabling();
    // The one-push AE progress dialog, modal over the frame without blocking: Cancel stops the
    // one-time AE; the camera's end of it (frame notice 2) closes it. Null when none is shown.
    OneTimeDialog* ShowOneTimeAeProgress();
    OneTimeDialog* OneTimeAeProgress() const { return oneTimeAe_; }
    // Set while a modal notice is shown (frame notice 4); pages raise no notices of their own then.
    bool MessageShowing() const { return messageShowing_; }
    void SetMessageShowing(bool showing) { messageShowing_ = showing; }
    // The frame is the active window and shows no modal notice.
    bool IsActiveForeground() const { return isActiveWindow() && !messageShowing_; }

    // Closing left the camera manager open, undeleted, for a time-lapse thread still inside a
    // camera call: the manager keeps pointing into the session, which must then never be
    // destroyed (see EndProgram).
    bool LeftCameraOpen() const { return cameraLeftOpen_; }
    // How long closing waits for the time-lapse thread to stop, and then for a thread let go
    // inside a camera call to come back, before it leaves the camera open (tests shorten them).
    uint32_t seriesStopBoundMs = app::SeriesTicker::kStopBoundMs;
    uint32_t letGoCloseBoundMs = kLetGoCloseBoundMs;
    // Makes the series side that captures run on; unset, the camera manager's own.
    std::function<std::unique_ptr<CameraSeriesSide>(CCameraManager&, bool triggerFollowsShutter)> makeSeriesSide;

    // ---- ICameraManagerHost (any thread) ----
    void PostFrameNotice(int code, int32_t value) override;
    void PostMessageId(uint32_t stringId) override;
    void ShowMessageText(const std::string& text) override;
    void ControlCaptureProgress(int operation, int32_t value) override;
    void SetPreviewState(int live, int restart, int keepStopped) override;
    void NotifyLiveState(int) override;
    void EnableMicroscopeHandSwitches(int) override {}
    void ExchangeLevelSets(int toCapture) override;
    bool AskYesNo(uint32_t stringId) override;
    // The overlay trackers come with the next batch: nothing to imprint yet.
    void ImprintOverlays(uint8_t*, int32_t, int32_t, int) override {}
    std::string FormatTimeStampText(int64_t) override { return {}; }

protected:
    friend class WindowPageHost;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void buildToolbar();
    void buildStatusBar();
    void buildSettingsBar();
    void buildMenus();
    void buildCaptureCommands(QMenu* menu);
    void assignCommandIds();
    // The toolbar's buttons in the stored order of "ZephController.ini" (the model's default list first).
    void arrangeToolbar();
    void addWizardAndToolbarCommands();
    void buildViewMenu();
    void buildDisplayMenu(QMenu* view);
    void buildFrameToggles(QMenu* image);
    void chooseDisplayMode(int chosen);
    void setPreviewMode(int32_t mode);
    void applyLiveZoom(bool on);
    void resizeToLiveSize();
    void centreZoom();
    void toggleSixteenBit();
    void setSixteenBit(bool on);
    void applyShiftBits();
    void chooseBorderColour(app::OverlayColour colour);
    void showTimeStyleDialog();
    void toggleTab(int index);
    void showPage(int index);
    void chooseBalance(bool white, int32_t chosen);
    void applyAlwaysOnTop();
    void handleFrameNotice(int code, int32_t value);
    void refreshViewChecks();
    void chooseOrientation(int chosen);
    void applyOrientation();
    void chooseFocusDisplay(int chosen);
    void applyFocusDisplay();
    // The frame's and the view's stored values pushed into the camera once it is ready.
    void applyStoredSettings();
    void refreshChecks();
    void setSharpness(int state);
    void chooseContrast(int chosen);
    void setGrey(bool grey);
    void setExcitationShutter(bool open);
    void toggleFullScreen();
    void runPluginManager();
    void openHelp();
    void showAbout();
    void placeFromSettings();
    void saveWindowPosition();
    // The orderly end: live view stopped, the thread ended (bounded), the camera closed and the
    // settings saved. Failures are reported, never silently dropped.
    void shutDown();
    // The camera's ask to start or stop live view; while a calibration step uses the camera it
    // is queued again when the step ends.
    void applyPreviewState(int live);
    // Leaves the camera manager and the series side undeleted, deliberately: a let-go thread
    // still runs in them.
    void leakCameraForStuckThread();
    // How long the closing window waits for a let-go time-lapse thread before closing the camera.
    static constexpr uint32_t kLetGoCloseBoundMs = 10'000;
    // How long the closing window waits for a camera report already inside it (they only post).
    static constexpr uint32_t kReportCutOffBoundMs = 5'000;
    void showNotice(const QString& text);
    // The trackers' standard white (0) or black (1) region of the normal view, chosen at once.
    void selectStandardBalanceRegion(int kind);
    // Every page's saver and the frame's and view's values into the store.
    void collectSettings();
    // A settings file read into the store (every row), then the pages, the frame and the camera.
    void loadAndApplySettings(const std::string& path);
    void progressOperation(int operation, int32_t value);
    ProgressDialog* progressDialog();

    ControllerSession& session_;
    LiveViewWidget* liveView_ = nullptr;
    QTabWidget* sheet_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* rateLabel_ = nullptr;
    std::unique_ptr<LiveViewThread> liveThread_;
    std::unique_ptr<CameraSeriesSide> seriesSide_;
    ProgressDialog* progress_ = nullptr;
    std::unique_ptr<app::PlugvaultBinding> plugvault_;
    std::unique_ptr<SleepInhibitor> sleepInhibitor_;
    app::FrameImageSettings imageSettings_;
    app::ViewState viewState_;
    app::ToolbarState toolbarState_;
    bool shutterOpen_ = false;
    int microscopeShutterFlag_ = 1;
    bool fullScreen_ = false;
    int32_t previewMode_ = app::kPreviewNormal;
    app::LiveZoomSender liveZoom_;
    app::ShiftBitsSender shiftBits_;
    std::array<QWidget*, app::kTabCount> pages_{};
    std::array<QString, app::kTabCount> pageTitles_;
    int shutterSpeedStyle_ = 1;
    int timeStyleSelection_ = 0;
    int32_t whiteBalanceMode_ = 0;
    int32_t blackBalanceMode_ = 0;
    app::CommandContext commandState_;
    QRect savedGeometry_;
    QSize liveNormalSize_;
    bool cameraReady_ = false;
    bool shutDownDone_ = false;
    bool cameraLeftOpen_ = false;
    int fpsTimer_ = 0;
    QPointer<OneTimeDialog> oneTimeAe_;
    bool messageShowing_ = false;
    uint64_t lastShown_ = 0;
    int fps_ = 0;
    std::unique_ptr<SettingsPagesUi> settingsPages_;
    int32_t pagesSawLiveStopped_ = -1;  // the live state the pages' control states were made for
    // The pages' control states follow the live view's state when it changed.
    void refreshPagesForLiveState();
};

// The program's end once its event loop has returned `result`. When the window left the camera
// open for a thread still inside it, the process ends here without running any destructor, so
// nothing that thread may still use (the session, the application, the process's own state) is
// destroyed under it. Otherwise `result` is returned and main() ends as usual.
int EndProgram(const MainWindow& window, int result);

}  // namespace controller::program
