/*
 * Decides which main frame commands are enabled and what the balance, tab and border colour
 * commands result in. IsFrameCommand marks the commands FrameCommandEnabled is meant for, and the
 * latter works from the strongest condition, a missing view, down to the limits of the camera
 * model. The functions work on the values passed in; only ResetBorderColours changes anything, in
 * the caller's store.
 */
#include "controller/app/command_rules.h"

#include "controller/app/frame_settings.h"
#include "controller/core/camera_manager.h"

namespace controller::app {
namespace {

// Both ends count. The groups below rely on consecutive command ids, so an id placed inside a span
// joins that group.
bool Between(int command, int first, int last) { return command >= first && command <= last; }
bool IsWhiteBalance(int command) { return Between(command, kCmdWhiteOff, kCmdWhiteOneTouch); }
bool IsBlackBalance(int command) { return Between(command, kCmdBlackOff, kCmdBlackOneTouch); }
bool IsSharpness(int command) { return Between(command, kCmdSharpNormal, kCmdNoiseReduction); }
bool IsContrast(int command) { return Between(command, kCmdContrastOff, kCmdContrastHigh); }
bool IsKelo(const std::string& name) { return name.find("Kelo") != std::string::npos; }

}  // namespace

bool ExcitationShutterAvailable(const std::string& cameraName, bool microscopeHasShutter) {
    return IsSuccessorCameraName(cameraName.c_str()) || microscopeHasShutter;
}

bool IsFrameCommand(int id) {
    return (id >= kCmdSharpNormal && id <= kCmdBlackOneTouch) || id == kCmdAlwaysOnTop || id == kCmdGrayscale ||
           id == kCmdFullScreen || id == kCmdCalibrationWizard || id == kCmdShutterFraction ||
           id == kCmdShutterDecimal || id == kCmdCustomizeToolbar || (id >= kCmdContrastOff && id <= kCmdContrastHigh) ||
           (id >= kCmdFirstTab && id <= kCmdLastTab) || id == kCmdExcitationShutter || id == kCmdStopAfterCapture ||
           id == kCmdPlugin;
}

bool FrameCommandEnabled(int command, const CommandContext& c) {
    if (!c.activeView) return false;
    // Comes before the capture test, so the wizard stays enabled during a capture, but not without
    // a view.
    if (command == kCmdCalibrationWizard) return true;
    const bool shutter = ExcitationShutterAvailable(c.cameraName, c.microscopeHasShutter);
    if (c.captureInProgress) return command == kCmdExcitationShutter && shutter;
    bool enabled = true;
    if (IsWhiteBalance(command)) enabled = c.exposureChoice != 1;
    else if (IsBlackBalance(command)) enabled = c.exposureChoice != 0 && !c.captureBusy;
    else if (command == kCmdExcitationShutter) enabled = shutter;
    // From here on the camera model can only take a command away; a false from the exposure rules
    // above is not turned back to true.
    if (IsKelo(c.cameraName)) {
        if ((IsSharpness(command) || IsContrast(command)) && c.captureBusy) enabled = false;
        if (IsWhiteBalance(command) || command == kCmdGrayscale) enabled = false;
    } else {
        if (command == kCmdNoiseReduction) enabled = false;
        // The capture flag is false by now because of the earlier return, so the camera name alone
        // decides here.
        if (command == kCmdContrastOff) enabled = enabled && ContrastOffAvailable(c.cameraName, c.captureInProgress);
    }
    return enabled;
}

// With mode 1 active, choosing 1 gives 0 and choosing 4 gives 4. Modes 2 and 3 reach the last
// return, so One Push chosen again gives 3 once more.
std::optional<int32_t> ChooseBalanceMode(int32_t current, int32_t chosen) {
    if (chosen != current) return chosen;
    if (current == 1 || current == 4) return 0;
    if (current == 0) return std::nullopt;
    return chosen;
}

bool BalanceItemChecked(int32_t mode, int32_t itemMode) {
    if (mode == 2 || mode == 3) return false;
    return mode == itemMode;
}

std::vector<int> ShownTabs(const std::array<int32_t, kTabCount>& visible) {
    // Tab 0 goes in without a look at its flag, and the loop starts at 1 so that it cannot appear
    // twice.
    std::vector<int> shown{0};
    for (int i = 1; i < kTabCount; ++i)
        if (visible[size_t(i)] != 0) shown.push_back(i);
    return shown;
}

// Counts the shown tabs before the index: flags 1, 0, 1, 1 with index 3 give position 2. Flag 0 is
// counted like the others, so it has to be non-zero while the capture tab is shown.
int TabInsertPosition(const std::array<int32_t, kTabCount>& shown, int index) {
    int position = 0;
    for (int i = 0; i < index && i < kTabCount; ++i)
        if (shown[size_t(i)] != 0) ++position;
    return position;
}

const std::array<BorderColourCommand, 8>& BorderColourCommands() {
    static const std::array<BorderColourCommand, 8> commands = {{
        {32908, "&Text Border Color...", "TextBorderColor", kColourText},
        {32909, "&White Balance Border Color...", "WhiteBalanceBorderColor", kColourWhiteBalance},
        {32910, "&Black Balance Border Color...", "BlackBalanceBorderColor", kColourBlackBalance},
        {32911, "&Spot Border Color...", "SpotBorderColor", kColourSpot},
        {32912, "&Focus Border Color...", "FocusBorderColor", kColourFocus},
        {32913, "&Clip Border Color...", "ClipBorderColor", kColourClip},
        {32914, "P&rofile Border Color...", "ProfileBorderColor", kColourProfile},
        {32915, "T&ime Border Color...", "TimeBorderColor", kColourTime},
    }};
    return commands;
}

void ResetBorderColours(SettingsStore& store) {
    for (OverlayColour border : {kColourWhiteBalance, kColourBlackBalance, kColourSpot, kColourFocus, kColourProfile,
                                 kColourScaleBar, kColourClip, kColourTime, kColourText, kColourScaleText})
        store.trackerColours[size_t(border)] = kBorderYellow;
    store.trackerColours[kColourScaleBack] = kBackSilver;
    store.textOverlay.backColor = kBackSilver;
    store.scaleLineWidth = 2;
}

}  // namespace controller::app
