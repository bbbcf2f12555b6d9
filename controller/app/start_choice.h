#pragma once
// Which camera a run of the controller drives: the command line's -C option, the stored choice
// in "ZephController.ini", or the user's choice in the selection dialog.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace controller::app {

inline constexpr const char* kStartSettingsFile = "ZephController.ini";

struct StartSettings {
    std::string mode = "OFF";               // "ON": start with the stored camera without asking
    std::string storedCamera = "CameraName";
    std::string firstCamera = "Port1Name";
    std::string secondCamera = "Port2Name";
};

StartSettings LoadStartSettings(const std::string& file);
// 0, or the system error code of the first failed write.
uint32_t SaveStartSettings(const StartSettings& settings, const std::string& file);
uint32_t SaveStartMode(const std::string& mode, const std::string& file);

// 1 when the name is one of the enumerated names and one of the six names the controller knows.
bool IsKnownCameraName(const std::string& first, const std::string& second, const std::string& name);

// The camera asked for with "-C <name>" (or "-C<name>"); nullopt when the option is absent or
// has no name. Arguments are taken one by one: "-C" inside another argument or a path is not
// the option.
std::optional<std::string> CameraFromCommandLine(const std::vector<std::string>& arguments);

struct CameraChoice {
    bool cancelled = false;
    std::string camera;
    bool twoCameras = false;
};

// Decides the camera from what was enumerated. `askUser` shows the selection dialog with the two
// names and returns the chosen one, or nullopt on Cancel. Updates `settings` as the start-up
// does (the caller then saves them).
CameraChoice ChooseCamera(StartSettings& settings, const std::string& first, const std::string& second,
                          const std::vector<std::string>& arguments,
                          const std::function<std::optional<std::string>(const std::string&, const std::string&)>& askUser);

// The dialog's list: the two full names for cameras of one model, else the two model words;
// a chosen entry selects the camera whose name begins with it.
std::vector<std::string> SelectionEntries(const std::string& first, const std::string& second);
std::string CameraForEntry(const std::string& entry, const std::string& first, const std::string& second);

// The user-interface language: English (1033) unless the system is Japanese and the camera's
// settings file does not ask for English ([Debug] OSLanguage, default "Japan").
uint16_t ChooseLanguage(bool japaneseSystem, const std::string& cameraIniFile);

}  // namespace controller::app
