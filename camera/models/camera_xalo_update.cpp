// The successor models' firmware update start: the head must be idle and the record sound; the
// camera keeps its own copy of the image while the steps run.
#include <cstring>

#include "board/boards/virtual_camera.h"
#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_xalo.h"

namespace {

constexpr int32_t kParamStatus = 0;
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
