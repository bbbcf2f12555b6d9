// The image information record of a capture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "controller/core/camera_manager.h"
#include "controller/support/reports.h"
#include "controller/support/string_ids.h"

namespace controller {

namespace {
// Clears the whole field first and copies at most N - 1 characters, so longer text is cut and the
// last byte stays zero.
template <size_t N>
void copyText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::strncpy(field, text.c_str(), N - 1);
}
// The same for a bare pointer, whose size the compiler cannot check: the caller must provide 128
// writable bytes.
void copyText128(char* field, const std::string& text) {
    std::memset(field, 0, 128);
    std::strncpy(field, text.c_str(), 127);
}
transfer::ExifSignedRatio ratio(CCameraManager& m, double value) {
    transfer::ExifSignedRatio r{};
    m.SplitExposureValue(&r.numerator, &r.denominator, value);
    return r;
}
// Modes 0 to 2 keep their number while 3 and 4 change places (3 gives 4, 4 gives 3); a mode
// outside the table gives 10.
uint16_t balanceModeCode(int mode) {
    static constexpr uint16_t kCodes[] = {0, 1, 2, 4, 3};
    return mode >= 0 && mode <= 4 ? kCodes[mode] : 10;
}
// Writes the time twice as a fraction and once as the APEX value -log2(seconds) in thousandths:
// 1/125 s gives 6.966, stored as 6966/1000. A zero denominator or a zero time gives 0/1000, which
// keeps the logarithm away from zero.
void writeExposure(transfer::tagEXIFINFO& info, const tagCAM_RATIONAL& t) {
    info.exposureTime = {t.numerator, t.denominator};
    info.makerExposureTime = info.exposureTime;
    const double seconds = t.denominator ? double(t.numerator) / t.denominator : 0.0;
    info.shutterSpeedApex = {seconds > 0 ? int32_t(std::lround(-std::log2(seconds) * 1000.0)) : 0, 1000};
}
std::string osName() { return ""; }  // no Windows version to name here
}  // namespace

// Fills m_imageInfo in one of two ways. With `full` set the record is cleared and rebuilt from the
// settings and the camera; otherwise only the dates, the time-stamp text and the automatic
// exposure time are renewed and the rest stays from the previous build. Camera reads that fail do
// not stop it: the result is 1 either way.
int CCameraManager::BuildImageInfo(int full) {
    transfer::tagEXIFINFO& info = m_imageInfo;
    const CaptureSettings& s = settings();
    // Later camera reads write their fields only on success, so a failed one leaves the zero set
    // here.
    if (full) std::memset(&info, 0, sizeof info);
    const std::time_t now = std::time(nullptr);
    // The view gets the same moment that goes into the record's dates and the time-stamp text, so
    // the three agree.
    if (m_view != nullptr) m_view->captureTime = now;
    std::tm local{};
    localtime_r(&now, &local);
    char date[40];
    // The remainders bound each number's width, so the text is 19 characters long and fits the
    // buffer.
    std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", (local.tm_year + 1900) % 10000,
                  (local.tm_mon + 1) % 100, local.tm_mday % 100, local.tm_hour % 100, local.tm_min % 100,
                  local.tm_sec % 100);
    copyText(info.dateTime, date);
    copyText(info.dateTimeOriginal, date);
    // The time-stamp text runs from 1780 to the field at 1908: at most 127 characters and its zero.
    char* stamp = reinterpret_cast<char*>(&info) + offsetof(transfer::tagEXIFINFO, timeStamp);
    copyText128(stamp, host().FormatTimeStampText(int64_t(now)));

    int16_t exposureCode = 0;
    const bool haveMode = GetExposureMode(&exposureCode) != 0;
    if (!full) {
        tagCAM_RATIONAL t{};
        // Exposure code 2 is the manual mode; its time is not read here, so the one already in the
        // record stays.
        if (haveMode && exposureCode != 2 && GetAeExposureTime(&t)) writeExposure(info, t);
        return 1;
    }
    copyText(info.imageDescription, "ARVENTO DIGITAL CAMERA");
    copyText(info.hostComputer, osName());
    copyText(info.make, "ARVENTO CORPORATION");
    copyText(info.model, IsMonochrome() ? "Kelomo" : IsSuccessorModel() ? "Xalo" : "Vorn");
    if (!haveMode) {
        ReportMessage(1, IDS_EXPOSURE_MODE_FAILED, 0);
    } else {
        info.meteringMode = exposureCode == 2 ? 255 : 3;
        tagCAM_RATIONAL t{};
        if (exposureCode == 2 ? GetManualExposureTime(&t) : GetAeExposureTime(&t)) writeExposure(info, t);
        // Code 0 is recorded as 1 and code 1 as 2; the others, manual included, become 0.
        info.exposureMode = exposureCode == 0 ? 1 : exposureCode == 1 ? 2 : 0;
    }
    info.lightSource = 0;
    int32_t iso = 0;
    if (CAM_EXP_GetIsoEx(m_camera, 1, &iso)) info.iso = uint16_t(iso);
    info.sensingMethod = 2;
    info.fileSource = 3;
    const int colour = GetColorMode();
    // Mode 5, the one with custom grey weights, is recorded as 2. The local keeps the 5, which the
    // choice of grey coefficients at the end depends on.
    info.colorMode = uint16_t(colour == 5 ? 2 : colour);
    info.makerFixedRatio = {10981, 1000};
    copyText(info.makerNoteText, "ARVENTO MICROSCOPE DIGITAL CAMERA");
    // The setting's order differs from the record's: 0 (30%) becomes 3, 1 (1%) stays 1, 2 (0.1%)
    // stays 2, and other values give 0.
    info.spotSize = uint16_t(s.spotSize == 0 ? 3 : s.spotSize == 1 ? 1 : s.spotSize == 2 ? 2 : 0);
    int32_t adjustment = 0;
    if (CAM_AE_GetAdjustmentEx(m_camera, 1, &adjustment)) {
        info.exposureAdjustment = adjustment;
        info.exposureAdjustmentScale = 3;
    }
    tagCAM_AE_LOCK_STATE lock = 1;
    // The lock is asked for only in the automatic modes and when a helper exists; otherwise aeLock
    // stays 0.
    if (haveMode && exposureCode != 2 && m_helper && m_helper->GetAeLock(m_camera, 1, &lock))
        info.aeLock = lock == CAM_AE_LOCKED ? 1 : 0;
    tagCAM_IP_SHARPNESS sharpness = 0;
    if (CAM_IP_GetSharpnessEx(m_camera, 1, &sharpness)) info.sharpness = uint16_t(sharpness);
    info.scaleImprinted = uint16_t(s.scaleImprinted ? 1 : 0);
    info.orientation = uint16_t(GetOrientation());
    char serial[128] = {};
    if (CAM_GetSerialNumberSizedEx(m_camera, 1, 0, serial, sizeof serial)) copyText(info.serialNumber, serial);
    info.objectiveMagnification = ratio(*this, s.objectiveMagnification);
    info.value1032 = 1;
    info.value1036 = 1;
    info.relayMagnification = ratio(*this, s.relayMagnification);
    info.totalMagnification = ratio(*this, s.objectiveMagnification * s.relayMagnification);
    copyText(info.objectiveName, s.objectiveName);
    copyText(info.objectiveShortName, s.objectiveShortName);
    copyText(info.mirrorUnitName, s.mirrorUnitName);
    copyText(info.mirrorUnitShortName, s.mirrorUnitShortName);
    info.whiteBalanceMode = balanceModeCode(m_whiteBalanceMode);
    double gains[3] = {0, 0, 0};
    if (CAM_WB_GetRGBGainEx(m_camera, 1, &gains[0], &gains[1], &gains[2]))
        for (int i = 0; i < 3; ++i) info.whiteBalanceGain[i] = {uint32_t(gains[i] * 1000.0), 1000};
    info.blackBalanceMode = balanceModeCode(m_blackBalanceMode);
    int16_t offsets[3] = {0, 0, 0};
    if (CAM_BB_GetRGBOffsetEx(m_camera, 1, &offsets[0], &offsets[1], &offsets[2])) {
        for (int i = 0; i < 3; ++i) info.blackBalanceOffset[i] = offsets[i];
    } else {
        ReportMessage(1, IDS_BLACK_BALANCE_GET_FAILED, 0);
    }
    double temperature = 0;
    if (CAM_GetCCDTemperatureEx(m_camera, 1, &temperature)) info.ccdTemperature = {int32_t(temperature * 1000.0), 1000};
    else ReportMessage(1, IDS_CCD_TEMPERATURE_FAILED, 0);
    info.binning = uint16_t(s.captureSizeBinning == 3 ? 8 : s.captureSizeBinning == 2 ? 4 : s.captureSizeBinning == 1 ? 2 : 0);
    info.sensitivityMode = uint16_t(s.sensitivityMode == 1 || s.sensitivityMode == 2 ? s.sensitivityMode : 0);
    // The factor over ISO 200, so 1600 gives 8; a sensitivity outside the five listed gives 0.
    info.isoPower = uint16_t(s.iso == 200 ? 1 : s.iso == 400 ? 2 : s.iso == 800 ? 4 : s.iso == 1600 ? 8 : s.iso == 3200 ? 16 : 0);
    // A single frame is recorded as no accumulation, whatever mode is set.
    info.accumulationMode = uint16_t(s.accumulationCount == 1 ? 0 : (s.accumulationMode == 1 || s.accumulationMode == 2) ? s.accumulationMode : 0);
    info.accumulationCount = uint16_t(s.accumulationCount);
    const bool sixteen = s.captureBitDepth == 16 || s.captureBitDepth == 48;
    int bits = 8;
    if (sixteen) {
        bits = IsMonochrome() ? 12 : 10;
        // Summing frames widens the data. Four colour frames give trunc(log2(3)) + 1 = 2 extra
        // bits, so 10 becomes 12; the minus one keeps exact powers of two from gaining a bit too
        // many. The count must be at least 2, as the logarithm would otherwise meet zero, and the
        // result is capped at 16.
        if (!s.sixteenBitShiftOn && s.accumulationMode == 2 && s.accumulationCount >= 2)
            bits = std::min(16, bits + int(std::trunc(std::log2(double(s.accumulationCount - 1)))) + 1);
    }
    info.significantBits = uint16_t(bits);
    // The shifts lift 12-bit monochrome and 10-bit colour data to the top of 16 bits: 12 + 4 and
    // 10 + 6.
    info.bitShift = uint16_t(s.sixteenBitShiftOn ? (IsMonochrome() ? 4 : 6) : 0);
    info.captureAutoLevel = uint8_t(s.autoLevelInPicture ? 1 : 0);
    info.displayLevelFlag = 0;
    // Level values are 0-255 on the page; 16-bit images carry them in their own data range.
    const int32_t range = !sixteen ? 255 : s.sixteenBitShiftOn ? 65535 : IsMonochrome() ? 4095 : 1023;
    // Clamps first, then scales with integer division that drops the remainder: 128 in a range of
    // 4095 gives 524160 / 255 = 2055. The ends 0 and 255 map exactly to 0 and the full range.
    auto level = [range](int32_t value) { return uint16_t(std::clamp(value, 0, 255) * range / 255); };
    transfer::ExifLevelEntry* records[2] = {info.captureLevels, info.displayLevels};
    // A level set holds four channels, so the clamp keeps the loops inside the arrays. Channels
    // not in use keep the zeros from the clearing.
    const int channels = std::clamp(s.levelChannelCount, 0, 4);
    for (int set = 0; set < 2; ++set) {
        for (int c = 0; c < channels; ++c) {
            const LevelChannel& from = s.levelSets[set][size_t(c)];
            transfer::ExifLevelEntry& to = records[set][c];
            to.inputShadow = level(from.inputShadow);
            to.inputHighlight = level(from.inputHighlight);
            const transfer::ExifSignedRatio gamma = ratio(*this, from.inputGamma);
            to.gammaNumerator = uint32_t(gamma.numerator);
            to.gammaDenominator = uint32_t(gamma.denominator);
            to.outputShadow = level(from.outputShadow);
            to.outputHighlight = level(from.outputHighlight);
        }
    }
    // Without a text tracker the scale factors are 0/1.
    if (s.hasTextTracker) {
        info.imageScaleX = ratio(*this, s.textTrackerScaleX);
        info.imageScaleY = ratio(*this, s.textTrackerScaleY);
    } else {
        info.imageScaleX = {0, 1};
        info.imageScaleY = {0, 1};
    }
    info.noiseReduction = uint16_t(s.processingMode == 3 ? 1 : 0);
    info.backgroundSubtract = uint16_t(IsMonochrome() && s.backgroundSubtract ? 1 : 0);
    info.darkImageCount = uint16_t(IsMonochrome() ? s.darkImageCount : 0);
    // In mode 5 a 0/0 entry remains for a weight of zero, or for all three when the weights cannot
    // be read.
    for (auto& c : info.greyCoefficients) c = {0, 0};
    if (colour == 5) {
        double r = 0, g = 0, b = 0;
        if (GetCustomBWCoefficient(&r, &g, &b)) {
            const double w[3] = {r, g, b};
            for (int i = 0; i < 3; ++i)
                if (w[i] != 0) info.greyCoefficients[i] = ratio(*this, w[i]);
        }
    } else if (colour == 1) {
        // Mode 1 uses fixed red, green and blue weights that add up to 1.
        info.greyCoefficients[0] = ratio(*this, 0.3);
        info.greyCoefficients[1] = ratio(*this, 0.59);
        info.greyCoefficients[2] = ratio(*this, 0.11);
    } else {
        // Modes other than 5 and 1 get -1/1, which stays distinct from the 0/0 of an unset weight.
        for (auto& c : info.greyCoefficients) c = {-1, 1};
    }
    return 1;
}

}  // namespace controller
