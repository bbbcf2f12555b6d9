// The successor models' service calls: the firmware update start (the head must be idle and the
// record sound; the camera keeps its own copy of the image while the steps run), the firmware
// memory read and the behaviour mode.
#include <cstdint>
#include <cstring>

#include "board/boards/virtual_camera.h"
#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_xalo.h"

namespace {

constexpr int32_t kParamStatus = 0;
constexpr int32_t kParamMemoryHigh = 96;
constexpr int32_t kParamMemoryLow = 97;
constexpr uint32_t kMaxFWMemoryRead = 0x200000;
constexpr uint16_t kUpdateModeBit = 0x100;
constexpr tagCAM_ERROR kErrorUpdateData = static_cast<tagCAM_ERROR>(146);

}  // namespace

int CCameraXalo::Update(int mode, tagCAM_EST_UPDATE_DATA* data) {
    if (mode == 1) return Fail(CAM_ERROR_BAD_CALL);
    {
        std::lock_guard lock(m_callbackMutex);
        if (!m_callback) return Fail(CAM_ERROR_NO_CALLBACK);
    }
    if (!Enabled(func_row::Update)) return 0;
    if (!data || !data->data) return Fail(CAM_ERROR_REFUSED);
    const uint32_t limit = data->target == 1 || data->target == 2 ? 0x200000 : 0x100000;
    if (data->tag != kUpdateTag || data->target > 3 || data->length == 0 || data->length > limit) {
        return Fail(kErrorUpdateData);
    }
    if (m_updateStep.load() != 0) return Fail(CAM_ERROR_NOT_ENABLED);
    uint16_t status = 0;
    if (!ReadCameraWord(kParamStatus, &status)) return 0;
    if ((status & (kUpdateModeBit | 0x10 | 0x2)) != 0 || !(status & 0x20)) return Fail(CAM_ERROR_NOT_ENABLED);
    // An odd image ends in a zero pad byte, so the last packet never reads past the copy.
    m_updateBytes.assign(data->data, data->data + data->length);
    if (data->length & 1) m_updateBytes.push_back(0);
    m_updateLength = data->length;
    m_updateTarget = data->target;
    m_updateStep = 1;
    if (!WriteCameraWord(kParamStatus, status | kUpdateModeBit)) {
        m_updateStep = 0;
        m_updateBytes.clear();
        return 0;
    }
    return 1;
}

// The successor head closes an update by a packet length of all ones.
int CCameraXalo::UpdateAllPacketEnd() {
    if (!m_board) return 1;
    const uint16_t words[2] = {0xFFFF, 0xFFFF};
    return m_board->SetCameraParam(static_cast<tagE_PRMID>(92), words, 4) == YUL_SUCCESS;
}

// The head's firmware memory, byte by byte: the address goes to parameters 96 (high half) and 97
// (low half), and parameter 97 reads back the byte there. Each byte costs three transfers, so a
// read is bounded by the largest image an update writes.
int CCameraXalo::GetFWMemoryData(int mode, uint32_t address, uint32_t length, uint8_t* buffer) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::GetFWMemoryData)) return 0;
    if (!buffer) return Fail(CAM_ERROR_REFUSED);
    if (length == 0) return 1;
    if (length > kMaxFWMemoryRead || address > UINT32_MAX - (length - 1)) return Fail(CAM_ERROR_REFUSED);
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = address + i;
        uint16_t word = buffer[i];
        if (!WriteCameraWord(kParamMemoryHigh, static_cast<uint16_t>(at >> 16)) ||
            !WriteCameraWord(kParamMemoryLow, static_cast<uint16_t>(at & 0xFFFF)) ||
            !ReadCameraWord(kParamMemoryLow, &word)) {
            return 0;
        }
        buffer[i] = static_cast<uint8_t>(word & 0xFF);
    }
    return 1;
}

// The behaviour goes into the second word of parameter 97's value, written to parameter 96.
int CCameraXalo::SetBehaviorMode(int mode, tagCAM_EST_BEHAVIOR_MODE behavior, uint32_t) {
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!Enabled(func_row::SetBehaviorMode)) return 0;
    if (behavior < 0 || behavior > 4) return Fail(CAM_ERROR_REFUSED);
    if (!m_board) return 1;
    uint16_t words[2] = {};
    int32_t bytes = sizeof words;
    tagYULRESULT result = m_board->GetCameraParam(static_cast<tagE_PRMID>(kParamMemoryLow), words, &bytes);
    if (result != YUL_SUCCESS) return FailBoard(result);
    words[1] = static_cast<uint16_t>(behavior);
    result = m_board->SetCameraParam(static_cast<tagE_PRMID>(kParamMemoryHigh), words, static_cast<int32_t>(sizeof words));
    return result == YUL_SUCCESS ? 1 : FailBoard(result);
}
