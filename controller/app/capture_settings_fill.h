#pragma once
// The application's part of the values the camera manager reads at a capture: the movie
// compression and external trigger of the settings file, and the level sets for the image
// information record.
#include "controller/app/settings_file.h"
#include "controller/core/camera_manager_host.h"

namespace controller::app {

// Copies the store's movie compression, external trigger and level state into `capture`. The
// manager takes compression and trigger when the camera is initialised, so this runs before.
void FillCaptureSettingsFromStore(const SettingsStore& store, const SettingsCamera& camera, CaptureSettings& capture);

}  // namespace controller::app
