#pragma once
// The controller's settings store: every value of the settings table, as the pages, the frame
// and the view read and write it between a load and a save.
#include <array>
#include <cstdint>
#include <string>

#include "controller/app/settings_table.h"
#include "controller/core/camera_manager_host.h"
#include "controller/support/geometry_helpers.h"

namespace controller::app {

struct SettingGroup {
    int32_t group = 0;
    std::string section;
    std::string key;
    std::string text;       // the whole text: nothing is cut
    int32_t valueCode = 0;  // keyword code of the text
    int32_t restore = 0;    // 1: remembered from one run to the next

    bool operator==(const SettingGroup&) const = default;
};

// One channel's level values, the same record the camera manager reads at a capture.
using LevelRecord = controller::LevelChannel;

struct ScaleSettings {
    PixelRect bar;
    int32_t notRoundOff = 0;
    std::array<double, 7> objectiveMagnifications{};
    std::array<double, 10> relayMagnifications{};
    int32_t objectiveCount = 0;
    double relayMagnificationInUse = 0;
    int32_t imprintInCapture = 0;
    int32_t barType = 0;      // 1 "NORMAL", 0 "NOSIDE"
    int32_t numberStyle = 0;  // 0 "NORMAL", 1 "FRAME", 2 "NONE"
    std::array<std::string, 7> lensNames, lensShortNames;
    std::array<double, 7> pixelPitches{}, pixelPitchesCopy{};
    std::array<int32_t, 7> proofRead{}, useProofRead{};

    bool operator==(const ScaleSettings&) const = default;
};

struct MicroscopeSettings {
    int32_t shutterClosed = 0;
    std::string shutterType;
    int32_t shutterTime = 0;
    int32_t mirrorUnitCount = 0;
    std::array<std::string, 7> mirrorUnitNames, mirrorUnitShortNames;
    std::string microscopeType;
    std::string outsideShutterType;
    int32_t loggedOut = 0;

    bool operator==(const MicroscopeSettings&) const = default;
};

struct ExternalTriggerSettings {
    int32_t inputPolarity = 0, outputPolarity = 0, exposureDelay = 0, enable = 0;

    bool operator==(const ExternalTriggerSettings&) const = default;
};

// Indexes of the time-lapse values, in the order of the [Time Laps] keys.
enum TimeLapseValue {
    kStartHour, kStartMinutes, kStartSeconds, kIntervalHours, kIntervalMinutes, kIntervalSeconds, kShots,
    kMakeAviFile, kMovie, kPreviewStop, kTotalHours, kTotalMinutes, kTotalSeconds, kTimeLapseValueCount
};

struct RecordFileSettings {
    int32_t mode = 0, modeCopy = 0, bufferSize = 0, diskFreePercent = 0;

    bool operator==(const RecordFileSettings&) const = default;
};

struct SerialPortSettings {
    int32_t port = 0, delimiter = 0, baudRate = 0, parity = 0, stopBits = 0, dataBits = 0, flowControl = 0,
            address = 0;

    bool operator==(const SerialPortSettings&) const = default;
};

struct CustomGraySettings {
    int32_t mode = 0, red = 0, green = 0, blue = 0;
    double coefficient = 0;

    bool operator==(const CustomGraySettings&) const = default;
};

struct SpotSettings {
    int32_t sizeCode = 0, left = -1, top = -1;  // size 0: 30 %, 1: 1 %, 2: 0.1 % of the image

    bool operator==(const SpotSettings&) const = default;
};

struct FocusSettings {
    int32_t mode = 0;  // keyword code: 0 off, 51 bar, 52 profile, 53 value
    std::array<int32_t, 4> focusFrame{-1, -1, -1, -1};    // left, top, width, height
    std::array<int32_t, 4> profileFrame{-1, -1, -1, -1};

    bool operator==(const FocusSettings&) const = default;
};

struct ShutterMovieSettings {
    int32_t openBefore = 0, timeBefore = 0, openAfter = 0;
    int32_t moviePreview = 0, frameRate = 0, movieFileCode = 0, movieQualityCode = 0;

    bool operator==(const ShutterMovieSettings&) const = default;
};

struct FontSettings {
    int32_t height = 0;  // tenths of a point
    int32_t weight = 400;
    uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0, pitchAndFamily = 0;
    std::string faceName;

    bool operator==(const FontSettings&) const = default;
};

struct TimeStampSettings {
    std::string format;
    FontSettings font;
    uint32_t charColor = 0;
    int32_t background = 0;
    uint32_t backColor = 0;
    int32_t progress = 0, show = 0, imprintInCapture = 0;

    bool operator==(const TimeStampSettings&) const = default;
};

struct TextOverlaySettings {
    FontSettings font;
    uint32_t charColor = 0;
    int32_t background = 0;
    uint32_t backColor = 0;
    int32_t arrowVisible = 0;
    uint32_t arrowColor = 0;
    int32_t arrowWidth = 0;

    bool operator==(const TextOverlaySettings&) const = default;
};

// Capture-size slots of the capture-time tables; the file's six sizes fill all but slot 2.
inline constexpr int kCaptureSizeSlots = 7;
inline constexpr int kTrackerColourCount = 11;
inline constexpr int kTabCount = 9;

struct SettingsStore {
    // AVI compression, derived from groups 42-45 after every load.
    int32_t aviCompressor = 1;  // 1 none, 2 Microsoft Video 1, 3 Cinepak, 4 Indeo 5.10
    int32_t aviDataRate = 0, aviKeyFrameInterval = 0, aviQuality = 7500;

    std::array<SettingGroup, kGroupCount> groups{};
    std::array<LevelRecord, 4> levels{};  // RGB, red, green, blue
    double whiteBalanceRed = 0, whiteBalanceGreen = 0, whiteBalanceBlue = 0;
    int16_t blackBalanceLevel = 0;
    ScaleSettings scale;
    MicroscopeSettings microscope;
    ExternalTriggerSettings externalTrigger;
    std::array<int32_t, kTimeLapseValueCount> timeLapse{};
    RecordFileSettings recordFile;
    std::array<SerialPortSettings, 2> serialPorts{};  // microscope link, outside shutter controller
    CustomGraySettings customGray;
    SpotSettings spot;
    FocusSettings focus;
    ShutterMovieSettings shutterMovie;
    int32_t liveAverageCount = 0;
    int32_t globalRestore = 1;
    PixelRect clip;
    std::array<uint32_t, kTrackerColourCount> trackerColours{};
    std::array<int32_t, 2> autoExposureTargets{};
    int32_t twainMessage = 0;
    std::array<int32_t, kCaptureSizeSlots> processTimes{}, accumulationTimes{}, marginTimes{}, ccdReadTimes{};
    int32_t alwaysOnTop = 0;
    int32_t scaleLineWidth = 0;
    int32_t previewExposureLimit = 0, noiseReductionCount = 0, stillIntegrationCount = 0, autoLevel = 0;
    TimeStampSettings timeStamp;
    TextOverlaySettings textOverlay;
    std::array<int32_t, kTabCount> tabVisible{};
    int32_t expandTo16Bits = 0;
    int32_t stopAfterCapture = 0;

    SettingsStore() { trackerColours.fill(65535); }

    bool operator==(const SettingsStore&) const = default;
};

}  // namespace controller::app
