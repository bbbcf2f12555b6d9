// The monochrome model's cooled sensor and its dark-image-only exposure: where the sensor
// temperature and the cooling target sit on the head, and a capture that takes a dark image for
// the head and transfers nothing.
#include "board/boards/virtual_camera.h"
#include "camera/core/func_enable_tables.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/models/camera_kelo.h"

namespace {

constexpr int32_t kParamCoolingTarget = 74;
constexpr int32_t kParamSensorTemperature = 75;
constexpr tagE_INSID kInstructionExpose = 16;
constexpr tagE_INSID kInstructionStopExposure = 17;
constexpr int32_t kSensorTemperatureKind = 4;
constexpr int32_t kCoolingLowest = -15;
constexpr int32_t kCoolingHighest = 30;

}  // namespace

// ---------------------------------------------------------------- temperatures

CCameraZeph::CoolingDescription CCameraKelo::Cooling() const {
    return {kParamCoolingTarget, kCoolingLowest, kCoolingHighest, true};
}

int32_t CCameraKelo::TemperatureParameter(tagCAM_TEMPERATURE_TYPE_EX type) const {
    return type == kSensorTemperatureKind ? kParamSensorTemperature : kUnknownTemperatureKind;
}

// ---------------------------------------------------------------- dark image only

int CCameraKelo::IsCaptureDarkImageOnly() { return m_imageProcessor && m_imageProcessor->IsDrakImageOnly(); }

// The head takes a dark image for its own noise reduction: nothing is transferred. The capture
// runs until the application stops it (or its time-out ends it).
int CCameraKelo::CaptureDarkImageOnly() {
    std::unique_lock<std::timed_mutex> lock;
    if (!ExclusiveSIAStart(lock)) return 0;
    if (!m_board) return 1;
    SelectSIASingleImageTypeID(&m_singleImageType);
    if (!StartStillTimer()) return Fail(CAM_ERROR_TIMER);
    StartSIACaptureProgressTime();
    m_still.destination = nullptr;  // no image comes: a stray transfer finds no destination to write
    m_still.MarkStopped(false);
    m_state = E_CAMSTATE_STILL;
    m_still.MoveTo(E_SIA_EXPOSING);
    const tagYULRESULT result = m_board->InstructCamera(kInstructionExpose);
    if (result != YUL_SUCCESS) {
        // No exposure ran: the progress stays at its start, not complete.
        StopStillTimer();
        m_state = E_CAMSTATE_READY;
        m_still.MoveTo(E_SIA_IDLE);
        return FailBoard(result);
    }
    return 1;
}

// Runs under the still-capture lock the stop holds.
int CCameraKelo::StopDarkImageOnly() {
    if (!m_board || m_still.State() != E_SIA_EXPOSING) return 1;
    const tagYULRESULT result = m_board->InstructCamera(kInstructionStopExposure);
    if (result != YUL_SUCCESS) return FailBoard(result);
    StopStillTimer();
    EndSIACaptureProgressTime();
    m_still.MarkStopped(true);
    m_state = E_CAMSTATE_READY;
    m_still.MoveTo(E_SIA_IDLE);
    return 1;
}
