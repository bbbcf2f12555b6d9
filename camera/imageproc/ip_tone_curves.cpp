// Level adjustments, contrast mode, the camera's tables and the LUT mode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "board/boards/virtual_camera.h"
#include "camera/core/camera_parameters.h"
#include "camera/imageproc/image_processer_zeph.h"
#include "camera/imageproc/key_table.h"

namespace {

// Level-adjustment channel to user-curve table.
constexpr KeyValue kColorChannel[] = {{1, 0}, {2, 1}, {3, 2}, {0, 4}, {kKeyTableEnd, 0}};

// Channel 0 gives table 4 and channels 1 to 3 give tables 0 to 2; for any other channel the result
// is false and *table keeps its value.
bool FindUserTable(int32_t channel, int* table) { return FindKey(kColorChannel, channel, table); }

}  // namespace

// ---- user curves ----

void CImageProcesserZeph::FillUserCurve(const tagCAM_IP_LEVEL_ADJUST_EX& level, int16_t* table) const {
    const int32_t s = m_sizes.outputShift;
    const int32_t a = level.outputLow << s;
    // The highest output is the top of outputHigh's scaled step: a + span = ((outputHigh + 1) <<
    // s) - 1. With s = 4 and outputs 0 to 255 that is 4095, not 4080.
    const int32_t span = (1 << s) + (level.outputHigh << s) - a - 1;
    const double width = static_cast<double>(level.inputHigh - level.inputLow + 1);
    for (int32_t i = 0; i < m_sizes.length; ++i) {
        // The + 1 makes t reach exactly 1 at inputHigh, and entries below inputLow clamp to 0.
        // With inputs 0 to 4095, gamma 1, s = 4 and outputs 0 to 255, 4095 * (i + 1) / 4096
        // truncates to i, so the curve is the identity. Gamma 0 gives every entry the highest
        // output, because pow(0, 0) is 1.
        const double t = std::clamp((i - level.inputLow + 1) / width, 0.0, 1.0);
        table[i] = static_cast<int16_t>(Index(static_cast<int32_t>(a + span * std::pow(t, level.gamma))));
    }
}

// Changes the user curve in memory only; the callers follow it with SetSpecifiedLut.
int CImageProcesserZeph::CalcHWUserLUT(const tagCAM_IP_LEVEL_ADJUST_EX& level, int* table) {
    if (!FindUserTable(level.channel, table)) return 0;
    FillUserCurve(level, UserTable(*table));
    return 1;
}

int CImageProcesserZeph::CalcSWUserLUT(const tagCAM_IP_LEVEL_ADJUST_EX& level, int* table) {
    static constexpr int kSoftwareTableOf[4] = {kSoftwareAll, 0, 1, 2};
    if (level.channel < 0 || level.channel > 3) return 0;
    *table = kSoftwareTableOf[level.channel];
    FillUserCurve(level, &m_tables->swUser[Offset(*table)]);
    SoftwareInputsChanged();
    return 1;
}

// ---- level adjustments ----

int CImageProcesserZeph::SetLuminanceLevel(int mode, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!level) return Fail(CAM_ERROR_BAD_CALL);
    const tagCAM_IP_LEVEL_ADJUST_EX& r = *level;
    const int32_t top = m_sizes.length - 1;
    // A NaN gamma fails these comparisons too. The strict inputLow < inputHigh keeps the width in
    // FillUserCurve at 2 or more, so its division never meets zero.
    const bool valid = r.channel >= 0 && r.channel <= 3 && r.inputLow >= 0 && r.inputLow <= top &&
                       r.inputHigh >= 0 && r.inputHigh <= top && r.gamma >= 0.0 && r.gamma <= kGammaHighest &&
                       r.outputLow >= 0 && r.outputLow <= m_sizes.outputHigh && r.outputHigh >= 0 &&
                       r.outputHigh <= m_sizes.outputHigh && r.inputLow < r.inputHigh && r.outputLow < r.outputHigh;
    if (!valid) return Fail(CAM_ERROR_IP_LEVEL);
    int table = 0;
    // In hardware mode a board error returns before m_levels changes, so the stored level stays
    // the last one that got through.
    if (m_lutMode == E_IP_LUT_HARDWARE) {
        CalcHWUserLUT(r, &table);
        const tagYULRESULT result = SetSpecifiedLut(table);
        if (result != YUL_SUCCESS) return FailBoard(result);
    }
    CalcSoftwareLUT(&r, &table);
    m_levels[r.channel] = r;
    return 1;
}

int CImageProcesserZeph::GetLuminanceLevel(int mode, tagCAM_IP_LEVEL_ADJUST_EX* level) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!level) return Fail(CAM_ERROR_BAD_CALL);
    int table = 0;
    // level->channel is an input here and picks the record, so the caller must set it. The lookup
    // only checks it: m_levels is indexed by channel, not by table number.
    if (!FindUserTable(level->channel, &table)) return Fail(CAM_ERROR_IP_LEVEL);
    *level = m_levels[level->channel];
    return 1;
}

// ---- contrast ----

int CImageProcesserZeph::SetContrastMode(int mode, tagCAM_IP_CONTRAST_MODE contrast) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (IsOutsideIPContrastModeParam(contrast)) return Fail(CAM_ERROR_REFUSED);
    ReadDefaultLUTFile(contrast);
    // A mode outside 0 to 3 goes to the camera as 1, matching the normal curve file that
    // ReadDefaultLUTFile picks for such a mode.
    const uint16_t word = static_cast<uint16_t>(contrast >= 0 && contrast <= 3 ? contrast : 1);
    if (!m_params.Write(cam_param::Contrast, &word, 2)) return 0;
    // Kept only once the write has succeeded; GetContrastMode returns this value when there is no
    // board.
    m_contrast = contrast;
    return 1;
}

int CImageProcesserZeph::GetContrastMode(int mode, tagCAM_IP_CONTRAST_MODE* contrast) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!contrast) return Fail(CAM_ERROR_BAD_CALL);
    if (!HasBoard()) {
        *contrast = m_contrast;
        return 1;
    }
    uint16_t word = 0;
    if (!m_params.Read(cam_param::Contrast, &word, 2)) return 0;
    if (word > 3) return Fail(CAM_ERROR_IP_CONTRAST_READ);
    *contrast = static_cast<tagCAM_IP_CONTRAST_MODE>(word);
    return 1;
}

// ---- the camera's tables ----

tagYULRESULT CImageProcesserZeph::WriteTables(const int16_t* const tables[4]) {
    if (!HasBoard()) return YUL_SUCCESS;
    const int32_t bytes = m_sizes.length * 2;
    for (int k = 0; k < 4; ++k) {
        // A null slot leaves that camera table as it is; WriteHardwareTable and the switch to
        // software mode rely on this.
        if (!tables[k]) continue;
        // The four tables have consecutive parameter ids. A failure stops the loop with the tables
        // before it already written.
        const tagYULRESULT result = Board()->SetCameraParam(static_cast<tagE_PRMID>(cam_param::ToneTableRed + k),
                                                            reinterpret_cast<const uint16_t*>(tables[k]), bytes);
        if (result != YUL_SUCCESS) return result;
    }
    return YUL_SUCCESS;
}

tagYULRESULT CImageProcesserZeph::WriteHardwareTable(int table) {
    const int16_t* tables[4] = {nullptr, nullptr, nullptr, nullptr};
    tables[table] = HardwareTableData(table);
    return WriteTables(tables);
}

int CImageProcesserZeph::SetLut(int mode, int16_t* const tables[4], uint32_t entries) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!tables || entries < GetLutLength()) return Fail(CAM_ERROR_BAD_CALL);
    const int16_t* const view[4] = {tables[0], tables[1], tables[2], tables[3]};
    // The data goes straight to the camera and the processor's own hardware tables stay unchanged,
    // so a later rebuild replaces what was written here.
    const tagYULRESULT result = WriteTables(view);
    if (result != YUL_SUCCESS) return FailBoard(result);
    return 1;
}

int CImageProcesserZeph::GetLut(int mode, int16_t* const tables[4], uint32_t entries) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!tables || entries < GetLutLength()) return Fail(CAM_ERROR_BAD_CALL);
    // Unlike SetLut, all four buffers are required; checking them before the first copy means a
    // refused call fills none.
    for (int k = 0; k < 4; ++k) {
        if (!tables[k]) return Fail(CAM_ERROR_BAD_CALL);
    }
    const size_t bytes = static_cast<size_t>(m_sizes.length) * 2;
    for (int k = 0; k < 4; ++k) {
        if (!HasBoard()) {
            // The tables the camera would hold.
            std::memcpy(tables[k], HardwareTableData(k), bytes);
            continue;
        }
        if (!m_params.Read(cam_param::ToneTableRed + k, reinterpret_cast<uint16_t*>(tables[k]), static_cast<int32_t>(bytes))) return 0;
    }
    return 1;
}

tagYULRESULT CImageProcesserZeph::SetSpecifiedLutColor(int table) {
    const int32_t s = m_sizes.outputShift;
    const int16_t* all = UserTable(kUserRGB);
    // Each input passes through the default curve, then the colour's user curve, then the user
    // curve shared by all colours. The result is shifted down from the user scale to the output
    // range: with s = 4, a final 4095 becomes 255.
    auto rebuild = [&](int hardware, int user, int curve) {
        const int16_t* u = UserTable(user);
        const int16_t* d = DefaultTable(curve);
        int16_t* h = HardwareTableData(hardware);
        for (int32_t i = 0; i < m_sizes.length; ++i) h[i] = static_cast<int16_t>(all[Index(u[Index(d[i])])] >> s);
    };
    if (table >= 0 && table <= 2) {
        rebuild(table, table, table);
        tagYULRESULT result = WriteHardwareTable(table);
        if (result != YUL_SUCCESS || table != 1) return result;
        // The Bayer table follows the green curve.
        rebuild(3, 1, 3);
        return WriteHardwareTable(3);
    }
    // Any other table number means every colour is affected, so all four tables are rebuilt in
    // memory before the first is written.
    rebuild(0, 0, 0);
    rebuild(1, 1, 1);
    rebuild(2, 2, 2);
    rebuild(3, 1, 3);
    for (int hardware : {0, 1, 3, 2}) {
        const tagYULRESULT result = WriteHardwareTable(hardware);
        if (result != YUL_SUCCESS) return result;
    }
    return YUL_SUCCESS;
}

// ---- LUT mode ----

int CImageProcesserZeph::SetLUTMode(tagE_IP_LUT_MODE lutMode, int force) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    if (lutMode != E_IP_LUT_HARDWARE && lutMode != E_IP_LUT_SOFTWARE) return Fail(CAM_ERROR_REFUSED);
    // If the mode is already active and force is not 1, neither branch runs and the call succeeds
    // without touching the camera.
    if (lutMode == E_IP_LUT_SOFTWARE && (m_lutMode == E_IP_LUT_HARDWARE || force == 1)) {
        // The camera passes frames through untouched; the driver applies the curves.
        const int16_t* linear = m_tables->linear.data();
        const int16_t* const tables[4] = {linear, linear, linear, nullptr};
        const tagYULRESULT result = WriteTables(tables);
        if (result != YUL_SUCCESS) return FailBoard(result);
        CalcSWLUT(3, kSoftwareLength8);
    } else if (lutMode == E_IP_LUT_HARDWARE && (m_lutMode == E_IP_LUT_SOFTWARE || force == 1)) {
        int table = 0;
        // SetLuminanceLevel skips CalcHWUserLUT in software mode, so the user curves are
        // recomputed from the stored levels before the upload.
        for (const tagCAM_IP_LEVEL_ADJUST_EX& level : m_levels) CalcHWUserLUT(level, &table);
        const tagYULRESULT result = SetSpecifiedLut(kUserRGB);
        if (result != YUL_SUCCESS) return FailBoard(result);
    }
    // Reached only when no table write failed; after a board error the old mode stays in force.
    m_lutMode = lutMode;
    return 1;
}
