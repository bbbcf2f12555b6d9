#pragma once
// A controller session on the simulator's one board, which carries the successor colour head
// "Xalo:1": its settings in `home` (ZEPH_HOME points there), the log at level 9, and the camera
// enumeration answering that one camera.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controller/core/model_helper.h"
#include "controller/program/main_window.h"
#include "controller/support/controller_log.h"
#include "platform/profile.h"

namespace programtest {

inline int EnumerateOneXalo(char** names, int count, int size) {
    if (count < 2 || size < 7) return 0;
    std::snprintf(names[0], size_t(size), "Xalo:1");
    names[1][0] = '\0';
    return 1;
}

inline void PrepareXaloSession(controller::program::ControllerSession& session, const std::string& home) {
    const std::string ini = home + "/Camstack.ini";
    platform::writeProfileString("VirtualCamera", "EnumMode", "2", ini);
    platform::writeProfileString("VirtualCamera", "Name0", "CCameraBoardZephSimulator:Xalo", ini);
    setenv("ZEPH_HOME", home.c_str(), 1);
    platform::writeProfileString("Debug", "LogLevel", "9", home + "/XaloController.ini");
    controller::InitLog(home + "/XaloController.ini");
    controller::ResetCameraEnumeration(&EnumerateOneXalo);
    session.programFolder = home;
    session.cameraName = "Xalo:1";
    session.cameraIniFile = home + "/XaloController.ini";
    session.settingsCamera = {"Xalo:1", false, false};
    controller::app::LoadSettings(session.store, session.cameraIniFile, 0, session.settingsCamera);
}

// The session's camera manager, reporting to `window`.
inline void CreateXaloManager(controller::program::ControllerSession& session,
                              controller::program::MainWindow& window) {
    controller::CameraManagerContext context;
    context.host = &window;
    context.sharedMemory = &session.sharedMemory;
    context.liveEvents = &session.liveEvents;
    context.settings = &session.captureSettings;
    context.programFolder = session.programFolder;
    session.manager = controller::CreateCameraManager("Xalo:1", context);
}

}  // namespace programtest
