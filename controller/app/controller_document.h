#pragma once
// What the controller's document does at start-up: opens the log of the camera's settings file,
// loads the settings, and writes the two registry values the other programs read.
#include <string>

#include "controller/app/settings_file.h"

namespace controller::app {

// The ZephCameraName text: the first name, and ";" with the second when there is one.
std::string CameraNamesText(const std::string& first, const std::string& second);

// Writes ZephController_Dir (the program folder with a trailing separator) at every start and
// ZephCameraName when it differs from what is stored. A failed write is reported by the
// registry wrapper; the start goes on.
void WriteStartupRegistryValues(const std::string& programFolder, const std::string& first, const std::string& second);

// Log, start-up banner, settings load and registry values, in the document's order.
void OpenControllerDocument(SettingsStore& store, const std::string& cameraIniFile, const SettingsCamera& camera,
                            const std::string& programFolder, const std::string& first, const std::string& second);

}  // namespace controller::app
