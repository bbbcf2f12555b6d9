/*
 * Turns the stored camera value into the items of the camera list and looks up the item that was
 * clicked. ReadCameraNameValue supplies the value, and BuildCameraList derives from its separators
 * whether there are no, one or two cameras. The text of an item is for display, while its
 * cameraName keeps the full entry.
 */
#include "manager/program/core/camera_list.h"

#include "manager/program/core/manager_strings.h"
#include "platform/registry.h"

namespace manager::app {
namespace {

// Keeps what stands before the first colon: "A:1" gives "A", and a name without a colon stays
// whole.
std::string displayName(const std::string& full) {
    const size_t colon = full.find(':');
    return colon == std::string::npos ? full : full.substr(0, colon);
}

}  // namespace

std::vector<CameraListItem> BuildCameraList(const std::optional<std::string>& value, bool twainSource) {
    std::vector<CameraListItem> items;
    const std::string fallback = LoadManagerString(IDS_CAMERA_ITEM_DEFAULT);
    if (!value) {
        items.push_back({fallback, {}, CameraListItem::Action::StartController});
    } else if (value->find(';') == std::string::npos) {
        // One camera: the item names its model; the controller opens the camera it stored.
        const size_t colon = value->find(':');
        // A value with no colon, or with nothing before it, shows the default text.
        const std::string text = colon != std::string::npos && colon != 0 ? value->substr(0, colon) : fallback;
        items.push_back({text, {}, CameraListItem::Action::StartController});
    } else {
        const size_t semicolon = value->find(';');
        // Only the first semicolon separates; later ones stay in the second name.
        const std::string first = value->substr(0, semicolon), second = value->substr(semicolon + 1);
        // Two cameras of one model need their full names to be told apart. "A:1;A:2" shows "A:1"
        // and "A:2", while "A:1;B:2" shows "A" and "B".
        const bool same = displayName(first) == displayName(second);
        items.push_back({same ? first : displayName(first), first, CameraListItem::Action::StartController});
        items.push_back({same ? second : displayName(second), second, CameraListItem::Action::StartController});
    }
    // The viewfinder item acquires from its TWAIN source; it has no camera of the controller.
    if (twainSource) items.push_back({kTwainItemText, {}, CameraListItem::Action::AcquireFromTwain});
    return items;
}

std::optional<std::string> ReadCameraNameValue() {
    auto value = platform::registryGetString(platform::RegistryRoot::CurrentUser, "Software\\ArventoMicro\\Zeph",
                                             "ZephCameraName");
    if (value && value->size() > 255) value->resize(255);
    return value;
}

std::optional<CameraListItem> CameraItemAt(const std::vector<CameraListItem>& items, int index) {
    // The negative test must come first, since -1 cast to size_t would be a huge number.
    if (index < 0 || size_t(index) >= items.size()) return std::nullopt;
    return items[size_t(index)];
}

}  // namespace manager::app
