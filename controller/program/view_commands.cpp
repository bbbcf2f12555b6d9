// The live view's state commands: orientation, focus display, clip region, flicker restraint and
// the imprint switches. The overlay trackers they steer come later; their places are kept.
#include <QAction>
#include <QActionGroup>
#include <QMenuBar>

#include "controller/app/view_state.h"
#include "controller/program/main_window.h"
#include "controller/program/pages/settings_pages.h"
#include <QThread>
#include "controller/app/capture_settings_fill.h"
#include "controller/support/controller_log.h"

namespace controller::program {

// Builds the menu and gives each item an object name, which is how refreshViewChecks finds it
// later. The check marks are not set while building; the refresh at the end takes them from
// viewState_.
void MainWindow::buildViewMenu() {
    QMenu* view = menuBar()->addMenu(tr("&View"));
    // Each item's position in the list becomes its value, kept as the action's data and passed to
    // `choose`. The order must therefore match the numbers in viewState_: "Orient180" stands
    // second, so it has value 1 and is checked when the orientation is 1.
    auto addGroup = [this, view](std::initializer_list<std::pair<const char*, const char*>> items,
                                 std::function<void(int)> choose) {
        auto* group = new QActionGroup(this);
        // The group does not enforce a single check mark itself. The state decides what is
        // checked, since the value that results from a click need not be the one clicked.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        int value = 0;
        for (const auto& [text, name] : items) {
            QAction* action = view->addAction(tr(text));
            action->setObjectName(name);
            action->setCheckable(true);
            action->setData(value);
            group->addAction(action);
            // The value is captured by copy, because the counter goes on for the next item.
            connect(action, &QAction::triggered, this, [choose, value] { choose(value); });
            ++value;
        }
        view->addSeparator();
    };
    addGroup({{"&Normal", "OrientNormal"}, {"&Rotate 180\u00b0", "Orient180"}, {"&Mirror", "OrientMirror"},
              {"&Flip", "OrientFlip"}},
             [this](int v) { chooseOrientation(v); });
    addGroup({{"&Off", "FocusOff"}, {"&Bar Display", "FocusBar"}, {"&Profile", "FocusProfile"},
              {"&Value Display", "FocusValue"}},
             [this](int v) { chooseFocusDisplay(v); });
    auto addToggle = [this, view](const char* text, const char* name, std::function<void()> toggle) {
        QAction* action = view->addAction(tr(text));
        action->setObjectName(name);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, toggle] {
            toggle();
            // The click has already flipped the check mark; setting it again from the state keeps
            // the two in step. setChecked does not send triggered, so this does not loop.
            refreshViewChecks();
        });
        return action;
    };
    addToggle("&Overlay Flicker Restraint", "FlickerRestraint", [this] { viewState_.flickerRestraint = !viewState_.flickerRestraint; });
    addToggle("&Clip Region", "ClipRegion", [this] {
        viewState_.clip = !viewState_.clip;
        // Captures take the clip switch from their own settings, so it is copied there at each
        // change, as loadAndApplySettings does after a load.
        session_.captureSettings.clipOn = viewState_.clip ? 1 : 0;
    });
    addToggle("Text I&mprint", "TextImprint", [this] { viewState_.textImprint = !viewState_.textImprint; });
    addToggle("&Time Display", "TimeDisplay", [this] { viewState_.timeDisplay = !viewState_.timeDisplay; });
    view->addSeparator();
    view->addAction(tr("Focus &Reset"), this, [this] {
        if (session_.manager) session_.manager->ResetFocus();
    })->setObjectName("FocusReset");
    QAction* editText = view->addAction(tr("&Edit Text..."));
    editText->setObjectName("EditText");
    view->addSeparator();
    buildDisplayMenu(view);
    // Has to come after buildDisplayMenu, so that the display items exist when their checks are
    // set.
    refreshViewChecks();
}

// Goes through all actions under the window and picks them by object name. A new action whose name
// starts with "Orient" or "Focus", or a checkable one starting with "Display", is taken for a
// member of that group and checked by its data.
void MainWindow::refreshViewChecks() {
    for (QAction* action : findChildren<QAction*>()) {
        const QString name = action->objectName();
        if (name.startsWith("Orient")) action->setChecked(action->data().toInt() == viewState_.orientation);
        // The reset item shares the prefix but carries no value; its missing data would read as 0.
        if (name.startsWith("Focus") && name != "FocusReset")
            action->setChecked(action->data().toInt() == viewState_.focusDisplay);
        if (name == "FlickerRestraint") action->setChecked(viewState_.flickerRestraint);
        if (name == "ClipRegion") action->setChecked(viewState_.clip);
        if (name == "TextImprint") action->setChecked(viewState_.textImprint);
        if (name == "TimeDisplay") action->setChecked(viewState_.timeDisplay);
        if (name.startsWith("Display") && action->isCheckable()) action->setChecked(action->data().toInt() == viewState_.displayMode);
        if (name == "SixteenBit") action->setChecked(viewState_.sixteenBit);
        if (name == "Expand") action->setChecked(viewState_.expand);
        if (name == "ZoomCentering") action->setEnabled(viewState_.displayMode == app::kDisplayZoom);
        // No text box exists until the overlay editors come, so there is nothing to edit.
        if (name == "EditText") action->setEnabled(app::EditTextEnabled(std::nullopt, 0));
    }
}

void MainWindow::chooseOrientation(int chosen) {
    // The new value comes from both the present orientation and the clicked one, so it may differ
    // from the item clicked.
    viewState_.orientation = app::ChooseOrientation(viewState_.orientation, chosen);
    applyOrientation();
    refreshViewChecks();
}

// Sends the orientation only when it differs from the one last applied. One chosen before the
// camera is ready stays pending, because orientationApplied is left alone, and applyStoredSettings
// sends it later.
void MainWindow::applyOrientation() {
    if (viewState_.orientationApplied == viewState_.orientation || !session_.manager || !cameraReady_) return;
    if (!session_.manager->SetOrientation(app::OrientationCameraCode(viewState_.orientation)))
        showNotice(tr("Failed to set image orientation."));
    viewState_.orientationApplied = viewState_.orientation;
}

void MainWindow::chooseFocusDisplay(int chosen) {
    const int32_t before = viewState_.focusDisplay;
    viewState_.focusDisplay = app::ChooseFocusDisplay(before, chosen);
    // Choosing Off when that changes nothing sends nothing. Any other choice is applied even if
    // the value stays the same.
    if (viewState_.focusDisplay != before || chosen != app::kFocusOff) applyFocusDisplay();
    refreshViewChecks();
}

void MainWindow::applyFocusDisplay() {
    // Without a ready camera only the state changes; applyStoredSettings starts the focus
    // measurement later if the display is on.
    if (!session_.manager || !cameraReady_) return;
    if (app::FocusDisplayApply(viewState_.focusDisplay).measureFocus)
        session_.manager->StartFocus();
    else
        session_.manager->StopFocus();
}

// Brings the camera and the live view in line with the settings held in memory. Each step is tried
// even if an earlier one failed, so one refused setting does not hold back the rest.
void MainWindow::applyStoredSettings() {
    CCameraManager* manager = session_.manager.get();
    if (manager == nullptr) return;
    // The colour mode is not sent to a monochrome camera.
    const bool colour = !session_.settingsCamera.monochrome;
    // Failures at start-up go to the log; the user meets the box when choosing the item.
    if (colour && !manager->SetColorMode(app::ColourModeValue(imageSettings_.grey, session_.store.customGray.mode != 0)))
        WriteLog(1, "Failed to set color mode (color / grayscale).");
    if (!manager->SetSharpness(app::SharpnessCameraValue(imageSettings_.sharpness)))
        WriteLog(1, "Failed to set sharpness level.");
    if (!manager->SetContrastMode(app::ContrastCameraValue(imageSettings_.contrast)))
        WriteLog(1, "Failed to set contrast mode.");
    // The view's display state: display mode, orientation, focus display, the capture format.
    setPreviewMode(app::PreviewModeOf(viewState_.displayMode));
    applyOrientation();
    if (viewState_.focusDisplay != app::kFocusOff) applyFocusDisplay();
    setSixteenBit(viewState_.sixteenBit);
    applyShiftBits();
}

}  // namespace controller::program

namespace controller::program {

// Counterpart of loadAndApplySettings: gathers the pages, the image settings and the view state
// into session_.store. The pages save first, and the frame and view values are written after them.
void MainWindow::collectSettings() {
    if (settingsPages_) settingsPages_->Pages().SaveAll();
    app::SaveFrameSettings(session_.store, imageSettings_, !session_.settingsCamera.monochrome);
    app::SaveViewSettings(session_.store, viewState_);
}

// The order matters: the store is loaded first, the image and view settings are read from it, and
// the capture settings, pages and camera follow from those. The menu checks come last and are
// refreshed even when no camera is ready.
void MainWindow::loadAndApplySettings(const std::string& path) {
    app::LoadSettings(session_.store, path, 1, session_.settingsCamera);
    imageSettings_ = app::LoadFrameSettings(session_.store, session_.cameraName, !session_.settingsCamera.monochrome);
    app::LoadViewSettings(session_.store, viewState_);
    session_.captureSettings.clipOn = viewState_.clip ? 1 : 0;
    session_.captureSettings.greyOutput = imageSettings_.grey ? 1 : 0;
    app::FillCaptureSettingsFromStore(session_.store, session_.settingsCamera, session_.captureSettings);
    if (settingsPages_) settingsPages_->Pages().LoadAll();
    // The camera is touched only between its being ready and the shutdown; otherwise the loaded
    // values just stay in memory.
    if (cameraReady_ && !shutDownDone_) {
        applyStoredSettings();
        if (settingsPages_) settingsPages_->OnCameraReady();
    }
    refreshChecks();
    refreshViewChecks();
}

void MainWindow::ExchangeLevelSets(int toCapture) {
    // The pages are looked up when this runs, not when it is queued, as they may change in
    // between. toCapture is copied because the caller may have returned by then.
    auto exchange = [this, toCapture] {
        if (settingsPages_ && settingsPages_->Level()) settingsPages_->Level()->ExchangeLevelSets(toCapture);
    };
    // A capture of a series starts on the schedule's thread: the page changes on its own thread.
    if (QThread::currentThread() == thread()) exchange();
    else QMetaObject::invokeMethod(this, exchange, Qt::QueuedConnection);
}

}  // namespace controller::program
