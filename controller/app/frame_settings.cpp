/*
 * Carries sharpness, contrast and grey between three forms: keywords in the settings store, states
 * in the frame, and numbers for the camera. Loading turns keywords into states and drops some that
 * do not suit the camera; saving writes the states back without that check. SharpnessCameraValue,
 * ContrastCameraValue and ColourModeValue make the step to the camera. The rest are stateless
 * rules for the shutter, the full screen picture and the start-up warnings.
 */
#include "controller/app/frame_settings.h"

#include <algorithm>

#include "controller/app/store_keywords.h"
#include "controller/core/camera_manager.h"
#include "platform/profile_document.h"

namespace controller::app {
namespace {

bool Same(const std::string& a, const char* b) { return platform::profile_detail::equalsIgnoringCase(a, b); }
// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool BeginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool IsFirstFamily(const std::string& name) { return BeginsWith(name, "Vorn:1") || BeginsWith(name, "Vorn:2"); }

}  // namespace

int SharpnessFromKeyword(const std::string& keyword, bool colourCamera) {
    if (Same(keyword, "min")) return kSharpMinimum;
    if (Same(keyword, "max")) return kSharpMaximum;
    // On a colour camera this keyword falls through to normal.
    if (Same(keyword, "NoiseReduction") && !colourCamera) return kSharpNoiseReduction;
    return kSharpNormal;
}

std::string SharpnessKeyword(int state) {
    switch (state) {
    case kSharpMinimum: return "min";
    case kSharpMaximum: return "max";
    case kSharpNoiseReduction: return "NoiseReduction";
    default: return "normal";
    }
}

int ContrastFromKeyword(const std::string& keyword, const std::string& cameraName) {
    if (Same(keyword, "Low")) return kContrastLow;
    if (Same(keyword, "High")) return kContrastHigh;
    // For a name of the first family a stored "OFF" reads as normal.
    if (Same(keyword, "OFF") && !IsFirstFamily(cameraName)) return kContrastOff;
    return kContrastNormal;
}

std::string ContrastKeyword(int state) {
    switch (state) {
    case kContrastLow: return "Low";
    case kContrastHigh: return "High";
    case kContrastOff: return "OFF";
    default: return "normal";
    }
}

std::string DefaultContrastKeyword(bool monochromeFamily) { return monochromeFamily ? "OFF" : "normal"; }

namespace {
constexpr int kGroupGrey = 29, kGroupSharpness = 32, kGroupContrast = 33;
}

FrameImageSettings LoadFrameSettings(const SettingsStore& store, const std::string& cameraName, bool colourCamera) {
    FrameImageSettings settings;
    settings.sharpness = SharpnessFromKeyword(GroupKeyword(store, kGroupSharpness), colourCamera);
    settings.contrast = ContrastFromKeyword(GroupKeyword(store, kGroupContrast), cameraName);
    settings.grey = colourCamera && Same(GroupKeyword(store, kGroupGrey), "ON");
    return settings;
}

void SaveFrameSettings(SettingsStore& store, const FrameImageSettings& settings, bool colourCamera) {
    SetGroupKeyword(store, kGroupSharpness, SharpnessKeyword(settings.sharpness));
    SetGroupKeyword(store, kGroupContrast, ContrastKeyword(settings.contrast));
    // Without a colour camera the stored grey keyword stays as it was, so saving does not
    // overwrite an earlier choice.
    if (colourCamera) SetGroupKeyword(store, kGroupGrey, settings.grey ? "ON" : "OFF");
}

int SharpnessCameraValue(int state) {
    // Indexed by state: normal 1, minimum 0, maximum 2, noise reduction 4. The clamp keeps the
    // index inside the table, so state 7 gives 4 and -1 gives 1.
    static const int values[] = {1, 0, 2, 4};
    return values[std::clamp(state, 0, 3)];
}

int ContrastCameraValue(int state) {
    static const int values[] = {1, 0, 2, 3};
    return values[std::clamp(state, 0, 3)];
}

int ColourModeValue(bool grey, bool customGreyWeights) {
    if (!grey) return 0;
    return customGreyWeights ? 5 : 1;
}

int ChooseContrast(int current, int chosen, const std::string& cameraName) {
    // Low chosen while low is active gives off; with a "Vorn:1" name it stays low.
    if (chosen == current && current != kContrastOff && !IsFirstFamily(cameraName)) return kContrastOff;
    return chosen;
}

bool ContrastOffAvailable(const std::string& cameraName, bool captureInProgress) {
    return IsSuccessorCameraName(cameraName.c_str()) && !captureInProgress;
}

bool NoiseReductionAvailable(const std::string& cameraName) { return cameraName.find("Kelo") != std::string::npos; }

ShutterSignals ExcitationShutterSignals(bool open) { return open ? ShutterSignals{0, 1} : ShutterSignals{1, 2}; }

PictureSize FullScreenPictureSize(int32_t screenWidth, int32_t screenHeight) {
    // Multiplying before dividing keeps the ratio in whole numbers: height 1080 gives width 1434,
    // which fits a screen 1920 wide.
    const int32_t width = screenHeight * 85 / 64;
    if (width <= screenWidth) return {width, screenHeight};
    // On 1280 x 1024 the width would come to 1360, so the screen width is used and the height
    // becomes 963.
    return {screenWidth, screenWidth * 64 / 85};
}

bool ShouldWarnScreenSize(int32_t width, int32_t height, const std::string& restore) {
    return (width < 1280 || height < 1024) && Same(restore, "TRUE");
}

bool ShouldWarnColourDepth(int bitsPerPixel, const std::string& restore) {
    return bitsPerPixel != 24 && bitsPerPixel != 32 && Same(restore, "TRUE");
}

}  // namespace controller::app
