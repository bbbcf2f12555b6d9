// ZephController: the camera controller program.
#include <QApplication>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/app/controller_document.h"
#include "controller/app/start_choice.h"
#include "controller/core/model_helper.h"
#include "controller/program/main_window.h"
#include "controller/program/notice_dialogs.h"
#include "controller/program/single_instance.h"
#include "controller/support/controller_log.h"
#include "controller/support/reports.h"
#include "controller/support/string_ids.h"
#include "controller/support/string_table.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "platform/user_message.h"

using namespace controller;

namespace {

// Shown both when no camera is found and when the manager for the chosen camera cannot be created.
const char* const kNoCameraManagerText =
    "There is a possibility mentioned below:\n    The device driver is not installed properly.\n"
    "    The PCI I/F board is not installed properly.\n    The camera cable is not connected properly.\n"
    "Shut down the computer and turn it off first, and check the following points:\n"
    "    the connection of PCI I/F\n    the connection of the camera cable\n"
    "After checking, power on the PC and install the device driver again.";

// The socket name of the one controller per user; the object prefix keeps parallel tests apart.
QString instanceName() {
    // Without the variable the prefix is empty. With "t1_" the name becomes
    // "t1_ZephController.exe", a separate instance from the normal one.
    const char* prefix = std::getenv("ZEPH_OBJECT_PREFIX");
    return QString::fromUtf8(prefix != nullptr ? prefix : "") + "ZephController.exe";
}

// The question app::ChooseCamera() can put to the user. An empty result means the dialog was
// closed without being accepted, which is different from an empty name.
std::optional<std::string> askForCamera(const std::string& first, const std::string& second) {
    program::SelectCameraDialog dialog(first, second);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Chosen();
}

}  // namespace

// The order of the steps matters: the single-instance claim comes before any driver is started,
// the drivers before the cameras are listed, the settings before the window that uses them, and
// the window before the camera manager, which needs it as its host.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName("ZephController");

    // Lives until main() returns, so the claim lasts as long as the program and later starts can
    // still raise this window.
    program::SingleInstance instance(instanceName());
    switch (instance.claim()) {
    case program::SingleInstance::Result::RaisedRunning: return 0;
    case program::SingleInstance::Result::Failed:
        std::fprintf(stderr, "ZephController: cannot make sure that only one controller runs: %s\n",
                     instance.errorText().toUtf8().constData());
        return 1;
    case program::SingleInstance::Result::First: break;
    }

    // The board drivers of installed devices start with the program, as the system would start
    // them; a machine without any runs on the simulator.
    platform::startInstalledDrivers();

    // Declared before the window, which works on it by reference, so it is destroyed after the
    // window.
    program::ControllerSession session;
    session.programFolder = platform::programFolder();

    CameraNameTable names{};
    // The table starts zeroed, so a slot that is not filled reads as an empty string. An empty
    // first name counts as no camera even when the call succeeds; with a single camera the second
    // name is simply empty.
    if (!EnumCameras(names) || names[0][0] == '\0') {
        tagCAM_ERROR error = 0, detail = 0;
        CAM_EST_GetDetailErrorEx(nullptr, 1, &error, &detail);
        std::fprintf(stderr, "ZephController: no camera found (camera error %d, detail %d)\n", int(error), int(detail));
        QMessageBox::critical(nullptr, "ZephController", kNoCameraManagerText);
        return 1;
    }
    const std::string first = names[0].data();
    const std::string second = names[1].data();

    const std::string startFile = session.programFolder + "/" + app::kStartSettingsFile;
    app::StartSettings start = app::LoadStartSettings(startFile);
    std::vector<std::string> arguments(argv, argv + argc);
    const app::CameraChoice choice = app::ChooseCamera(start, first, second, arguments, askForCamera);
    // Leaves before the save below, so a cancelled choice does not rewrite the start settings
    // file.
    if (choice.cancelled) return 0;
    app::SaveStartSettings(start, startFile);

    session.cameraName = choice.camera;
    session.cameraIniFile = session.programFolder + "/" + app::CameraIniFileName(choice.camera);
    const bool japaneseSystem = QLocale::system().territory() == QLocale::Japan;
    // Set before the window is built, so that its texts can come out in the chosen language.
    SetStringLanguage(app::ChooseLanguage(japaneseSystem, session.cameraIniFile));

    session.settingsCamera = {choice.camera, choice.camera.find("Kelo") != std::string::npos, japaneseSystem};
    app::OpenControllerDocument(session.store, session.cameraIniFile, session.settingsCamera, session.programFolder,
                                first, second);

    program::MainWindow window(session);
    CameraManagerContext context;
    // The manager receives plain addresses of the window and of session members, so these must
    // stay valid as long as it uses them. The capture settings are the same object the frame's
    // "Stop after capture" item writes to.
    context.host = &window;
    context.sharedMemory = &session.sharedMemory;
    context.liveEvents = &session.liveEvents;
    context.settings = &session.captureSettings;
    context.programFolder = session.programFolder;
    // The image manager is a program of this one's own folder, wherever the settings live.
    context.managerFolder = platform::executableFolder();
    session.manager = CreateCameraManager(choice.camera.c_str(), context);
    if (!session.manager) {
        QMessageBox::critical(nullptr, "ZephController", kNoCameraManagerText);
        return 1;
    }
    // Connected only now that the manager exists, so a second start cannot raise a half-prepared
    // window.
    QObject::connect(&instance, &program::SingleInstance::raiseRequested, &window,
                     &program::MainWindow::RaiseFromOtherStart);
    window.show();
    // Shows each warning in a modal dialog and returns the user's answer on whether it should
    // appear next time.
    window.ShowStartUpWarnings([&window](const QString& text) {
        program::MessageDialog message(&window);
        message.SetMessage(text, false);
        message.exec();
        return message.ShowNextTime();
    });
    // The versions are read only once live view has started; if it does not start, the program
    // still runs on.
    if (window.StartLiveView()) window.ReadVersionsForAbout();
    const int result = application.exec();
    WriteLog(0, "----- End ! ------------------------------------------------");
    // A camera manager left open for a stuck thread points into `session`: the process then
    // ends here, before any destructor runs.
    return program::EndProgram(window, result);
}
