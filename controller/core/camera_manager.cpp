// Construction, the factory, the thin driver wrappers and the camera settings of the manager.
#include "controller/core/camera_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controller/support/reports.h"
#include "controller/support/settings_access.h"
#include "controller/support/string_ids.h"
#include "platform/paths.h"

namespace controller {

namespace {
// Copies a name into a fixed field, always terminated.
void copyName(char (&field)[kNameSize], const char* name) {
    // The whole field is zeroed first and at most sizeof field - 1 bytes are copied, so the last
    // byte stays 0 whatever the length of the name. A longer name is cut to 32 characters, and a
    // null name leaves an empty string.
    std::memset(field, 0, sizeof field);
    if (name != nullptr) std::memcpy(field, name, strnlen(name, sizeof field - 1));
}
// The callers' right and bottom edges lie one past the last pixel, while the driver's rectangle
// includes its last pixel. A region of 0, 0, 100, 50 becomes {0, 0, 99, 49}.
tagCAM_RECTANGLE_EX inclusive(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left, top, right - 1, bottom - 1};
}
}  // namespace

// Writes the value as a fraction whose denominator is 1, 10, 100 or 1000, with fewer decimals as
// the value grows. The result is 1 on every path, so callers recognise an unusable value by the
// fraction 0/1.
int SplitExposure(int32_t* numerator, int32_t* denominator, double value) {
    // No real value (or none known, such as a magnification of 0): 0/1.
    if (!(value > 0) || !std::isfinite(value)) {
        *numerator = 0;
        *denominator = 1;
        return 1;
    }
    // The digits before the decimal point decide how many are kept after it: 2500 gives b = 0 and
    // 2500/1, 250 gives b = 1 and 2500/10, 25 gives b = 2 and 2500/100.
    int b = 3 - int(std::trunc(std::log10(value)));
    if (b <= 0) b = 0;
    // Everything below 10 ends up with three decimals, however small it is: 2.5 becomes 2500/1000
    // and 0.05 becomes 50/1000. Below 0.001 the numerator is 0.
    if (b > 2) b = 3;
    const int32_t den = b == 0 ? 1 : b == 1 ? 10 : b == 2 ? 100 : 1000;
    // The product is cut, not rounded, so the fraction does not exceed this product. It stays a
    // double until it has been compared with the largest int32_t, because converting a larger
    // double would be undefined.
    const double num = std::trunc(value * den);
    *numerator = num > 2147483647.0 ? 2147483647 : int32_t(num);
    *denominator = den;
    return 1;
}

// Only finds out which cameras can be offered; no camera is opened here. When the enumeration
// fails the manager still exists, but both candidate names stay empty.
CCameraManager::CCameraManager(CameraManagerContext context) : m_context(std::move(context)) {
    // Made before the early return below, so that the event exists even in a manager whose
    // enumeration failed.
    m_readerIdle = platform::Event::create(true, true);
    CameraNameTable names{};
    if (!EnumCameras(names)) {
        ReportMessage(1, IDS_TOO_MANY_CAMERAS, 0);
        return;
    }
    const std::string folder = m_context.programFolder.empty() ? platform::programFolder() : m_context.programFolder;
    // "Nothing" is both the default for a missing entry and the mark that no name was configured.
    // Any other text replaces the enumerated names: it becomes the first name and the second stays
    // empty.
    const std::string chosen = ReadIniString("Debug", "CameraName", "Nothing", folder + "/VornController.ini");
    if (chosen == "Nothing") {
        copyName(m_firstName, names[0].data());
        copyName(m_secondName, names[1].data());
    } else {
        copyName(m_firstName, chosen.c_str());
    }
}

// The order matters: first the delayed end of a capture, then the camera or the bare image
// transfer, and the command sender last.
CCameraManager::~CCameraManager() {
    // The delayed call belongs to a capture of this manager, so it is dealt with while the camera,
    // the shared block and the host are still there.
    m_shutterPause.RunNow();
    // The camera goes first (its capture stopped): it writes into the block until it is deleted.
    if (m_camera != nullptr) CloseCamera();
    else if (m_context.sharedMemory != nullptr && m_context.sharedMemory->IsAttached()) DisconnectImageTransfer();
    // The sender does not exist in every manager, hence the test. Its stop has a time limit, so
    // that closing is not held up without end.
    if (m_sender) m_sender->stop(transfer::AsyncCommandSender::kStopTimeoutMs);
}

// Picks the class from the camera's name and hands the context on to it. The enumeration here is
// only a check, and its names are not used: a failure gives null instead of a manager without
// candidates.
std::unique_ptr<CCameraManager> CreateCameraManager(const char* cameraName, CameraManagerContext context) {
    CameraNameTable names{};
    if (!EnumCameras(names)) {
        ReportMessage(1, IDS_TOO_MANY_CAMERAS, 0);
        return nullptr;
    }
    // A null name is treated as an empty one, which leads to the base class.
    const std::string name = cameraName != nullptr ? cameraName : "";
    std::unique_ptr<CCameraManager> manager;
    if (IsSuccessorCameraName(name.c_str()))
        manager = std::make_unique<CXaloCameraManager>(std::move(context));
    else
        manager = std::make_unique<CCameraManager>(std::move(context));
    // The constructor fills only the two candidate names. The chosen name has to be set
    // separately, and until then the questions about the model are answered from an empty string.
    manager->SetCameraName(name.c_str());
    return manager;
}

// The text may stand anywhere in the name, and upper and lower case count. "Xalo:1" inside a
// longer name is accepted, while "Xalo" without the colon and number is not.
bool IsSuccessorCameraName(const char* name) {
    return name != nullptr && (std::strstr(name, "Xalo:1") != nullptr || std::strstr(name, "Xalo:2") != nullptr);
}

// Answers from the current name and not from the class of the object, so a later SetCameraName can
// change the result.
bool CCameraManager::IsSuccessorModel() const { return IsSuccessorCameraName(m_cameraName); }

int CCameraManager::IsMonochrome() { return std::strstr(m_cameraName, "Kelo") != nullptr ? 1 : 0; }

void CCameraManager::SetCameraName(const char* name) { copyName(m_cameraName, name); }

// strncpy adds no terminator when the name fills the space it is given, so the last byte is set by
// hand. A name that does not fit is cut to size - 1 characters.
void CCameraManager::GetCameraName(char* name, size_t size) {
    if (name == nullptr || size == 0) return;
    std::strncpy(name, m_cameraName, size - 1);
    name[size - 1] = '\0';
}

// ---- thin wrappers ----

int CCameraManager::SetAeLock(int value) { return m_helper && m_helper->SetAeLock(m_camera, 1, value); }
// The driver's value goes through a local of its own type, and *status is written only on success,
// so a failed call leaves the caller's value alone.
int CCameraManager::GetAeExposedStatus(int* status) {
    tagCAM_AE_STATUS s = 0;
    if (!m_helper || !m_helper->GetAeExposedStatus(m_camera, 1, &s)) return 0;
    *status = s;
    return 1;
}
// Four zeros stand for no region and are passed as a null pointer. Without this case they would go
// through inclusive() and arrive as {0, 0, -1, -1}.
int CCameraManager::SetAeRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left == 0 && top == 0 && right == 0 && bottom == 0) return CAM_AE_SetRegionEx(m_camera, 1, nullptr);
    const tagCAM_RECTANGLE_EX r = inclusive(left, top, right, bottom);
    return CAM_AE_SetRegionEx(m_camera, 1, &r);
}
int CCameraManager::GetAeExposureTime(tagCAM_RATIONAL* t) { return m_helper && m_helper->GetStillAeExposureTime(m_camera, 1, t); }
// The helper takes the time by value, so t must not be null once a helper exists.
int CCameraManager::SetManualExposureTime(tagCAM_RATIONAL* t) { return m_helper && m_helper->SetStillExposureTime(m_camera, 1, *t); }
int CCameraManager::GetManualExposureTime(tagCAM_RATIONAL* t) { return m_helper && m_helper->GetStillExposureTime(m_camera, 1, t); }
int CCameraManager::SetAeShutterSpeed(tagCAM_RATIONAL* s) { return CAM_EXP_SetAeShutterSpeedEx(m_camera, 1, s); }
int CCameraManager::SetIso(int32_t iso) { return CAM_EXP_SetIsoEx(m_camera, 1, iso); }
// Without a helper the answer is 0, the starting value of the local.
int16_t CCameraManager::GetColorMode() {
    int colour = 0;
    if (m_helper) m_helper->GetColorMode(&colour);
    return int16_t(colour);
}
// The helper expects the two modes in the opposite order to this method; swapping them would still
// compile, as both are int.
int CCameraManager::SetExposureMode(int driverMode, int callMode) {
    return m_helper && m_helper->SetExposureMode(m_camera, callMode, driverMode);
}
int CCameraManager::SetOneTimeAEConditions(int32_t count, int32_t timeoutMs) {
    return CAM_EXP_SetOneTimeAEConditionsEx(m_camera, 1, count, timeoutMs);
}
int CCameraManager::StopOneTimeAE() { return CAM_AE_StopOneTimeEx(m_camera, 1); }
int CCameraManager::SetAeAdjustment(int32_t value) { return m_helper && m_helper->SetAeAdjustment(m_camera, 1, value); }
// Succeeds even when no camera is open. The caller has to test the handle itself for null.
int CCameraManager::GetCameraHandle(CAM_HANDLE* camera) {
    *camera = m_camera;
    return 1;
}
int CCameraManager::SetAccumulateMode(int mode) { return CAM_SIA_SetAccumulateModeEx(m_camera, 1, mode); }
int CCameraManager::SetAccumulateTimes(int32_t times) { return CAM_SIA_SetAccumulateTimesEx(m_camera, 1, times); }
int CCameraManager::StartFocus() { return CAM_FCS_StartEx(m_camera, 1); }
int CCameraManager::StopFocus() { return CAM_FCS_StopEx(m_camera, 1); }
// Four zeros have no special meaning here, unlike in SetAeRegion: the driver is given a rectangle
// in every case.
int CCameraManager::SetFocusRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const tagCAM_RECTANGLE_EX r = inclusive(left, top, right, bottom);
    return CAM_FCS_SetRegionEx(m_camera, 1, &r);
}
int CCameraManager::GetFocusIndicatorValue(int32_t* v, int32_t* m) { return CAM_FCS_GetIndicatorValueEx(m_camera, 1, v, m); }
int CCameraManager::ResetFocus() { return CAM_FCS_ResetEx(m_camera, 1); }
int CCameraManager::GetRealFocusIndicatorValue(int32_t* v, int32_t* m) {
    return CAM_FCS_GetRealIndicatorValueEx(m_camera, 1, v, m);
}
int CCameraManager::SetSharpness(int sharpness) { return CAM_IP_SetSharpnessEx(m_camera, 1, sharpness); }
int CCameraManager::SetColorMode(int mode) { return m_helper && m_helper->SetColorMode(m_camera, 1, mode); }
int CCameraManager::SetCustomBWCoefficient(double r, double g, double b) {
    return m_helper && m_helper->SetCustomBWCoefficient(m_camera, 1, r, g, b);
}
int CCameraManager::GetCustomBWCoefficient(double* r, double* g, double* b) {
    return m_helper && m_helper->GetCustomBWCoefficient(m_camera, 1, r, g, b);
}
int CCameraManager::SetLuminanceLevel(const tagCAM_IP_LEVEL_ADJUST_EX* level) {
    return CAM_IP_SetLuminanceLevelEx(m_camera, 1, level);
}
int CCameraManager::SetOrientation(int orientation) { return CAM_IP_SetOrientationEx(m_camera, 1, orientation, 0); }
// The driver also returns an option, which is read only because the call asks for it. The
// orientation starts at 0, so that is the answer if nothing is written.
int16_t CCameraManager::GetOrientation() {
    tagCAM_IP_ORIENTATION orientation = 0;
    int32_t option = 0;
    CAM_IP_GetOrientationEx(m_camera, 1, &orientation, &option);
    return int16_t(orientation);
}
int CCameraManager::GetLiveImageSize(int32_t* w, int32_t* h) { return CAM_LV_GetImageSizeEx(m_camera, 1, w, h); }
int CCameraManager::SetLiveImageSize(int32_t w, int32_t h) { return m_helper && m_helper->SetLiveImageSize(m_camera, 1, w, h); }
int CCameraManager::GetStillImageSize(int32_t* w, int32_t* h) {
    // A failed read is a failure (the caller would otherwise use stale sizes).
    if (CAM_SIA_GetImageSizeEx(m_camera, 1, w, h)) return 1;
    tagCAM_ERROR error = 0, detail = 0;
    CAM_EST_GetDetailErrorEx(m_camera, 1, &error, &detail);
    return 0;
}
int CCameraManager::SetLiveBinningMode(int binning) { return m_helper && m_helper->SetLiveBinningMode(m_camera, 1, binning); }
// Stills and recording keep separate binning settings, and the still one goes first. Recording
// takes only 1 to 3: a binning of 2 sets 2 in both, a binning of 4 sets 4 for stills and 0 for
// recording. If the second call fails, the still setting has already changed.
int CCameraManager::SetStillBinningMode(int binning) {
    if (!CAM_SIA_SetBinningModeEx(m_camera, 1, binning)) return 0;
    return CAM_REC_SetBinningModeEx(m_camera, 1, binning >= 1 && binning <= 3 ? binning : 0);
}
int CCameraManager::GetStillBinningMode(int* binning) {
    tagCAM_SIA_BINNING_MODE b = 0;
    if (!CAM_SIA_GetBinningModeEx(m_camera, 1, &b)) return 0;
    *binning = b;
    return 1;
}
int CCameraManager::SetCaptureSize(int32_t w, int32_t h, int b) { return m_helper && m_helper->SetCaptureSize(m_camera, 1, w, h, b); }
int CCameraManager::SetBytesPerChannel(int bytes) {
    if (bytes != 1 && bytes != 2) return 0;
    return CAM_SIA_SetBytesAChannelEx(m_camera, 1, bytes);
}
// The number of bits depends on the camera's name, 4 for a monochrome model and 6 otherwise, so
// the name has to be set before this call. Switching off passes 0.
int CCameraManager::SetShiftBitsFor16(int on) {
    return CAM_SIA_SetShiftBitsFor16Ex(m_camera, 1, on ? (IsMonochrome() ? 4 : 6) : 0);
}
int CCameraManager::SetLiveZoom(int32_t x, int32_t y, int on) { return CAM_LV_SetZoomEx(m_camera, 1, x, y, on ? 2.0 : 1.0); }
int CCameraManager::GetCaptureProgress(int32_t* a, int32_t* b, int32_t* c) {
    return CAM_SIA_GetCaptureProgressEx(m_camera, 1, a, b, c);
}
int CCameraManager::IsLiveViewStopped() {
    // The camera reports movie state 0 while its live view runs, 1 otherwise.
    tagCAM_LV_MOVIE_STATE state = 0;
    // A failed read also gives 0, so only the answer 1 says something definite about the live
    // view.
    return CAM_LV_GetMovieStateEx(m_camera, 1, &state) && state != 0 ? 1 : 0;
}
int CCameraManager::GetVersion(int32_t kind, char* text, uint32_t size) {
    if (CAM_GetVersionSizedEx(m_camera, 1, static_cast<tagCAM_DEVICE_ID>(kind), text, size)) return 1;
    ReportMessage(1, IDS_DEVICE_INFO_FAILED, kShowBox);
    return 0;
}
int CCameraManager::SetGainedExposureMode(int on) {
    if (m_helper && m_helper->SetGainedExposureMode(m_camera, 1, on ? 1 : 0)) return 1;
    tagCAM_ERROR error = 0, detail = 0;
    CAM_EST_GetDetailErrorEx(m_camera, 1, &error, &detail);
    return 0;
}
int CCameraManager::SetRealExposureLimit(tagCAM_RATIONAL* limit) { return CAM_EXP_SetRealExposureLimitEx(m_camera, 1, limit); }
int CCameraManager::SetCCDImageType(int type) { return CAM_LV_SetCCDImageTypeEx(m_camera, 1, type ? 1 : 0); }
int CCameraManager::SetGrayscaleMode(int on) { return m_helper && m_helper->SetGrayscaleMode(m_camera, 1, on); }
int CCameraManager::SetContrastMode(int mode) { return m_helper && m_helper->SetContrastMode(m_camera, 1, mode); }
// Elapsed and total milliseconds, bytes waiting to be written and the buffer's size; the camera's
// first progress pointer is reserved.
int CCameraManager::GetRecordProgress(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
    return CAM_REC_GetRecordProgressEx(m_camera, 1, 1, nullptr, a, b, c, d);
}
// Frames and lost frames are written by the driver itself, while the size passes through a local
// structure and reaches *size only on success.
int CCameraManager::GetRecordState(uint32_t* frames, uint32_t* lost, uint64_t* size) {
    tagCAM_DISK_SIZE_EX disk{};
    if (!CAM_REC_GetRecordStateEx(m_camera, 1, 1, frames, lost, &disk)) return 0;
    *size = disk.bytes;
    return 1;
}
int CCameraManager::GetCaptureImageSize(int32_t* w, int32_t* h, int32_t* pw, int32_t* ph) {
    return m_helper && m_helper->GetCaptureImageSize(m_camera, 1, w, h, pw, ph);
}
// The movie format is taken from the manager, so the caller gives only the picture size and the
// duration.
int CCameraManager::EstimateRecordSize(double* outKb, int32_t w, int32_t h, double seconds) {
    return m_helper && m_helper->EstimateDataSize(m_camera, 1, outKb, w, h, seconds, getMovieFormatCode());
}
int CCameraManager::SetCCDSensitivityMode(int mode) { return CAM_EXP_SetCCDSensitivityModeEx(m_camera, 1, mode); }
int CCameraManager::GetCCDTemperature(double* c) { return CAM_GetCCDTemperatureEx(m_camera, 1, c); }
int CCameraManager::GetOutSideTemperature(double* c) { return CAM_GetOutSideTemperatureEx(m_camera, 1, c); }
int CCameraManager::SetNoiseReductionMode(int mode) { return CAM_IP_SetNoiseReductionModeEx(m_camera, 1, mode); }
int CCameraManager::SetDarkImageTimes(int32_t times) { return CAM_IP_SetDarkImageTimesEx(m_camera, 1, times); }

// ---- camera settings ----

int CCameraManager::GetExposureMode(int16_t* code) {
    tagCAM_EXP_MODE mode = 0;
    if (!CAM_EXP_GetModeEx(m_camera, 1, &mode)) return 0;
    *code = mode == 0 ? 2 : mode == 2 ? 1 : 0;
    return 1;
}

// Modes 0 and 2 set the gains the caller passes in; modes 1, 3 and 4 let the camera calculate them
// from a region. The three gains are therefore input and output in the first case and output only
// in the second.
int CCameraManager::SetWhiteBalance(int mode, double* r, double* g, double* b, int32_t left, int32_t top, int32_t right,
                                    int32_t bottom) {
    // Stored before the first driver call, so it holds the mode last asked for even when one of
    // the steps below fails.
    m_whiteBalanceMode = mode;
    tagCAM_WB_MODE driverMode = 0;
    if (!CAM_WB_GetModeEx(m_camera, 1, &driverMode)) {
        ReportMessage(1, IDS_WB_MODE_FAILED, kShowBox);
        return 0;
    }
    // Both ways need the driver in its mode 2; it is switched only when it is in another one.
    if (driverMode != 2 && !CAM_WB_SetModeEx(m_camera, 1, 2)) {
        ReportMessage(1, IDS_SET_MANUAL_MODE_FAILED, kShowBox);
        return 0;
    }
    if (mode == 0 || mode == 2) {
        if (!CAM_WB_SetRGBGainEx(m_camera, 1, *r, *g, *b)) {
            ReportMessage(1, IDS_WHITE_BALANCE_SET_FAILED, kShowBox);
            return 0;
        }
        // Read back because the gains may be cut to the permitted maximum. The caller gets the
        // values in force, not the ones it passed.
        if (!GetWhiteBalanceGain(r, g, b)) {
            ReportMessage(1, IDS_GET_WB_GAIN_FAILED, kShowBox);
            return 0;
        }
        return 1;
    }
    // Mode 3 passes a null region and ignores the four edges. The calculated gains are not read
    // here: the caller gets 1.0 for each, and GetWhiteBalanceGain gives the real ones afterwards.
    if (mode == 1 || mode == 3 || mode == 4) {
        const tagCAM_RECTANGLE_EX region = inclusive(left, top, right, bottom);
        if (!m_helper || !m_helper->SetWhiteBalanceRegion(m_camera, 1, mode == 3 ? nullptr : &region)) {
            ReportMessage(1, IDS_WB_REGION_FAILED, kShowBox);
            return 0;
        }
        if (!CAM_WB_CalibrateBalanceEx(m_camera, 0)) {
            ReportMessage(1, IDS_WB_CALC_FAILED, kShowBox);
            return 0;
        }
    }
    *r = *g = *b = 1.0;
    return 1;
}

// Reading can change the camera: a gain above 2.0 is cut to 2.0 and the set is written back, so
// that camera and caller agree. Gains of 2.3, 1.0 and 1.6 become 2.0, 1.0 and 1.6, each cut on its
// own.
int CCameraManager::GetWhiteBalanceGain(double* r, double* g, double* b) {
    if (m_camera == nullptr) return 0;
    if (!CAM_WB_GetRGBGainEx(m_camera, 1, r, g, b)) return 0;
    bool clamped = false;
    for (double* gain : {r, g, b}) {
        if (*gain > 2.0) {
            *gain = 2.0;
            clamped = true;
        }
    }
    // The camera is written only if something was cut. When that fails the method returns 0,
    // although the caller's variables already hold the cut gains.
    if (clamped && !CAM_WB_SetRGBGainEx(m_camera, 1, *r, *g, *b)) {
        ReportMessage(1, IDS_WHITE_BALANCE_SET_FAILED, kShowBox);
        return 0;
    }
    return 1;
}

// Works like SetWhiteBalance, but with a single level for all three channels. Modes 0 and 2 set it
// directly, and every other mode starts a calibration and returns the level 0 for the time being.
int CCameraManager::SetBlackBalance(int mode, uint16_t* level, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_blackBalanceMode = mode;
    tagCAM_BB_MODE driverMode = 0;
    // Only a refused change of mode ends the call. If the mode cannot be read, the method goes on
    // with the steps below.
    if (CAM_BB_GetModeEx(m_camera, 1, &driverMode) && driverMode != 0 && !CAM_BB_SetModeEx(m_camera, 1, 0)) {
        ReportMessage(1, IDS_SET_MANUAL_MODE_FAILED, kShowBox);
        return 0;
    }
    if (mode == 0 || mode == 2) {
        if (!CAM_BB_SetRGBOffsetEx(m_camera, 1, int16_t(*level), int16_t(*level), int16_t(*level))) {
            ReportMessage(1, IDS_BLACK_BALANCE_SET_FAILED, kShowBox);
            return 0;
        }
        // The level comes back as the camera now holds it and limited to 300, so a request for 500
        // that the camera accepts returns 300.
        if (!GetBlackBalanceLevel(level)) {
            ReportMessage(1, IDS_GET_BB_FAILED, kShowBox);
            return 0;
        }
        return 1;
    }
    const tagCAM_RECTANGLE_EX region = inclusive(left, top, right, bottom);
    // Modes 1 and 4 measure inside the given region; the other modes that get this far pass null
    // and their edges are ignored.
    if (!m_helper || !m_helper->SetBlackBalanceRegion(m_camera, 1, (mode == 1 || mode == 4) ? &region : nullptr)) {
        ReportMessage(1, IDS_BB_REGION_FAILED, kShowBox);
        return 0;
    }
    *level = 0;
    if (!CAM_BB_CalibrateBalanceEx(m_camera, 0)) {
        // A refused calibration is a failure, as it is for the white balance.
        ReportMessage(1, IDS_BB_CALC_FAILED, kShowBox);
        tagCAM_ERROR error = 0, detail = 0;
        CAM_EST_GetDetailErrorEx(m_camera, 1, &error, &detail);
        return 0;
    }
    return 1;
}

// Brings the three offsets to one common level and writes it back, so this read also changes the
// camera.
int CCameraManager::GetBlackBalanceLevel(uint16_t* level) {
    int16_t r = 0, g = 0, b = 0;
    if (!CAM_BB_GetRGBOffsetEx(m_camera, 1, &r, &g, &b)) return 0;
    // The largest channel wins, up to 300: offsets of 12, 40 and 25 give 40 for all three, and a
    // largest offset of 400 gives 300.
    const int16_t largest = std::min<int16_t>(std::max({r, g, b}), 300);
    if (!CAM_BB_SetRGBOffsetEx(m_camera, 1, largest, largest, largest)) {
        ReportMessage(1, IDS_BLACK_BALANCE_SET_FAILED, kShowBox);
        return 0;
    }
    *level = uint16_t(largest);
    return 1;
}

// Turns the camera's still size into an index from 0 to 6. The height is read only because the
// call returns both sides; width and binning decide.
int CCameraManager::GetCaptureSizeIndex(int* index) {
    int32_t w = 0, h = 0;
    tagCAM_SIA_BINNING_MODE binning = 0;
    if (!CAM_SIA_GetImageSizeEx(m_camera, 1, &w, &h)) return 0;
    if (!CAM_SIA_GetBinningModeEx(m_camera, 1, &binning)) {
        ReportMessage(1, IDS_CAPTURE_BINNING_FAILED, kShowBox);
        return 0;
    }
    // Binning counts only for the widths up to 680. A width of 680 gives 2 with binning 1 and 3
    // with any other, a width of 1360 gives 4 with any binning, and 340 without binning 2 matches
    // nothing.
    int found = -1;
    if (w == 170 && binning == 3) found = 0;
    else if (w == 340 && binning == 2) found = 1;
    else if (w == 680) found = binning == 1 ? 2 : 3;
    else if (w == 1360) found = 4;
    else if (w == 2040) found = 5;
    else if (w == 4080) found = 6;
    // An unknown combination is a failure, not the previous index.
    if (found < 0) return 0;
    *index = found;
    return 1;
}

// The edges go to the driver exactly as given, without the step back by one that inclusive() makes
// for the other regions. Four zeros remove the trimming.
int CCameraManager::SetStillTrimmingRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const bool none = left == 0 && top == 0 && right == 0 && bottom == 0;
    const tagCAM_RECTANGLE_EX r{left, top, right, bottom};
    if (!m_helper || !m_helper->SetStillTrimmingRegion(m_camera, 1, none ? nullptr : &r)) return 0;
    // Trimming changes the size of the captured image, so the stored sizes are read again at once;
    // GetClipRect and GetRealCaptureSize work from them. If this read fails, the new region is
    // already set in the camera.
    if (!GetCaptureImageSize(&m_realSize[0], &m_realSize[1], &m_realSize[2], &m_realSize[3])) {
        ReportMessage(1, IDS_REAL_SIZE_FAILED, kShowBox);
        return 0;
    }
    return 1;
}

// Without refresh the answer comes from the stored sizes, which are zeros until they have been
// read once.
int CCameraManager::GetRealCaptureSize(int32_t* out2, int preCapture, int refresh) {
    if (refresh) {
        // Cleared first, so that the sizes of an earlier setting do not survive a failed read.
        std::fill(std::begin(m_realSize), std::end(m_realSize), 0);
        if (!GetCaptureImageSize(&m_realSize[0], &m_realSize[1], &m_realSize[2], &m_realSize[3])) {
            ReportMessage(1, IDS_REAL_SIZE_FAILED, kShowBox);
            return 0;
        }
    }
    out2[0] = preCapture ? m_realSize[2] : m_realSize[0];
    out2[1] = preCapture ? m_realSize[3] : m_realSize[1];
    return 1;
}

// The edges of the result are inclusive, so a full image of 680 columns ends at 679. The tracker's
// rectangle and the stored region count only while clipping is on, and capture kind 3 uses the
// full image unless the tracker is asked.
int CCameraManager::GetClipRect(ClipRect* out, int32_t width, int32_t height, int fromTracker) {
    const CaptureSettings& s = settings();
    if (!s.clipOn) {
        *out = {0, 0, width - 1, height - 1};
    } else if (fromTracker) {
        *out = {s.clipLeft, s.clipTop, s.clipRight, s.clipBottom};
    } else if (m_captureKind == 3) {
        *out = {0, 0, width - 1, height - 1};
    } else {
        *out = m_clipRegion;
    }
    // While a completed capture is being reported, the image has its real size, which can differ
    // from the requested one. The upper left corner is kept and the other edges follow from that
    // size: left 100 and a real width of 680 give right 779.
    if (m_currentReportId == CAM_CB_SIA_CAPTURE_COMPLETE) {
        const bool pre = m_currentReportParam == 1;
        out->right = out->left + (pre ? m_realSize[2] : m_realSize[0]) - 1;
        out->bottom = out->top + (pre ? m_realSize[3] : m_realSize[1]) - 1;
    }
    return 1;
}

// A result of 0 does not only mean failure: it is also returned when the shutter is already in the
// wanted state and nothing is sent.
int CCameraManager::SetLightPathShutterState(int state) {
    if (state < 0 || state > 2) return 0;
    tagCAM_LIGHTPATH_SHUTTER_STATE current = 0;
    if (!CAM_GetLightPathShutterStateEx(m_camera, 1, &current) || current == state) return 0;
    return CAM_SetLightPathShutterStateEx(m_camera, 0, state);
}

// Finds the darkest and brightest value in the current live frame, for one channel or for the
// first three together. It needs the shared view and returns 0 without it.
int CCameraManager::GetLiveMinMax(int channel, int* minimum, int* maximum) {
    if (m_view == nullptr) return 0;
    const int32_t w = m_view->liveWidth, h = m_view->liveHeight;
    const uint8_t* pixels = m_view->Buffer(m_liveBufferIndex);
    // Width and height come from the shared view, so negative ones count as 0 and the product is
    // limited to the size of the buffer. For an empty frame the loops do nothing and the result is
    // minimum 255 and maximum 0.
    const size_t bytes = std::min(size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4, kLiveBufferBytes);
    // Sixteen bytes (four pixels) at a time in one vector; byte k holds channel k % 4.
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    Bytes16 low, high;
    std::memset(&low, 255, sizeof low);
    std::memset(&high, 0, sizeof high);
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        Bytes16 block;
        // Copied with memcpy because the pixels need not lie on a 16-byte boundary. The
        // comparisons below work on each of the sixteen bytes separately.
        std::memcpy(&block, pixels + i, sizeof block);
        low = block < low ? block : low;
        high = block > high ? block : high;
    }
    uint8_t lo16[16], hi16[16];
    std::memcpy(lo16, &low, sizeof lo16);
    std::memcpy(hi16, &high, sizeof hi16);
    // Handles what is left after the last full block. As i is a multiple of 16 here, i % 16
    // continues with the right channel: in a frame of 20 bytes, bytes 16 to 19 go to places 0 to
    // 3.
    for (; i < bytes; ++i) {
        lo16[i % 16] = std::min(lo16[i % 16], pixels[i]);
        hi16[i % 16] = std::max(hi16[i % 16], pixels[i]);
    }
    int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
    // Joins the sixteen places into four channels; places 1, 5, 9 and 13, for example, all belong
    // to channel 1.
    for (int k = 0; k < 16; ++k) {
        lo[k % 4] = std::min<int>(lo[k % 4], lo16[k]);
        hi[k % 4] = std::max<int>(hi[k % 4], hi16[k]);
    }
    // Any channel number outside 0 to 3 asks for the first three together. The fourth byte of a
    // pixel is left out there, as it would distort the range.
    if (channel >= 0 && channel <= 3) {
        *minimum = lo[channel];
        *maximum = hi[channel];
    } else {
        *minimum = std::min({lo[0], lo[1], lo[2]});
        *maximum = std::max({hi[0], hi[1], hi[2]});
    }
    return 1;
}

// Other models are refused before anything is stored, so their remembered condition stays as it
// was.
int CCameraManager::SetExternalTriggerCondition(int inPolarity, int outPolarity, int32_t delayMs, int enable) {
    if (!IsSuccessorModel()) return 0;
    double delay = 0.0;
    int outputEnable = 0;
    // Only shutter kind 2 uses the trigger output; for other kinds the delay and the output stay
    // off. The driver takes seconds, so 250 ms become 0.25.
    if (settings().excitationShutterKind == 2) {
        delay = enable ? delayMs * 0.001 : 0.0;
        outputEnable = enable;
    }
    const int result = CAM_SetExternalTriggerConditionEx(m_camera, 1, enable, inPolarity, delay, outputEnable, outPolarity, 0);
    // Remembers the request as it was made, whatever the driver answered, with the delay in
    // milliseconds even where the driver was given 0.
    m_trigger[0] = inPolarity;
    m_trigger[1] = outPolarity;
    m_trigger[2] = delayMs;
    m_trigger[3] = enable;
    return result;
}

// Returns the condition last requested, without asking the camera; before the first request all
// four values are 0.
void CCameraManager::GetExternalTriggerCondition(int* in, int* out, int32_t* delay, int* enable) {
    *in = m_trigger[0];
    *out = m_trigger[1];
    *delay = m_trigger[2];
    *enable = m_trigger[3];
}

// ---- successor colour model: trigger output ----

int CXaloCameraManager::SetExternalTriggerState(int state) {
    if (settings().excitationShutterKind != 2) return 1;
    if (state == m_triggerState) return 1;
    if (!CAM_SetExternalTriggerStateEx(m_camera, 1, state)) {
        ReportMessage(1, IDS_TRIGGER_OUTPUT_ERROR, kShowBox);
        return 0;
    }
    // Stored only after the camera has accepted it, so a refused state is sent again at the next
    // request.
    m_triggerState = state;
    return 1;
}

// Asks the camera itself and leaves m_triggerState alone, which holds only what was last set from
// here.
int CXaloCameraManager::GetExternalTriggerState(int* state) {
    tagCAM_EXTERNAL_TRIGGER_STATE_EX s = 0;
    if (!CAM_GetExternalTriggerStateEx(m_camera, 1, &s)) return 0;
    *state = s;
    return 1;
}

// Sets the output for the capture: modes 3 and 4 take state 0, the other non-zero modes state 1,
// and mode 0 leaves the output untouched.
int CXaloCameraManager::ApplyCaptureTriggerState() {
    switch (m_triggerMode) {
    case 0: return 1;
    case 3: case 4: return SetExternalTriggerState(0);
    default: return SetExternalTriggerState(1);
    }
}

// The counterpart for live view. Modes 1 and 5 keep state 1 as in the capture, so nothing is sent
// between the two; mode 3 goes from 0 in the capture to 2 here, and mode 2 from 1 to 2.
int CXaloCameraManager::ApplyLiveTriggerState() {
    switch (m_triggerMode) {
    case 0: return 1;
    case 1: case 5: return SetExternalTriggerState(1);
    default: return SetExternalTriggerState(2);
    }
}

// Returns 1 to 4 for a single shot and 5 to 8 otherwise, in the same pattern with 4 added. The
// result is never 0, the mode in which the two Apply methods do nothing.
int CaptureTriggerMode(int triggerState, int singleShot, int triggerSeries, int continuous, int previewStopped,
                       int stopAfterCapture) {
    if (triggerState == 0 || triggerState == 1) {
        if (singleShot) {
            // In a trigger series stopAfterCapture is not looked at: a stopped preview gives 3,
            // unless the series is continuous, which gives 1.
            if (triggerSeries) return continuous ? 1 : (previewStopped ? 3 : 1);
            return stopAfterCapture ? 2 : 1;
        }
        if (triggerSeries) return continuous ? 5 : (previewStopped ? 7 : 5);
        return stopAfterCapture ? 6 : 5;
    }
    // For the remaining trigger states only singleShot and stopAfterCapture matter. State 2
    // without single shot and with a stop after the capture gives 8.
    if (singleShot) return stopAfterCapture ? 4 : 3;
    return stopAfterCapture ? 8 : 7;
}

}  // namespace controller
