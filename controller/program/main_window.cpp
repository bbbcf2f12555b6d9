/*
 * Builds the main frame around a ControllerSession, opens the camera and starts live view, and
 * closes it all down again. Frames from LiveViewThread and most camera-manager notices are queued
 * to the window's thread before they touch a widget. Settings are loaded from the session's store
 * during construction and written back in shutDown. A one-second timer keeps the frame rate, the
 * pages' control states and the sleep hold current. StartLiveView follows construction; shutDown
 * does its work once, from closeEvent or the destructor. If a time-lapse thread is stuck in the
 * camera, the manager is left undeleted and EndProgram ends the process without destructors.
 */
#include "controller/program/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "controller/app/start_choice.h"
#include "controller/program/pages/settings_pages.h"
#include "controller/program/toolbar_customise_dialog.h"
#include "controller/program/wizard_camera_host.h"
#include "controller/support/controller_log.h"
#include "controller/support/settings_access.h"
#include "controller/support/string_table.h"

namespace controller::program {
namespace {
constexpr int kLiveWidth = 680;
constexpr int kLiveHeight = 512;
constexpr const char* kReadoutText = "(X=0000 ,Y=0000) (R=000 ,G=000 ,B=000)";
}  // namespace

MainWindow::MainWindow(ControllerSession& session, QWidget* parent) : QMainWindow(parent), session_(session) {
    askYesNo = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text) == QMessageBox::Yes;
    };
    chooseColour = [this](const QColor& initial) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(initial, this);
        // QColorDialog returns an invalid colour when the user cancels, so callers see an empty
        // optional and can keep the old colour.
        if (!chosen.isValid()) return std::nullopt;
        return chosen;
    };
    setWindowTitle(QString::fromStdString("- ARVENTO - " + session.cameraName));
    setProperty("ZephController.exe", 1);
    liveView_ = new LiveViewWidget(this);
    liveNormalSize_ = QSize(kLiveWidth, kLiveHeight);
    liveView_->setFixedSize(liveNormalSize_);
    setCentralWidget(liveView_);
    imageSettings_ = app::LoadFrameSettings(session_.store, session_.cameraName, !session_.settingsCamera.monochrome);
    app::LoadViewSettings(session_.store, viewState_);
    // These two flags are derived from viewState_ and imageSettings_, so both must already be
    // loaded here.
    session_.captureSettings.clipOn = viewState_.clip ? 1 : 0;
    session_.captureSettings.greyOutput = imageSettings_.grey ? 1 : 0;
    app::FillCaptureSettingsFromStore(session_.store, session_.settingsCamera, session_.captureSettings);
    buildMenus();
    buildViewMenu();
    buildToolbar();
    assignCommandIds();
    // The command rules are looked at again whenever a menu opens.
    for (QMenu* menu : findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, [this] { RefreshCommandEnabling(); });
    // Comes after the menus and the toolbar are built, because it collects the QActions the window
    // has at this moment; an action created later is not among them.
    arrangeToolbar();
    addWizardAndToolbarCommands();
    // The sheet is made before the settings pages are installed, since SettingsSheet() returns
    // null until then.
    buildSettingsBar();
    settingsPages_ = std::make_unique<SettingsPagesUi>(*this, session_);
    settingsPages_->Install();
    buildStatusBar();
    placeFromSettings();
    // Changing a window flag hides a window that is already shown. The window is not shown yet
    // during construction, so no second show is needed.
    if (session_.store.alwaysOnTop != 0) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    refreshChecks();
    sleepInhibitor_ = std::make_unique<SleepInhibitor>();
    askDumpFile = [this] {
        QFileDialog dialog(this, tr("Dump strings"), QString(), "text files (*.txt)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets one: "dump" comes back as "dump.txt".
        dialog.setDefaultSuffix("txt");
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                        : QString();
    };
    // The period of 1000 ms is what lets timerEvent use the plain difference of two frame counts
    // as frames per second.
    fpsTimer_ = startTimer(1000);
}

MainWindow::~MainWindow() {
    // After a normal close this returns at once; it does the work when the window is destroyed
    // without having been closed.
    shutDown();
    settingsPages_.reset();  // the pages' widgets go before the window's other children
}

void MainWindow::buildToolbar() {
    QToolBar* bar = addToolBar("Standard");
    // arrangeToolbar and EnableForCapture find the toolbar by this name and quietly skip it when
    // there is no match, so the three places must change together.
    bar->setObjectName("ToolBarEx-59392");
    bar->setMovable(false);
    QAction* normal = bar->addAction("Preview Normal", [this] { liveView_->FitToWindow(); });
    normal->setObjectName("PreviewNormal");
    QAction* hundred = bar->addAction("Display as 100%", [this] { liveView_->DisplayAs100Percent(); });
    hundred->setObjectName("DisplayAs100");
    QAction* zoomIn = bar->addAction("Zoom in", [this] { liveView_->ZoomIn(); });
    zoomIn->setObjectName("ZoomIn");
    zoomIn->setShortcut(QKeySequence("Ctrl++"));
    QAction* zoomOut = bar->addAction("Zoom out", [this] { liveView_->ZoomOut(); });
    zoomOut->setObjectName("ZoomOut");
    zoomOut->setShortcut(QKeySequence("Ctrl+-"));
}

void MainWindow::arrangeToolbar() {
    auto* bar = findChild<QToolBar*>("ToolBarEx-59392");
    if (bar == nullptr) return;
    const std::vector<uint32_t> resource = app::ParseToolbarButtons(app::DefaultToolbarButtons(session_.cameraName));
    // The camera's default button list is the starting point, and the start settings file supplies
    // the stored state. The result is kept in the member because shutDown saves it from there.
    toolbarState_ = app::RestoreToolbarState(resource, session_.cameraName,
                                             session_.programFolder + "/" + app::kStartSettingsFile, true);
    ArrangeToolbarButtons(bar, toolbarState_, findChildren<QAction*>());
}

void MainWindow::buildSettingsBar() {
    // The settings bar under the live area; the model's pages are added to the sheet as they come.
    auto* dock = new QDockWidget(this);
    dock->setObjectName("SettingsBar");
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty widget replaces the dock's title bar, which hides it; with the features switched
    // off as well, the user cannot close, float or move the bar.
    dock->setTitleBarWidget(new QWidget(dock));
    sheet_ = new QTabWidget(dock);
    sheet_->setObjectName("SettingsSheet");
    sheet_->setMinimumHeight(180);
    dock->setWidget(sheet_);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
}

void MainWindow::buildStatusBar() {
    statusText_ = new QLabel("Ready", this);
    readout_ = new QLabel(kReadoutText, this);
    readout_->setFixedWidth(255);
    rateLabel_ = new QLabel("0 fps", this);
    // Temporary status-bar messages may cover this label, but not the two permanent widgets to its
    // right.
    statusBar()->addWidget(statusText_, 1);
    statusBar()->addPermanentWidget(readout_);
    statusBar()->addPermanentWidget(rateLabel_);
}

void MainWindow::placeFromSettings() {
    const std::string file = session_.programFolder + "/" + app::kStartSettingsFile;
    int x = ReadIniInt("MainFrameState", "posX", 10, file);
    int y = ReadIniInt("MainFrameState", "posY", 10, file);
    // Applies even when no primary screen is reported, in which case the limits below are not
    // checked.
    if (y < 0) y = 10;
    // A stored position from another screen layout must not put the window out of reach.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // At least about 100 pixels must remain on the primary screen. With an area of x 0 to
        // 1919, a stored 1819 is kept, while 1850 or -5 becomes 10.
        if (x < area.left() || x > area.right() - 100) x = area.left() + 10;
        if (y < area.top() || y > area.bottom() - 100) y = area.top() + 10;
    }
    move(x, y);
}

void MainWindow::saveWindowPosition() {
    const std::string file = session_.programFolder + "/" + app::kStartSettingsFile;
    // pos() and move() both count the window frame, so a saved and restored window does not creep
    // across the screen from one start to the next.
    WriteIniString("MainFrameState", "posX", std::to_string(pos().x()), file);
    WriteIniString("MainFrameState", "posY", std::to_string(pos().y()), file);
}

bool MainWindow::StartLiveView() {
    CCameraManager* manager = session_.manager.get();
    if (manager == nullptr) return false;
    // The events exist before the thread waits on them.
    if (!session_.liveEvents.Create()) {
        WriteLog(1, "Error : the live-view events cannot be created");
        return false;
    }
    LiveViewThread::Callbacks callbacks;
    // Called directly, not queued, and through a raw pointer, so the manager has to outlast the
    // thread that uses this callback.
    callbacks.bufferIndex = [manager] { return manager->GetLiveBufferIndex(); };
    callbacks.postFrame = [this](QImage frame, uint64_t sequence) {
        // The window is the context object, so Qt discards calls still queued when it is
        // destroyed.
        QMetaObject::invokeMethod(
            this,
            [this, frame = std::move(frame), sequence]() mutable {
                liveView_->SetFrame(std::move(frame));
                // The camera's live buffer is still held: the level page's histogram reads it.
                if (settingsPages_) settingsPages_->LiveFrame();
                // A frame queued before shutDown can be delivered after it has reset liveThread_,
                // hence the check. The acknowledgement comes last, once the frame has been handed
                // over and the pages have read the buffer.
                if (liveThread_) liveThread_->FrameTaken(sequence);
            },
            Qt::QueuedConnection);
    };
    callbacks.postStopped = [this] {
        QMetaObject::invokeMethod(this, [this] { statusText_->setText("Live view stopped"); }, Qt::QueuedConnection);
    };
    liveThread_ = std::make_unique<LiveViewThread>(session_.liveEvents, session_.liveSide, std::move(callbacks));
    // Started before the camera is initialised, so it is already running when the first frame
    // arrives. When a later step fails it keeps running until shutDown stops it.
    liveThread_->Start();

    if (!manager->InitializeCamera(&session_.liveSide)) {
        WriteLog(1, "Error : the camera could not be initialised");
        statusText_->setText("No camera");
        return false;
    }
    // Set before live view is switched on, so that shutDown still closes the camera when only the
    // live view fails to start.
    cameraReady_ = true;
    applyStoredSettings();
    if (settingsPages_) settingsPages_->OnCameraReady();
    int32_t width = 0, height = 0;
    // A failed call or a zero dimension leaves the session's earlier live size as it was.
    if (manager->GetLiveImageSize(&width, &height) && width > 0 && height > 0) {
        session_.liveSide.liveWidth = width;
        session_.liveSide.liveHeight = height;
    }
    if (!manager->SwitchLiveView(1)) {
        WriteLog(1, "Error : live view could not be started");
        manager->LogLastError(1);
        statusText_->setText("Live view failed");
        return false;
    }
    statusText_->setText("Live");
    refreshPagesForLiveState();
    return true;
}

void MainWindow::refreshPagesForLiveState() {
    const int32_t stopped = session_.liveSide.liveStopped;
    if (!settingsPages_ || stopped == pagesSawLiveStopped_) return;
    // The member starts at -1, so the first call with a state of 0 or 1 refreshes the pages;
    // further calls with the same state return early. It is stored before RefreshAll, so a nested
    // call finds nothing to do.
    pagesSawLiveStopped_ = stopped;
    settingsPages_->Pages().RefreshAll();
}

void MainWindow::NotifyLiveState(int) {
    // The argument is ignored: the state is read when the queued call runs, so several notices in
    // quick succession may cause just one refresh.
    QMetaObject::invokeMethod(this, [this] { refreshPagesForLiveState(); }, Qt::QueuedConnection);
}

void MainWindow::RaiseFromOtherStart() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void MainWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() != fpsTimer_) return QMainWindow::timerEvent(event);
    const uint64_t shown = liveView_->FramesPainted();
    // With 300 frames painted at the last tick and 325 now, this gives 25 fps.
    fps_ = int(shown - lastShown_);
    lastShown_ = shown;
    rateLabel_->setText(QString("%1 fps").arg(fps_));
    refreshPagesForLiveState();  // the capture flows switch live view from the camera's threads
    RefreshSleepInhibit();
}

bool MainWindow::KeepsComputerAwake() const {
    CCameraManager* manager = session_.manager.get();
    if (manager == nullptr || !cameraReady_ || shutDownDone_) return false;
    const bool seriesRuns = progress_ != nullptr && progress_->Ticker().Running();
    // IsLiveViewStopped answers 0 while live view runs. A capture or a series counts separately,
    // because live view may be stopped during it.
    return seriesRuns || manager->IsCaptureRunning() != 0 || manager->IsLiveViewStopped() == 0;
}

void MainWindow::RefreshSleepInhibit() {
    if (sleepInhibitor_) sleepInhibitor_->Hold(KeepsComputerAwake());
}

void MainWindow::shutDown() {
    if (shutDownDone_) return;
    // Set before any of the work: applyPreviewState, progressOperation and KeepsComputerAwake test
    // it, so calls still waiting in the queue do not drive the closing camera.
    shutDownDone_ = true;
    if (sleepInhibitor_) sleepInhibitor_->Hold(false);
    CCameraManager* manager = session_.manager.get();
    CCameraManager* const reporting = manager;  // also when it is left undeleted below
    if (manager != nullptr) manager->SetClosing(1);
    // No capture of a series may start while the camera closes.
    if (progress_ != nullptr && !progress_->Ticker().Stop()) {
        // Stop has given up, so the thread gets a second wait of letGoCloseBoundMs, 10 seconds by
        // default. If it comes back in that time, the camera is closed as usual.
        WriteLog(1, "Error : the time-lapse thread was left running");
        // The let-go thread is stuck in the manager's own code: the manager may not go while it
        // runs there.
        if (!progress_->Ticker().WaitForLetGoEnd(letGoCloseBoundMs)) {
            WriteLog(1, "Error : the time-lapse thread is still in a camera call; the camera is left open");
            leakCameraForStuckThread();
            // Clearing the local pointer skips the live-view stop and CloseCamera below;
            // `reporting` still lets the manager's reports be cut off.
            manager = nullptr;
        }
    }
    // New frames are no longer drawn; the thread acknowledges the one in flight and ends, so the
    // camera is never left waiting for a window that is closing.
    session_.liveSide.liveStopped = 1;
    if (liveThread_ && !liveThread_->Stop()) WriteLog(1, "Error : the live-view thread was left running");
    liveThread_.reset();
    if (manager != nullptr && cameraReady_ && !manager->SwitchLiveView(0)) {
        WriteLog(1, "Error : live view did not stop in time");
    }
    if (manager != nullptr && cameraReady_ && !manager->CloseCamera()) {
        WriteLog(1, "Error : " + LoadControllerString(IDS_TERMINATE_CAMERA_FAILED));
    }
    // The live-view thread was built on these events, so they are closed after liveThread_ is
    // gone.
    session_.liveEvents.Close();
    // Whatever the manager reports from now on (a thread left inside a manager that stays, or the
    // manager's own end after this window) must not reach this window, which is about to go.
    if (reporting != nullptr && !reporting->CutOffHost(kReportCutOffBoundMs))
        WriteLog(1, "Error : a camera report was still running in the window as it closed");
    saveWindowPosition();
    // The pages, the frame and the view put their values into the store first; SaveSettings
    // further down writes the store to the camera's ini file and so has to come last.
    if (settingsPages_) settingsPages_->Pages().SaveAll();
    if (const uint32_t error = app::SaveToolbarState(toolbarState_, session_.programFolder + "/" + app::kStartSettingsFile))
        WriteLog(1, "Error : the toolbar state could not be saved (error " + std::to_string(error) + ")");
    app::SaveFrameSettings(session_.store, imageSettings_, !session_.settingsCamera.monochrome);
    app::SaveViewSettings(session_.store, viewState_);
    const uint32_t error =
        app::SaveSettings(session_.store, session_.cameraIniFile, 0, session_.settingsCamera, session_.cameraIniFile);
    if (error != 0) {
        // The settings are the user's day of work: say so rather than lose them quietly.
        const std::string text = "The settings could not be saved to " + session_.cameraIniFile + " (error " +
                                 std::to_string(error) + ").";
        WriteLog(1, "Error : " + text);
        // During closeEvent the window is still visible and the box can appear; for a window that
        // is not shown, the log entry has to do.
        if (isVisible()) QMessageBox::warning(this, windowTitle(), QString::fromStdString(text));
    }
}

void MainWindow::leakCameraForStuckThread() {
    // release() gives up ownership without deleting. session_.manager is null afterwards, so
    // methods that test it behave as if there were no camera.
    static_cast<void>(session_.manager.release());
    static_cast<void>(seriesSide_.release());
    cameraLeftOpen_ = true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing is never refused: failures are logged, and the event is accepted once the bounded
    // waits and the saving are over.
    shutDown();
    event->accept();
}

void MainWindow::showNotice(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();  // never blocks the thread that reported
}

void MainWindow::PostMessageId(uint32_t stringId) {
    const QString text = QString::fromStdString(LoadControllerString(stringId));
    QMetaObject::invokeMethod(this, [this, text] { showNotice(text); }, Qt::QueuedConnection);
}

void MainWindow::ShowMessageText(const std::string& text) {
    // The caller's string may be gone by the time the queued call runs, so the lambda carries its
    // own copy.
    const QString copy = QString::fromStdString(text);
    QMetaObject::invokeMethod(this, [this, copy] { showNotice(copy); }, Qt::QueuedConnection);
}

void MainWindow::SetPreviewState(int live, int, int) {
    // A capture started on this thread stops live view before it asks the camera for the still.
    if (QThread::currentThread() == thread()) return applyPreviewState(live);
    // From another thread this returns before live view has switched.
    QMetaObject::invokeMethod(this, [this, live] { applyPreviewState(live); }, Qt::QueuedConnection);
}

void MainWindow::applyPreviewState(int live) {
    // Checked when the call runs, not when it was posted, since the window may have begun to close
    // in between.
    if (!session_.manager || shutDownDone_) return;
    if (JigStepRunning()) {
        // The whole method runs again after the step, so the closing check is repeated, and
        // another step that has started meanwhile is waited for too.
        AfterJigSteps(this, [this, live] { applyPreviewState(live); });
        return;
    }
    SwitchLiveViewPaused(live != 0);
}

// Callers make sure session_.manager is set. The hand-over resumes even when the switch fails, and
// the pages are refreshed either way.
bool MainWindow::SwitchLiveViewPaused(bool on) {
    PauseHandOver(true);
    const bool switched = session_.manager->SwitchLiveView(on ? 1 : 0) != 0;
    PauseHandOver(false);
    refreshPagesForLiveState();
    return switched;
}

void MainWindow::ControlCaptureProgress(int operation, int32_t value) {
    // Queued calls from one thread run in the order they were posted, so an open, a caption and a
    // close arrive in that sequence.
    QMetaObject::invokeMethod(this, [this, operation, value] { progressOperation(operation, value); },
                              Qt::QueuedConnection);
}

void MainWindow::EnableForCapture(bool on) {
    // The cast gives the list a single element type, as sheet_ is a QTabWidget pointer. A part
    // that does not exist is null and is skipped.
    for (QWidget* part : {centralWidget(), static_cast<QWidget*>(sheet_), findChild<QWidget*>("ToolBarEx-59392")})
        if (part != nullptr) part->setEnabled(on);
    RefreshCommandEnabling();
}

ProgressDialog* MainWindow::progressDialog() {
    if (progress_ == nullptr && session_.manager) {
        // Read once, when the dialog is first made; later calls return the same dialog and series
        // side. Without a manager nothing is made and null is returned.
        const bool triggerFollowsShutter = session_.captureSettings.excitationShutterKind == 2;
        seriesSide_ = makeSeriesSide ? makeSeriesSide(*session_.manager, triggerFollowsShutter)
                                     : std::make_unique<CameraSeriesSide>(
                                           *session_.manager, session_.manager->Reports(), triggerFollowsShutter);
        progress_ = new ProgressDialog(*seriesSide_, *seriesSide_, [this](bool on) { EnableForCapture(on); }, this,
                                       seriesStopBoundMs);
        progress_->setObjectName("CaptureProgress");
    }
    return progress_;
}

void MainWindow::progressOperation(int operation, int32_t value) {
    ProgressDialog* progress = progressDialog();
    if (progress == nullptr || shutDownDone_) return;
    switch (operation) {
    case kProgressOpen: {
        app::SeriesPlan plan;
        plan.mode = session_.captureSettings.timelapseCaptureMode;
        // The time-lapse page's plan replaces the whole default plan; without that page, only the
        // mode from the capture settings is filled in.
        if (settingsPages_ && settingsPages_->Timelapse()) plan = settingsPages_->Timelapse()->SeriesPlan();
        progress->Open(plan);
        break;
    }
    case kProgressClose: progress->Close(); break;
    case kProgressRefresh: progress->Refresh(); break;
    case kProgressCaption:
        // Here `value` is a string-table id; the other operations ignore it.
        progress->SetStatusText(QString::fromStdString(LoadControllerString(static_cast<uint32_t>(value))));
        break;
    case kProgressHide: progress->Hide(); break;
    default: break;
    }
}

bool MainWindow::AskYesNo(uint32_t stringId) {
    // Such a caller gets the same false as a "No" from the user and cannot tell the two apart.
    if (QThread::currentThread() != thread()) return false;  // only the user-interface thread may ask
    return QMessageBox::question(this, windowTitle(), QString::fromStdString(LoadControllerString(stringId))) ==
           QMessageBox::Yes;
}

int EndProgram(const MainWindow& window, int result) {
    if (!window.LeftCameraOpen()) return result;
    WriteLog(1, "Error : the program ends with the camera left open for a thread still inside it");
    // _Exit is not guaranteed to flush C streams, so buffered output is written out first.
    std::fflush(nullptr);
    std::_Exit(result);
}

}  // namespace controller::program
