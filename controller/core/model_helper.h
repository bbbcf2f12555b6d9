#pragma once
// The per-model camera helpers: the driver operations in which the camera models differ, or
// that need several driver calls in a fixed order, with the exposure times of live view and
// still capture kept apart. One helper serves one camera; the manager owns it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "camera/include/camstack.h"

namespace controller {

inline constexpr int kCameraNameCount = 10;
inline constexpr int kCameraNameSize = 33;
using CameraNameTable = std::array<std::array<char, kCameraNameSize>, kCameraNameCount>;

// The process-wide enumeration cache: the driver is asked until one enumeration works, then
// never again. 0 when the enumeration fails.
int EnumCameras(CameraNameTable& names);
// Forgets the cache and, when given, asks `source` instead of the driver from then on (tests;
// the camera library lists boards only once its probe model is built). Empty: the driver.
using CameraEnumerationSource = int (*)(char** names, int count, int size);
void ResetCameraEnumeration(CameraEnumerationSource source = nullptr);

struct ExposureLimits {
    tagCAM_RATIONAL minimum{1, 44000};
    tagCAM_RATIONAL maximum{60, 1};
};

void ClampExposureFraction(tagCAM_RATIONAL& exposure, const ExposureLimits& limits);
void ScaleExposureByFactor(tagCAM_RATIONAL& exposure, double x);
void MultiplyExposureByFactor(tagCAM_RATIONAL& exposure, double x);
int BinningPixelFactor(int binning);
int BinningEdgeRows(int firstBinning, int secondBinning);
// The AE target of the table, or -1 when the combination has none.
int AeTargetValue(int exposureMode, int contrastMode, int colourMode, int weightCount);

enum HelperFeature : int { kFeatureColourModeOffForCapture = 1 };

class CZephHelper2_1 {
public:
    using ManagerCallback = CAM_CALLBACK_FUNC;

    CZephHelper2_1();
    virtual ~CZephHelper2_1() = default;
    CZephHelper2_1(const CZephHelper2_1&) = delete;
    CZephHelper2_1& operator=(const CZephHelper2_1&) = delete;

    // ---- model slots ----
    virtual int PrepareLiveStart(CAM_HANDLE) { return 1; }
    virtual int FinishLiveStart(CAM_HANDLE) { return 1; }
    virtual int PrepareRecordStart(CAM_HANDLE) { return 1; }
    virtual void OnDriverEvent(CAM_HANDLE camera, tagCAM_CALLBACK_ID id, uint32_t param);
    virtual int FilterDriverEvent(CAM_HANDLE, tagCAM_CALLBACK_ID) { return 1; }
    virtual int SetColorMode(CAM_HANDLE camera, int mode, int colour);
    virtual int GetColorMode(int* colour);
    virtual int SetCustomBWCoefficient(CAM_HANDLE, int, double, double, double) { return 1; }
    virtual int GetCustomBWCoefficient(CAM_HANDLE, int, double*, double*, double*) { return 1; }
    virtual int SetLiveImageSize(CAM_HANDLE camera, int mode, int32_t width, int32_t height);
    // Only the models built with a gained exposure mode have one; the others answer 0.
    int SetGainedExposureMode(CAM_HANDLE camera, int mode, int gained);
    int GetGainedExposureMode(CAM_HANDLE camera, int mode, int* gained);

    // ---- common operations ----
    int RegisterCallback(CAM_HANDLE camera, ManagerCallback callback, void* userData);
    int FinishInitialize(CAM_HANDLE, int) { return 1; }
    int ReadExposureTime(CAM_HANDLE camera, tagCAM_RATIONAL* out);
    int ApplyManualShutterSpeed(CAM_HANDLE camera, tagCAM_RATIONAL exposure);
    int StartLiveView(CAM_HANDLE camera, int mode, uint8_t* buffer);
    int ContinueLiveView(CAM_HANDLE camera, int mode, uint8_t* buffer);
    int SetLiveBinningMode(CAM_HANDLE camera, int mode, int binning);
    int SetWhiteBalanceRegion(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region);
    int SetBlackBalanceRegion(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region);
    int SetAeTargetValue(CAM_HANDLE camera, int exposureMode, int contrastMode, int colourMode, int weightCount);
    int GetAeExposedStatus(CAM_HANDLE camera, int mode, tagCAM_AE_STATUS* status);
    int GetAeLock(CAM_HANDLE camera, int mode, tagCAM_AE_LOCK_STATE* lock);
    int SetAeLock(CAM_HANDLE camera, int mode, tagCAM_AE_LOCK_STATE lock);
    int SetAeAdjustment(CAM_HANDLE camera, int mode, int32_t value);
    int SetContrastMode(CAM_HANDLE camera, int mode, int contrast);
    int SetGrayscaleMode(CAM_HANDLE camera, int mode, int on);
    int SetExposureMode(CAM_HANDLE camera, int mode, int exposureMode);
    int GetCaptureImageSize(CAM_HANDLE camera, int mode, int32_t* w, int32_t* h, int32_t* pw, int32_t* ph);
    int SetStillTrimmingRegion(CAM_HANDLE camera, int mode, const tagCAM_RECTANGLE_EX* region);
    int SetRecordTrimmingRegion(CAM_HANDLE camera, int mode, uint32_t channel, const tagCAM_RECTANGLE_EX* region);
    int GetStillAeExposureTime(CAM_HANDLE camera, int mode, tagCAM_RATIONAL* out);
    int SetStillExposureTime(CAM_HANDLE camera, int mode, tagCAM_RATIONAL exposure);
    int GetStillExposureTime(CAM_HANDLE camera, int mode, tagCAM_RATIONAL* out);
    int CaptureStill(CAM_HANDLE camera, int mode, void* buffer);
    int SetCaptureSize(CAM_HANDLE camera, int mode, int32_t width, int32_t height, int binning);
    int StartRecord(CAM_HANDLE camera, int mode, uint32_t channel, uint32_t durationMs, uint32_t intervalMs,
                    int recordMode, uint8_t* buffer, uint32_t bufferSize, char* fileName, int format,
                    uint64_t diskReserve, int keepColour);
    int EstimateDataSize(CAM_HANDLE camera, int mode, double* outKb, int32_t width, int32_t height, double seconds,
                         int format);
    int GetFeatureFlag(int feature) const;

    const ExposureLimits& Limits() const { return m_limits; }
    // The camera's error code read by the last failing operation (0 before any failure).
    tagCAM_ERROR LastError() const { return m_lastError.load(); }
    tagCAM_RATIONAL StillExposure() const { return m_stillExposure; }
    tagCAM_RATIONAL LiveExposure() const { return m_liveExposure; }

    // The function registered with the driver.
    static void DriverCallback(void* camera, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t value,
                               tagCAM_ERROR error, void* helper);

protected:
    int fail(CAM_HANDLE camera);
    int setAeTargetLocked(CAM_HANDLE camera, int exposureMode, int colourMode);
    int countWeights(CAM_HANDLE camera);
    int setSize(CAM_HANDLE camera, int32_t width, int32_t height);
    int setBinning(CAM_HANDLE camera, int binning);

    std::recursive_mutex m_lock;
    ExposureLimits m_limits;
    std::atomic<tagCAM_ERROR> m_lastError{0};
    bool m_hasGainedExposure = false;
    int m_gained = 0;
    uint8_t* m_liveBuffer = nullptr;
    int32_t m_aeAdjustment = 0;
    tagCAM_AE_LOCK_STATE m_aeLock = 1;
    tagCAM_RATIONAL m_stillExposure{1, 44000};
    tagCAM_RATIONAL m_liveExposure{1, 44000};
    int m_liveBinning = 0;
    int m_stillBinning = 0;
    int m_colourMode = 0;
    int m_featureColourOff = 0;
    int m_recordColourSwitch = 0;
    int m_rememberedColour = 0;
    int m_recordEndSet = 0;
    ManagerCallback m_callback = nullptr;
    void* m_userData = nullptr;
};

class CKelomoHelper : public CZephHelper2_1 {
public:
    CKelomoHelper();
    int PrepareLiveStart(CAM_HANDLE camera) override;
    int FinishLiveStart(CAM_HANDLE camera) override;
    int PrepareRecordStart(CAM_HANDLE camera) override;
    int FilterDriverEvent(CAM_HANDLE camera, tagCAM_CALLBACK_ID id) override;

private:
    uint32_t m_lastTrigger;
};

class CXaloHelper : public CZephHelper2_1 {
public:
    CXaloHelper();
    int SetColorMode(CAM_HANDLE camera, int mode, int colour) override;
    int SetCustomBWCoefficient(CAM_HANDLE camera, int mode, double r, double g, double b) override;
    int GetCustomBWCoefficient(CAM_HANDLE camera, int mode, double* r, double* g, double* b) override;
    int SetLiveImageSize(CAM_HANDLE camera, int mode, int32_t width, int32_t height) override;
};

// The helper for a camera name: "Kelomo..." monochrome, "Xalo..." successor colour, else base.
std::unique_ptr<CZephHelper2_1> MakeCameraHelper(const std::string& cameraName);

}  // namespace controller
