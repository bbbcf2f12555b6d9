// The view's display-mode commands with the frame's preview mode and live zoom, zoom centring,
// the 16-bit capture format and its expansion, and the overlay colour commands.
#include <QColorDialog>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>

#include "controller/app/display_mode.h"
#include "controller/program/main_window.h"
#include "controller/program/stored_style.h"
#include "controller/program/time_style_dialog.h"
#include "controller/support/controller_log.h"
#include "controller/support/string_table.h"

namespace controller::program {
namespace {

// The 16-bit question's texts (the time-lapse page captures into a movie).
QString SixteenBitQuestionText(uint32_t id) {
    // Every id other than 61627 gets the second wording, so a further question id would need its
    // own case here.
    return id == 61627 ? QObject::tr("16 bits/channel cannot be used for a time-lapse movie.\nDo you want to turn "
                                     "the movie option OFF?")
                       : QObject::tr("16 bits/channel cannot be used for capture in movie.\nDo you want to turn the "
                                     "movie option OFF?");
}

}  // namespace

// The object names set here are the keys CommandIdOf looks up for the command ids; a name changed
// in one place only leaves its action without an id.
void MainWindow::buildDisplayMenu(QMenu* view) {
    QMenu* display = view->addMenu(tr("&Preview Mode"));
    // A row's position is its mode number: it becomes the action's data and the argument of
    // chooseDisplayMode, so the rows can't be reordered freely.
    const std::pair<const char*, const char*> modes[] = {{"&Normal", "DisplayNormal"}, {"&Zoom", "DisplayZoom"},
                                                         {"&Full", "DisplayFull"}};
    for (int mode = 0; mode < 3; ++mode) {
        QAction* action = display->addAction(tr(modes[mode].first), this, [this, mode] { chooseDisplayMode(mode); });
        action->setObjectName(modes[mode].second);
        action->setCheckable(true);
        action->setData(mode);
    }
    view->addAction(tr("Zoom &Centering"), this, [this] { centreZoom(); })->setObjectName("ZoomCentering");

    QMenu* bits = view->addMenu(tr("16bits/channel"));
    QAction* sixteen = bits->addAction(tr("&On"), this, [this] { toggleSixteenBit(); });
    sixteen->setObjectName("SixteenBit");
    sixteen->setCheckable(true);
    QAction* expand = bits->addAction(tr("&Expand to 16bits"), this, [this] {
        // The flag flips even while 16-bit capture is off; applyShiftBits then works from both
        // flags together.
        viewState_.expand = !viewState_.expand;
        applyShiftBits();
        refreshViewChecks();
    });
    expand->setObjectName("Expand");
    expand->setCheckable(true);

    view->addAction(tr("Change Ti&me Style..."), this, [this] { showTimeStyleDialog(); })->setObjectName("TimeStyle");

    QMenu* colours = view->addMenu(tr("Border &Color"));
    colours->addAction(tr("Reset B&order Color"), this, [this] { app::ResetBorderColours(session_.store); })
        ->setObjectName("ResetBorderColor");
    for (const app::BorderColourCommand& command : app::BorderColourCommands()) {
        const app::OverlayColour colour = command.colour;
        colours->addAction(tr(command.text), this, [this, colour] { chooseBorderColour(colour); })
            ->setObjectName(command.name);
    }
}

// The question comes before any change, so a "no" leaves mode, store and camera as they were. The
// refresh is still needed then, because the click has already moved the check mark.
void MainWindow::chooseDisplayMode(int chosen) {
    if (app::AsksBinningQuestion(viewState_.displayMode, chosen, app::PreviewBinningOn(session_.store))) {
        // The capture page tells whether the sensitivity mode must change too; until it exists it never must.
        if (!askYesNo(QString::fromStdString(app::BinningQuestionText(false)))) {
            refreshViewChecks();
            return;
        }
        // The stored setting goes off first and stays off even if the camera refuses; the refusal
        // only brings up a notice and the mode change goes on.
        app::SetPreviewBinningOff(session_.store);
        if (session_.manager && cameraReady_ && !session_.manager->SetLiveBinningMode(0))
            showNotice(tr("Failed to set the binning mode."));
    }
    viewState_.displayMode = chosen;
    setPreviewMode(app::PreviewModeOf(chosen));
    refreshViewChecks();
}

void MainWindow::setPreviewMode(int32_t mode) {
    // The step depends on the old and the new mode, so it must be worked out before previewMode_
    // is overwritten.
    const app::PreviewModeStep step = app::PreviewModeTransition(previewMode_, mode);
    previewMode_ = mode;
    // Without a ready camera the pointer is null and live view is left alone, but the mode is
    // still recorded and the window can still be resized.
    CCameraManager* manager = cameraReady_ ? session_.manager.get() : nullptr;
    const bool wasLive = manager != nullptr && !manager->IsLiveViewStopped();
    // Zoom and size are changed while live view is stopped. It is started again below only if it
    // was running here, so a view that was already stopped stays stopped.
    if (wasLive) SwitchLiveViewPaused(false);
    if (step.liveZoom) applyLiveZoom(*step.liveZoom);
    if (step.resize) resizeToLiveSize();
    if (wasLive && !SwitchLiveViewPaused(true)) WriteLog(1, "Error : live view could not be restarted");
}

void MainWindow::applyLiveZoom(bool on) {
    if (!session_.manager || !cameraReady_) return;
    // The drag region's offset moves the zoomed part; it stays at the centre until the overlay
    // trackers come.
    const auto send = liveZoom_.Next(on, {0, 0});
    // An empty result means there is nothing to send, which is not a failure.
    if (!send) return;
    if (!session_.manager->SetLiveZoom(send->centre.x, send->centre.y, send->on ? 1 : 0)) {
        // The camera did not take the setting, so liveZoom_ must not go on counting it as sent.
        liveZoom_.Forget();
        showNotice(tr("Failed to set the magnification of the preview image."));
    }
}

void MainWindow::resizeToLiveSize() {
    const PixelSize live = app::LiveWindowSize(previewMode_);
    if (session_.manager && cameraReady_) {
        // The session's live size changes only when the camera accepts the new one. The widget
        // below is sized either way.
        if (!session_.manager->SetLiveImageSize(live.width, live.height))
            showNotice(tr("Failed to set the preview image size."));
        else
            session_.liveSide.liveWidth = live.width, session_.liveSide.liveHeight = live.height;
    }
    // The live area takes the live size, shrunk to the screen's room at the live image's aspect.
    QSize size(live.width, live.height);
    if (const QScreen* screen = this->screen()) {
        // An available area of 1280 by 984 leaves 1260 by 724, so a live size taller than 724 is
        // shrunk even if its width fits.
        const QSize room = screen->availableGeometry().size() - QSize(20, 260);
        if (size.width() > room.width() || size.height() > room.height()) {
            const app::PictureSize fit = app::FullScreenPictureSize(room.width(), room.height());
            size = QSize(fit.width, fit.height);
            liveView_->FitToWindow();  // the whole picture, smaller
        }
    }
    // toggleFullScreen goes back to this size. During full screen it is therefore only remembered,
    // and the view takes it on leaving.
    liveNormalSize_ = size;
    if (!fullScreen_) liveView_->setFixedSize(size);
    adjustSize();
}

void MainWindow::centreZoom() {
    // Only the zoomed picture has a centre to go back to.
    if (viewState_.displayMode != app::kDisplayZoom) return;
    applyLiveZoom(true);
}

void MainWindow::toggleSixteenBit() {
    const bool turningOn = !viewState_.sixteenBit;
    // An id of 0 means that no question is needed, and the switch goes straight through.
    if (const uint32_t question = app::SixteenBitQuestionId(turningOn, session_.captureSettings.timelapseCaptureMode)) {
        if (!askYesNo(SixteenBitQuestionText(question))) {
            refreshViewChecks();
            return;
        }
        // The movie option off: a time-lapse movie becomes a time-lapse capture, a capture in
        // movie a single capture.
        session_.captureSettings.timelapseCaptureMode = session_.captureSettings.timelapseCaptureMode == 2 ? 1 : 0;
    }
    // setSixteenBit must come first, since applyShiftBits reads the flag it stores. Turning 16-bit
    // off sends no shift value from here.
    setSixteenBit(turningOn);
    if (turningOn) applyShiftBits();
    refreshViewChecks();
}

// Keeps three things in step: the view's flag, the bit depth used for captures and the camera's
// bytes per channel (2 for on, 1 for off). The first two change even without a camera, and they
// are not taken back when the camera refuses.
void MainWindow::setSixteenBit(bool on) {
    viewState_.sixteenBit = on;
    session_.captureSettings.captureBitDepth = app::CaptureBitsPerPixel(session_.settingsCamera.monochrome, on);
    if (session_.manager && cameraReady_ && !session_.manager->SetBytesPerChannel(on ? 2 : 1))
        showNotice(tr("Failed to set the bits/channel of the image."));
}

void MainWindow::applyShiftBits() {
    // This check stands before Next so that shiftBits_ isn't asked for a value that could not be
    // sent.
    if (!session_.manager || !cameraReady_) return;
    const auto value = shiftBits_.Next(viewState_.sixteenBit, viewState_.expand);
    // The test is whether there is a value, not whether it is nonzero, so a value of 0 is still
    // sent.
    if (value && !session_.manager->SetShiftBitsFor16(*value)) WriteLog(1, "SCAMSetShiftBitsFor16 failed");
}

void MainWindow::showTimeStyleDialog() {
    auto* dialog = new TimeStyleDialog(session_.store.timeStamp, timeStyleSelection_, this);
    dialog->setObjectName("TimeStyleDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the result is fetched here when the user accepts. The dialog
    // still exists at that point, as deletion on close is deferred to the event loop. Cancelling
    // leaves the stored style and the selection unchanged.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        session_.store.timeStamp = dialog->Result();
        timeStyleSelection_ = dialog->Selection();
    });
    dialog->open();
}

void MainWindow::chooseBorderColour(app::OverlayColour colour) {
    // A reference into the store: the old colour is the chooser's starting point and the new one
    // is written to the same slot. A cancelled choice writes nothing.
    uint32_t& stored = session_.store.trackerColours[size_t(colour)];
    if (const std::optional<QColor> chosen = chooseColour(ColourFromStored(stored))) stored = ColourToStored(*chosen);
}

}  // namespace controller::program
