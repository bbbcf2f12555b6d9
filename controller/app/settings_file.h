#pragma once
// Moving the settings store to and from a settings file (the per-camera file, or a user-settings
// ".env" file with the same sections and keys), driven by the settings table.
#include <cstdint>
#include <string>
#include <vector>

#include "controller/app/settings_store.h"
#include "platform/profile.h"

namespace controller::app {

struct SettingsCamera {
    std::string name;            // e.g. "Vorn:1"
    bool monochrome = false;
    bool japaneseSystem = false;
};

// The per-camera settings file's name (in the program folder) for a camera name.
std::string CameraIniFileName(const std::string& cameraName);

// One read of the file. `full` 1 reads every row (a user-settings file loaded on request), 0
// honours [Restore].
void LoadSettings(SettingsStore& store, const std::string& file, int full, const SettingsCamera& camera);
// Every key a save writes, in table order, each once.
std::vector<platform::ProfileWrite> SettingsWrites(const SettingsStore& store, int full, const SettingsCamera& camera);
// One replacement of the file. 0, or the system error code of the first refused value (the others
// are still written) or of the file's replacement. For the successor model `cameraIniFile`
// receives the image-quality times when they are missing.
uint32_t SaveSettings(const SettingsStore& store, const std::string& file, int full, const SettingsCamera& camera,
                      const std::string& cameraIniFile);
void ParseAviCompressSettings(SettingsStore& store);

// Converters of the two serial sections. `microscopeLink` picks the fallback of an unknown text.
int32_t ParseDelimiterType(const std::string& text);
std::string FormatDelimiterType(int32_t value);
int32_t ParseParity(const std::string& text, bool microscopeLink);
std::string FormatParity(int32_t value);
int32_t ParseStopBits(const std::string& text, bool microscopeLink);
std::string FormatStopBits(int32_t value);
int32_t ParseFlowControl(const std::string& text);
std::string FormatFlowControl(int32_t value);

// Leading optional sign and digits; anything else gives 0.
int32_t ParseLeadingInt(const std::string& text);
// The far edge of a rectangle kept in the file as near edge and extent: near + extent, held
// within the 32-bit range, so that any far edge minus its near edge fits 32 bits too.
int32_t ParseFarEdge(int32_t nearEdge, const std::string& extentText);
// The extent written back for two edges, as a decimal of their 64-bit difference.
std::string FormatExtent(int32_t nearEdge, int32_t farEdge);

}  // namespace controller::app
