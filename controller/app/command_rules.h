#pragma once
// The main frame's commands: which are enabled (one rule set for all of them), the balance items'
// choices and check marks, the tab toggles' fixed order, and the overlay border colours.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controller/app/settings_store.h"

namespace controller::app {

enum FrameCommand : int {
    kCmdSharpNormal = 32876, kCmdSharpMinimum = 32877, kCmdSharpMaximum = 32878, kCmdNoiseReduction = 32879,
    kCmdWhiteOff = 32881, kCmdWhiteManual = 32882, kCmdWhiteOnePush = 32883, kCmdWhiteOneTouch = 32884,
    kCmdBlackOff = 32885, kCmdBlackManual = 32886, kCmdBlackOnePush = 32887, kCmdBlackOneTouch = 32888,
    kCmdAlwaysOnTop = 32893, kCmdGrayscale = 32906, kCmdFullScreen = 32920, kCmdCalibrationWizard = 32921,
    kCmdShutterFraction = 32945, kCmdShutterDecimal = 32946, kCmdCustomizeToolbar = 32953,
    kCmdContrastOff = 32971, kCmdContrastLow = 32972, kCmdContrastNormal = 32973, kCmdContrastHigh = 32974,
    kCmdFirstTab = 32986, kCmdLastTab = 32994, kCmdExcitationShutter = 32996, kCmdStopAfterCapture = 32999,
    kCmdPlugin = 33007,
};

// What the rules look at.
struct CommandContext {
    std::string cameraName;
    bool activeView = true;
    bool captureInProgress = false;   // the view reports a capture
    bool microscopeHasShutter = false;
    int32_t exposureChoice = 0;       // the capture page's exposure choice
    bool captureBusy = false;         // the capture page's busy flag
};

// The commands whose enabling FrameCommandEnabled decides; the frame leaves the others alone.
bool IsFrameCommand(int command);
bool FrameCommandEnabled(int command, const CommandContext& context);
// The excitation-shutter command: the successor model, or a microscope with the shutter.
bool ExcitationShutterAvailable(const std::string& cameraName, bool microscopeHasShutter);

// White and black balance items (Off, the manual item, One Push, One Touch) give modes 0, 1, 3, 4.
// The active mode 1 or 4 chosen again gives 0; the active mode 0 chosen again does nothing
// (nullopt).
std::optional<int32_t> ChooseBalanceMode(int32_t current, int32_t chosen);
// The item a mode checks: modes 0 and 1 their own items, 4 One Touch, 2 and 3 none.
bool BalanceItemChecked(int32_t mode, int32_t itemMode);

// The tabs of the settings sheet, index 0 (capture, always shown) to 8.
inline constexpr const char* kTabNames[kTabCount] = {"Capture", "Preview", "Color",     "Level",      "Scale",
                                                     "Timelapse", "Microscope", "Quality", "UserSetting"};
// The indexes of the shown tabs in their fixed order (capture always first).
std::vector<int> ShownTabs(const std::array<int32_t, kTabCount>& visible);
// Where tab `index` goes among the tabs shown now (non-zero flags), so the fixed order holds.
int TabInsertPosition(const std::array<int32_t, kTabCount>& shown, int index);

// The overlay colours in the settings store ([TrackerColor]), by what they colour.
enum OverlayColour : int {
    kColourWhiteBalance = 0, kColourBlackBalance = 1, kColourSpot = 2, kColourFocus = 3, kColourProfile = 4,
    kColourScaleBar = 5, kColourClip = 6, kColourScaleText = 7, kColourScaleBack = 8, kColourTime = 9,
    kColourText = 10,
};
inline constexpr uint32_t kBorderYellow = 0x00FFFF;
inline constexpr uint32_t kBackSilver = 0xC0C0C0;
// The border-colour commands in menu order (Text, White Balance, Black Balance, Spot, Focus, Clip,
// Profile, Time) and the colour each sets.
struct BorderColourCommand {
    int command;
    const char* text;
    const char* name;
    OverlayColour colour;
};
const std::array<BorderColourCommand, 8>& BorderColourCommands();
// "Reset Border Color": every border and the scale text yellow, the text boxes' and the scale
// label's background silver, the scale bar two pixels thick.
void ResetBorderColours(SettingsStore& store);

}  // namespace controller::app
