#pragma once
// The main frame's image settings (sharpness, contrast, grey output) with their stored keywords
// and camera values, the excitation shutter's one mapping, and the frame's screen arithmetic.
#include <cstdint>
#include <string>

#include "controller/app/settings_store.h"

namespace controller::app {

enum Sharpness : int { kSharpNormal = 0, kSharpMinimum = 1, kSharpMaximum = 2, kSharpNoiseReduction = 3 };
enum Contrast : int { kContrastNormal = 0, kContrastLow = 1, kContrastHigh = 2, kContrastOff = 3 };

struct FrameImageSettings {
    int sharpness = kSharpNormal;
    int contrast = kContrastNormal;
    bool grey = false;
};

// Stored keywords: [Image] "Sharpness", "Contrast" and "Grayscale". Unknown keywords read as normal.
int SharpnessFromKeyword(const std::string& keyword, bool colourCamera);
std::string SharpnessKeyword(int state);
int ContrastFromKeyword(const std::string& keyword, const std::string& cameraName);
std::string ContrastKeyword(int state);
std::string DefaultContrastKeyword(bool monochromeFamily);

// The frame's values in the settings store ([Image] Sharpness, Contrast, Grayscale).
FrameImageSettings LoadFrameSettings(const SettingsStore& store, const std::string& cameraName, bool colourCamera);
void SaveFrameSettings(SettingsStore& store, const FrameImageSettings& settings, bool colourCamera);

// Values the camera manager takes.
int SharpnessCameraValue(int state);
int ContrastCameraValue(int state);
int ColourModeValue(bool grey, bool customGreyWeights);

// Choosing a contrast item: the checked item again switches contrast off, except for the first
// camera family, whose contrast cannot be switched off, and when it is off already.
int ChooseContrast(int current, int chosen, const std::string& cameraName);

// Whether the contrast "Off" and "Noise Reduction" items may be used for this camera.
bool ContrastOffAvailable(const std::string& cameraName, bool captureInProgress);
bool NoiseReductionAvailable(const std::string& cameraName);

// The excitation shutter: the microscope's shutter flag (0 open, 1 closed) and the camera's
// external-trigger state (1 open, 2 closed) always move together.
struct ShutterSignals {
    int microscopeFlag;
    int triggerState;
};
ShutterSignals ExcitationShutterSignals(bool open);

// The live picture in full screen: the largest centred 85:64 area of the screen.
struct PictureSize {
    int32_t width, height;
};
PictureSize FullScreenPictureSize(int32_t screenWidth, int32_t screenHeight);

// The start-up warnings about a small screen and a shallow colour depth; `restore` is the stored
// [ScreenSizeMessage] / [ScreenBitsMessage] "Restore" value.
bool ShouldWarnScreenSize(int32_t width, int32_t height, const std::string& restore);
bool ShouldWarnColourDepth(int bitsPerPixel, const std::string& restore);
// What is stored after the warning: "FALSE" once the user asked not to see it again.
inline const char* RestoreAfterWarning(bool showNextTime) { return showNextTime ? "TRUE" : "FALSE"; }

}  // namespace controller::app
