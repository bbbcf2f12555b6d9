// The family base: construction, the error pair, the enable guard, the not-supported stub and the
// family's answer to the operations only some models have.
#include "camera/models/camera_zeph.h"

#include "board/boards/virtual_camera.h"
#include "camera/balance/black_balancer_core.h"
#include "camera/balance/focus_indicator_core.h"
#include "camera/balance/white_balancer_core.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/exposure/exposure_controller_core.h"
#include "camera/imageproc/image_processer_core.h"
#include "camera/recorder/plugin.h"
#include "camera/recorder/video_recorder.h"

namespace {

uint64_t PackPair(tagCAM_ERROR error, tagCAM_ERROR detail) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(error)) << 32) | static_cast<uint32_t>(detail);
}

}  // namespace

// The start values of the first initialisation time-out: a head that never answers must not leave
// the camera initialising for ever, so the default is not 0 (none).
inline constexpr uint32_t kDefaultTimeoutMs = 10000;

CCameraZeph::CCameraZeph(uint32_t transferBufferSize, CameraZephEnvironment environment)
    : m_environment(std::move(environment)),
      m_errorPair(PackPair(CAM_ERROR_NONE, CAM_DETAIL_NONE)),
      m_timeoutMs(kDefaultTimeoutMs),
      m_transferBufferSize(transferBufferSize),
      m_still(m_environment.stillMutexWaitMs) {
    m_ownsTimers = !m_environment.timers;
    m_timers = m_ownsTimers ? CreateSystemTimerService() : m_environment.timers;
}

CCameraZeph::~CCameraZeph() { Exit(); }

int CCameraZeph::Fail(tagCAM_ERROR error, tagCAM_ERROR detail) {
    m_errorPair.store(PackPair(error, detail));
    return 0;
}

int CCameraZeph::FailBoard(tagYULRESULT result) {
    tagCAM_ERROR error = CAM_ERROR_BOARD;
    tagCAM_ERROR detail = CAM_DETAIL_NONE;
    if (m_errorConverter) m_errorConverter->ConvertCameraBoardFuncError(result, &error, &detail);
    return Fail(error, detail);
}

bool CCameraZeph::Enabled(int32_t row) {
    if (GetFuncEnable(row, m_state.load()) != 0) return true;
    Fail(CAM_ERROR_NOT_ENABLED);
    return false;
}

int CCameraZeph::NotSupported() { return Fail(CAM_ERROR_NOT_SUPPORTED); }

// ---------------------------------------------------------------- operations some models have

// A model that lacks one of these answers the not-supported pair (10, 1000); the models that have
// them override them:
//   light-path shutter and its counter             the monochrome model
//   live 16-bit shift and live bytes per channel,
//   firmware update, firmware memory, behaviour    the successor and newest models
//   image information of the packet head           the newest model
int CCameraZeph::SetLightPathShutterState(int, tagCAM_LIGHTPATH_SHUTTER_STATE) { return NotSupported(); }
int CCameraZeph::GetLightPathShutterState(int, tagCAM_LIGHTPATH_SHUTTER_STATE*) { return NotSupported(); }
int CCameraZeph::GetLightPathShutterCounter(int, uint32_t*) { return NotSupported(); }
int CCameraZeph::SetLVShiftBitsFor16(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetLVShiftBitsFor16(int, int32_t*) { return NotSupported(); }
int CCameraZeph::SetLVBytesAChannel(int, int32_t) { return NotSupported(); }
int CCameraZeph::GetLVBytesAChannel(int, int32_t*) { return NotSupported(); }
int CCameraZeph::Update(int, tagCAM_EST_UPDATE_DATA*) { return NotSupported(); }
int CCameraZeph::GetFWMemoryData(int, uint32_t, uint32_t, uint8_t*) { return NotSupported(); }
int CCameraZeph::SetBehaviorMode(int, tagCAM_EST_BEHAVIOR_MODE, uint32_t) { return NotSupported(); }
int CCameraZeph::GetImageInformation(CAM_IMAGE_INFO*) { return NotSupported(); }

// ---------------------------------------------------------------- raw parameter access

// Raw parameter numbers straight to the board; there is nothing to answer without one.
int CCameraZeph::SetCameraParam(uint32_t parameter, uint16_t* words, int32_t bytes) {
    if (!m_board) return Fail(CAM_ERROR_BOARD);
    if (!words || bytes <= 0) return Fail(CAM_ERROR_BAD_CALL);
    const tagYULRESULT result = m_board->SetCameraParam(parameter, static_cast<const uint16_t*>(words), bytes);
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

int CCameraZeph::GetCameraParam(uint32_t parameter, uint16_t* words, int32_t* bytes) {
    if (!m_board) return Fail(CAM_ERROR_BOARD);
    if (!words || !bytes || *bytes <= 0) return Fail(CAM_ERROR_BAD_CALL);
    const tagYULRESULT result = m_board->GetCameraParam(parameter, words, bytes);
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

int CCameraZeph::WriteCameraWord(int32_t parameter, uint16_t value) {
    if (!m_board) return 1;
    const tagYULRESULT result = m_board->SetCameraParam(static_cast<tagE_PRMID>(parameter), &value, 2);
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

int CCameraZeph::ReadCameraWord(int32_t parameter, uint16_t* value) {
    if (!m_board) return 1;
    int32_t bytes = 2;
    const tagYULRESULT result = m_board->GetCameraParam(static_cast<tagE_PRMID>(parameter), value, &bytes);
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}

int CCameraZeph::ReadCameraChoice(int32_t parameter, int32_t highest, int32_t stored, int32_t* value) {
    if (!m_board) {
        *value = stored;
        return 1;
    }
    uint16_t word = 0;
    if (!ReadCameraWord(parameter, &word)) return 0;
    if (word > highest) return Fail(CAM_ERROR_CAMERA_UNKNOWN);
    *value = word;
    return 1;
}

int32_t CCameraZeph::OrientationCode() {
    tagCAM_IP_ORIENTATION orientation = CAM_IP_ORIENT_NONE;
    int32_t unused = 0;
    if (m_imageProcessor) m_imageProcessor->GetOrientation(1, &orientation, &unused);
    switch (orientation) {
    case CAM_IP_ORIENT_FLIP: return 11;
    case CAM_IP_ORIENT_MIRROR: return 10;
    case CAM_IP_ORIENT_ROTATE180: return 12;
    default: return 0;
    }
}

CameraTransferGeometry CCameraZeph::TypeGeometryFrom(std::span<const CameraTypeRow> table, int32_t type) {
    for (const CameraTypeRow& row : table) {
        if (row.type != type) continue;
        return {row.words, row.lines, static_cast<uint32_t>(row.words) * static_cast<uint32_t>(row.lines) * 4,
                row.transfers, row.factor};
    }
    return {};
}
