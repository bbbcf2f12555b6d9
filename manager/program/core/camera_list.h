#pragma once
// The camera list of the folder bar: the cameras the controller was last set up for (registry
// value "ZephCameraName": one name, or two separated by ";"), and the TWAIN viewfinder when it
// is there. A double click starts the controller for an item's camera, or a TWAIN acquisition.
#include <optional>
#include <string>
#include <vector>

namespace manager::app {

struct CameraListItem {
    enum class Action { StartController, AcquireFromTwain };
    std::string text;
    std::string cameraName;  // passed with "-C"; empty: the controller chooses
    Action action = Action::StartController;
};

inline constexpr const char* kTwainItemText = "Pemo";

// The items for a registry value (nothing: the value or its key is missing) and whether the
// TWAIN viewfinder source was found.
std::vector<CameraListItem> BuildCameraList(const std::optional<std::string>& registryValue, bool twainSource);

// The registry value as the controller wrote it.
std::optional<std::string> ReadCameraNameValue();

// The item a double click hit; nothing for a click on no item (index -1 or beyond the list).
std::optional<CameraListItem> CameraItemAt(const std::vector<CameraListItem>& items, int index);

}  // namespace manager::app
