#pragma once
// The live view's display state (display mode, orientation, focus display, clip and imprint
// switches), its stored keywords and its commands, and the places of the overlay trackers
// (the trackers themselves draw on top of this later).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controller/app/settings_store.h"
#include "controller/support/geometry_helpers.h"

namespace controller::app {

enum DisplayMode : int32_t { kDisplayNormal = 0, kDisplayZoom = 1, kDisplayFull = 2 };
enum FocusDisplay : int32_t { kFocusOff = 0, kFocusBar = 1, kFocusProfile = 2, kFocusValue = 3 };
enum Orientation : int32_t { kOrientNormal = 0, kOrient180 = 1, kOrientMirror = 2, kOrientFlip = 3 };

struct ViewState {
    int32_t displayMode = kDisplayNormal;
    int32_t focusDisplay = kFocusOff;
    int32_t orientation = kOrientNormal;
    int32_t orientationApplied = -1;
    bool clip = false;
    bool sixteenBit = false;
    bool expand = false;
    bool flickerRestraint = true;
    bool textImprint = true;
    bool timeDisplay = false;
    bool timeImprint = true;
};

// Stored keywords.
int32_t DisplayModeFromKeyword(const std::string& keyword);
std::string DisplayModeKeyword(int32_t mode);
int32_t FocusDisplayFromKeyword(const std::string& keyword);
std::string FocusDisplayKeyword(int32_t focus);
int32_t OrientationFromKeyword(const std::string& keyword);
std::string OrientationKeyword(int32_t orientation);

// The view's values in the settings store: display mode, orientation, clip, 16-bit, expansion,
// flicker restraint and the focus display (the tracker places belong to the trackers).
void LoadViewSettings(const SettingsStore& store, ViewState& view);
void SaveViewSettings(SettingsStore& store, const ViewState& view);

// Commands: the current orientation chosen again returns to normal; the current non-zero focus
// display chosen again switches it off.
int32_t ChooseOrientation(int32_t current, int32_t chosen);
int32_t ChooseFocusDisplay(int32_t current, int32_t chosen);
// The camera's orientation code: normal 0, rotated 180 degrees 3, mirror 2, flip 1.
int OrientationCameraCode(int32_t orientation);

// What a focus display shows and whether the camera measures focus.
struct FocusDisplayEffect {
    bool focusFrameShown;
    bool profileFrameShown;
    bool measureFocus;
};
FocusDisplayEffect FocusDisplayApply(int32_t focus);

// The standard trackers, in list order, with their default places on the 680 x 512 canvas.
struct TrackerPlace {
    const char* name;
    PixelRect defaultRect;  // empty where the tracker chooses its own
    PixelSize minimum;
};
const std::vector<TrackerPlace>& StandardTrackerPlaces();

// The pixel pitch (micrometres, x and y) the image information takes: the first tracker's, or the
// 680 x 512 pitch while there is no tracker.
struct PixelPitch {
    double x = 12.9, y = 12.9;
};
PixelPitch ScalePixelPitch(const std::vector<PixelPitch>& trackerPitches);

// "Edit Text..." needs a selected text box that exists.
bool EditTextEnabled(std::optional<size_t> selectedTextBox, size_t textBoxCount);

// A tracker's display rectangle as it is stored: in normal-mode canvas coordinates (680 x 512),
// the zoom offset taken back, mirrored back to normal orientation and normalised. Works on a copy,
// so saving the settings while the view runs leaves the overlays on the screen untouched.
PixelRect StoredTrackerRect(PixelRect displayRect, int32_t displayMode, PixelPoint zoomOffset, int32_t orientation);

}  // namespace controller::app
