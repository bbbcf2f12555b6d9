// The successor models' external trigger: its condition and state live in camera parameter 98,
// the trigger delay in parameter 99 as a fraction of 10000. The capture-time estimate, which
// counts that delay, is here too.
#include <cmath>

#include "board/boards/virtual_camera.h"
#include "camera/core/func_enable_tables.h"
#include "camera/models/camera_xalo.h"

namespace {

// Bits 0 to 4 of this word hold the condition and bits 5 and 6 the state. Each setter reads the
// word first and changes only its own bits.
constexpr int32_t kParamTrigger = 98;
constexpr int32_t kParamTriggerDelay = 99;
// The denominator travels as the first word and the numerator as the second.
constexpr uint16_t kDelayDenominator = 10000;
constexpr uint16_t kStateBits = 0x60;
constexpr tagCAM_ERROR kErrorTriggerValue = static_cast<tagCAM_ERROR>(3);

// Leaves the other bits of the word as they were.
uint16_t SetBit(uint16_t word, uint16_t bit, bool on) { return on ? word | bit : word & ~bit; }

}  // namespace

// The delay is in seconds, from 0 to 2. A flag counts as on only when it is exactly 1. Without a
// board the values are checked but not kept.
int CCameraXalo::SetExternalTriggerCondition(int mode, int enable, int f1, double delay, int f2, int f3, int f4) {
    if (!Enabled(func_row::SetExternalTriggerCondition)) return 0;
    if (mode == 0) return Fail(CAM_ERROR_BAD_CALL);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(delay >= 0.0 && delay <= 2.0)) return Fail(kErrorTriggerValue);
    if (!m_board) return 1;
    uint16_t word = 0;
    if (!ReadCameraWord(kParamTrigger, &word)) return 0;
    // Bits 0 and 2 are inverted: clear means on. With enable 1, f1 0, f2 1, f3 0 and f4 1, the
    // five condition bits come to 0x10.
    word = SetBit(word, 0x01, enable != 1);
    word = SetBit(word, 0x02, f1 == 1);
    word = SetBit(word, 0x04, f2 != 1);
    word = SetBit(word, 0x08, f3 == 1);
    word = SetBit(word, 0x10, f4 == 1);
    // A delay of 0.5 becomes {10000, 5000}. The upper limit of 2.0 gives 20000, which fits the
    // 16-bit word.
    const uint16_t fraction[2] = {kDelayDenominator, static_cast<uint16_t>(std::lround(delay * kDelayDenominator))};
    const tagYULRESULT result =
        m_board->SetCameraParam(static_cast<tagE_PRMID>(kParamTriggerDelay), fraction, static_cast<int32_t>(sizeof fraction));
    // The delay goes first, so if it fails the trigger word in the head is still the old one.
    if (result != YUL_SUCCESS) return FailBoard(result);
    return WriteCameraWord(kParamTrigger, word);
}

// Undoes the setter's encoding, including the two inverted bits. Without a board the word stays 0,
// which reads as enable 1, f2 1, the other flags 0 and a delay of 0. A zero in either half of the
// fraction also gives 0, so there is no division by zero.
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
    // Both state bits are cleared first; otherwise going from state 2 (0x60) to state 1 (0x40)
    // would leave bit 5 set. State 0 sets neither bit, and the condition bits stay.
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
    // Bit 6 decides whether the trigger is armed, and bit 5 counts only with it: 0x40 is state 1,
    // 0x60 is state 2, and 0x20 alone reads as 0.
    const int32_t value = (word & 0x40) == 0 ? 0 : (word & kStateBits) == kStateBits ? 2 : 1;
    *state = static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(value);
    return 1;
}

// Reads the board directly instead of through ReadCameraWord, so a failed read counts as no delay
// and leaves the camera's error pair alone. A fraction of {10000, 5000} gives 500 ms.
double CCameraXalo::CaptureTriggerDelayMs() {
    if (!m_board) return 0;
    uint16_t word = 0;
    int32_t bytes = sizeof word;
    if (m_board->GetCameraParam(static_cast<tagE_PRMID>(kParamTrigger), &word, &bytes) != YUL_SUCCESS) return 0;
    // Bit 2 clear is the delay flag on; bit 6 set is a trigger armed.
    if ((word & 0x04) != 0 || (word & 0x40) != 0) return 0;
    uint16_t fraction[2] = {};
    bytes = sizeof fraction;
    if (m_board->GetCameraParam(static_cast<tagE_PRMID>(kParamTriggerDelay), fraction, &bytes) != YUL_SUCCESS) return 0;
    return fraction[0] && fraction[1] ? 1000.0 * double(fraction[1]) / double(fraction[0]) : 0.0;
}

// The binning picks the row and the type the column. Binning 1 with type 20 uses column 0 and
// gives 190; binning 0 with type 28 uses column 3 and gives 2250. A 0 in the table means the same
// to the caller as an unlisted type.
double CCameraXalo::GetSIACorrectTime(int32_t binning, int32_t type) {
    // Columns: the colour type and its 8- and 16-bit grey twins (1, 20, 25), (2, 21, 26),
    // (3, 22, 27), (4, 23, 28), (0, 19, 24); then the readout types 5 and 6.
    static constexpr double kCorrection[3][7] = {
        {270, 400, 1430, 2250, 0, 420, 1060},
        {190, 0, 0, 0, 0, 420, 1060},
        {0, 0, 0, 0, 120, 420, 1060},
    };
    // Keeps the row index inside the three rows of the table.
    if (binning < 0 || binning > 2) return 0;
    int32_t column = -1;
    switch (type) {
    case 1: case 20: case 25: column = 0; break;
    case 2: case 21: case 26: column = 1; break;
    case 3: case 22: case 27: column = 2; break;
    case 4: case 23: case 28: column = 3; break;
    case 0: case 19: case 24: column = 4; break;
    case 5: column = 5; break;
    case 6: column = 6; break;
    default: return 0;
    }
    return kCorrection[binning][column];
}

// A shifted still takes the row of binning 0 whatever binning is set; a single one takes the row
// of the set binning. The trigger delay is read from the head at each start and passed separately
// from the correction.
void CCameraXalo::StartSIACaptureProgressTime() {
    const bool shift = IsSIAShiftImage(m_siaSizeId, m_siaCCDImageType);
    StartEstimatedProgress(shift ? GetSIACorrectTime(0, m_shiftImageType)
                                 : GetSIACorrectTime(m_siaBinning, m_singleImageType),
                           CaptureTriggerDelayMs());
}
