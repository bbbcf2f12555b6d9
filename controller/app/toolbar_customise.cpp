/*
 * Edits a working copy of the toolbar's button list and options against a fixed kit of button ids.
 * The constructor reduces the kit to distinct non-zero ids, and insertions and the reset test ids
 * against it. An edit that is refused returns false and leaves the state as it was. Id 0 stands
 * for a separator throughout: it is not held in the kit and may repeat. The edits stay in memory,
 * and the caller takes the result from State().
 */
#include "controller/app/toolbar_customise.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace controller::app {

std::string ToolbarButtonName(uint32_t id) {
    static const std::pair<uint32_t, const char*> names[] = {
        {0x80C3, "Capture"},
        {0x8079, "Preview Normal"},
        {0x807A, "Preview Zoom"},
        {0x80C0, "Zoom Centering"},
        {0x807B, "Preview Full"},
        {0x8098, "Full Screen"},
        {0x807F, "Focus Bar Display"},
        {0x8080, "Focus Profile Display"},
        {0x8081, "Focus Value Display"},
        {0x8082, "Focus Reset"},
        {0x8074, "One Touch White Balance"},
        {0x8073, "One Push White Balance"},
        {0x8078, "One Touch Black Balance"},
        {0x8077, "One Push Black Balance"},
        {0x808A, "Grayscale"},
        {0x8070, "Clip Region"},
        {0x80AD, "Text Input"},
        {0x80B4, "Text Imprint"},
        {0x80BF, "Time Display"},
        {0x80BE, "Time Imprint"},
        {0x807C, "16bits/channel"},
        {0x806D, "Minimum Sharpness"},
        {0x806C, "Normal Sharpness"},
        {0x806E, "Maximum Sharpness"},
        {0x806F, "Noise Reduction"},
        {0x80CC, "Contrast Low"},
        {0x80CD, "Contrast Normal"},
        {0x80CE, "Contrast High"},
        {0x80E4, "Open or close excitation light shutter"},
        {0xE146, "Help"},
    };
    if (id == 0) return "Separator";
    for (const auto& [known, name] : names)
        if (known == id) return name;
    // The largest 32-bit id takes eight digits and a terminator, so 16 bytes suffice.
    char text[16];
    std::snprintf(text, sizeof text, "%X", id);
    return text;
}

ToolbarCustomiser::ToolbarCustomiser(std::string cameraName, ToolbarState current, std::vector<uint32_t> kitButtons)
    : cameraName_(std::move(cameraName)), state_(std::move(current)) {
    // The first occurrence of a repeated id decides its place in the kit. The current button list
    // is taken as given, so it can hold ids outside the kit until Reset filters them.
    for (const uint32_t id : kitButtons)
        if (id != 0 && !inKit(id)) kit_.push_back(id);
}

bool ToolbarCustomiser::inKit(uint32_t id) const { return std::find(kit_.begin(), kit_.end(), id) != kit_.end(); }

bool ToolbarCustomiser::shown(uint32_t id) const {
    return std::find(state_.buttons.begin(), state_.buttons.end(), id) != state_.buttons.end();
}

std::vector<uint32_t> ToolbarCustomiser::Available() const {
    std::vector<uint32_t> available;
    for (const uint32_t id : kit_)
        if (!shown(id)) available.push_back(id);
    // Added once, however many separators the toolbar already shows, because Insert accepts 0
    // repeatedly.
    available.push_back(0);
    return available;
}

bool ToolbarCustomiser::Insert(uint32_t id, size_t position) {
    if (id != 0 && (!inKit(id) || shown(id))) return false;
    // Clamping keeps the iterator at or before end(): with 3 buttons, position 9 appends at index
    // 3.
    position = std::min(position, state_.buttons.size());
    state_.buttons.insert(state_.buttons.begin() + std::ptrdiff_t(position), id);
    return true;
}

bool ToolbarCustomiser::Remove(size_t position) {
    if (position >= state_.buttons.size()) return false;
    state_.buttons.erase(state_.buttons.begin() + std::ptrdiff_t(position));
    return true;
}

bool ToolbarCustomiser::MoveUp(size_t position) {
    // The first button has no neighbour above it to swap with.
    if (position == 0 || position >= state_.buttons.size()) return false;
    std::swap(state_.buttons[position - 1], state_.buttons[position]);
    return true;
}

bool ToolbarCustomiser::MoveDown(size_t position) {
    if (position + 1 >= state_.buttons.size()) return false;
    std::swap(state_.buttons[position], state_.buttons[position + 1]);
    return true;
}

void ToolbarCustomiser::Reset() {
    state_.buttons.clear();
    // Defaults pass through the same parser as stored lists. Buttons missing from the kit drop out
    // but separators stay, so a kit without 807F to 8082 ends up with two separators side by side.
    for (const uint32_t id : ParseToolbarButtons(DefaultToolbarButtons(cameraName_)))
        if (id == 0 || inKit(id)) state_.buttons.push_back(id);
    state_.textOption = kToolbarDefaultText;
    state_.iconOption = kToolbarDefaultIcon;
}

bool ToolbarCustomiser::SetTextOption(int32_t option) {
    // A plain range test works because the text options are consecutive, 0 to 2.
    if (option < kToolbarTextBelow || option > kToolbarTextNone) return false;
    state_.textOption = option;
    return true;
}

bool ToolbarCustomiser::SetIconOption(int32_t option) {
    if (option < kToolbarIconSmall || option > kToolbarIconLarge) return false;
    state_.iconOption = option;
    return true;
}

}  // namespace controller::app
