// The successor models' external trigger: its condition and state live in camera parameter 98,
// the trigger delay in parameter 99 as a fraction of 10000.
#include <cmath>

#include "board/boards/virtual_camera.h"
#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_xalo.h"

namespace {

constexpr int32_t kParamTrigger = 98;
constexpr int32_t kParamTriggerDelay = 99;
constexpr uint16_t kDelayDenominator = 10000;
constexpr uint16_t kStateBits = 0x60;
constexpr tagCAM_ERROR kErrorTriggerValue = static_cast<tagCAM_ERROR>(3);

uint16_t SetBit(uint16_t word, uint16_t bit, bool on) { return on ? word | bit : word & ~bit; }

}  // namespace

int CCameraXalo::SetExternalTriggerCondition(int mode, int enable, int f1, double delay, int f2, int f3, int f4) {
    if (!Enabled(func_row::SetExternalTriggerCondition)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (!(delay >= 0.0 && delay <= 2.0)) return Fail(kErrorTriggerValue);
    if (!m_board) return 1;
    uint16_t word = 0;
    if (!ReadCameraWord(kParamTrigger, &word)) return 0;
    word = SetBit(word, 0x01, enable != 1);
    word = SetBit(word, 0x02, f1 == 1);
    word = SetBit(word, 0x04, f2 != 1);
    word = SetBit(word, 0x08, f3 == 1);
    word = SetBit(word, 0x10, f4 == 1);
    const uint16_t fraction[2] = {kDelayDenominator, static_cast<uint16_t>(std::lround(delay * kDelayDenominator))};
    const tagYULRESULT result =
        m_board->SetCameraParam(static_cast<tagE_PRMID>(kParamTriggerDelay), fraction, static_cast<int32_t>(sizeof fraction));
    if (result != YUL_SUCCESS) return FailBoard(result);
    return WriteCameraWord(kParamTrigger, word);
}

int CCameraXalo::GetExternalTriggerCondition(int mode, int* enable, int* f1, double* delay, int* f2, int* f3, int* f4) {
    if (!Enabled(func_row::GetExternalTriggerCondition)) return 0;
    if (mode == 0 || !enable || !f1 || !delay || !f2 || !f3 || !f4) return Fail(CAM_ERROR_BAD_CALL);
    uint16_t word = 0;
    uint16_t fraction[2] = {};
    if (m_board) {
        if (!ReadCameraWord(kParamTrigger, &word)) return 0;
        int32_t bytes = sizeof fraction;
        const tagYULRESULT result =
            m_board->GetCameraParam(static_cast<tagE_PRMID>(kParamTriggerDelay), fraction, &bytes);
        if (result != YUL_SUCCESS) return FailBoard(result);
    }
    *delay = fraction[0] && fraction[1] ? double(fraction[1]) / double(fraction[0]) : 0.0;
    *enable = (word & 0x01) == 0;
    *f1 = (word & 0x02) != 0;
    *f2 = (word & 0x04) == 0;
    *f3 = (word & 0x08) != 0;
    *f4 = (word & 0x10) != 0;
    return 1;
}

// State 0 is off, 1 armed, 2 armed and repeating; any other state is refused with an error.
int CCameraXalo::SetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) {
    if (!Enabled(func_row::SetExternalTriggerState)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    if (state < 0 || state > 2) return Fail(kErrorTriggerValue);
    if (!m_board) return 1;
    uint16_t word = 0;
    if (!ReadCameraWord(kParamTrigger, &word)) return 0;
    word &= static_cast<uint16_t>(~kStateBits);
    if (state == 1) word |= 0x40;
    if (state == 2) word |= kStateBits;
    return WriteCameraWord(kParamTrigger, word);
}

int CCameraXalo::GetExternalTriggerState(int mode, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) {
    if (!Enabled(func_row::GetExternalTriggerState)) return 0;
    if (mode == 0 || !state) return Fail(CAM_ERROR_BAD_CALL);
    uint16_t word = 0;
    if (m_board && !ReadCameraWord(kParamTrigger, &word)) return 0;
    const int32_t value = (word & 0x40) == 0 ? 0 : (word & kStateBits) == kStateBits ? 2 : 1;
    *state = static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(value);
    return 1;
}
