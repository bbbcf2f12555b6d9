// The frame's Capture command (F8, Alt+C, its menu item and toolbar button). It runs the capture
// tab's capture operation; until the tab is there, the frame starts the capture itself the way
// the tab does for a plain single capture or series.
#include <QAction>
#include <QMenu>

#include "controller/program/main_window.h"
#include "controller/support/controller_log.h"

namespace controller::program {

void MainWindow::buildCaptureCommands(QMenu* menu) {
    QAction* capture = menu->addAction(tr("&Capture"), this, [this] { CaptureFromFrame(); });
    capture->setObjectName("Capture");
    capture->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    capture->setShortcutContext(Qt::ApplicationShortcut);
    // F8: the same command under its accelerator's own id.
    auto* function = new QAction(this);
    function->setObjectName("CaptureKey");
    function->setShortcut(QKeySequence(Qt::Key_F8));
    function->setShortcutContext(Qt::ApplicationShortcut);
    connect(function, &QAction::triggered, this, [this] { CaptureFromFrame(); });
    addAction(function);
    menu->addSeparator();
}

void MainWindow::CaptureFromFrame() {
    if (captureCommand) {
        captureCommand();
        return;
    }
    CCameraManager* manager = session_.manager.get();
    if (manager == nullptr || !cameraReady_ || shutDownDone_ || manager->IsCaptureRunning()) return;
    // With live view off only an external trigger may capture.
    if (session_.liveSide.liveStopped != 0) return;
    // The camera's current capture size, as the tab's size list numbers it.
    struct Size {
        int32_t width, height;
        int binning;
    };
    static constexpr Size kSizes[] = {{170, 128, 3},  {340, 256, 2},   {680, 512, 1},  {680, 512, 0},
                                      {1360, 1024, 0}, {2040, 1536, 0}, {4080, 3072, 0}};
    int sizeIndex = 3;
    if (!manager->GetCaptureSizeIndex(&sizeIndex) || sizeIndex < 0 || sizeIndex > 6) sizeIndex = 3;
    const Size size = kSizes[sizeIndex];
    const int kind = session_.captureSettings.timelapseCaptureMode;
    // The two largest sizes are pixel-shift captures, which begin with a pre-capture image.
    const int preCapture = kind == 0 && (sizeIndex == 5 || sizeIndex == 6) ? 1 : 0;
    const int mode = kind == 1 || kind == 2 ? 1 : kind == 3 ? 5 : 0;
    if (!manager->StartCapture(preCapture, size.width, size.height, size.binning, mode, kind))
        WriteLog(1, "Error : the capture did not start");
}

}  // namespace controller::program
