// The per-frame step of auto exposure: auto pause, the normal, SFL and custom steps, their
// measures and one-time auto exposure.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera/core/coordinates_converter.h"
#include "camera/exposure/exposure_controller_zeph.h"
#include "camera/exposure/exposure_time.h"
#include "camera/exposure/sfl_measure.h"
#include "camera/imageproc/ip_types.h"
#include "imaging/histogram.h"

namespace {

constexpr int32_t kSkipFramesAfterChange = 16;
constexpr uint32_t kLongestPauseMs = 5000;

// True when the counter says this frame does the step's work; the counter reloads then.
bool CounterDue(int32_t& counter, int32_t reload) {
    // A reload of 4 works on one frame in four: the counter runs 4, 3, 2, 1 and the frame that
    // finds 1 is due. Reloads of 0 and 1 both make each frame due.
    if (counter > 1) {
        --counter;
        return false;
    }
    counter = reload;
    return true;
}

// The target for a saturated normal measure: shorter exposures aim lower.
double TargetForSaturation(double seconds, uint32_t target) {
    if (seconds > 1.0 / 15.0) return 1;
    if (seconds > 0.002) return 10;
    if (seconds > 0.0002) return 50;
    if (seconds > 0.0001) return 100;
    return target;
}

// The target for SFL when highlights are near saturation.
double TargetForSaturationInSFL(double seconds, uint32_t target) {
    if (seconds > 30.0) return 21;
    if (seconds > 1.0) return 54;
    if (seconds > 0.125) return 108;
    return target;
}

// The signed difference keeps the order right when the tick counter wraps: 0xFFFFFFFF minus 1 is
// -2 as a signed number, so it counts as before 1. Equal ticks are not before each other.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

// Runs one frame under the lock: pause check, then the step of the current mode, then the one-time
// judgement. Manual state and a paused frame return 1 early without touching *finished, so the
// caller must set it beforehand.
int CExposureControllerZeph::ExecAeControl(void* camera, const uint8_t* pixels, int width, int height,
                                           int bitsPerPixel, int* finished, tagCAM_EXP_MODE* exposureMode) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    if (bitsPerPixel > 0) m_pixelSizeFactor = 32 / bitsPerPixel;
    if (m_state == E_EXP_STATE_MANUAL) return 1;
    if (IsPauseMode(m_mode) && CheckAutoPause(pixels, width, height, bitsPerPixel)) return 1;

    // A failing step leaves its error; the frame's result is the one-time judgement's.
    switch (m_mode) {
    case CAM_EXP_AUTO_NORMAL:
    case CAM_EXP_AUTO_NORMAL_PAUSE:
    case CAM_EXP_ONETIME_NORMAL:
        ExecAeControlForNormalAuto();
        break;
    case CAM_EXP_AUTO_CUSTOM:
        ExecAeControlForCustomAuto(camera, pixels, width, height, bitsPerPixel);
        break;
    default:
        ExecAeControlForSFLAuto(pixels, width, height, bitsPerPixel);
        break;
    }
    return OneTimeExposure(finished, exposureMode);
}

// Predicts what ExecAeControl will need for the coming frame without moving a counter. Its tests
// must mirror those of the steps; if they drift apart, ExecAeControlAfterTone would run a step
// without the data it needs.
ExposureFrameRead CExposureControllerZeph::NextFrameRead(int width, int height, tagCAM_RECTANGLE_EX* region) const {
    if (m_state == E_EXP_STATE_MANUAL) return ExposureFrameRead::None;
    if (IsPauseMode(m_mode)) return ExposureFrameRead::Pixels;
    switch (m_mode) {
    case CAM_EXP_AUTO_NORMAL:
    case CAM_EXP_ONETIME_NORMAL: return ExposureFrameRead::None;  // the camera's own measure
    case CAM_EXP_AUTO_CUSTOM: return m_customCounter <= 0 ? ExposureFrameRead::Pixels : ExposureFrameRead::None;
    default:
        if (m_sflCounter > 1) return ExposureFrameRead::None;  // CounterDue's test
        return MeasureRegion(width, height, region) ? ExposureFrameRead::Count : ExposureFrameRead::Pixels;
    }
}

ExposureFrameRead CExposureControllerZeph::PlanNextFrameRead(int width, int height, tagCAM_RECTANGLE_EX* region) {
    Lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !region) return ExposureFrameRead::Pixels;
    return NextFrameRead(width, height, region);
}

int CExposureControllerZeph::ExecAeControlAfterTone(void* camera, const uint8_t* pixels, const uint32_t* counts,
                                                    const tagCAM_RECTANGLE_EX* counted, int width, int height,
                                                    int* finished, tagCAM_EXP_MODE* exposureMode) {
    Lock lock = TakeLock();
    if (!lock.owns_lock()) return 0;
    tagCAM_RECTANGLE_EX region{};
    switch (NextFrameRead(width, height, &region)) {
    case ExposureFrameRead::None:
        // Still called although no image is needed, so that the frame counters move on and
        // one-time exposure is judged.
        return ExecAeControl(camera, pixels, width, height, 32, finished, exposureMode);
    case ExposureFrameRead::Count:
        // Counts serve only if taken over the region the measure would use now, since that region
        // may have changed after planning. On a mismatch no step runs and the counter stays due
        // for the next frame.
        if (counts && counted && *counted == region) {
            m_givenCounts = counts;
            const int result = ExecAeControl(camera, pixels, width, height, 32, finished, exposureMode);
            // The counts are borrowed for this one call; a pointer left here would make a later
            // frame use old counts in place of its pixels.
            m_givenCounts = nullptr;
            return result;
        }
        return 1;
    case ExposureFrameRead::Pixels:
        return 1;
    }
    return 1;
}

// ---- normal auto ----

int CExposureControllerZeph::ExecAeControlForNormalAuto() {
    if (!CounterDue(m_normalCounter, m_normalReload)) return 1;
    uint32_t measured = 0;
    if (!GetAeValueForNormalAuto(&measured)) return 0;
    const int32_t index = GetSpeedIndex(m_aeSpeed);
    if (index < 0) return Fail(CAM_ERROR_EXP_SHUTTER);

    double value = measured;
    if (m_step != 0) {
        // The camera compensates: compare the measure at the time it really used.
        const double expected = m_table->GetApp(index) / CompensationGain();
        value = std::min(std::trunc(expected / m_table->GetAdjustment(index, m_step) * value + 0.5), 245.0);
    }
    // The status is stored even when the exposure is not free to change, so OneTimeExposure works
    // with a current judgement.
    m_status = m_normalJudge.Judge(*m_table, index, value, m_target, 0.0);
    if (!ExposureFree() || m_status == CAM_AE_CORRECT) return 1;

    const double seconds = m_table->GetApp(index);
    double factor;
    if (value == 0.0) {
        factor = m_target;
    } else if (value < 245.0) {
        factor = m_target / value;
    } else {
        // At 0.1 s the factor is 1/245, so the next time asked for is about 0.4 ms.
        factor = TargetForSaturation(seconds, m_target) / 245.0;
    }
    return WriteNextSpeed(factor * seconds);
}

// ---- SFL auto ----

double CExposureControllerZeph::BlackOffsetTerm(int32_t channel) const {
    static constexpr int32_t kBinningFactor[4] = {1, 2, 4, 8};
    // A binning value outside the table counts as factor 1, and a channel outside 0 to 2 adds no
    // offset. An offset of 32 at binning 2 gives 32 * 4 / 16 = 8.
    const int32_t factor = (m_binning >= 0 && m_binning < 4) ? kBinningFactor[m_binning] : 1;
    const int32_t offset = (channel >= 0 && channel < 3) ? m_blackOffset[channel] : 0;
    return offset * factor * 0.0625;
}

int CExposureControllerZeph::ExecAeControlForSFLAuto(const uint8_t* pixels, int width, int height,
                                                     int bitsPerPixel) {
    if (!CounterDue(m_sflCounter, m_sflReload)) return 1;
    int32_t measured = 0;
    int32_t channel = 0;
    int measuredOk = 0;
    if (bitsPerPixel == 32 || bitsPerPixel == 30) {
        measuredOk = GetAeValueInRegionForSFLAuto(pixels, width, height, bitsPerPixel, &measured, &channel);
    } else if (bitsPerPixel == 16) {
        measuredOk = GetAeValueInRegionForSFLAuto16(pixels, width, height, &measured, &channel);
    }
    // A failed measure or an unhandled pixel depth ends the step without an error and leaves speed
    // and status as they were. The counter has already reloaded, so the next try waits for the
    // next due frame.
    if (!measuredOk) return 1;
    const int32_t index = GetSpeedIndex(m_aeSpeed);
    if (index < 0) return Fail(CAM_ERROR_EXP_SHUTTER);

    const double value = std::max(measured, 0);
    m_lastSflValue = static_cast<uint32_t>(value);
    const double offset = BlackOffsetTerm(channel);
    m_status = m_sflJudge.Judge(*m_table, index, value, m_target, offset);
    if (!ExposureFree() || m_status == CAM_AE_CORRECT) return 1;

    const double seconds = m_table->GetApp(index);
    if (!m_sflStepStarted) {
        m_sflPreviousStepSeconds = m_table->GetApp(m_table->GetMinIndex());
        m_sflStepStarted = true;
    }
    const double target = m_target;
    double factor;
    // Two cases aim at the saturation target: a measure above 214, or one over target while the
    // time is already shorter than at the previous step and the highlights are steady. At 2 s with
    // a measure of 216 and no offset the factor is 54/216, so the next time is 0.5 s.
    if (value > 214.0 || (target < value && seconds < m_sflPreviousStepSeconds && m_highlightsSteady)) {
        factor = (TargetForSaturationInSFL(seconds, m_target) + offset) / (value + offset);
    } else if (value != 0.0) {
        // This solves CExposureJudge::Estimate for the ratio that reaches the target, which is why
        // the offset stands on both sides: target 100, measure 46 and offset 8 give 108/54 = 2.
        factor = (target + offset) / (value + offset);
    } else {
        factor = offset == 0.0 ? target : (target + offset) / offset;
    }
    m_sflPreviousStepSeconds = seconds;
    return WriteNextSpeed(factor * seconds);
}

// The measured region is the overlap of the configured region with the frame, worked out in line
// coordinates. Planning and measuring both use it, which lets ExecAeControlAfterTone compare their
// regions. No overlap returns false.
bool CExposureControllerZeph::MeasureRegion(int width, int height, tagCAM_RECTANGLE_EX* region) const {
    tagLINE_REGION wanted{};
    tagLINE_REGION frame{};
    if (width <= 0 || height <= 0 ||
        !CCoordinatesConverterZeph::ConvertPixelRegionToLineRegion(m_regionBuffer, &wanted) ||
        !CCoordinatesConverterZeph::ConvertPixelRegionToLineRegion({0, 0, width - 1, height - 1}, &frame)) {
        return false;
    }
    const tagLINE_REGION both{std::max(wanted.left, frame.left), std::max(wanted.top, frame.top),
                              std::min(wanted.right, frame.right), std::min(wanted.bottom, frame.bottom)};
    if (both.left >= both.right || both.top >= both.bottom) return false;
    return CCoordinatesConverterZeph::ConvertLineRegionToPixelRegion(both, region) != 0;
}

int CExposureControllerZeph::KeepPreviousMeasure(int32_t* value, int32_t* channel) const {
    *value = m_aeValueOffset + m_sflPreviousValue;
    *channel = m_sflChannel;
    return 0;
}

// The region's red, green and blue counts of an 8-bit colour frame or of a frame of 10-bit fields.
bool CExposureControllerZeph::CountSFLRegion(const uint8_t* pixels, int width, int height, int bitsPerPixel,
                                             const tagCAM_RECTANGLE_EX& region) {
    int32_t first[3], last[3], peak[3];
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const int32_t x = region.left, y = region.top;
    const int32_t w = region.right - region.left + 1, h = region.bottom - region.top + 1;
    if (bitsPerPixel == 30) {
        uint32_t* field[3];
        int32_t *firstOf[3], *lastOf[3], *peakOf[3];
        // The packed counter fills its outputs in field order while m_histogram is in channel
        // order, so each channel's buffers go to the field that carries it. The table must name 0,
        // 1 and 2 once each, or a pointer stays unset.
        for (int c = 0; c < 3; ++c) {
            const int32_t f = kPacked30ChannelField[c];
            field[f] = m_histogram[c];
            firstOf[f] = &first[c];
            lastOf[f] = &last[c];
            peakOf[f] = &peak[c];
        }
        return HistogramPacked30InRegion(field[0], firstOf[0], lastOf[0], peakOf[0], field[1], firstOf[1], lastOf[1],
                                         peakOf[1], field[2], firstOf[2], lastOf[2], peakOf[2], width, height,
                                         pixels, frameBytes, x, y, w, h, 1, 1) != 0;
    }
    return HistogramRGB32InRegion(m_histogram[0], &first[0], &last[0], &peak[0], m_histogram[1], &first[1], &last[1],
                                  &peak[1], m_histogram[2], &first[2], &last[2], &peak[2], width, height, 32, pixels,
                                  frameBytes, x, y, w, h, 1, 1) != 0;
}

int CExposureControllerZeph::GetAeValueInRegionForSFLAuto(const uint8_t* pixels, int width, int height,
                                                          int bitsPerPixel, int32_t* value, int32_t* channel) {
    std::memset(m_histogram, 0, sizeof(m_histogram));
    tagCAM_RECTANGLE_EX region{};
    // Given counts replace the pixels, which may then be null. They must be as large as
    // m_histogram, since the copy below takes its full size.
    if (m_givenCounts) {
        if (!MeasureRegion(width, height, &region)) return KeepPreviousMeasure(value, channel);
        std::memcpy(m_histogram, m_givenCounts, sizeof(m_histogram));
    } else if (!pixels || !MeasureRegion(width, height, &region) ||
               !CountSFLRegion(pixels, width, height, bitsPerPixel, region)) {
        return KeepPreviousMeasure(value, channel);
    }
    SflBandMean bands[3];
    for (int c = 0; c < 3; ++c) bands[c] = BrightBandMean(m_histogram[c], m_pause.histogramShift);
    const int32_t picked = PickSflChannel(bands[0].value, bands[1].value, bands[2].value);
    m_sflChannel = picked;
    m_sflPreviousValue = bands[picked].value;
    *value = m_aeValueOffset + bands[picked].value;
    *channel = picked;

    // The history holds the last two changes of the picked channel's top. Tops of 250, 250, 250
    // give changes 0 and 0, so the highlights are steady; a different top clears the flag for that
    // measure and the next.
    m_topHistory32[1] = m_topHistory32[0];
    m_topHistory32[0] = bands[picked].top - m_previousTop32;
    m_highlightsSteady = m_topHistory32[0] == 0 && m_topHistory32[1] == 0;
    m_previousTop32 = bands[picked].top;
    return 1;
}

// One histogram serves this format, so no channel is picked and the black offset keeps using the
// channel of the last colour measure. The top history is separate from the colour one, but
// m_highlightsSteady is shared.
int CExposureControllerZeph::GetAeValueInRegionForSFLAuto16(const uint8_t* pixels, int width, int height,
                                                            int32_t* value, int32_t* channel) {
    std::memset(m_histogram, 0, sizeof(m_histogram));
    tagCAM_RECTANGLE_EX region{};
    int32_t lowest = 0, highest = 0, peak = 0;
    if (!pixels || !MeasureRegion(width, height, &region) ||
        !MakeHistogram48Mono(m_histogram[0], &lowest, &highest, &peak, width, height, pixels, region.left, region.top,
                             region.right - region.left + 1, region.bottom - region.top + 1, 1, 1)) {
        return KeepPreviousMeasure(value, channel);
    }
    const SflBandMean band = BrightBandMean(m_histogram[0], m_pause.histogramShift);
    m_sflPreviousValue = band.value;
    *value = m_aeValueOffset + band.value;
    *channel = m_sflChannel;

    m_topHistory16[1] = m_topHistory16[0];
    m_topHistory16[0] = band.top - m_previousTop16;
    m_highlightsSteady = m_topHistory16[0] == 0 && m_topHistory16[1] == 0;
    m_previousTop16 = band.top;
    return 1;
}

// ---- custom auto ----

int CExposureControllerZeph::ExecAeControlForCustomAuto(void* camera, const uint8_t* pixels, int width, int height,
                                                        int bitsPerPixel) {
    // Unlike CounterDue, this skips m_customReload whole frames: a reload of 4 evaluates one frame
    // in five. NextFrameRead relies on the same test.
    if (m_customCounter > 0) {
        --m_customCounter;
        return 1;
    }
    // Comes before the reload, so while the exposure is not free the counter stays at 0 and
    // evaluation is tried again on the next frame.
    if (!ExposureFree()) return 1;
    m_customCounter = m_customReload;
    if (!m_evaluate) return Fail(CAM_ERROR_EXP_NO_FUNCTION);

    // The callback works on copies of the region and speed. Of these only next is used afterwards,
    // while m_status is written directly.
    tagCAM_RECTANGLE_EX region = m_regionBuffer;
    tagCAM_RATIONAL current = m_aeSpeed;
    tagCAM_RATIONAL next = m_aeSpeed;
    tagCAM_ERROR error = CAM_ERROR_NONE;
    if (!m_evaluate(camera, pixels, width, height, bitsPerPixel, &region, m_target, &current, &next, &m_status,
                    &error, m_evaluateUser)) {
        return Fail(error != CAM_ERROR_NONE ? error : CAM_ERROR_INTERNAL);
    }
    if (next == m_aeSpeed) return 1;
    if (!WriteAeShutterSpeed(&next)) return 0;
    m_aeSpeed = next;
    return 1;
}

// ---- auto pause ----

bool CExposureControllerZeph::CheckAutoPause(const uint8_t* pixels, int width, int height, int bitsPerPixel) {
    m_pauseSkip = std::max(m_pauseSkip, GetAutoPauseWaitCount(width, height));
    int32_t brightness = m_pause.brightnessThreshold;
    int32_t smallChange = m_pause.smallChange;
    if (m_mode == CAM_EXP_AUTO_SFL_PAUSE || m_mode == CAM_EXP_AUTO_SFL_PAUSE2) {
        brightness = static_cast<int32_t>(brightness * 0.217);
        smallChange = static_cast<int32_t>(smallChange * 0.7);
    }
    CMovementDetector::Result movement;
    // A detection that cannot run counts as a frame without change.
    m_movement.Detect(m_pauseSkip > 0, pixels, width, height, bitsPerPixel, m_pause.blockSize, m_pause.divisor,
                      brightness, &movement);
    // Detection has already run for this frame. A skipped frame is not paused, so exposure keeps
    // adjusting while the count runs down.
    if (m_pauseSkip > 0) {
        --m_pauseSkip;
        return false;
    }
    const uint32_t now = Now();
    const int32_t change = std::abs(movement.change);
    if (change > m_pause.largeChange) {
        // A large change with many bright blocks ends the pause at once: the end moves one tick
        // into the past and the next 16 frames run unpaused. With fewer bright blocks the change
        // starts or extends a pause instead.
        if (movement.brightBlocks > m_pause.countThreshold) {
            m_pauseEnd = now - 1;
            m_pauseSkip = kSkipFramesAfterChange;
            return false;
        }
        m_pauseEnd = now + static_cast<uint32_t>(m_pause.largePauseMs);
    } else if (change > smallChange) {
        // The bar here is 90 % of the whole blocks in the frame: 1920 x 1080 with blocks of 64 has
        // 30 * 16 = 480, so more than 432 must be bright.
        const double blocks = m_pause.blockSize > 0 ? static_cast<double>(width / m_pause.blockSize) *
                                                          (height / m_pause.blockSize) * 0.9
                                                    : 0.0;
        if (movement.brightBlocks > blocks) {
            m_pauseEnd = now - 1;
            m_pauseSkip = kSkipFramesAfterChange;
            return false;
        }
        m_pauseEnd = now + static_cast<uint32_t>(m_pause.smallPauseMs);
    }
    // A frame with little change arrives here with the old end, so a pause begun earlier runs out
    // by itself.
    if (Before(m_pauseEnd, now)) return false;
    // An end more than 5000 ms ahead is pulled back to now: this frame still pauses, but the next
    // later tick is free.
    if (m_pauseEnd - now > kLongestPauseMs) m_pauseEnd = now;
    return true;
}

// ---- one-time auto exposure ----

int CExposureControllerZeph::OneTimeExposure(int* finished, tagCAM_EXP_MODE* exposureMode) {
    if (m_mode != CAM_EXP_ONETIME_NORMAL && m_mode != CAM_EXP_ONETIME_SFL) return 1;
    const uint32_t now = Now();
    // The start keeps moving while locked, so locked time does not count towards the timeout.
    if (!m_oneTimeStarted || m_lockState == CAM_AE_LOCKED) {
        m_oneTimeStart = now;
        m_oneTimeStarted = true;
    }
    // A timeout of 0 means no limit. The unsigned subtraction gives the right elapsed time even
    // when the tick counter wraps.
    const bool expired =
        m_oneTimeTimeoutMs != 0 && now - m_oneTimeStart >= static_cast<uint32_t>(m_oneTimeTimeoutMs);
    bool complete = false;
    if (!expired) {
        // m_status survives frames on which the step's counter was not due, so those count with
        // the last judgement. With 3 frames required, the run correct, correct, over starts again
        // from 0.
        if (m_status == CAM_AE_CORRECT && m_lockState == CAM_AE_RUNNING) {
            ++m_oneTimeCorrectFrames;
        } else {
            m_oneTimeCorrectFrames = 0;
        }
        if (m_oneTimeCorrectFrames >= m_oneTimeFrames) {
            m_oneTimeCorrectFrames = 0;
            complete = true;
        }
    }
    if (!expired && !complete) return 1;
    RestartOneTimeTimer();
    if (finished) *finished = 1;
    if (exposureMode) *exposureMode = m_mode;
    if (expired) {
        return Fail(m_mode == CAM_EXP_ONETIME_NORMAL ? CAM_ERROR_EXP_ONETIME_NORMAL_TIMEOUT
                                                     : CAM_ERROR_EXP_ONETIME_SFL_TIMEOUT);
    }
    return 1;
}
