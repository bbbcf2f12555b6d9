#pragma once
// What the camera manager needs of the rest of the controller: the notices it sends to the main
// window, and the page, view and main-frame values it reads. The main window implements it with
// queued calls to its user-interface thread; tests implement it directly. The manager calls it
// from the user-interface thread and from the camera's report thread, so implementations must
// not touch widgets directly.
#include <array>
#include <cstdint>
#include <string>

namespace controller {

// Frame notice codes (WM_APP+1 of the original).
enum FrameNotice : int {
    kNoticeWhiteBalanceDone = 0,
    kNoticeBlackBalanceDone = 1,
    kNoticeOneTimeAeDone = 2,
    kNoticeExternalTrigger = 3,
    kNoticeMark = 4,  // a notice is showing (1) or has gone (0)
    kNoticeBackgroundExposure = 5,
    kNoticeStillExposureEnd = 6,
};

// Operations of the capture progress dialog.
enum ProgressOperation : int {
    kProgressOpen = 0,
    kProgressClose = 1,
    kProgressRefresh = 2,
    kProgressCaption = 3,
    kProgressHide = 4,
};

class ICameraManagerHost {
public:
    virtual ~ICameraManagerHost() = default;

    // ---- notices to the main window (posted; never wait for the user) ----
    virtual void PostFrameNotice(int code, int32_t value) = 0;
    // A message box with the string-table text of `stringId`, shown on the user-interface thread.
    virtual void PostMessageId(uint32_t stringId) = 0;
    // A message box with a ready text (camera error codes, the recording summary).
    virtual void ShowMessageText(const std::string& text) = 0;
    virtual void ControlCaptureProgress(int operation, int32_t value) = 0;
    // The capture tab's live switch (live, restart, keep stopped).
    virtual void SetPreviewState(int live, int restart, int keepStopped) = 0;
    virtual void NotifyLiveState(int state) = 0;
    virtual void EnableMicroscopeHandSwitches(int enable) = 0;
    // The level page swaps its capture set in (1) or back (0).
    virtual void ExchangeLevelSets(int toCapture) = 0;
    // Yes/No question asked at start-up (firmware combination); true for Yes.
    virtual bool AskYesNo(uint32_t stringId) = 0;
    // The view draws the overlays to imprint (and the scale when it is to be imprinted) into a
    // captured image in place.
    virtual void ImprintOverlays(uint8_t* pixels, int32_t width, int32_t height, int bitsPerPixel) = 0;
    // The image information record's time-stamp text for this capture (view's time tracker).
    virtual std::string FormatTimeStampText(int64_t captureTime) = 0;
};

// One channel of a level set as the level page keeps it (0-255 values).
struct LevelChannel {
    int32_t inputShadow = 0;
    double inputGamma = 1.0;
    int32_t inputHighlight = 255;
    int32_t outputShadow = 0;
    int32_t outputHighlight = 255;

    bool operator==(const LevelChannel&) const = default;
};
using LevelSet = std::array<LevelChannel, 4>;  // RGB, red, green, blue

// The page, view and frame values the manager reads at a capture. The window fills it from its
// pages; tests set what they need.
struct CaptureSettings {
    int captureBitDepth = 24;           // 8 or 16 monochrome, 24 or 48 colour
    int clipOn = 0;                     // view's clip flag
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;  // clip tracker, image coordinates
    int greyOutput = 0;                 // captured colour images become grey
    int stopAfterCapture = 0;
    int liveWasOffAtStart = 0;          // capture tab: live view was off when the capture started
    int triggerSeries = 0;              // main frame's trigger-series flag
    int continuousCapture = 0;          // application's continuous-capture flag
    int previewStoppedDuringInterval = 0;
    int timelapseCaptureMode = 0;       // 0 single, 1 time-lapse capture, 2 time-lapse movie, 3 capture in movie
    int accumulationCount = 1;
    int accumulationMode = 0;           // 0 none, 1 average, 2 integral
    int triggerDelayOn = 0;
    int32_t triggerDelayMs = 0;
    int excitationShutterKind = 0;      // microscope page; 2 external trigger
    int32_t excitationShutterMs = 0;
    // Level page.
    int autoLevelOn = 0;
    int autoLevelInManager = 0;         // mode "ZephManager"
    int autoLevelInPicture = 0;         // mode "Picture"
    int rawOption = 0;                  // capture tab's raw option
    int levelChannelCount = 0;          // channels in use in each level set (0-4)
    LevelSet levelSets[2];              // the page's level sets for the record: its first set, then its second
    // Time-lapse page.
    int movieIsMpeg = 0;
    int movieQuality = 1;               // 0 high, 1 middle, 2 low
    int32_t movieFrameRate = 15;
    int recordUntilMemoryFull = 0;
    uint32_t recordBufferSize = 0;
    int32_t recordDiskMarginKb = 0;
    double recordTotalSeconds = 10.0;
    int stopPreviewDuringCapture = 0;
    // Application settings, taken by the manager when the camera is initialised.
    // AVI compression: codec (1 none, 2 Microsoft Video 1, 3 Cinepak, 4 Indeo 5), bytes per
    // second, key frame every, quality.
    std::array<int32_t, 4> movieCompression{1, 20'971'520, 1, 7500};
    // External trigger of the successor colour model: input polarity, output polarity, delay in
    // milliseconds, enable.
    std::array<int32_t, 4> externalTrigger{0, 0, 0, 0};
    // Image information sources.
    int spotSize = 0;                   // 0 "30%", 1 "1%", 2 "0.1%"
    int scaleImprinted = 0;
    double objectiveMagnification = 0.0;
    double relayMagnification = 1.0;
    std::string objectiveName, objectiveShortName, mirrorUnitName, mirrorUnitShortName;
    int captureSizeBinning = 0;         // 0 none, 1 2x2, 2 4x4, 3 8x8
    int sensitivityMode = 0;
    int32_t iso = 200;
    int sixteenBitShiftOn = 0;          // view's 16-bit shift in its shifted mode
    int processingMode = 0;             // 3 noise reduction
    int backgroundSubtract = 0;
    int32_t darkImageCount = 0;
    int hasTextTracker = 0;
    double textTrackerScaleX = 1.0, textTrackerScaleY = 1.0;
};

}  // namespace controller
