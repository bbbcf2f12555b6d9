// Construction, errors and the plain setters and getters.
#include "camera/exposure/exposure_controller_zeph.h"


#include "camera/core/camera_parameters.h"
#include "camera/core/coordinates_converter.h"
#include "camera/exposure/ae_func_enable_table.h"

// The clock is held by reference, so one passed in the environment must outlive the controller;
// the settings path is copied.
CExposureControllerZeph::CExposureControllerZeph(const tagEXPOSURE_PARTS& parts,
                                                 const ExposureEnvironment& environment)
    : m_board(parts.board, parts.errorConverter, m_errors),
      m_converter(parts.converter),
      m_clock(PartClockOr(environment.clock)),
      m_settingsFile(environment.settingsFile),
      m_lockWaitMs(environment.lockWaitMs) {
    m_regionBuffer = m_region;
    // Records the live view condition the default region belongs to, so that GetRegion can convert
    // it before SetRegion has been called.
    MemoryLVCondition();
}

CExposureControllerZeph::~CExposureControllerZeph() = default;

// ---- lock and errors ----

CExposureControllerZeph::Lock CExposureControllerZeph::TakeLock() {
    // Callers must test owns_lock() before touching state, since a timed-out wait returns here
    // too. The mutex is recursive, which lets StopExposure call SetMode while it holds the lock.
    return TakePartLock(m_lock, m_lockWaitMs, m_errors);
}

int CExposureControllerZeph::Fail(tagCAM_ERROR error) { return m_errors.Fail(error); }

// Call it with the lock held, because it reads m_state. The enable table is asked before the call
// mode, so a call that breaks both rules reports CAM_ERROR_NOT_ENABLED. The returns rely on Fail
// answering 0, which becomes false.
bool CExposureControllerZeph::Allowed(int32_t id, int mode, int requiredMode) {
    if (id >= 0 && !GetFuncEnable(id, m_state)) return Fail(CAM_ERROR_NOT_ENABLED);
    if (mode != requiredMode) return Fail(CAM_ERROR_BAD_CALL);
    return true;
}

int32_t CExposureControllerZeph::GetFuncEnable(int32_t id, int32_t state) { return AeFuncEnable(id, state); }

int CExposureControllerZeph::GetLastError(tagCAM_ERROR* error) { return m_errors.Get(error); }

// The pair is one atomic value: reading it needs no lock, so it can be read while the frame step
// holds the controller.
int CExposureControllerZeph::GetDetailError(tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    return m_errors.GetDetail(error, detail);
}

// ---- plain operations ----

int CExposureControllerZeph::Initialize(void*) { return 1; }

int CExposureControllerZeph::SetAdjustment(int mode, int32_t step) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetAdjustment, mode)) return 0;
    if (step < -6 || step > 6) return Fail(CAM_ERROR_EXP_STEP);
    // The camera gets the step only when it does the compensation itself. In software mode it gets
    // 0 and GetAdjustmentGainForLUT supplies the gain; writing the step as well would compensate
    // twice. A step of 3 then means 0 on the camera and a gain of 2^(3/3) = 2.
    if (!WriteStep(m_adjustmentMode == E_EXP_ADJUST_CAMERA ? step : 0)) return 0;
    // Stored after the write, so a failed write leaves the old step in force.
    m_step = step;
    return 1;
}

int CExposureControllerZeph::GetAdjustment(int mode, int32_t* step) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetAdjustment, mode)) return 0;
    if (!step) return Fail(CAM_ERROR_BAD_CALL);
    *step = m_step;
    return 1;
}

int CExposureControllerZeph::RegisterEvaluateFunction(int mode, CAM_AE_EVALUATE_FUNC function, void* userData) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::RegisterEvaluateFunction, mode)) return 0;
    // Null is refused, so a registered function can be replaced through this call but not removed.
    if (!function) return Fail(CAM_ERROR_EXP_NULL_FUNCTION);
    m_evaluate = function;
    // Kept as a bare pointer: the caller owns the data and must keep it valid while the function
    // is registered.
    m_evaluateUser = userData;
    return 1;
}

// A region's coordinates have meaning only together with the image size, binning, zoom and
// orientation they were given in. This saves that condition beside m_region, so the two must
// change together.
void CExposureControllerZeph::MemoryLVCondition() {
    if (!m_converter) return;
    tagCAM_LV_CONDITION& c = m_regionCondition;
    m_converter->GetLVImageSize(&c.width, &c.height, &c.sizeId);
    m_converter->GetLVBinningMode(&c.binning);
    m_converter->GetLVZoom(&c.zoomX, &c.zoomY, &c.zoomId);
    m_converter->GetLVOrientation(&c.orientation);
}

int CExposureControllerZeph::SetRegion(int mode, const tagCAM_RECTANGLE_EX* region) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetRegion, mode)) return 0;
    if (!m_converter) return Fail(CAM_ERROR_EXP_REGION);
    tagCAM_RECTANGLE_EX wanted{};
    // A null region asks for the full movie region.
    if (region) {
        wanted = *region;
    } else if (!m_converter->GetMovieFullRegion(&wanted)) {
        return Fail(CAM_ERROR_EXP_REGION);
    }
    tagCAM_RECTANGLE_EX current{};
    // The old region is converted to the present live view condition before the comparison, so the
    // same area seen at another zoom is not taken for a new one. If it differs or cannot be
    // converted, the exposure judgement no longer applies. The status stays reset even if a later
    // step of this call fails.
    if (!m_converter->ConvertRegionInCurrentLVCondition(m_regionCondition, m_region, &current) ||
        !(current == wanted)) {
        m_status = CAM_AE_NOT_JUDGED;
    }
    tagCAM_CCD_REGION sensor{};
    // The camera takes sensor coordinates, while m_region keeps the caller's live view
    // coordinates.
    if (!m_converter->ConvertToCCDCoordinates(wanted, &sensor)) return Fail(CAM_ERROR_EXP_REGION);
    const uint16_t words[4] = {static_cast<uint16_t>(sensor.x), static_cast<uint16_t>(sensor.y),
                               static_cast<uint16_t>(sensor.width), static_cast<uint16_t>(sensor.height)};
    // The size is in bytes: four 16-bit words make 8.
    if (!m_board.Write(cam_param::AeRegion, words, 8)) return 0;
    // Region and condition are replaced only after the camera has accepted the write, so a failure
    // keeps the old pair matched.
    m_region = wanted;
    MemoryLVCondition();
    return 1;
}

int CExposureControllerZeph::GetRegion(int mode, tagCAM_RECTANGLE_EX* region) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetRegion, mode)) return 0;
    if (!region) return Fail(CAM_ERROR_BAD_CALL);
    // Converts from the remembered condition to the present one, so the answer can differ from the
    // numbers given to SetRegion after a zoom or binning change.
    if (!m_converter || !m_converter->ConvertRegionInCurrentLVCondition(m_regionCondition, m_region, region)) {
        return Fail(CAM_ERROR_EXP_REGION);
    }
    return 1;
}

int CExposureControllerZeph::GetMode(int mode, tagCAM_EXP_MODE* exposureMode) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetMode, mode)) return 0;
    if (!exposureMode) return Fail(CAM_ERROR_BAD_CALL);
    *exposureMode = m_mode;
    return 1;
}

int CExposureControllerZeph::SetLock(int mode, tagCAM_AE_LOCK_STATE lockState) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetLock, mode)) return 0;
    if (lockState != CAM_AE_LOCKED && lockState != CAM_AE_RUNNING) return Fail(CAM_ERROR_EXP_LOCK);
    m_lockState = lockState;
    // m_state selects the row of the enable table, so this line also decides which later calls
    // Allowed lets through. The frame step's ExposureFree is false while locked.
    m_state = lockState == CAM_AE_LOCKED ? E_EXP_STATE_LOCKED : E_EXP_STATE_RUNNING;
    return 1;
}

int CExposureControllerZeph::GetLock(int mode, tagCAM_AE_LOCK_STATE* lockState) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetLock, mode)) return 0;
    if (!lockState) return Fail(CAM_ERROR_BAD_CALL);
    *lockState = m_lockState;
    return 1;
}

int CExposureControllerZeph::SetTargetValue(int mode, uint32_t target) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetTargetValue, mode)) return 0;
    // The target is on the 8-bit brightness scale; being unsigned, it needs only the upper check.
    if (target > 255) return Fail(CAM_ERROR_EXP_TARGET);
    m_target = target;
    return 1;
}

int CExposureControllerZeph::GetTargetValue(int mode, uint32_t* target) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetTargetValue, mode)) return 0;
    if (!target) return Fail(CAM_ERROR_BAD_CALL);
    *target = m_target;
    return 1;
}

int CExposureControllerZeph::GetExposedStatus(int mode, tagCAM_AE_STATUS* status) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetExposedStatus, mode)) return 0;
    if (!status) return Fail(CAM_ERROR_BAD_CALL);
    *status = m_status;
    return 1;
}

// Has no call mode or enable check, so it works in every controller state.
int CExposureControllerZeph::ResetExposedStatus() {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_status = CAM_AE_NOT_JUDGED;
    return 1;
}

int CExposureControllerZeph::GetManualShutterSpeed(int mode, tagCAM_RATIONAL* speed) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetManualShutterSpeed, mode)) return 0;
    if (!speed) return Fail(CAM_ERROR_BAD_CALL);
    *speed = m_manualSpeed;
    return 1;
}

int CExposureControllerZeph::SetIso(int mode, int32_t iso) {
    Lock lock = TakeLock();
    // The id -1 skips the enable table: ISO can be set in every state as long as the call mode is
    // 1.
    if (!lock.owns_lock() || !Allowed(-1, mode)) return 0;
    uint16_t code = 0;
    // The model decides which values exist and gives the camera code, so an ISO missing from its
    // list fails before the camera is touched.
    if (!CheckGetISOValue(iso, &code)) return Fail(CAM_ERROR_EXP_ISO);
    if (!m_board.Write(cam_param::Iso, &code, 2)) return 0;
    m_iso = iso;
    return 1;
}

int CExposureControllerZeph::GetIso(int mode, int32_t* iso) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(-1, mode)) return 0;
    if (!iso) return Fail(CAM_ERROR_BAD_CALL);
    // Without a board the stored value is the only source. With one, the camera's own code is read
    // back, and m_iso is neither used nor updated.
    if (!m_board.Present()) {
        *iso = m_iso;
        return 1;
    }
    uint16_t code = 0;
    if (!m_board.Read(cam_param::Iso, &code, 2)) return 0;
    // A code outside the model's list is reported as a camera error, not as a bad argument.
    if (!CheckGetISO(code, iso)) return Fail(CAM_ERROR_CAMERA_UNKNOWN);
    return 1;
}

int CExposureControllerZeph::SetOneTimeAEConditions(int mode, int32_t frames, int32_t timeoutMs) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::SetOneTimeAEConditions, mode)) return 0;
    // Both limits are checked before either value is stored, so a refused call leaves the old pair
    // whole. The longest time-out, 100000 ms, is 100 seconds.
    if (frames < 1 || frames > 100) return Fail(CAM_ERROR_EXP_ONETIME_FRAMES);
    if (timeoutMs < 0 || timeoutMs > 100000) return Fail(CAM_ERROR_EXP_ONETIME_TIMEOUT);
    m_oneTimeFrames = frames;
    m_oneTimeTimeoutMs = timeoutMs;
    return 1;
}

int CExposureControllerZeph::GetOneTimeAEConditions(int mode, int32_t* frames, int32_t* timeoutMs) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::GetOneTimeAEConditions, mode)) return 0;
    if (!frames || !timeoutMs) return Fail(CAM_ERROR_BAD_CALL);
    *frames = m_oneTimeFrames;
    *timeoutMs = m_oneTimeTimeoutMs;
    return 1;
}

// Resets the timing only; the exposure mode stays. StopExposure is the call that leaves one-time
// mode.
int CExposureControllerZeph::StopOneTime(int mode) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(ae_func::StopOneTime, mode)) return 0;
    RestartOneTimeTimer();
    return 1;
}

void CExposureControllerZeph::RestartOneTimeTimer() { m_oneTimeStarted = false; }

int CExposureControllerZeph::StopExposure() {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    // SetMode is virtual, so the model's own mode change runs; the 1 is the call mode that Allowed
    // requires. In other modes there is nothing to stop and the call succeeds.
    if (m_mode == CAM_EXP_ONETIME_NORMAL || m_mode == CAM_EXP_ONETIME_SFL) return SetMode(1, CAM_EXP_MANUAL);
    return 1;
}

// Takes no lock itself: GetAeValue and AvePixels already hold it when they call. Models override
// this to change the measure, and both callers then follow.
int CExposureControllerZeph::GetAvePixelsData(tagCAM_AREA_AVE_EX* averages) {
    if (!averages) return Fail(CAM_ERROR_BAD_CALL);
    // Without a board the averages are zeros and count as a successful read.
    if (!m_board.Present()) {
        *averages = {0, 0, 0};
        return 1;
    }
    return m_board.ReadAverages(cam_param::AeAreaAverage, averages) ? 1 : 0;
}

// The brightest channel stands for the frame, so one strong colour is enough to raise the value:
// 90, 140 and 60 give 140. The pointer is not checked here; GetAeValue does that first.
int CExposureControllerZeph::GetAeValueForNormalAuto(uint32_t* value) {
    tagCAM_AREA_AVE_EX averages{};
    if (!GetAvePixelsData(&averages)) return 0;
    int32_t largest = averages.red;
    if (averages.green > largest) largest = averages.green;
    if (averages.blue > largest) largest = averages.blue;
    *value = static_cast<uint32_t>(largest < 0 ? 0 : largest);
    return 1;
}

int CExposureControllerZeph::GetAeValue(int mode, uint32_t* value) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(-1, mode)) return 0;
    if (!value) return Fail(CAM_ERROR_BAD_CALL);
    return GetAeValueForNormalAuto(value);
}

int CExposureControllerZeph::GetSFLAeValue(int mode, uint32_t* value) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(-1, mode)) return 0;
    // Answers the last stored SFL value without measuring again. A null pointer is accepted and
    // still answers 1.
    if (value) *value = m_lastSflValue;
    return 1;
}

int CExposureControllerZeph::AvePixels(int mode, tagCAM_AREA_AVE_EX* averages) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(-1, mode)) return 0;
    // The null check is left to GetAvePixelsData.
    return GetAvePixelsData(averages);
}

int CExposureControllerZeph::SetIsoGain(int mode, int32_t gain) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(-1, mode)) return 0;
    // The gain is a ten-bit number, 0 to 0x3FF.
    if (gain < 0 || gain > 1023) return Fail(CAM_ERROR_EXP_ISO_GAIN);
    const uint16_t word = static_cast<uint16_t>(gain);
    // The head must be configured before the gain is written. The value is stored only after both
    // tests pass, for use when there is no board to read from.
    if (!m_board.HeadConfigured() || !m_board.Write(cam_param::IsoGain, &word, 2)) return 0;
    m_isoGain = gain;
    return 1;
}

int CExposureControllerZeph::GetIsoGain(int mode, int32_t* gain) {
    Lock lock = TakeLock();
    if (!lock.owns_lock() || !Allowed(-1, mode)) return 0;
    if (!gain) return Fail(CAM_ERROR_BAD_CALL);
    if (!m_board.Present()) {
        *gain = m_isoGain;
        return 1;
    }
    uint16_t word = 0;
    // Only the low ten bits of the word are the gain: 0x8405 reads as 5.
    if (!m_board.HeadConfigured() || !m_board.Read(cam_param::IsoGain, &word, 2)) return 0;
    *gain = word & 0x3FF;
    return 1;
}

// The values are stored as given, with no range check. Setting all three under one lock keeps the
// frame step from seeing a mix of old and new gains.
int CExposureControllerZeph::SetWBGain(double red, double green, double blue) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_wbGain[0] = red;
    m_wbGain[1] = green;
    m_wbGain[2] = blue;
    return 1;
}

int CExposureControllerZeph::SetBBOffset(int16_t red, int16_t green, int16_t blue) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_blackOffset[0] = red;
    m_blackOffset[1] = green;
    m_blackOffset[2] = blue;
    return 1;
}

int CExposureControllerZeph::SetLVBinningMode(tagCAM_LV_BINNING_MODE binning) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_binning = binning;
    return 1;
}

int CExposureControllerZeph::SetRegionBuffer(tagCAM_RECTANGLE_EX region) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    // Separate from m_region: nothing is converted, checked or written to the camera here.
    m_regionBuffer = region;
    return 1;
}

int CExposureControllerZeph::SetIPColor(tagCAM_IP_COLOR_MODE color) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    m_colorMode = color;
    return 1;
}

int CExposureControllerZeph::GetExposureStatus(int* bit7, int* bit4, int32_t* low4) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    uint16_t word = 0;
    // Without a board the word stays 0 and all the fields read as 0; a failed read leaves the
    // caller's variables untouched.
    if (m_board.Present() && !m_board.Read(cam_param::ExposureStatus, &word, 2)) return 0;
    // Each output is optional. A word of 0x93 gives bit7 = 1, bit4 = 1 and low4 = 3.
    if (bit7) *bit7 = (word >> 7) & 1;
    if (bit4) *bit4 = (word >> 4) & 1;
    if (low4) *low4 = word & 0x0F;
    return 1;
}

int CExposureControllerZeph::GetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE* adjustment) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (!adjustment) return Fail(CAM_ERROR_BAD_CALL);
    *adjustment = m_adjustmentMode;
    return 1;
}

double CExposureControllerZeph::GetAdjustmentGainForLUT() {
    Lock lock = TakeLock();
    // A gain of 1.0 leaves the picture unchanged. It is the answer in camera mode, where the step
    // already acts on the exposure, and also after a lock time-out, which shows only in the error
    // pair.
    if (!lock.owns_lock() || m_adjustmentMode != E_EXP_ADJUST_SOFTWARE) return 1.0;
    // Steps of -6 to 6 give gains from 0.25 to 4.
    return CompensationGain();
}
