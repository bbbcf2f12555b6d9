/*
 * Runs the main window of the image manager: it builds the menus, bars and MDI area, carries out
 * the commands and answers the application logic, which calls back through the ManagerUi methods.
 * Menu entries, shortcuts and toolbar buttons share one QAction per numeric id, and
 * refreshCommands derives their enabled and checked states from the window and from app_.
 * Controller commands go from the watcher into the capture queue, which holds them while a dialog
 * or popup is open. The constructor builds the widgets before it restores the saved layout,
 * StartUp connects the shared block afterwards, and closeEvent takes these down in a fixed order.
 */
#include "manager/program/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "manager/image/lead_image.h"
#include "manager/image/tiff16_image.h"
#include "manager/program/auto_save_dialog.h"
#include "manager/program/camera_list_view.h"
#include "manager/program/core/instance_link.h"
#include "manager/program/core/manager_log.h"
#include "manager/program/core/manager_strings.h"
#include "manager/program/image_dialogs.h"
#include "manager/program/image_frame.h"
#include "manager/program/message_dialogs.h"
#include "manager/program/plain_view.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/version_record.h"

namespace manager::program {
namespace {

// Period of the folder refresh, 30 s. Both places that start the timer, loadFrameState and
// toggleAutoRefresh, use it.
constexpr int kRefreshMs = 30'000;
constexpr int kFolderBarId = 59425;
constexpr int kThumbnailBarId = 59426;

QString text(uint32_t id) { return QString::fromStdString(app::LoadManagerString(id)); }

// The Open dialog's filter list, as Qt writes filters.
QStringList openFilters() {
    QStringList filters;
    // Relies on seven filter strings with consecutive ids, starting at IDS_FILTER_BMP.
    for (uint32_t id = app::IDS_FILTER_BMP; id <= app::IDS_FILTER_BMP + 6; ++id) {
        const QString entry = text(id);
        // An entry such as "Name (x)|*.a;*.b" becomes "Name (*.a *.b)": the part after the first
        // bar supplies the patterns, with spaces for semicolons, and the label loses its own
        // bracketed part.
        QString patterns = entry.section('|', 1, 1);
        patterns.replace(';', ' ');
        filters << entry.section('|', 0, 0).section(" (", 0, 0) + " (" + patterns + ")";
    }
    return filters;
}

// True if either clipboard probe finds a picture. It enables the paste command and decides whether
// closing asks about the clipboard.
bool clipboardHoldsImage() { return IsClipboard16Available() || IsClipboardImageAvailable(); }

}  // namespace

MainFrame::MainFrame(app::ManagerFolders folders, QWidget* parent) : QMainWindow(parent) {
    setObjectName("ZephManagerMainFrame");
    setWindowTitle(text(app::IDS_APPLICATION_TITLE));
    setProperty("ZephManager.exe", 1);
    // Made before the widgets because the capture queue and the camera list are given a reference
    // to it.
    app_ = std::make_unique<app::ManagerApp>(std::move(folders), *this);
    // The four question and message hooks get their dialog versions here. Each one blocks until it
    // is answered, and a caller may put another function in its place.
    showMessage = [this](const QString& message, bool systemModal) {
        QMessageBox box(QMessageBox::Warning, text(app::IDS_APPLICATION_TITLE), message, QMessageBox::Ok, this);
        box.setObjectName("ManagerMessage");
        if (systemModal) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.exec();
    };
    askYesNoCancel = [this](const QString& question) {
        const auto answer = QMessageBox::question(this, text(app::IDS_APPLICATION_TITLE), question,
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Anything but Yes or No counts as Cancel, so dismissing the box with Escape cancels.
        return answer == QMessageBox::Yes ? int(app::kCloseYes) : answer == QMessageBox::No ? int(app::kCloseNo) : int(app::kCloseCancel);
    };
    askCloseMessage = [this](const QString& question) {
        CloseMessageDialog dialog(question, this);
        dialog.exec();
        return dialog.Result();
    };
    askYesNo = [this](const QString& question) {
        return QMessageBox::question(this, text(app::IDS_APPLICATION_TITLE), question) == QMessageBox::Yes;
    };
    // The first function tells the queue whether a modal dialog or popup is open. The second
    // handles what follows an acknowledged command, and does so from the event loop.
    captures_ = std::make_unique<app::CaptureQueue>(
        *app_, [] { return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr; },
        [this](const app::AfterAcknowledge& after) {
            // The messages come after the controller has its answer, outside the handler.
            QTimer::singleShot(0, this, [this, after] { app_->FinishAfterAcknowledge(after); });
        });

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName("MdiClient");
    mdi_->setBackground(QColor(128, 128, 128));
    setCentralWidget(mdi_);
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { refreshCommands(); });
    setAcceptDrops(true);
    mdi_->viewport()->setAcceptDrops(true);
    // Drags over the middle of the window reach the viewport and not this window, so eventFilter
    // passes them on to the handlers here.
    mdi_->viewport()->installEventFilter(this);

    // The menus come first because buildToolbar picks its buttons from the actions they create.
    // The menu handlers use the bars only when triggered, so those may be built later.
    buildMenus();
    buildToolbar();
    buildStatusBar();
    buildBars();
    memoryMessage_ = new TopmostMessage("MemoryMessage", this);
    precaptureMessage_ = new TopmostMessage("PrecaptureMessage", this);
    precaptureMessage_->SetText(text(app::IDS_PRECAPTURE_IMAGE));
    app_->LoadSettings();
    // Must follow the build steps: restoreState matches bars by object name and can place only
    // those that already exist.
    loadFrameState();
    rebuildRecentMenu();
    refreshCommands();
    // A dialog closing lets the commands that waited for it run.
    qApp->installEventFilter(this);
}

MainFrame::~MainFrame() {
    // Taken off first, so that windows hidden during destruction no longer reach eventFilter and
    // the capture queue.
    qApp->removeEventFilter(this);
    // The watcher's callback holds this window's pointer, so it must end before the members go.
    // After a normal close watcher_ is already null and only the queue is cleared again.
    stopCaptureLink();
}

// ---- building ----

QAction* MainFrame::addCommand(QMenu* menu, int id, const QString& caption, std::function<void()> run,
                               const QKeySequence& key) {
    auto* action = new QAction(caption, this);
    // The id is stored as a property because Command finds actions by it. The object name carries
    // the same number.
    action->setProperty("commandId", id);
    action->setObjectName(QString("Command%1").arg(id));
    if (!key.isEmpty()) action->setShortcut(key);
    connect(action, &QAction::triggered, this, [run = std::move(run)] {
        // An empty function is allowed: the entry then appears but does nothing.
        if (run) run();
    });
    if (menu) menu->addAction(action);
    // Adding the action to the window as well keeps its shortcut working while full-screen mode
    // hides the menu bar, and gives actions without a menu a place to live.
    addAction(action);
    return action;
}

// Searches all child actions, those of the recent files included, and returns null if none has the
// id. Don't look up 0: an action without the property also reads as 0.
QAction* MainFrame::Command(int id) const {
    for (QAction* action : findChildren<QAction*>())
        if (action->property("commandId").toInt() == id) return action;
    return nullptr;
}

void MainFrame::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    // The caption is cut at the tab, leaving "&Open...", since the key sequence passed separately
    // supplies the shortcut text.
    addCommand(file, 57601, tr("&Open...\tCtrl+O").section('\t', 0, 0), [this] { fileOpen(); }, QKeySequence::Open);
    addCommand(file, 57600, tr("&New..."), [this] { fileNew(); }, QKeySequence::New);
    addCommand(file, 32858, tr("Close all"), [this] {
        app_->CloseAllDocuments();
        // A frame that is still active after the closing gets the keyboard focus back.
        if (ImageFrame* frame = ActiveFrame()) frame->setFocus();
    });
    file->addSeparator();
    addCommand(file, 32865, tr("TWAIN acquisition"), [this] { acquireFromTwain(); });
    addCommand(file, 32807, tr("&Start Zeph Controller..."), [this] { app_->StartController(); });
    addCommand(file, 32857, tr("&Auto save settings..."), [this] { autoSaveSettings(); });
    file->addSeparator();
    recentMenu_ = file->addMenu(tr("Recent files"));
    file->addSeparator();
    // Goes through close(), so closeEvent can still refuse the exit.
    addCommand(file, 57665, tr("E&xit"), [this] { close(); });

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    addCommand(edit, 32838, tr("Paste as new image"), [this] { pasteAsNewImage(); });

    QMenu* view = menuBar()->addMenu(tr("&View"));
    // Toggles by the bar's real visibility, not by the check mark, because the user can also close
    // the bar with its own button.
    QAction* folder = addCommand(view, 32852, tr("Folder Bar"), [this] { folderBar_->setVisible(!folderBar_->isVisible()); });
    folder->setCheckable(true);
    QAction* thumbs = addCommand(view, 32853, tr("Thumbnail Bar"), [this] {
        const bool show = !thumbnailBar_->isVisible();
        // The folder views are refreshed before the bar appears; hiding it needs no refresh.
        if (show) app_->RefreshFolderViews(0);
        thumbnailBar_->setVisible(show);
    });
    thumbs->setCheckable(true);
    // Has no function and stays disabled, as refreshCommands does not touch this id.
    addCommand(view, 32800, tr("Move Up One Level"), nullptr)->setEnabled(false);
    addCommand(view, 32816, tr("Refresh au&tomatically"), [this] { toggleAutoRefresh(); })->setCheckable(true);
    view->addSeparator();
    // The group is exclusive, so checking one tool unchecks the others. The mode itself is kept in
    // toolMode_.
    auto* tools = new QActionGroup(this);
    const std::tuple<int, const char*, int> modes[] = {
        {32861, "Select region", kToolSelect}, {32859, "Zoom in", kToolZoomIn}, {32860, "Zoom out", kToolZoomOut}};
    for (const auto& [id, caption, mode] : modes) {
        // The mode is copied into the lambda under its own name because a structured binding could
        // not be captured directly before C++20.
        QAction* action = addCommand(view, id, tr(caption), [this, mode = mode] { SetToolMode(mode); });
        action->setCheckable(true);
        tools->addAction(action);
    }
    view->addSeparator();
    addCommand(view, 32870, tr("Full Screen"), [this] { ToggleFullScreen(); }, QKeySequence(Qt::Key_F11));
    addCommand(view, 32872, tr("Zoom Setting..."), nullptr);
    // Affects windows opened from now on: OpenDocumentWindow passes the value to each new frame,
    // and open frames keep their state.
    addCommand(view, 32892, tr("Display Level Adjustment Bar by default"), [this] { adjustBarDefault_ = !adjustBarDefault_; })
        ->setCheckable(true);
    addCommand(view, 32888, tr("Level Adjustment Bar"), [this] {
        if (ImageFrame* frame = ActiveFrame()) frame->ToggleLevelBar();
        refreshCommands();
    })->setCheckable(true);

    QMenu* option = menuBar()->addMenu(tr("&Option"));
    addCommand(option, 32862, tr("&Play movies by Windows program."), [this] {
        app_->Options().externalMovie = !app_->Options().externalMovie;
    })->setCheckable(true);
    addCommand(option, 32890, tr("Perform when &opening"), [this] {
        app_->Options().levelAdjustmentOnOpen = !app_->Options().levelAdjustmentOnOpen;
    })->setCheckable(true);

    QMenu* window = menuBar()->addMenu(tr("&Window"));
    addCommand(window, 57650, tr("&Cascade"), [this] { mdi_->cascadeSubWindows(); });
    addCommand(window, 57651, tr("&Tile"), [this] { mdi_->tileSubWindows(); });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    addCommand(help, 57670, tr("&Help"), [this] { openHelp(); }, QKeySequence::HelpContents);
    addCommand(help, 57664, tr("&About Zeph Manager..."), [this] { showAbout(); });

    // States are worked out again whenever a menu opens, since the clipboard and the bars can
    // change without this window being told.
    for (QMenu* menu : findChildren<QMenu*>()) connect(menu, &QMenu::aboutToShow, this, [this] { refreshCommands(); });
    // Escape leaves full-screen mode.
    QAction* leave = addCommand(nullptr, 0, {}, [this] {
        // The shortcut also fires in normal mode, so this test keeps Escape from entering
        // full-screen mode.
        if (fullScreen_) ToggleFullScreen();
    }, QKeySequence(Qt::Key_Escape));
    // Application-wide, so that Escape does not depend on which window of the program has the
    // focus.
    leave->setShortcutContext(Qt::ApplicationShortcut);
}

void MainFrame::buildToolbar() {
    QToolBar* bar = addToolBar(text(app::IDS_TOOLBAR_TITLE));
    bar->setObjectName("ToolBar");
    // The order of the ids is the order of the buttons. An id without an action is skipped.
    for (int id : {57600, 57601, 32858, 32861, 32859, 32860, 32870, 32865})
        if (QAction* action = Command(id)) bar->addAction(action);
    pageEdit_ = new QLineEdit(bar);
    pageEdit_->setObjectName("PageEdit");
    pageEdit_->setProperty("commandId", 32895);
    pageEdit_->setFixedSize(48, 18);
    pageEdit_->setAlignment(Qt::AlignCenter);
    // Limits typing to whole numbers from 0 to 99999. The edit owns the validator.
    pageEdit_->setValidator(new QIntValidator(0, 99999, pageEdit_));
    pageEdit_->setEnabled(false);
    QFont font(text(app::IDS_PAGE_EDIT_FONT));
    font.setPointSize(10);
    pageEdit_->setFont(font);
    bar->addWidget(pageEdit_);
}

void MainFrame::buildStatusBar() {
    positionPane_ = new QLabel("(X=00000, Y=00000)", this);
    positionPane_->setObjectName("Pane101");
    pixelPane_ = new QLabel("(R=00000, G=00000, B=00000)", this);
    pixelPane_->setObjectName("Pane102");
    // Permanent widgets sit at the right and are not covered by temporary messages such as
    // "Ready".
    statusBar()->addPermanentWidget(positionPane_);
    statusBar()->addPermanentWidget(pixelPane_);
    statusBar()->showMessage(tr("Ready"));
}

void MainFrame::buildBars() {
    folderBar_ = new QDockWidget(text(app::IDS_FOLDER_BAR_TITLE), this);
    // The object name is the key under which saveState stores the bar. If it changes, a saved
    // layout no longer finds the bar; the same holds for the toolbar and the thumbnail bar.
    folderBar_->setObjectName(QString("FolderBar%1").arg(kFolderBarId));
    folderSplitter_ = new QSplitter(Qt::Vertical, folderBar_);
    folderSplitter_->setObjectName("FolderSplitter");
    cameraList_ = new CameraListView(*app_, folderSplitter_);
    cameraList_->acquireFromTwain = [this] { acquireFromTwain(); };
    // An empty holder that outside code fills through FolderTreePlace(). ThumbnailListPlace()
    // serves the thumbnail bar in the same way.
    folderTreePlace_ = new QWidget(folderSplitter_);
    folderTreePlace_->setObjectName("FolderTreePlace");
    // The camera list has to be the first pane: its height is saved as firstPaneHeight and laid
    // out again from index 0.
    folderSplitter_->addWidget(cameraList_);
    folderSplitter_->addWidget(folderTreePlace_);
    folderBar_->setWidget(folderSplitter_);
    folderBar_->resize(200, 200);
    addDockWidget(Qt::LeftDockWidgetArea, folderBar_);

    thumbnailBar_ = new QDockWidget(text(app::IDS_THUMBNAIL_BAR_TITLE), this);
    thumbnailBar_->setObjectName(QString("ThumbnailBar%1").arg(kThumbnailBarId));
    thumbnailListPlace_ = new QWidget(thumbnailBar_);
    thumbnailListPlace_->setObjectName("ThumbnailListPlace");
    thumbnailBar_->setWidget(thumbnailListPlace_);
    addDockWidget(Qt::BottomDockWidgetArea, thumbnailBar_);
}

// ---- state ----

void MainFrame::loadFrameState() {
    const platform::ProfileSnapshot ini(app_->Folders().SettingsFile());
    // INT32_MIN stands for "not stored". Zero or -1 would not do, because a window may really lie
    // at negative coordinates.
    const int x = ini.integer("MainFrameState", "posX", INT32_MIN), y = ini.integer("MainFrameState", "posY", INT32_MIN);
    const int w = ini.integer("MainFrameState", "sizeX", 0), h = ini.integer("MainFrameState", "sizeY", 0);
    // Both sides must exceed 100, or the stored size is dropped as a whole: 100 by 600 gives 1024
    // by 768.
    if (w > 100 && h > 100) resize(w, h);
    else resize(1024, 768);
    if (x != INT32_MIN && y != INT32_MIN) {
        // A stored place from another screen layout must not put the window out of reach.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        // Only the primary screen counts. If it is 1920 wide, a window 800 wide at x = -700 still
        // shows a strip and is moved there, while one at x = 2500 stays where the system puts it.
        if (area.intersects(QRect(x, y, std::max(w, 100), std::max(h, 100)))) move(x, y);
    }
    // The layout is binary, so the settings file holds it as base64. An empty entry leaves the
    // bars as built.
    const QByteArray state = QByteArray::fromBase64(QByteArray::fromStdString(ini.string("DockingBarState", "State", "")));
    if (!state.isEmpty()) restoreState(state);
    // Negative heights become 0 because showEvent takes a negative value to mean that the split is
    // already done. The height waits in this field until then.
    cameraPaneHeight_ = std::max(0, ini.integer("MainFrameState", "firstPaneHeight", 60));
    adjustBarDefault_ = ini.integer("OptionState", "isAdjustBar", 0) != 0;
    if (ini.integer("OptionState", "isAutoUpdate", 0) != 0) autoRefreshTimer_ = startTimer(kRefreshMs);
}

// Called from closeEvent after full-screen mode has been left, so the bars are saved as the user
// had them and not as hidden.
void MainFrame::saveFrameState() {
    // Bars left floating are docked again, so the next start finds them in place.
    if (folderBar_->isFloating()) {
        folderBar_->setFloating(false);
        addDockWidget(Qt::LeftDockWidgetArea, folderBar_);
    }
    if (thumbnailBar_->isFloating()) {
        thumbnailBar_->setFloating(false);
        addDockWidget(Qt::BottomDockWidgetArea, thumbnailBar_);
    }
    // The geometry of the unmaximised window is saved, so that a maximised one still has a
    // sensible size to return to.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const std::vector<platform::ProfileWrite> writes = {
        {"MainFrameState", "posX", std::to_string(normal.x())},
        {"MainFrameState", "posY", std::to_string(normal.y())},
        {"MainFrameState", "sizeX", std::to_string(normal.width())},
        {"MainFrameState", "sizeY", std::to_string(normal.height())},
        {"MainFrameState", "isMaximized", isMaximized() || (restore_.maximised && fullScreen_) ? "1" : "0"},
        {"MainFrameState", "firstPaneHeight", std::to_string(folderSplitter_->sizes().value(0, 60))},
        {"OptionState", "isAutoUpdate", AutoRefresh() ? "1" : "0"},
        {"OptionState", "isAdjustBar", adjustBarDefault_ ? "1" : "0"},
        {"DockingBarState", "State", saveState().toBase64().toStdString()},
    };
    // A nonzero result is the error code. It is only logged, and closing goes on.
    if (const uint32_t error = platform::writeProfileStrings(writes, app_->Folders().SettingsFile()))
        app::WriteLog(app::kLogError, "the window state could not be saved (error " + std::to_string(error) + ")");
}

// ---- start-up and the capture link ----

void MainFrame::StartUp() {
    cameraList_->Fill();
    // Without the shared block there is no watcher and no announcement, but the window stays
    // usable for files.
    if (!app_->AttachToSharedBlock()) {
        app::WriteLog(app::kLogError, "the shared block can be neither opened nor created");
        ShowMessage(app::LoadManagerString(app::IDS_SHARED_MEMORY_UNUSABLE), false);
    } else {
        app::BlockWatcher::Options options;
        options.memory = app_->Options().memory;
        watcher_ = std::make_unique<app::BlockWatcher>(
            app_->Block(),
            [this](std::shared_ptr<app::PendingCommand> command) {
                // The queued call moves the command to this window's thread, where the queue and
                // the dialogs live. The captured shared pointer keeps the command alive until
                // then.
                QMetaObject::invokeMethod(this, [this, command] { captures_->Add(command); }, Qt::QueuedConnection);
            },
            options);
        bool eventMade = false;
        // eventMade tells the two failures apart: false means the event could not be made, true
        // means that the thread failed after it.
        if (!watcher_->Start(&eventMade)) {
            // Leaves Watcher() null, which also makes stopCaptureLink skip the stop.
            watcher_.reset();
            ShowMessage(app::LoadManagerString(eventMade ? app::IDS_THREAD_FAILED : app::IDS_EVENT_FAILED), false);
        }
        // Comes after Start, so that a command sent in answer can find the watcher already
        // listening.
        if (!app_->AnnounceReady()) app::WriteLog(app::kLogError, "readiness could not be announced to the controller");
    }
    app_->ProbeTwainSource();
    // The TWAIN entry depends on app_->TwainCommandEnabled(), so the states are read again after
    // the probe.
    refreshCommands();
    app::WriteLog(app::kLogInfo, "----- Zeph Manager started -----");
}

void MainFrame::stopCaptureLink() {
    // Waiting commands are dropped before the watcher is stopped. Calling this twice is allowed,
    // as the second call finds watcher_ null.
    captures_->Clear();
    if (watcher_ && !watcher_->Stop()) app::WriteLog(app::kLogError, "the watcher thread was left running");
    watcher_.reset();
}

void MainFrame::OpenFromOtherStart(const QString& arguments) {
    const QString path = app::CommandLinePath(arguments);
    // A later start without a file on its command line opens nothing.
    if (path.isEmpty()) return;
    app_->OpenPath(path.toStdString());
}

void MainFrame::RaiseFromOtherStart() {
    // raise() alone does not bring back a minimised window.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

// ---- documents' windows ----

ImageFrame* MainFrame::FrameOf(const app::CImageDoc* document) const {
    // A linear search over the MDI windows; those that are not image frames fail the cast and are
    // passed over. Null means the document has no window.
    for (QMdiSubWindow* window : mdi_->subWindowList())
        if (auto* frame = qobject_cast<ImageFrame*>(window); frame && frame->Document() == document) return frame;
    return nullptr;
}

// Null both when no child is active and when the active one is not an image frame, so callers must
// test it.
ImageFrame* MainFrame::ActiveFrame() const { return qobject_cast<ImageFrame*>(mdi_->activeSubWindow()); }

bool MainFrame::OpenDocumentWindow(app::CImageDoc& document) {
    auto* frame = new ImageFrame(*app_, document, adjustBarDefault_);
    // The views are updated before the frame is sized, because the size is taken from the view's
    // widget below.
    document.UpdateAllViews();
    // The MDI area becomes the frame's parent and owner, until CloseDocumentWindow removes it.
    mdi_->addSubWindow(frame);
    const QSize picture = frame->View()->widget()->size();
    // The frame is the picture plus 40 by 60, within the area less 20. In an area of 1000 by 700,
    // an 800 by 600 picture gives 840 by 660 and one 3000 wide gives 980. The inner max keeps the
    // upper limit from falling below the lower one, which std::clamp requires.
    frame->resize(std::clamp(picture.width() + 40, 200, std::max(mdi_->width() - 20, 200)),
                  std::clamp(picture.height() + 60, 150, std::max(mdi_->height() - 20, 150)));
    frame->show();
    mdi_->setActiveSubWindow(frame);
    refreshCommands();
    return true;
}

void MainFrame::CloseDocumentWindow(app::CImageDoc& document) {
    ImageFrame* frame = FrameOf(&document);
    if (!frame) return;
    // Detached first, so the frame no longer refers to the document while it waits to be deleted.
    frame->DetachDocument();
    mdi_->removeSubWindow(frame);
    frame->hide();
    // Deletion waits for the event loop, so a frame whose own handler led here is not destroyed
    // beneath it. removeSubWindow has ended the MDI area's ownership, so this is what frees it.
    frame->deleteLater();
    refreshCommands();
}

app::CImageDoc* MainFrame::ActiveDocument() {
    ImageFrame* frame = ActiveFrame();
    return frame ? frame->Document() : nullptr;
}

void MainFrame::RefreshDocumentTitle(app::CImageDoc& document) {
    if (ImageFrame* frame = FrameOf(&document)) frame->RefreshTitle();
}

// ---- messages ----

void MainFrame::ShowMessage(const std::string& message, bool systemModal) {
    app::WriteLog(app::kLogInfo, "message shown: " + message);
    showMessage(QString::fromStdString(message), systemModal);
}

int MainFrame::AskYesNoCancel(const std::string& question) { return askYesNoCancel(QString::fromStdString(question)); }

int MainFrame::AskCloseMessage(const std::string& question) { return askCloseMessage(QString::fromStdString(question)); }

void MainFrame::ShowMemoryMessage(uint32_t messageId) {
    app::WriteLog(app::kLogError, "memory short: " + app::LoadManagerString(messageId));
    // exec() runs its own event loop, so a second shortage can arrive while the box is open. It is
    // logged but not shown.
    if (memoryMessage_->isVisible()) return;
    // An id of 0 selects the general text about virtual memory.
    memoryMessage_->SetText(text(messageId ? messageId : app::IDS_VIRTUAL_MEMORY_SHORT));
    memoryMessage_->exec();
}

void MainFrame::ShowPrecaptureMessage() {
    if (precaptureMessage_->isVisible()) return;
    // Blocks here until the box is closed, by the user or by ClosePrecaptureMessage called from
    // within the nested event loop.
    precaptureMessage_->exec();
}

void MainFrame::ClosePrecaptureMessage() {
    if (precaptureMessage_->isVisible()) precaptureMessage_->accept();
}

// The path is not needed: the menu is rebuilt from the list that app_ keeps.
void MainFrame::AddRecentFile(const std::string&) { rebuildRecentMenu(); }

void MainFrame::OpenWithOutsideProgram(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void MainFrame::rebuildRecentMenu() {
    recentMenu_->clear();
    int n = 0;
    for (const std::string& path : app_->RecentFiles()) {
        const QString file = QString::fromStdString(path);
        QAction* action = recentMenu_->addAction(QString("&%1 %2").arg(++n).arg(QFileInfo(file).fileName()));
        // Ids run from 57616 for the first entry, since n has already been raised to 1 by then.
        action->setProperty("commandId", 57616 + n - 1);
        // The path is captured by value because the list may change before the entry is chosen. A
        // file that fails to open is taken off the list.
        connect(action, &QAction::triggered, this, [this, path] {
            if (!app_->OpenPath(path)) {
                app_->RemoveRecentFile(path);
                rebuildRecentMenu();
            }
        });
    }
    recentMenu_->setEnabled(n > 0);
}

// ---- commands ----

void MainFrame::refreshCommands() {
    // The one place that sets command states. Call it after changing anything they depend on, such
    // as the tool mode, the bars or the documents.
    const bool documents = app_->CountDocuments() > 0;
    const bool child = mdi_->activeSubWindow() != nullptr;
    // Without a third argument the check mark is left alone. setChecked does not emit triggered,
    // so updating a state never runs the command.
    auto set = [this](int id, bool enabled, std::optional<bool> checked = std::nullopt) {
        if (QAction* action = Command(id)) {
            action->setEnabled(enabled);
            if (checked) action->setChecked(*checked);
        }
    };
    set(32852, true, folderBar_->isVisible());
    set(32853, true, thumbnailBar_->isVisible());
    set(32816, thumbnailBar_->isVisible(), AutoRefresh());
    set(32838, clipboardHoldsImage());
    set(32858, documents);
    set(32861, documents, toolMode_ == kToolSelect);
    set(32859, documents, toolMode_ == kToolZoomIn);
    set(32860, documents, toolMode_ == kToolZoomOut);
    set(32870, child);
    set(32872, false);  // with the image view's zoom
    set(32892, true, adjustBarDefault_);
    ImageFrame* frame = ActiveFrame();
    set(32888, frame && frame->LevelBarPlace(), frame && frame->LevelBarShown());
    set(32862, true, app_->Options().externalMovie != 0);
    set(32890, true, app_->Options().levelAdjustmentOnOpen != 0);
    set(32865, app_->TwainCommandEnabled());
    pageEdit_->setEnabled(false);
    if (!child) pageEdit_->clear();
}

void MainFrame::SetToolMode(int mode) {
    // Remembers one step only: after select, zoom in and zoom out, RestoreToolMode returns to zoom
    // in.
    previousToolMode_ = toolMode_;
    toolMode_ = mode;
    refreshCommands();
}

void MainFrame::SetStatusPosition(int x, int y) {
    positionPane_->setText(QString::asprintf("(X=%d, Y=%d)", x, y));
}

void MainFrame::SetStatusPixelValue(const tagPIXELVALUE& value) {
    pixelPane_->setText(QString::asprintf("(R=%d, G=%d, B=%d)", value.red, value.green, value.blue));
}

void MainFrame::fileOpen() {
    // A failed memory check ends the command before the dialog appears; the other commands that
    // open images start in the same way.
    if (!app_->CheckFreeMemory(true)) return;
    app::ManagerOptions& options = app_->Options();
    QFileDialog dialog(this, tr("Open"), QString::fromStdString(options.initialDirectory));
    dialog.setObjectName("OpenDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = openFilters();
    dialog.setNameFilters(filters);
    // filterIndex counts from 1 and is forced into range: with seven filters, 0 selects the first
    // and 9 the seventh.
    dialog.selectNameFilter(filters.value(std::clamp(options.filterIndex, 1, int(filters.size())) - 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().first();
    // The folder and filter are remembered once a file is chosen, whether or not it then opens.
    options.initialDirectory = QFileInfo(path).absolutePath().toStdString();
    // A filter that is not found gives -1 + 1 = 0, which the clamp turns into the first filter
    // next time.
    options.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    app_->OpenPath(path.toStdString());
}

void MainFrame::fileNew() {
    if (!app_->CheckFreeMemory(true)) return;
    const std::string file = app_->Folders().SettingsFile();
    NewImageDialog dialog(platform::profileInt("MainFrameState", "newImageWidth", 1360, file),
                          platform::profileInt("MainFrameState", "newImageHeight", 1024, file),
                          platform::profileInt("MainFrameState", "newImageBit", 24, file), this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The accepted values become the next defaults, and are written before the image is made.
    platform::writeProfileStrings("MainFrameState",
                                  {{"newImageWidth", std::to_string(dialog.ImageWidth())},
                                   {"newImageHeight", std::to_string(dialog.ImageHeight())},
                                   {"newImageBit", std::to_string(dialog.BitsPerPixel())}},
                                  file);
    app_->NewImage(dialog.ImageWidth(), dialog.ImageHeight(), dialog.BitsPerPixel());
}

void MainFrame::autoSaveSettings() {
    // A QPointer, because the focused widget may be deleted while the dialog runs; it then reads
    // as null.
    QPointer<QWidget> focus = QApplication::focusWidget();
    AutoSaveDialog dialog(app_->AutoSave(), this);
    if (dialog.exec() == QDialog::Accepted) {
        // The dialog's edits reach the application only here, so Cancel leaves the settings as
        // they were.
        app_->AutoSave() = dialog.Edited();
        // The folder remembered so far belongs to the previous settings, so it is forgotten with
        // them.
        app_->Counters().createdFolder.clear();
    }
    if (focus) focus->setFocus();
}

void MainFrame::acquireFromTwain() {
    // Disabled for the whole acquisition, so that no other command can be started from this window
    // meanwhile.
    setEnabled(false);
    app_->AcquireFromTwain();
    setEnabled(true);
    raise();
    activateWindow();
}

void MainFrame::pasteAsNewImage() {
    if (!app_->CheckFreeMemory(true)) return;
    // A header left pending would otherwise be there for the new document, which must find nothing
    // so that it pastes.
    app_->Pending().header.reset();
    // An untitled document with nothing pending pastes the clipboard.
    app_->OpenUntitledImage();
}

void MainFrame::toggleAutoRefresh() {
    // The timer id doubles as the on/off state, with 0 for off. If startTimer fails it returns 0
    // and refreshing stays off. Only switching on needs the memory check.
    if (autoRefreshTimer_) {
        killTimer(autoRefreshTimer_);
        autoRefreshTimer_ = 0;
    } else if (app_->CheckFreeMemory(true)) {
        autoRefreshTimer_ = startTimer(kRefreshMs);
    }
    refreshCommands();
}

void MainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The stored split is applied at the first show only. Later shows keep what the user has
    // dragged.
    if (cameraPaneHeight_ < 0) return;
    // The splitter shares out its height only once it has one.
    const int total = std::max(folderSplitter_->height(), cameraPaneHeight_ + 1);
    folderSplitter_->setSizes({cameraPaneHeight_, total - cameraPaneHeight_});
    cameraPaneHeight_ = -1;
}

void MainFrame::timerEvent(QTimerEvent* event) {
    // Timers other than the refresh timer belong to the base class.
    if (event->timerId() != autoRefreshTimer_) return QMainWindow::timerEvent(event);
    app_->RefreshFolderViews(0);
}

void MainFrame::showAbout() {
    QPointer<QWidget> focus = QApplication::focusWidget();
    QString version = "1.0.0.1";
    // The address of a function in this module identifies the file whose version record is read.
    // Without a record, or without a FileVersion entry, the default above is shown.
    if (const auto record = platform::readVersionRecord(platform::modulePath(reinterpret_cast<const void*>(&text)))) {
        for (const auto& [language, table] : record->stringTables) {
            if (auto found = table.find("FileVersion"); found != table.end()) {
                version = QString::fromStdString(found->second);
                // The first language table that has the entry wins.
                break;
            }
        }
    }
    QMessageBox::about(this, tr("About Zeph Manager"), text(app::IDS_APPLICATION_TITLE) + " version " + version);
    if (focus) focus->setFocus();
}

void MainFrame::openHelp() {
    const QString help = QString::fromStdString(platform::executableFolder() + "/ZephManager.chm");
    // A missing file and one the system cannot open lead to the same message.
    if (!QFileInfo::exists(help) || !QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
        ShowMessage(app::LoadManagerString(app::IDS_HELP_NOT_FOUND), false);
}

// ---- full screen ----

void MainFrame::ToggleFullScreen() {
    if (!fullScreen_) {
        // Full-screen mode shows one picture, so without an active child nothing happens.
        QMdiSubWindow* child = mdi_->activeSubWindow();
        if (!child) return;
        // All states are noted before anything is hidden, as isVisible() would answer false
        // afterwards.
        restore_.maximised = isMaximized();
        restore_.toolBar = findChild<QToolBar*>("ToolBar")->isVisible();
        restore_.statusBar = statusBar()->isVisible();
        restore_.folderBar = folderBar_->isVisible();
        restore_.thumbnailBar = thumbnailBar_->isVisible();
        restore_.child = child;
        restore_.childMaximised = child->isMaximized();
        menuBar()->hide();
        findChild<QToolBar*>("ToolBar")->hide();
        statusBar()->hide();
        folderBar_->hide();
        thumbnailBar_->hide();
        // Changing a window flag hides the widget, so a show call has to follow, here and on the
        // way back.
        child->setWindowFlag(Qt::FramelessWindowHint, true);
        child->showMaximized();
        showFullScreen();
        fullScreen_ = true;
        return;
    }
    fullScreen_ = false;
    menuBar()->show();
    findChild<QToolBar*>("ToolBar")->setVisible(restore_.toolBar);
    statusBar()->setVisible(restore_.statusBar);
    folderBar_->setVisible(restore_.folderBar);
    thumbnailBar_->setVisible(restore_.thumbnailBar);
    // The child may have been closed in the meantime; the QPointer is then null and only the main
    // window is restored.
    if (restore_.child) {
        restore_.child->setWindowFlag(Qt::FramelessWindowHint, false);
        if (restore_.childMaximised) restore_.child->showMaximized();
        else restore_.child->showNormal();
    }
    if (restore_.maximised) showMaximized();
    else showNormal();
}

void MainFrame::LeaveFullScreen() {
    // Does nothing in normal mode, so the application logic may call it at any time.
    if (fullScreen_) ToggleFullScreen();
}

// ---- events ----

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event) {
    QStringList paths;
    // URLs that do not name local files are ignored.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    openDropped(paths);
}

void MainFrame::openDropped(const QStringList& paths) {
    activateWindow();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& path : paths) {
        // Checked before each file, since every opened image uses memory. A failure gives up the
        // remaining files, but the break still reaches the line that restores the cursor.
        if (!app_->CheckFreeMemory(true)) break;
        app_->OpenPath(path.toStdString());
    }
    QApplication::restoreOverrideCursor();
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Hide:
        // Installed on qApp, this filter sees the events of all the program's widgets, so it picks
        // out modal top-level windows. Drain is put off to the event loop, when the dialog is no
        // longer the active modal window.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow() && widget->isModal())
            QTimer::singleShot(0, this, [this] { captures_->Drain(); });
        break;
    case QEvent::DragEnter:
        if (watched == mdi_->viewport()) {
            dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            // Returning true ends the handling, so the MDI area does not process the drag a second
            // time.
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == mdi_->viewport()) {
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // A click on the picture leaves full-screen mode.
        if (fullScreen_ && qobject_cast<QWidget*>(watched) && mdi_->isAncestorOf(static_cast<QWidget*>(watched))) {
            // The click is used up by leaving full-screen mode and does not reach the picture as a
            // tool action.
            ToggleFullScreen();
            return true;
        }
        break;
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainFrame::closeEvent(QCloseEvent* event) {
    // A close event after a completed close is accepted at once, without asking or saving again.
    if (closed_) {
        event->accept();
        return;
    }
    // Set before the documents close, because the application logic can ask IsFrameClosing() while
    // they do.
    closing_ = true;
    // Left first, so that the hidden bars and the frameless child do not end up in the saved
    // layout.
    if (fullScreen_) ToggleFullScreen();
    if (!app_->CloseAllDocuments()) {
        // A refused close puts the window back to normal work; the capture link has not been
        // touched yet.
        closing_ = false;
        event->ignore();
        return;
    }
    // Asked only once the documents are closed and the exit is certain.
    if (clipboardHoldsImage() && askYesNo(text(app::IDS_REMOVE_CLIPBOARD))) QApplication::clipboard()->clear();
    // The watcher ends first: it may hold the block's mutex for a command of this window.
    stopCaptureLink();
    // Follows the watcher's stop, because the watcher was given the block and works on it.
    app_->DetachFromSharedBlock();
    saveFrameState();
    closed_ = true;
    app::WriteLog(app::kLogInfo, "----- Zeph Manager closed -----");
    event->accept();
}

}  // namespace manager::program
