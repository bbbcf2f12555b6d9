// The frame's calibration wizard and toolbar customising commands, and where their menu items go.
#include <QAction>
#include <QMenuBar>
#include <QToolBar>

#include "controller/app/start_choice.h"
#include "controller/app/wizard_calibration.h"
#include "controller/program/main_window.h"
#include "controller/program/toolbar_customise_dialog.h"
#include "controller/program/wizard_camera_host.h"
#include "controller/program/wizard_dialog.h"
#include "controller/support/controller_log.h"

namespace controller::program {
namespace {
// Both numbers are attached to their menu actions as the "commandId" property.
constexpr int kCalibrationWizardCommand = 32921;
constexpr int kCustomiseToolbarCommand = 32953;

// The menu of that title, or a new one put before the Help menu.
QMenu* MenuTitled(QMenuBar* bar, const QString& title) {
    // Stays null when the bar has no Help menu; insertMenu then appends the new menu at the end.
    QAction* help = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->menu() == nullptr) continue;
        // The comparison includes the ampersand, so "&Tools" does not match a menu titled "Tools".
        // A match returns at once, even when Help was passed earlier in the bar.
        if (action->text() == title) return action->menu();
        if (action->text() == "&Help") help = action;
    }
    // The bar is the parent and deletes the menu with itself.
    auto* menu = new QMenu(title, bar);
    bar->insertMenu(help, menu);
    return menu;
}
}  // namespace

void MainWindow::addWizardAndToolbarCommands() {
    QAction* wizard = MenuTitled(menuBar(), tr("&Tools"))->addAction(tr("Calibration Wi&zard..."), this,
                                                                      [this] { RunCalibrationWizard(); });
    wizard->setObjectName("CalibrationWizard");
    wizard->setProperty("commandId", kCalibrationWizardCommand);
    QAction* customise = MenuTitled(menuBar(), tr("&View"))->addAction(tr("&Customizing Tool Bar..."), this,
                                                                        [this] { CustomiseToolbar(); });
    customise->setObjectName("CustomizeToolbar");
    customise->setProperty("commandId", kCustomiseToolbarCommand);
}

// Runs the whole wizard before returning. The host, the calibration and the dialog are locals
// built in that order, so each outlives the ones that use it.
void MainWindow::RunCalibrationWizard() {
    WizardHooks hooks;
    hooks.switchLiveView = [this](bool on) {
        // Checked at each call rather than once, since the camera's state can change while the
        // wizard is open.
        if (!session_.manager || !cameraReady_) return false;
        return SwitchLiveViewPaused(on);
    };
    // The program ends once the wizard has gone, as a user's close would end it.
    hooks.closeProgram = [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); };
    // Without a ready camera the host gets a null manager, so the wizard still opens but its
    // camera calls fail.
    WizardCameraHost host(cameraReady_ ? session_.manager.get() : nullptr, session_.liveEvents, this, std::move(hooks));
    app::CalibrationWizard calibration(host, session_.cameraName);
    calibration.Begin();
    bool finished = false;
    {
        // The inner block destroys the dialog before End runs, and with it the pages that refer to
        // the calibration's cards.
        StepCardWizard wizard(calibration.Cards(), this);
        finished = wizard.exec() == QDialog::Accepted;
    }
    calibration.End(finished);
}

void MainWindow::CustomiseToolbar() {
    auto* bar = findChild<QToolBar*>("ToolBarEx-59392");
    if (bar == nullptr) return;
    // The default button set for this camera, handed to the customiser beside the current state.
    const std::vector<uint32_t> kit = app::ParseToolbarButtons(app::DefaultToolbarButtons(session_.cameraName));
    ToolbarCustomiseDialog dialog(app::ToolbarCustomiser(session_.cameraName, toolbarState_, kit), this);
    dialog.exec();
    // The state is taken over whatever exec() returned, so what the customiser holds at that point
    // is what counts.
    toolbarState_ = dialog.Customiser().State();
    ArrangeToolbarButtons(bar, toolbarState_, findChildren<QAction*>());
    if (!fullScreen_) adjustSize();  // the frame follows the toolbar's height
    // A nonzero result is an error code. A failed save is only logged, and the new arrangement
    // stays in use for this session.
    if (const uint32_t error = app::SaveToolbarState(toolbarState_, session_.programFolder + "/" + app::kStartSettingsFile))
        WriteLog(1, "Error : the toolbar state could not be saved (error " + std::to_string(error) + ")");
}

}  // namespace controller::program
