#pragma once
// The controller's INI and registry wrappers.
#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace controller {

int32_t ReadIniInt(const std::string& section, const std::string& key, int32_t defaultValue, const std::string& file);
// The whole stored text (no length cut).
std::string ReadIniString(const std::string& section, const std::string& key, const std::string& defaultValue,
                          const std::string& file);
// 0, or the system error code of the failed write.
uint32_t WriteIniString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& file);
// "ON" for a non-zero flag, "OFF" for zero.
std::string OnOffText(int flag);

inline constexpr size_t kRegistryValueBufferSize = 255;

// Reads a text value that fits a 255-byte buffer with its terminator. On failure reports
// "Unable to read data from Registry." (level 1, no box) and returns 0.
int ReadRegistryValue(platform::RegistryRoot root, const std::string& subKey, const std::string& valueName,
                      std::string& destination);
// Creates or opens the key and writes the text. On failure reports "Unable to write data to
// registry." (level 1, shown) and returns 0.
int WriteRegistryString(platform::RegistryRoot root, const std::string& subKey, const std::string& valueName,
                        const std::string& text);

// Where the controller keeps its registry values.
inline constexpr const char* kZephRegistryKey = "Software\\ArventoMicro\\Zeph";
inline constexpr const char* kControllerDirValue = "ZephController_Dir";
inline constexpr const char* kCameraNameValue = "ZephCameraName";

}  // namespace controller
