#pragma once
// The image manager's main window: an MDI frame with the toolbar and its page edit, the status
// panes, the folder bar (camera list above the place of the folder tree) and the thumbnail bar
// (the place of the thumbnail list), the tool mode shared by the image views, full-screen mode,
// dropped files, the 30 s refresh, the receiving end of a later start's command line and of the
// controller's commands. It implements ManagerUi for the application's logic.
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>

#include <functional>
#include <memory>

#include "manager/image/image.h"
#include "manager/program/core/block_watcher.h"
#include "manager/program/core/capture_queue.h"
#include "manager/program/core/manager_app.h"
#include "manager/program/core/manager_ui.h"

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMenu;
class QSplitter;

namespace manager::program {

class CameraListView;
class ImageFrame;
class TopmostMessage;

enum ToolMode : int { kToolSelect = 1, kToolZoomIn = 2, kToolZoomOut = 3, kToolText = 4 };

class MainFrame : public QMainWindow, public app::ManagerUi {
    Q_OBJECT
public:
    explicit MainFrame(app::ManagerFolders folders, QWidget* parent = nullptr);
    ~MainFrame() override;

    app::ManagerApp& Application() { return *app_; }
    // Start-up after the window is shown: settings, the shared block, the exit event and the
    // watcher thread, readiness announced to the controller, the TWAIN probe. The messages of
    // what failed are shown; the program goes on without captures then.
    void StartUp();
    // A later start's command line: the file it names opens here.
    void OpenFromOtherStart(const QString& arguments);
    void RaiseFromOtherStart();

    QMdiArea* MdiArea() const { return mdi_; }
    CameraListView* CameraList() const { return cameraList_; }
    // Where the folder tree and the thumbnail list go.
    QWidget* FolderTreePlace() const { return folderTreePlace_; }
    QWidget* ThumbnailListPlace() const { return thumbnailListPlace_; }
    QDockWidget* FolderBar() const { return folderBar_; }
    QDockWidget* ThumbnailBar() const { return thumbnailBar_; }
    QLineEdit* PageEdit() const { return pageEdit_; }
    ImageFrame* FrameOf(const app::CImageDoc* document) const;
    ImageFrame* ActiveFrame() const;

    int ToolMode() const { return toolMode_; }
    void SetToolMode(int mode);
    void RestoreToolMode() { toolMode_ = previousToolMode_; refreshCommands(); }
    void SetStatusPosition(int x, int y);
    void SetStatusPixelValue(const tagPIXELVALUE& value);
    bool IsAdjustBarDefault() const { return adjustBarDefault_; }
    bool IsFullScreen() const { return fullScreen_; }
    void ToggleFullScreen();
    bool AutoRefresh() const { return autoRefreshTimer_ != 0; }
    app::CaptureQueue& Captures() { return *captures_; }
    app::BlockWatcher* Watcher() const { return watcher_.get(); }
    QAction* Command(int id) const;

    // Questions and messages go through these; tests answer them.
    std::function<void(const QString&, bool)> showMessage;
    std::function<int(const QString&)> askYesNoCancel;
    std::function<int(const QString&)> askCloseMessage;
    std::function<bool(const QString&)> askYesNo;

    // ---- ManagerUi ----
    bool OpenDocumentWindow(app::CImageDoc& document) override;
    void CloseDocumentWindow(app::CImageDoc& document) override;
    app::CImageDoc* ActiveDocument() override;
    void RefreshDocumentTitle(app::CImageDoc& document) override;
    void ShowMessage(const std::string& text, bool systemModal) override;
    int AskYesNoCancel(const std::string& text) override;
    int AskCloseMessage(const std::string& text) override;
    void ShowMemoryMessage(uint32_t messageId) override;
    void ShowPrecaptureMessage() override;
    void ClosePrecaptureMessage() override;
    void LeaveFullScreen() override;
    void AddRecentFile(const std::string& path) override;
    void OpenWithOutsideProgram(const std::string& path) override;
    bool IsFrameClosing() const override { return closing_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void buildBars();
    QAction* addCommand(QMenu* menu, int id, const QString& text, std::function<void()> run,
                        const QKeySequence& key = {});
    void refreshCommands();
    void rebuildRecentMenu();
    void loadFrameState();
    void saveFrameState();
    void fileOpen();
    void fileNew();
    void autoSaveSettings();
    void acquireFromTwain();
    void pasteAsNewImage();
    void toggleAutoRefresh();
    void openDropped(const QStringList& paths);
    void showAbout();
    void openHelp();
    void stopCaptureLink();

    std::unique_ptr<app::ManagerApp> app_;
    std::unique_ptr<app::BlockWatcher> watcher_;
    std::unique_ptr<app::CaptureQueue> captures_;
    QMdiArea* mdi_ = nullptr;
    QDockWidget* folderBar_ = nullptr;
    QDockWidget* thumbnailBar_ = nullptr;
    QSplitter* folderSplitter_ = nullptr;
    CameraListView* cameraList_ = nullptr;
    QWidget* folderTreePlace_ = nullptr;
    QWidget* thumbnailListPlace_ = nullptr;
    QLineEdit* pageEdit_ = nullptr;
    QLabel* positionPane_ = nullptr;
    QLabel* pixelPane_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    TopmostMessage* memoryMessage_ = nullptr;
    TopmostMessage* precaptureMessage_ = nullptr;
    int toolMode_ = kToolSelect;
    int previousToolMode_ = kToolSelect;
    bool adjustBarDefault_ = false;
    bool closing_ = false;
    bool closed_ = false;
    int cameraPaneHeight_ = 60;  // laid out at the first show
    int autoRefreshTimer_ = 0;
    // Full-screen mode: what it hid, to give back.
    bool fullScreen_ = false;
    struct Restore {
        bool maximised = false;
        bool toolBar = false, statusBar = false, folderBar = false, thumbnailBar = false;
        QPointer<QMdiSubWindow> child;
        bool childMaximised = false;
    } restore_;
};

}  // namespace manager::program
