// The main frame's menu commands: image settings, full screen, the excitation shutter, the
// plug-in manager, help and the about box.
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "controller/app/frame_settings.h"
#include "controller/program/about_dialog.h"
#include "controller/program/main_window.h"
#include "controller/program/pages/settings_pages.h"
#include "controller/support/controller_log.h"
#include "controller/support/settings_access.h"
#include "controller/support/string_table.h"
#include "platform/version_record.h"

namespace controller::program {

namespace {
// The command ids the toolbar's stored button lists refer to.
int CommandIdOf(const QString& name) {
    // Names must match exactly, including case. The fixed table is searched first, then the border
    // colour commands, then the tabs; 0 means the name has no command id.
    static const std::pair<const char*, int> ids[] = {
        {"SharpNormal", 32876}, {"SharpMinimum", 32877}, {"SharpMaximum", 32878}, {"SharpNoiseReduction", 32879},
        {"ContrastOff", 32971}, {"ContrastLow", 32972}, {"ContrastNormal", 32973}, {"ContrastHigh", 32974},
        {"Grayscale", 32906}, {"FullScreen", 32920}, {"ExcitationShutter", 32996}, {"Plugin", 33007},
        {"Help", 57670}, {"About", 57664}, {"OrientNormal", 32856}, {"Orient180", 32857}, {"OrientMirror", 32858},
        {"OrientFlip", 32859}, {"FocusOff", 32894}, {"FocusBar", 32895}, {"FocusProfile", 32896},
        {"FocusValue", 32897}, {"FlickerRestraint", 32862}, {"ClipRegion", 32880}, {"TextImprint", 32948},
        {"TimeDisplay", 32959}, {"FocusReset", 32898}, {"EditText", 32938}, {"DisplayAs100", 33018},
        {"PreviewNormal", 33032}, {"ZoomIn", 33034}, {"ZoomOut", 33033}, {"DisplayNormal", 32889},
        {"DisplayZoom", 32890}, {"DisplayFull", 32891}, {"ZoomCentering", 32960}, {"SixteenBit", 32892},
        {"Expand", 33002}, {"TimeStyle", 32979}, {"ResetBorderColor", 32937}, {"AlwaysOnTop", 32893}, {"StopAfterCapture", 32999},
        {"ShutterFraction", 32945}, {"ShutterDecimal", 32946}, {"WhiteOff", 32881}, {"WhiteOnePush", 32883},
        {"WhiteOneTouch", 32884}, {"BlackOff", 32885}, {"BlackOnePush", 32887}, {"BlackOneTouch", 32888},
        {"Capture", 32963}, {"CaptureKey", 32930}};
    for (const auto& [text, id] : ids)
        if (name == text) return id;
    for (const app::BorderColourCommand& command : app::BorderColourCommands())
        if (name == command.name) return command.command;
    // Index 0 is left out, so the tab at index 1 gets kCmdFirstTab itself and the one at index 3
    // gets kCmdFirstTab + 2.
    for (int index = 1; index < app::kTabCount; ++index)
        if (name == QString("Tab") + app::kTabNames[index]) return app::kCmdFirstTab + index - 1;
    return 0;
}
}  // namespace

// Reaches only actions that already exist below the window, so it must run after the menus are
// built. Actions without an id get no property at all, rather than one of 0.
void MainWindow::assignCommandIds() {
    for (QAction* action : findChildren<QAction*>())
        if (const int id = CommandIdOf(action->objectName())) action->setProperty("commandId", id);
}

// Builds the menus from the session as it stands, so the camera name and program folder must be
// set before. The object names matter beyond lookup: refreshChecks recognises the actions by them,
// and CommandIdOf turns them into ids.
void MainWindow::buildMenus() {
    QMenu* image = menuBar()->addMenu(tr("&Image"));
    buildCaptureCommands(image);
    auto addChoice = [this](QMenu* menu, QActionGroup* group, const char* text, const char* name, int value,
                            std::function<void(int)> choose) {
        QAction* action = menu->addAction(tr(text));
        action->setObjectName(name);
        action->setCheckable(true);
        // The data is what refreshChecks compares with the current setting to place the check
        // mark.
        action->setData(value);
        group->addAction(action);
        // triggered fires on a user's choice but not on setChecked, so refreshChecks can move the
        // marks without sending anything to the camera again.
        connect(action, &QAction::triggered, this, [choose, value] { choose(value); });
        return action;
    };
    auto* sharpness = new QActionGroup(this);
    addChoice(image, sharpness, "&Normal Sharpness", "SharpNormal", app::kSharpNormal, [this](int v) { setSharpness(v); });
    addChoice(image, sharpness, "M&inimum Sharpness", "SharpMinimum", app::kSharpMinimum, [this](int v) { setSharpness(v); });
    addChoice(image, sharpness, "&Maximum Sharpness", "SharpMaximum", app::kSharpMaximum, [this](int v) { setSharpness(v); });
    // Whether the item is enabled is decided here from the camera's name; refreshChecks itself
    // sets only its mark.
    addChoice(image, sharpness, "Noise &Reduction", "SharpNoiseReduction", app::kSharpNoiseReduction,
              [this](int v) { setSharpness(v); })
        ->setEnabled(app::NoiseReductionAvailable(session_.cameraName));
    image->addSeparator();
    auto* contrast = new QActionGroup(this);
    // An exclusive group would keep one item checked by itself. Here refreshChecks alone decides
    // the marks, and it may leave all of them off when no item's value equals the current
    // contrast.
    contrast->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    addChoice(image, contrast, "&Off", "ContrastOff", app::kContrastOff, [this](int v) { chooseContrast(v); })
        ->setEnabled(app::ContrastOffAvailable(session_.cameraName, false));
    addChoice(image, contrast, "&Low", "ContrastLow", app::kContrastLow, [this](int v) { chooseContrast(v); });
    addChoice(image, contrast, "&Normal", "ContrastNormal", app::kContrastNormal, [this](int v) { chooseContrast(v); });
    addChoice(image, contrast, "&High", "ContrastHigh", app::kContrastHigh, [this](int v) { chooseContrast(v); });
    image->addSeparator();
    QAction* grey = image->addAction(tr("&Grayscale"), this, [this] { setGrey(!imageSettings_.grey); });
    grey->setObjectName("Grayscale");
    grey->setCheckable(true);
    // The search is case-sensitive and finds the word anywhere in the name; an empty name leaves
    // the command enabled.
    grey->setEnabled(session_.cameraName.find("Kelo") == std::string::npos);
    image->addSeparator();
    QAction* full = image->addAction(tr("&Full Screen"), this, [this] { toggleFullScreen(); });
    full->setObjectName("FullScreen");
    full->setShortcut(QKeySequence(Qt::Key_F11));
    full->setShortcutContext(Qt::ApplicationShortcut);
    // Escape only leaves full screen and does nothing in the normal window. It has no menu item,
    // so the action is added to the window itself; otherwise its shortcut would not fire.
    QAction* leave = new QAction(this);
    leave->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(leave, &QAction::triggered, this, [this] {
        if (fullScreen_) toggleFullScreen();
    });
    addAction(leave);
    QAction* shutter = image->addAction(tr("Open or close excitation light shutter"), this,
                                        [this] { setExcitationShutter(!shutterOpen_); });
    shutter->setObjectName("ExcitationShutter");
    shutter->setShortcut(QKeySequence(Qt::Key_F9));
    shutter->setCheckable(true);
    image->addSeparator();
    buildFrameToggles(image);

    // Read once while the menus are built, so a change in the file shows only at the next build. A
    // missing entry counts as OFF, and ON is accepted in any letter case.
    const std::string pluginMenu = ReadIniString("Plugin", "DisplayPluginMenu", "OFF",
                                                 session_.programFolder + "/ZephController.ini");
    if (QString::fromStdString(pluginMenu).toUpper() == "ON") {
        QMenu* tools = menuBar()->addMenu(tr("&Tools"));
        QAction* plugin = tools->addAction(tr("P&lugin..."), this, [this] { runPluginManager(); });
        plugin->setObjectName("Plugin");
    }

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* topics = help->addAction(tr("&Help Topics"), this, [this] { openHelp(); });
    topics->setObjectName("Help");
    topics->setShortcut(QKeySequence::HelpContents);
    help->addAction(tr("&About ZephController..."), this, [this] { showAbout(); })->setObjectName("About");
    // Comes last, when all the actions made here exist, so that their first check marks match the
    // settings.
    refreshChecks();
}

// Brings every check mark into line with the current state in one pass over the window's actions.
// Setters call it after a change, also to correct the mark that Qt moved on the click itself. Most
// matches go by the start of the name, so a new action named with one of these prefixes is caught
// too and needs matching data.
void MainWindow::refreshChecks() {
    // The colour page's balance modes are copied first, as the loop below uses the copies. Without
    // the page the last known modes stay in force.
    if (const pages::ColorPage* colour = settingsPages_ ? settingsPages_->Color() : nullptr) {
        whiteBalanceMode_ = colour->WhiteMode();
        blackBalanceMode_ = colour->BlackMode();
    }
    for (QAction* action : findChildren<QAction*>()) {
        const QString name = action->objectName();
        if (name.startsWith("Sharp")) action->setChecked(action->data().toInt() == imageSettings_.sharpness);
        if (name.startsWith("Contrast")) action->setChecked(action->data().toInt() == imageSettings_.contrast);
        if (name == "Grayscale") action->setChecked(imageSettings_.grey);
        if (name == "ExcitationShutter") action->setChecked(shutterOpen_);
        // Some balance commands may be plain actions without a check mark; the isCheckable test
        // passes over them before their data is read.
        if (name.startsWith("White") && action->isCheckable()) action->setChecked(app::BalanceItemChecked(whiteBalanceMode_, action->data().toInt()));
        if (name.startsWith("Black") && action->isCheckable()) action->setChecked(app::BalanceItemChecked(blackBalanceMode_, action->data().toInt()));
        // "ExcitationShutter" does not start with "Shutter", so it is not touched by this line.
        if (name.startsWith("Shutter")) action->setChecked(action->data().toInt() == shutterSpeedStyle_);
        if (name == "AlwaysOnTop") action->setChecked(session_.store.alwaysOnTop != 0);
        if (name == "StopAfterCapture") action->setChecked(session_.store.stopAfterCapture != 0);
        // The action's data is the tab's index into tabVisible, so it must stay within that array.
        if (name.startsWith("Tab")) action->setChecked(session_.store.tabVisible[size_t(action->data().toInt())] != 0);
    }
    RefreshCommandEnabling();
}

void MainWindow::setSharpness(int state) {
    // Choosing the current level again sends nothing to the camera. A refused level stays recorded
    // as the chosen one and only brings up a notice.
    if (state != imageSettings_.sharpness) {
        imageSettings_.sharpness = state;
        if (session_.manager && !session_.manager->SetSharpness(app::SharpnessCameraValue(state)))
            showNotice(tr("Failed to set sharpness level."));
    }
    refreshChecks();
}

void MainWindow::chooseContrast(int chosen) {
    // The result depends on the current contrast and the camera as well as on the item clicked, so
    // it can differ from the value chosen. The camera gets this result, and gets it on every
    // choice, unlike the sharpness.
    imageSettings_.contrast = app::ChooseContrast(imageSettings_.contrast, chosen, session_.cameraName);
    if (session_.manager && !session_.manager->SetContrastMode(app::ContrastCameraValue(imageSettings_.contrast)))
        showNotice(tr("Failed to set contrast mode."));
    refreshChecks();
}

void MainWindow::setGrey(bool grey) {
    imageSettings_.grey = grey;
    session_.captureSettings.greyOutput = grey ? 1 : 0;
    const pages::ImageQualityPage* quality = settingsPages_ ? settingsPages_->ImageQuality() : nullptr;
    // The page's current state takes precedence; the stored mode is used only while there is no
    // page, where any nonzero mode counts as on.
    const bool customGrey = quality != nullptr ? quality->IsCustomGrayOn() : session_.store.customGray.mode != 0;
    // A monochrome camera is not sent a colour mode, but the grey flag and the output setting
    // above still change.
    if (session_.manager && !session_.manager->IsMonochrome() &&
        !session_.manager->SetColorMode(app::ColourModeValue(grey, customGrey)))
        showNotice(tr("Failed to set color mode (color / grayscale)."));
    // The image quality page's grey controls and the time-lapse page's size follow.
    if (settingsPages_) {
        // The comma puts both calls under the one if, so neither runs without the page.
        if (pages::ImageQualityPage* page = settingsPages_->ImageQuality()) page->UpdateControlStates(), page->Changed();
        if (pages::TimelapsePage* page = settingsPages_->Timelapse()) page->UpdateTotalFileSizeText();
    }
    refreshChecks();
}

// The flag, the check mark and the microscope's signal follow the requested state. The camera's
// trigger line is moved only when there is a manager, and its answer isn't looked at.
void MainWindow::setExcitationShutter(bool open) {
    shutterOpen_ = open;
    const app::ShutterSignals moved = app::ExcitationShutterSignals(open);
    microscopeShutterFlag_ = moved.microscopeFlag;  // the microscope page takes it once it exists
    if (session_.manager) session_.manager->SetExternalTriggerState(moved.triggerState);
    refreshChecks();
}

void MainWindow::toggleFullScreen() {
    // Refused in both directions while a capture runs, so F11 and Escape can't leave full screen
    // then either.
    if (session_.manager && session_.manager->IsCaptureRunning()) return;
    fullScreen_ = !fullScreen_;
    // The casts give the list one element type. findChild returns null for a bar that doesn't
    // exist, hence the test before each use.
    for (QWidget* part : {static_cast<QWidget*>(findChild<QToolBar*>()), static_cast<QWidget*>(statusBar()),
                          static_cast<QWidget*>(findChild<QDockWidget*>("SettingsBar")),
                          static_cast<QWidget*>(menuBar())})
        if (part != nullptr) part->setVisible(!fullScreen_);
    if (fullScreen_) {
        // Must be taken before showFullScreen, which changes the geometry; it is what the way back
        // restores.
        savedGeometry_ = geometry();
        const QSize screen = this->screen() != nullptr ? this->screen()->size() : size();
        const app::PictureSize picture = app::FullScreenPictureSize(screen.width(), screen.height());
        liveView_->setFixedSize(picture.width, picture.height);
        showFullScreen();
        liveView_->setFocus();
    } else {
        // This may differ from the size before full screen, because resizeToLiveSize can have
        // stored a new one meanwhile.
        liveView_->setFixedSize(liveNormalSize_);
        showNormal();
        // Comes after showNormal, so that the saved geometry is applied to the normal window and
        // not to the full-screen one.
        setGeometry(savedGeometry_);
    }
}

void MainWindow::runPluginManager() {
    // The binding is made on first use and kept for later calls. Load is tried on each call, so a
    // failed attempt doesn't rule out a later one, and the configuration runs only if Load
    // succeeds.
    if (!plugvault_) plugvault_ = std::make_unique<app::PlugvaultBinding>(session_.programFolder);
    if (!plugvault_->Load() || !plugvault_->RunPluginConfig(reinterpret_cast<void*>(winId())))
        showNotice(tr("The plug-in manager is not available."));
}

QString MainWindow::HelpFilePath() const {
    return QString::fromStdString(session_.programFolder + "/ZephController.chm");
}

void MainWindow::openHelp() {
    // A missing file is found before the desktop is asked; a viewer that can't be started leads to
    // the same notice.
    const QString file = HelpFilePath();
    // The desktop's viewer for the help file, when there is one.
    if (!QFileInfo::exists(file) || !QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        showNotice(tr("Can not find help file."));
}

namespace {

// A program file's version as the about box shows it; empty without a version record.
QString ProgramFileVersion(const QString& file) {
    const auto record = platform::readVersionRecord(file.toStdString());
    if (!record) return {};
    // Takes the first language table whose version text can be shown. A table without the entry,
    // or with a text AboutFileVersion turns down, is passed over for the next one.
    for (const auto& [language, table] : record->stringTables) {
        const auto found = table.find("FileVersion");
        if (found == table.end()) continue;
        const std::optional<std::string> shown = app::AboutFileVersion(found->second);
        if (shown) return QString::fromStdString(*shown);
    }
    return {};
}

}  // namespace

QString MainWindow::AboutText() const {
    // aboutProgramFile, when set, replaces the running program as the file whose version is shown;
    // showAbout makes the same choice.
    const QString version = ProgramFileVersion(aboutProgramFile.isEmpty() ? QApplication::applicationFilePath()
                                                                           : aboutProgramFile);
    return version.isEmpty() ? QString("ZephController") : "ZephController\n" + tr("Version ") + version;
}

// Must run before showAbout, which only uses what is stored in the session and doesn't ask the
// camera. On the early return the session's flag and versions stay as they were.
void MainWindow::ReadVersionsForAbout() {
    if (!session_.manager || !app::ShowsFirmwareVersions(session_.cameraIniFile)) return;
    CCameraManager& manager = *session_.manager;
    session_.showFirmwareVersions = app::ReadFirmwareVersions(
        [&manager](int32_t kind, char* text, uint32_t size) { return manager.GetVersion(kind, text, size); },
        session_.firmwareVersions);
}

void MainWindow::showAbout() {
    AboutDialog::Content content;
    content.fileVersion =
        ProgramFileVersion(aboutProgramFile.isEmpty() ? QApplication::applicationFilePath() : aboutProgramFile);
    if (session_.showFirmwareVersions) {
        content.firmwareBlock = QString::fromStdString(app::FirmwareVersionBlock(session_.firmwareVersions));
    }
    // The dump is for translators of the Japanese texts.
    content.dumpButton = StringLanguage() == kLanguageJapanese;
    // The content may go out of scope on return, since the dialog has put its texts into labels by
    // then. open() doesn't wait, and the box deletes itself when closed.
    auto* box = new AboutDialog(content, askDumpFile, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The two warnings are independent, each with its own section in the camera's ini file. The
// callback shows the text and returns whether to show it next time.
void MainWindow::ShowStartUpWarnings(std::function<bool(const QString&)> askShowNextTime) {
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    const std::string& ini = session_.cameraIniFile;
    const QSize size = screen->size();
    // A missing entry reads as TRUE, so the warning isn't held back until an answer has been
    // stored. The entry is written only after the warning was shown.
    if (app::ShouldWarnScreenSize(size.width(), size.height(), ReadIniString("ScreenSizeMessage", "Restore", "TRUE", ini))) {
        const bool again = askShowNextTime(tr("The current desktop screen resolution is smaller than\n1280x1024. "
                                              "Changing the screen resolution to 1280x1024 or\ngreater is recommended."));
        WriteIniString("ScreenSizeMessage", "Restore", app::RestoreAfterWarning(again), ini);
    }
    if (app::ShouldWarnColourDepth(screen->depth(), ReadIniString("ScreenBitsMessage", "Restore", "TRUE", ini))) {
        const bool again = askShowNextTime(
            tr("The current display setting of your desktop is not 24-bit\nor 32-bit. It is recommended to change the "
               "display settings\nto either 24-bit or 32-bit.\n\"Zeph Controller\" works ideally on 32-bit display mode."));
        WriteIniString("ScreenBitsMessage", "Restore", app::RestoreAfterWarning(again), ini);
    }
}

}  // namespace controller::program
