#pragma once
// What the about box shows: the program's file version, the block of the camera's firmware
// versions (read at start-up when [Debug] DisplayVersionInfo is "ON"), and the translators' dump
// of the string table.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace controller::app {

// The six version texts of the camera: head, PCI board, the board's FPGAs DIP1, DIP2 and SDRAMC,
// and its CISC firmware (16 bytes each as the camera answers them).
inline constexpr size_t kFirmwareVersionCount = 6;
inline constexpr size_t kFirmwareVersionBytes = 16;
using FirmwareVersions = std::array<std::string, kFirmwareVersionCount>;

// A file version text, four numbers apart by dots or commas ("1.0.0.1", "1, 0, 0, 1"), shown as
// "%2d.%2d.%2d.%2d"; none when the text is not four numbers.
std::optional<std::string> AboutFileVersion(const std::string& fileVersion);

// Whether [Debug] DisplayVersionInfo of the camera's settings file asks for the version block.
bool ShowsFirmwareVersions(const std::string& cameraIniFile);

// The camera manager's version query: kind, text, the text's buffer size; nonzero on success.
using VersionQuery = std::function<int(int32_t kind, char* text, uint32_t size)>;

// Asks for the six texts (kinds 0 to 5) in buffers of kFirmwareVersionBytes; false at the first
// that fails.
bool ReadFirmwareVersions(const VersionQuery& getVersion, FirmwareVersions& texts);

// The version block of the about box.
std::string FirmwareVersionBlock(const FirmwareVersions& texts);

// Writes one line "id<TAB>"Japanese"<TAB>"English"" for every id of the string table, a line
// break inside a text written as the two characters \ and n; false when the file cannot be
// written.
bool WriteStringDump(const std::string& path);

}  // namespace controller::app
