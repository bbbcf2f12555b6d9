/*
 * Runs the controller's start-up in a fixed order: the log is set up first, then the banner is
 * reported, the settings are loaded into the caller's store, and last the registry values are
 * written.
 */
#include "controller/app/controller_document.h"

#include "controller/support/controller_log.h"
#include "controller/support/reports.h"
#include "controller/support/settings_access.h"
#include "controller/support/string_ids.h"
#include "platform/registry.h"

namespace controller::app {

std::string CameraNamesText(const std::string& first, const std::string& second) {
    // "A" and "B" give "A;B"; an empty second name leaves no trailing semicolon.
    return second.empty() ? first : first + ";" + second;
}

void WriteStartupRegistryValues(const std::string& programFolder, const std::string& first, const std::string& second) {
    WriteRegistryString(platform::RegistryRoot::CurrentUser, kZephRegistryKey, kControllerDirValue, programFolder + "/");
    std::string stored;
    ReadRegistryValue(platform::RegistryRoot::CurrentUser, kZephRegistryKey, kCameraNameValue, stored);
    const std::string expected = CameraNamesText(first, second);
    // Both sides are the joined text, so a change of either name, or of their order, causes a
    // write.
    if (stored != expected) {
        WriteRegistryString(platform::RegistryRoot::CurrentUser, kZephRegistryKey, kCameraNameValue, expected);
    }
}

void OpenControllerDocument(SettingsStore& store, const std::string& cameraIniFile, const SettingsCamera& camera,
                            const std::string& programFolder, const std::string& first, const std::string& second) {
    InitLog(cameraIniFile);
    ReportMessage(0, IDS_START_UP_BANNER, 0);
    LoadSettings(store, cameraIniFile, 0, camera);
    WriteStartupRegistryValues(programFolder, first, second);
}

}  // namespace controller::app
