#pragma once
// CExposureControllerZeph: the behaviour every model's exposure controller shares. The model
// classes supply the shutter table, the ISO codes, the mode change, the manual speed limits, the
// wait-count rule of auto pause and the exposure extras.
//
// Threads: ExecAeControl runs on the camera's task thread, every other operation on the
// caller's thread. One recursive lock, taken with a bound, guards all of the controller's state,
// so a setter never races the frame step and no call waits forever.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "camera/core/cam_types.h"
#include "camera/core/part_board.h"
#include "camera/core/part_clock.h"
#include "camera/core/part_error.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/exposure/exposure_judge.h"
#include "camera/exposure/movement_detector.h"

class CVirtualCamera;
class CCoordinatesConverterZeph;
class CErrorConverterZeph;
class CExposureTime;

// The camera's parts an exposure controller works with; none is owned.
struct tagEXPOSURE_PARTS {
    CVirtualCamera* board;                  // null: camera writes are skipped, values only stored
    CCoordinatesConverterZeph* converter;
    CErrorConverterZeph* errorConverter;
};

// Where the controller takes time and its settings file from.
struct ExposureEnvironment {
    const CPartClock* clock = nullptr;  // null: the system clock
    std::string settingsFile;           // empty: Camstack.ini in this library's folder
    uint32_t lockWaitMs = 5000;         // the bound of every wait for the controller's lock
};

// The controller states that index the function-enable table.
enum tagE_EXP_STATE : int32_t {
    E_EXP_STATE_MANUAL = 0,
    E_EXP_STATE_ONETIME = 1,
    E_EXP_STATE_RUNNING = 2,
    E_EXP_STATE_LOCKED = 3,
};

// What the wait-count rules of auto pause compare between two calls.
struct tagAE_WAIT_SNAPSHOT {
    uint32_t time = 0;
    int32_t iso = 0;
    int32_t binning = 0;
    uint32_t target = 0;
    int32_t step = 0;
    int32_t colorMode = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t orientation = 0;
    int32_t zoomX = 0;
    int32_t zoomY = 0;
    int32_t zoomId = 0;
    int32_t sensitivity = 0;         // monochrome model
    double weights[3] = {0, 0, 0};   // successor models
};

// The nine pause and histogram parameters.
struct tagAE_PAUSE_PARAM {
    int32_t blockSize;
    int32_t divisor;
    int32_t countThreshold;
    int32_t brightnessThreshold;
    int32_t smallChange;
    int32_t smallPauseMs;
    int32_t largeChange;
    int32_t largePauseMs;
    int32_t histogramShift;  // per mille, 0 to 1000
};

class CExposureControllerZeph : public CExposureControllerCore {
public:
    static constexpr double kLongestAutoSeconds = 60.0;

    CExposureControllerZeph(const tagEXPOSURE_PARTS& parts, const ExposureEnvironment& environment = {});
    ~CExposureControllerZeph() override;
    CExposureControllerZeph(const CExposureControllerZeph&) = delete;
    CExposureControllerZeph& operator=(const CExposureControllerZeph&) = delete;

    // ---- common operations ----
    int Initialize(void* reserved) override;
    int SetDefaultParameters() override;
    int SetAdjustment(int mode, int32_t step) override;
    int GetAdjustment(int mode, int32_t* step) override;
    int RegisterEvaluateFunction(int mode, CAM_AE_EVALUATE_FUNC function, void* userData) override;
    int SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) override;
    int GetRegion(int mode, tagCAM_RECTANGLE_EX* region) override;
    int GetMode(int mode, tagCAM_EXP_MODE* exposureMode) override;
    int SetLock(int mode, tagCAM_AE_LOCK_STATE lock) override;
    int GetLock(int mode, tagCAM_AE_LOCK_STATE* lock) override;
    int SetTargetValue(int mode, uint32_t target) override;
    int GetTargetValue(int mode, uint32_t* target) override;
    int GetExposedStatus(int mode, tagCAM_AE_STATUS* status) override;
    int ResetExposedStatus() override;
    int SetAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    int GetAeShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    int GetManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) override;
    int SetIso(int mode, int32_t iso) override;
    int GetIso(int mode, int32_t* iso) override;
    int SetOneTimeAEConditions(int mode, int32_t frames, int32_t timeoutMs) override;
    int GetOneTimeAEConditions(int mode, int32_t* frames, int32_t* timeoutMs) override;
    int StopOneTime(int mode) override;
    int StopExposure() override;
    int GetAeValue(int mode, uint32_t* value) override;
    int GetSFLAeValue(int mode, uint32_t* value) override;
    int AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) override;
    int SetIsoGain(int mode, int32_t gain) override;
    int GetIsoGain(int mode, int32_t* gain) override;
    int ExecAeControl(void* camera, const uint8_t* pixels, int width, int height, int bitsPerPixel, int* finished,
                      tagCAM_EXP_MODE* exposureMode) override;
    ExposureFrameRead PlanNextFrameRead(int width, int height, tagCAM_RECTANGLE_EX* region) override;
    int ExecAeControlAfterTone(void* camera, const uint8_t* pixels, const uint32_t* counts,
                               const tagCAM_RECTANGLE_EX* counted, int width, int height, int* finished,
                               tagCAM_EXP_MODE* exposureMode) override;
    int SetWBGain(double red, double green, double blue) override;
    int SetBBOffset(int16_t red, int16_t green, int16_t blue) override;
    int SetLVBinningMode(tagCAM_LV_BINNING_MODE binning) override;
    int SetRegionBuffer(tagCAM_RECTANGLE_EX region) override;
    int GetShutterSpeed(tagCAM_RATIONAL* speed) override;
    int SetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE adjustment) override;
    int GetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE* adjustment) override;
    double GetAdjustmentGainForLUT() override;
    int GetLastError(tagCAM_ERROR* error) override;
    int GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
    int SetParam(int32_t blockSize, int32_t divisor, int32_t countThreshold, int32_t brightnessThreshold,
                 int32_t smallChange, int32_t smallPauseMs, int32_t largeChange, int32_t largePauseMs,
                 int32_t histogramShift) override;
    int SetIPColor(tagCAM_IP_COLOR_MODE color) override;
    int GetExposureStatus(int* bit7, int* bit4, int32_t* low4) override;

    // ---- added by the family base ----
    virtual int32_t GetFuncEnable(int32_t id, int32_t state);                   // 54
    virtual int CheckGetISOValue(int32_t iso, uint16_t* code) = 0;              // 55
    virtual int CheckGetISO(uint16_t code, int32_t* iso) = 0;                   // 56
    virtual int32_t GetAutoPauseWaitCount(int32_t width, int32_t height) = 0;  // 57
    virtual int GetAvePixelsData(tagCAM_AREA_AVE_EX* averages);                 // 58
    virtual void ResetAEExecCounterAll();                                       // 59
    virtual void ResetAEExecCounter(tagCAM_EXP_MODE exposureMode);              // 60

    // ---- searching the shutter table ----
    // The longest table time not longer than x, clamped to the table; lower and upper: that entry
    // and the next.
    int32_t BinarySearchNearestShutterSpeed(double seconds, int32_t* lower = nullptr, int32_t* upper = nullptr) const;
    // Nearest reference (the shorter time on a tie); false outside the table's references.
    bool ContinuityBinarySearch(int32_t reference, int32_t* index) const;
    // Exact reference only.
    bool DispersionBinarySearch(int32_t reference, int32_t* index) const;
    // The table index of a rational, -1 when it is not a table time.
    int32_t GetSpeedIndex(const tagCAM_RATIONAL& speed) const;

    tagE_EXP_STATE ControllerState() const { return m_state; }
    const tagAE_PAUSE_PARAM& PauseParam() const { return m_pause; }

protected:
    using Lock = std::unique_lock<std::recursive_timed_mutex>;

    // Takes the lock with a bound; on time-out the error pair says so and the lock is not owned.
    Lock TakeLock();
    // The function-enable row (4) and the call mode (7); id -1 checks only the call mode.
    bool Allowed(int32_t id, int mode, int requiredMode = 1);
    int Fail(tagCAM_ERROR error);

    // Speed writing and snapping.
    int SetShutterSpeedData(int32_t index);
    // The nearest table index of a rational (ContinuityBinarySearch of its reference).
    bool NearestSpeedIndex(const tagCAM_RATIONAL& speed, int32_t* index) const;
    // Snaps to the nearest table time, writes it, and replaces *speed by the table's rational.
    int WriteAeShutterSpeed(tagCAM_RATIONAL* speed);
    tagCAM_RATIONAL Snap(double seconds, int32_t* index = nullptr) const;
    double Seconds(const tagCAM_RATIONAL& speed) const;
    int SetManualShutterSpeedWithin(int mode, tagCAM_RATIONAL* speed, double longestSeconds);
    // The compensation step written to the camera: its magnitude, with bit 7 set when negative.
    int WriteStep(int32_t step);
    // 2^(step / 3): how much longer the compensation makes the exposure.
    double CompensationGain() const;

    // The mode change shared by every model; the hooks below carry the model's differences.
    int ChangeMode(int mode, tagCAM_EXP_MODE exposureMode);
    // Leaving manual for an auto mode: the AE speed starts at the manual speed.
    virtual int StartAutoFromManual();
    // Written on every mode change (monochrome model: the AE category).
    virtual int WriteModeExtras(tagCAM_EXP_MODE exposureMode);
    void SetAeParam(tagCAM_EXP_MODE exposureMode);

    // Frame-counter reloads of the model: normal, SFL, custom.
    void SetCounterReloads(int32_t normal, int32_t sfl, int32_t custom);

    // The exposure cap before sensitivity modes that limit the exposure.
    int ConditionExposure(double limitSeconds);

    // Measures and steps of the frame.
    virtual int GetAeValueForNormalAuto(uint32_t* value);
    int ExecAeControlForNormalAuto();
    int ExecAeControlForSFLAuto(const uint8_t* pixels, int width, int height, int bitsPerPixel);
    int ExecAeControlForCustomAuto(void* camera, const uint8_t* pixels, int width, int height, int bitsPerPixel);
    // 32 bits a pixel: 8-bit colour; 30: words of three 10-bit fields, measured by each field's top
    // eight bits.
    int GetAeValueInRegionForSFLAuto(const uint8_t* pixels, int width, int height, int bitsPerPixel, int32_t* value,
                                     int32_t* channel);
    bool CountSFLRegion(const uint8_t* pixels, int width, int height, int bitsPerPixel,
                        const tagCAM_RECTANGLE_EX& region);
    int GetAeValueInRegionForSFLAuto16(const uint8_t* pixels, int width, int height, int32_t* value, int32_t* channel);
    // A measure that could not be made answers the previous one; 0.
    int KeepPreviousMeasure(int32_t* value, int32_t* channel) const;
    bool MeasureRegion(int width, int height, tagCAM_RECTANGLE_EX* region) const;
    // What the next step reads of a frame of width x height (under the lock); with a null
    // `region` the SFL count's rectangle is not worked out.
    ExposureFrameRead NextFrameRead(int width, int height, tagCAM_RECTANGLE_EX* region) const;
    int WriteNextSpeed(double seconds);
    double BlackOffsetTerm(int32_t channel) const;
    bool CheckAutoPause(const uint8_t* pixels, int width, int height, int bitsPerPixel);
    int OneTimeExposure(int* finished, tagCAM_EXP_MODE* exposureMode);
    void RestartOneTimeTimer();
    void MemoryLVCondition();
    tagAE_WAIT_SNAPSHOT TakeWaitSnapshot(int32_t width, int32_t height) const;
    // The parts every model's wait-count rule shares: the first call or more than 2000 ms since
    // the previous one; an ISO, binning, target or step change; a frame size, orientation or
    // zoom change.
    bool WaitIdle(const tagAE_WAIT_SNAPSHOT& now) const;
    static bool ExposureSettingsChanged(const tagAE_WAIT_SNAPSHOT& a, const tagAE_WAIT_SNAPSHOT& b);
    static bool GeometryChanged(const tagAE_WAIT_SNAPSHOT& a, const tagAE_WAIT_SNAPSHOT& b);
    // Keeps `now` for the next call's comparison; answers count.
    int32_t RememberWait(const tagAE_WAIT_SNAPSHOT& now, int32_t count);

    // A model's ISO values, listed in the order of their camera codes.
    static int IsoToCode(std::span<const int32_t> values, int32_t iso, uint16_t* code);
    static int CodeToIso(std::span<const int32_t> values, uint16_t code, int32_t* iso);

    // Exposure extras shared by several models.
    int SetGainedExposureModeOnCamera(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE gained);
    int GetGainedExposureModeFromCamera(int mode, tagCAM_EXP_GAINED_EXPOSURE_MODE* gained);
    int SetRealExposureLimitOnCamera(int mode, tagCAM_RATIONAL* limit, double shortestSeconds);
    int GetRealExposureLimitFromCamera(int mode, tagCAM_RATIONAL* limit);
    // Custom monochrome weights: v = trunc(R wR + G wG + B wB) in 0..255 for all three.
    static void ApplyWeights(tagCAM_AREA_AVE_EX* averages, const double* weights);
    uint32_t Now() const { return m_clock.NowMs(); }

    static bool IsAutoMode(tagCAM_EXP_MODE exposureMode) { return exposureMode != CAM_EXP_MANUAL; }
    static bool IsPauseMode(tagCAM_EXP_MODE exposureMode) {
        return exposureMode >= CAM_EXP_AUTO_NORMAL_PAUSE && exposureMode <= CAM_EXP_AUTO_SFL_PAUSE2;
    }
    bool ExposureFree() const { return m_state == E_EXP_STATE_ONETIME || m_state == E_EXP_STATE_RUNNING; }

    // ---- state ----
    CPartBoard m_board;  // the board and the error converter its failures go through
    tagE_EXP_STATE m_state = E_EXP_STATE_RUNNING;
    std::recursive_timed_mutex m_lock;
    tagCAM_AE_STATUS m_status = CAM_AE_NOT_JUDGED;
    CCoordinatesConverterZeph* m_converter;
    int32_t m_iso = 200;
    tagCAM_IP_COLOR_MODE m_colorMode = CAM_IP_COLOR;
    tagCAM_RATIONAL m_manualSpeed{1, 1};
    tagCAM_RATIONAL m_aeSpeed{1, 1};
    CAM_AE_EVALUATE_FUNC m_evaluate = nullptr;
    void* m_evaluateUser = nullptr;
    tagCAM_EXP_MODE m_mode = CAM_EXP_AUTO_NORMAL;
    int32_t m_oneTimeTimeoutMs = 10000;
    int32_t m_aeValueOffset = 0;
    const CExposureTime* m_table = nullptr;  // installed by the model
    uint32_t m_target = 163;
    int32_t m_step = 0;
    int32_t m_normalCounter = 4;
    int32_t m_sflCounter = 4;
    int32_t m_customCounter = 0;
    tagCAM_AE_LOCK_STATE m_lockState = CAM_AE_RUNNING;
    tagE_EXP_ADJUSTMENT_MODE m_adjustmentMode = E_EXP_ADJUST_CAMERA;
    tagCAM_RECTANGLE_EX m_region{0, 0, 679, 511};
    tagCAM_LV_CONDITION m_regionCondition{};
    int32_t m_oneTimeFrames = 5;
    // Written by a call that gave up waiting for the lock too, hence atomic.
    CPartError m_errors;
    int32_t m_binning = 0;
    double m_wbGain[3] = {1.0, 1.0, 1.0};
    int16_t m_blackOffset[3] = {0, 0, 0};
    tagCAM_RECTANGLE_EX m_regionBuffer{0, 0, 679, 511};
    bool m_highlightsSteady = false;
    tagAE_PAUSE_PARAM m_pause{32, 2, 2, 230, 150, 1500, 1000, 2500, 5};
    CMovementDetector m_movement;
    uint32_t m_lastSflValue = 0;
    int32_t m_pixelSizeFactor = 1;
    int32_t m_isoGain = 0;                     // kept for a controller without a board
    int32_t m_gainedMode = 0;                  // models with a gained-exposure mode
    tagCAM_RATIONAL m_realLimit{10, 1};        // kept for a controller without a board
    bool m_waitTaken = false;
    tagAE_WAIT_SNAPSHOT m_wait;                // the wait-count rule's previous call

    // Counter reloads of the model.
    int32_t m_normalReload = 4;
    int32_t m_sflReload = 4;
    int32_t m_customReload = 0;

    // Pause, one-time, judgement and measure memory: each controller keeps its own.
    uint32_t m_pauseEnd = 0;
    int32_t m_pauseSkip = 0;
    bool m_oneTimeStarted = false;
    uint32_t m_oneTimeStart = 0;
    int32_t m_oneTimeCorrectFrames = 0;
    CExposureJudge m_normalJudge;
    CExposureJudge m_sflJudge;
    bool m_sflStepStarted = false;
    double m_sflPreviousStepSeconds = 0.0;
    int32_t m_sflChannel = 0;
    int32_t m_sflPreviousValue = 0;
    int32_t m_topHistory32[2] = {};
    int32_t m_previousTop32 = 255;
    int32_t m_topHistory16[2] = {};
    int32_t m_previousTop16 = 255;
    uint32_t m_histogram[3][256] = {};
    const uint32_t* m_givenCounts = nullptr;  // counts taken by the camera, for one step

    // The settings file is read once, at the first parameter set.
    const CPartClock& m_clock;
    std::string m_settingsFile;
    uint32_t m_lockWaitMs;
    bool m_histogramShiftRead = false;
    int32_t m_fileHistogramShift = 5;
};
