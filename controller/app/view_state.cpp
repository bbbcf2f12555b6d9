/*
 * Translates the live view's state between its numeric modes, the stored keywords and the camera's
 * codes, and computes overlay positions. Loading and saving go through the same settings groups
 * with paired keyword functions, so a word changed in one direction must change in the other.
 * Unknown keywords fall back to the normal or off mode, and numbers out of range are clamped
 * before they index a table. Apart from loading and saving, the functions work on their arguments
 * alone.
 */
#include "controller/app/view_state.h"

#include <algorithm>
#include <utility>

#include "controller/app/settings_table.h"
#include "controller/app/store_keywords.h"
#include "platform/profile_document.h"

namespace controller::app {
namespace {

bool Same(const std::string& a, const char* b) { return platform::profile_detail::equalsIgnoringCase(a, b); }

constexpr int32_t kNormalWidth = 680, kNormalHeight = 512;

}  // namespace

// Case is ignored. "normal" is not tested for: it reaches the default along with empty and unknown
// words.
int32_t DisplayModeFromKeyword(const std::string& keyword) {
    if (Same(keyword, "zoom")) return kDisplayZoom;
    if (Same(keyword, "full")) return kDisplayFull;
    return kDisplayNormal;
}

std::string DisplayModeKeyword(int32_t mode) {
    // Indexed by the DisplayMode values, so the words must keep the enum's order. The clamp turns
    // 7 into "full" and -1 into "normal".
    static const char* const words[] = {"normal", "zoom", "full"};
    return words[std::clamp(mode, 0, 2)];
}

int32_t FocusDisplayFromKeyword(const std::string& keyword) {
    if (Same(keyword, "bar")) return kFocusBar;
    if (Same(keyword, "profile")) return kFocusProfile;
    if (Same(keyword, "value")) return kFocusValue;
    return kFocusOff;
}

std::string FocusDisplayKeyword(int32_t focus) {
    static const char* const words[] = {"OFF", "bar", "profile", "value"};
    return words[std::clamp(focus, 0, 3)];
}

int32_t OrientationFromKeyword(const std::string& keyword) {
    if (Same(keyword, "180")) return kOrient180;
    if (Same(keyword, "mirror")) return kOrientMirror;
    if (Same(keyword, "flip")) return kOrientFlip;
    return kOrientNormal;
}

std::string OrientationKeyword(int32_t orientation) {
    // "noflip" has no test in OrientationFromKeyword and reads back as normal through its default.
    static const char* const words[] = {"noflip", "180", "mirror", "flip"};
    return words[std::clamp(orientation, 0, 3)];
}

namespace {
// Loading and saving must use the same group numbers, or a saved value would not be found again.
constexpr int kGroupPreviewMode = 11, kGroupFlicker = 12, kGroupOrientation = 28, kGroupClip = 30, kGroupSixteenBit = 31;
}

// Fields not assigned here, such as orientationApplied and the text and time switches, keep what
// the caller had in them.
void LoadViewSettings(const SettingsStore& store, ViewState& view) {
    view.displayMode = DisplayModeFromKeyword(GroupKeyword(store, kGroupPreviewMode));
    view.flickerRestraint = GroupIsOn(store, kGroupFlicker);
    view.orientation = OrientationFromKeyword(GroupKeyword(store, kGroupOrientation));
    view.clip = GroupIsOn(store, kGroupClip);
    view.sixteenBit = GroupIsOn(store, kGroupSixteenBit);
    view.expand = store.expandTo16Bits != 0;
    // A code without a text becomes the empty word, which reads as focus display off.
    view.focusDisplay = FocusDisplayFromKeyword(std::string(KeywordText(store.focus.mode).value_or("")));
}

void SaveViewSettings(SettingsStore& store, const ViewState& view) {
    SetGroupKeyword(store, kGroupPreviewMode, DisplayModeKeyword(view.displayMode));
    SetGroupOn(store, kGroupFlicker, view.flickerRestraint);
    SetGroupKeyword(store, kGroupOrientation, OrientationKeyword(view.orientation));
    SetGroupOn(store, kGroupClip, view.clip);
    SetGroupOn(store, kGroupSixteenBit, view.sixteenBit);
    // Loading accepts a non-zero value as on, but saving writes it back as 1.
    store.expandTo16Bits = view.expand ? 1 : 0;
    store.focus.mode = KeywordCode(FocusDisplayKeyword(view.focusDisplay)).value_or(kKeywordOff);
}

// Orientations replace one another and do not combine: mirror chosen while flip is current gives
// mirror, not a rotation.
int32_t ChooseOrientation(int32_t current, int32_t chosen) { return chosen == current ? kOrientNormal : chosen; }

int32_t ChooseFocusDisplay(int32_t current, int32_t chosen) {
    return chosen == current && current != kFocusOff ? kFocusOff : chosen;
}

int OrientationCameraCode(int32_t orientation) {
    // The camera numbers the orientations differently from the enum, so a plain cast would swap
    // 180 degrees and flip.
    static const int codes[] = {0, 3, 2, 1};
    return codes[std::clamp(orientation, 0, 3)];
}

FocusDisplayEffect FocusDisplayApply(int32_t focus) {
    switch (focus) {
    case kFocusBar:
    // Bar and value share one frame and need the camera's focus measurement; the profile has its
    // own frame and runs without it.
    case kFocusValue: return {true, false, true};
    case kFocusProfile: return {false, true, false};
    default: return {false, false, false};
    }
}

const std::vector<TrackerPlace>& StandardTrackerPlaces() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<TrackerPlace> places = {
        {"SCALE", {475, 457, 675, 507}, {35, 35}},
        {"WB", {295, 181, 325, 211}, {30, 30}},
        {"BB", {355, 211, 385, 241}, {30, 30}},
        {"SPOT", {}, {}},
        {"FF", {355, 181, 385, 211}, {30, 30}},
        {"PF", {240, 256, 440, 384}, {30, 30}},
        {"CLIP REGION", {140, 56, 540, 456}, {64, 64}},
        {"DRAG REGION", {}, {}},
        {"TIME", {}, {}},
    };
    return places;
}

PixelPitch ScalePixelPitch(const std::vector<PixelPitch>& trackerPitches) {
    // The order of the pitches matters, since the first entry alone decides the result.
    return trackerPitches.empty() ? PixelPitch{} : trackerPitches.front();
}

bool EditTextEnabled(std::optional<size_t> selectedTextBox, size_t textBoxCount) {
    // The presence test must come first, because reading an empty optional is undefined. An index
    // left over from a removed box, such as 2 with two boxes, is refused.
    return selectedTextBox.has_value() && *selectedTextBox < textBoxCount;
}

// The order of steps matters: the zoom offset is in large-canvas pixels, so it is added before
// halving, and mirroring uses the normal size, so it follows. In zoom mode with offset (100, 50)
// and mirror, left 300, top 150, right 500, bottom 250 becomes 400, 200, 600, 300, then 200, 100,
// 300, 150, and finally 380, 100, 480, 150.
PixelRect StoredTrackerRect(PixelRect r, int32_t displayMode, PixelPoint zoomOffset, int32_t orientation) {
    if (displayMode == kDisplayZoom) {
        r.left += zoomOffset.x;
        r.right += zoomOffset.x;
        r.top += zoomOffset.y;
        r.bottom += zoomOffset.y;
    }
    if (displayMode == kDisplayZoom || displayMode == kDisplayFull) {
        // The 1360 x 1024 canvas of zoom and full mode onto the normal one.
        r = {r.left / 2, r.top / 2, r.right / 2, r.bottom / 2};
    }
    if (orientation == kOrient180 || orientation == kOrientMirror) {
        r.left = kNormalWidth - r.left;
        r.right = kNormalWidth - r.right;
    }
    if (orientation == kOrient180 || orientation == kOrientFlip) {
        r.top = kNormalHeight - r.top;
        r.bottom = kNormalHeight - r.bottom;
    }
    // Mirroring exchanges the edges, as with left 480 and right 380 above, so they are put back in
    // ascending order.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

}  // namespace controller::app
