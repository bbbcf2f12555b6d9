// The capture thread: one cycle every 15 ms that moves the simulated measurements, runs the
// pending scan, applies the tester's requests from [Simulator] and completes flash operations.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/simulator_capture_work.h"
#include "platform/paths.h"

namespace {

// The exposure time at which the "Scene" exposure measure is the live frame's mean grey.
constexpr double kSceneReferenceSeconds = 0.02;

// The low 8 bits of a value truncated toward zero.
uint8_t Trunc8(double value) { return static_cast<uint8_t>(static_cast<int64_t>(value)); }

// Only the first strlen(prefix) characters are compared, so "Erased now" matches "Erased", while a
// text shorter than the prefix does not match.
bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// "ROM Status" values that force the flash status register; none for "Auto".
std::optional<uint8_t> ForcedFlashStatus(const std::string& text) {
    // An empty result leaves the flash status register to the simulated flash itself; PollFlash
    // then writes nothing over it.
    if (StartsWithIgnoringCase(text, "Auto")) return std::nullopt;
    static const char* const kNames[] = {"Idle", "Erasing", "Erased", "Writing", "Written", "Erase Error",
                                         "Write Error"};
    // The position in kNames is the register value, so "Written" gives 4. Reordering the names
    // would change the status the camera reads.
    for (uint8_t status = 0; status < 7; ++status) {
        if (StartsWithIgnoringCase(text, kNames[status])) return status;
    }
    // A text that matches no name still forces the register, to 0 like "Idle".
    return uint8_t{0};
}

}  // namespace

// Thread body started by Initialize. The settings are read once per cycle and that one snapshot is
// handed to every step, so a file edited in mid-cycle takes effect in the next one.
uint32_t CCameraBoardZephSimulator::ImageCaptureProc() {
    std::unique_ptr<CaptureWork> work;
    try {
        // StartThread has already been signalled when this runs, so Initialize can succeed even
        // though the allocation fails; only this thread ends, and the log line is the trace of it.
        work = std::make_unique<CaptureWork>(IsMonochrome(m_model));
    } catch (...) {
        Log("Simulator: no memory for the capture thread; no frames will come");
        return 1;
    }
    while (!Stopping()) {
        UpdateMeasurements();
        // StopThreads notifies the clock after setting its stop flag, so a shutdown need not sit
        // out the rest of the cycle.
        m_clock->WaitFor(kCycleMs, [this] { return Stopping(); });
        if (Stopping()) break;
        const CSimulatorSettings::Snapshot settings = m_settings.Read();
        ReadImageSources(settings, *work);
        // At most one scan is served per cycle: three pending scans take three cycles, with the
        // tester's requests and the measures handled in between.
        if (TakePendingScan()) {
            if (m_scanKind.load() == 0) {
                RunLiveFrame(*work, settings);
            } else {
                RunStillCapture(*work, settings);
            }
        }
        // A stop that arrives while a frame is being made skips the steps below, which raise
        // notifications and write to the settings file.
        if (Stopping()) break;
        ApplyTesterRequests(settings);
        UpdateExposureMeasure(settings);
        ApplyReadings(settings);
        PollFlash(settings);
    }
    return 1;
}

// Takes one scan off the count and tells whether there was one. The exchange loop keeps the count
// from dropping below zero when other threads change it at the same moment.
bool CCameraBoardZephSimulator::TakePendingScan() {
    int32_t pending = m_pendingScans.load();
    while (pending > 0) {
        // A failed exchange reloads `pending`, so the loop condition judges the new count: if it
        // went from 1 to 0 meanwhile, the answer is false.
        if (m_pendingScans.compare_exchange_weak(pending, pending - 1)) return true;
    }
    return false;
}

void CCameraBoardZephSimulator::UpdateMeasurements() {
    using namespace simreg;
    const double t = m_clock->NowMs();
    // The swing is wider than a byte and wraps on purpose of Trunc8: a sine of 0.5 gives 640,
    // stored as 128. One full swing takes about 19 seconds.
    const uint8_t focus = Trunc8(std::sin(t / 3000) * 1280);
    for (size_t k = 0; k < 3; ++k) m_registers.SetByte(kFocusMeasure, k, focus);
}

// Returns true only when the text from the file parsed. On false, `value` holds the parsed
// default, so callers such as ApplyReadings can ignore the result.
bool CCameraBoardZephSimulator::ReadSettingInteger(const CSimulatorSettings::Snapshot& settings, const char* key,
                                                   const char* defaultValue, int32_t& value) {
    const std::string text = settings.Text(key, defaultValue);
    if (ParseSettingInteger(text, value)) {
        // A good value clears the complaint for this key, so that a later bad text can be logged
        // again.
        m_complaints.Forget(key);
        return true;
    }
    // This runs every cycle; without the check, one bad entry would fill the log about 66 times a
    // second.
    if (m_complaints.FirstTime(key, text)) {
        Log("Simulator: [Simulator] %s=\"%s\" in %s is not a number; using %s", key, text.c_str(),
            m_settings.File().c_str(), defaultValue);
    }
    ParseSettingInteger(defaultValue, value);
    return false;
}

// ExternalTrigger and Error are one-shot requests, set back to "0" in the file once handled.
// HoldError is left as it stands and so is applied again in each cycle until the tester clears it.
void CCameraBoardZephSimulator::ApplyTesterRequests(const CSimulatorSettings::Snapshot& settings) {
    using namespace simreg;
    constexpr uint16_t kExternalTrigger = 512;
    constexpr uint16_t kCameraError = 5;
    if (settings.Text("ExternalTrigger", "0") == "1") {
        if (m_model == SimModel::Vorn || m_model == SimModel::Kelomo) {
            RaiseNotification(kExternalTrigger);
        } else if (!(m_registers.Byte(kTriggerStatus, 0) & 0x01)) {
            // The newer heads hold the trigger until the camera clears the status bit.
            m_registers.OrByte(kTriggerStatus, 0, 0x01);
            RaiseNotification(kExternalTrigger);
        }
        // The request is used up even when a newer head still has its status bit set, so a second
        // trigger in that time raises no notification.
        m_settings.Write("ExternalTrigger", "0");
    }
    // The text is compared, not the number: an entry such as "00" gets in here, raises nothing
    // because its code is 0, and is still set back to "0".
    if (settings.Text("Error", "0") != "0") {
        int32_t code = 0;
        if (ReadSettingInteger(settings, "Error", "0", code) && code != 0) {
            // The register takes the low 16 bits, so a code of 65541 is stored as 5.
            const uint16_t word = static_cast<uint16_t>(code);
            m_registers.Write(kErrorCode, &word, sizeof word);
            RaiseNotification(kCameraError);
        }
        m_settings.Write("Error", "0");
        // With the key back at "0" the request is closed; the same bad text typed again is a new
        // one and should be logged again.
        m_complaints.Forget("Error");
    }
    if (settings.Text("HoldError", "0") != "0") {
        int32_t code = 0;
        if (ReadSettingInteger(settings, "HoldError", "0", code) && code != 0) {
            const uint16_t word = static_cast<uint16_t>(code);
            m_registers.Write(kErrorCode, &word, sizeof word);
            // The status gets the full code, while the register above holds its low 16 bits.
            // Unlike Error, this branch raises no kCameraError itself.
            SetCameraStatus(code);
        }
    }
}

void CCameraBoardZephSimulator::ReadImageSources(const CSimulatorSettings::Snapshot& settings, CaptureWork& work) {
    const auto sourceFrom = [](const std::string& text) -> ImageSource {
        // Only the exact one-character texts are pattern numbers; "10" or " 1" is taken as a file
        // path.
        if (text == "0" || text == "1" || text == "2") return {text[0] - '0', {}};
        return {CTestPattern::kFileKind, platform::nativePath(text)};
    };
    work.live = sourceFrom(settings.Text("LiveImage", "0"));
    work.still = sourceFrom(settings.Text("StillImage", "2"));
    work.bayer = sourceFrom(settings.Text("StillImage_Bayer", "2"));
}

void CCameraBoardZephSimulator::UpdateExposureMeasure(const CSimulatorSettings::Snapshot& settings) {
    using namespace simreg;
    const std::string rangeText = settings.Text("ExposureRange", "Narrow");
    // 0 stands for any other text and leaves the sine value computed below untouched by the
    // exposure time.
    const int range = StartsWithIgnoringCase(rangeText, "Narrow") ? 1
                      : StartsWithIgnoringCase(rangeText, "Wide")  ? 2
                      : StartsWithIgnoringCase(rangeText, "Scene") ? 3
                                                                   : 0;
    const double t = m_clock->NowMs();
    const double target = m_registers.Byte(kAeTarget, 0);
    // Dividing by 0.2 makes the swing five times the target, and Trunc8 wraps it: a target of 100
    // at sine 1 gives 500, stored as 244.
    uint8_t value = Trunc8(std::sin(t / 3000) * target / 0.2);
    const CSimRegisterMap::Fraction exposure = m_registers.ReadFraction(kExposure);
    // Without a denominator there is no exposure time to judge: the measure just moves.
    if (exposure.denominator != 0) {
        const double seconds = static_cast<double>(exposure.numerator) / exposure.denominator;
        // Narrow flips around 1/50 s: 1/25 s reads 200 and 1/100 s reads 10. At exactly 0.02
        // neither line applies and the moving value stays.
        if (range == 1) {
            if (seconds > 0.02) value = 200;
            if (seconds < 0.02) value = 10;
        } else if (range == 2) {
            // Wide leaves the moving value for exposures above 1/44000 s and up to 3 s; only
            // beyond those bounds does the measure stick at bright or dark.
            if (seconds > 3.0) value = 200;
            if (seconds <= 1.0 / 44000) value = 10;
        } else if (range == 3) {
            // The scene's brightness grows with the exposure time, as seen at 1/50 s.
            value = static_cast<uint8_t>(std::min(255.0, m_sceneBrightness * seconds / kSceneReferenceSeconds));
        }
    }
    for (size_t k = 0; k < 3; ++k) m_registers.SetByte(kAeMeasure, k, value);
}

void CCameraBoardZephSimulator::ApplyReadings(const CSimulatorSettings::Snapshot& settings) {
    int32_t value = 0;
    ReadSettingInteger(settings, "CCDTemperature", "5", value);
    // A negative temperature is kept as two's complement: -5 is stored as 251, and RenderDarkPart
    // reads the byte back as signed.
    m_registers.SetByte(simreg::kTemperatures, 1, static_cast<uint8_t>(value));
    // The cooled head reads its sensor temperature in a register of its own too.
    if (m_model == SimModel::Kelomo) m_registers.SetByte(simreg::kSensorTemperature, 1, static_cast<uint8_t>(value));
    ReadSettingInteger(settings, "OB", "0", value);
    m_registers.SetByte(simreg::kOpticalBlack, 0, static_cast<uint8_t>(value));
}

// A forced status is written again in each cycle, over whatever the register held. Completions are
// polled in either case, so a forced status does not hold back their notifications.
void CCameraBoardZephSimulator::PollFlash(const CSimulatorSettings::Snapshot& settings) {
    if (const std::optional<uint8_t> forced = ForcedFlashStatus(settings.Text("ROM Status", "Auto"))) {
        m_registers.SetByte(simreg::kFlashStatus, 0, *forced);
    }
    for (const uint16_t code : m_flash.PollCompletion(m_clock->NowMs())) RaiseNotification(code);
}
