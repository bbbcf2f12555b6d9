// One still capture of the simulated head: shutter delay, pre-capture, exposure and the parts,
// each acknowledged by the camera before the next one comes.
#include <optional>

#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/frame_geometry.h"
#include "board/sim/simulator_capture_work.h"

namespace {

constexpr uint16_t kPartReady = 514;
constexpr uint16_t kPartReadyAccumulated = 515;
constexpr uint16_t kBackgroundExposure = 521;
// The monochrome head's noise-reduction mode that takes a dark image and nothing else.
constexpr uint8_t kDarkImageOnly = 3;

}  // namespace

// True when the capture must end. Stopping and being overtaken are tested first and leave the
// abort flag alone; otherwise the abort is used up here.
bool CCameraBoardZephSimulator::CaptureCut() {
    if (Stopping() || Overtaken()) return true;
    if (!m_captureAbort.exchange(0)) return false;
    // A stop sets the exposure flag as well; left behind, it would cut short the next wait in
    // WaitExposure.
    m_exposureAbort = 0;
    return true;
}

bool CCameraBoardZephSimulator::WaitShiftTransferRequest() {
    const bool requested = m_clock->WaitFor(kPartAcknowledgeBoundMs, [this] {
        return m_shiftRequested.load() != 0 || m_captureAbort.load() != 0 || Stopping() || Overtaken();
    });
    // The wait also ends on a stop, so this comes before the request is looked at; an abort must
    // not pass for a request.
    if (CaptureCut()) return false;
    if (!requested) {
        Log("Simulator: the shifted image was not asked for within %u ms; the capture ends", kPartAcknowledgeBoundMs);
        return false;
    }
    // Used up, so the next held part needs a transfer instruction of its own.
    m_shiftRequested = 0;
    return true;
}

// True only when the part was acknowledged and no stop came, so the next part may be sent. A
// time-out, a stop, a shutdown or a newer still ends the capture.
bool CCameraBoardZephSimulator::WaitSIAPartTransferComplete() {
    const bool acknowledged = m_clock->WaitFor(kPartAcknowledgeBoundMs, [this] {
        return m_partDone.load() != 0 || m_captureAbort.load() != 0 || Stopping() || Overtaken();
    });
    if (Stopping() || Overtaken()) return false;
    if (m_captureAbort.exchange(0)) {
        m_exposureAbort = 0;
        return false;
    }
    if (!acknowledged) {
        Log("Simulator: a still part was not acknowledged within %u ms; the capture ends", kPartAcknowledgeBoundMs);
        return false;
    }
    m_partDone = 0;
    // A stop raises the exposure flag before the abort flag, so one that arrives just after the
    // abort test above can still be caught here.
    return m_exposureAbort.exchange(0) == 0;
}

void CCameraBoardZephSimulator::RunStillCapture(CaptureWork& work, const CSimulatorSettings::Snapshot& settings) {
    using namespace simreg;
    m_captureStart = m_stillStarts.load();
    StillSettings still;
    still.rawMode = m_registers.Byte(kRawMode, 0);
    still.mode = m_registers.Byte(kStillMode, 0);
    still.binning = m_registers.Byte(kStillBinning, 0);
    still.kind = m_registers.Byte(kStillKind, 0);
    still.depth = m_registers.Byte(kStillDepth, 0);

    // A tester's "StillHold=1": the head takes the still and never sends it, as a head that
    // stopped answering would; whoever waits for it runs into its time-out.
    if (settings.Text("StillHold", "0") == "1") return;

    // Either of the trigger bits 0x04 and 0x40 skips the delay.
    if (m_model == SimModel::Xalo && !(m_registers.Byte(kTriggerStatus, 0) & 0x44)) {
        const std::optional<uint32_t> delay = m_registers.FractionMs(kShutterDelay);
        if (!delay) {
            ReportOnce(work, "the shutter open delay has a zero denominator; no delay");
        } else if (*delay >= 16 && *delay <= 2000) {
            WaitExposure(*delay);
        }
    }
    if (CaptureCut()) return;

    const bool preCapture = m_registers.Byte(kPreCapture, 0) == 1;
    if (preCapture) {
        WaitSIAExposureTime(1);
        if (CaptureCut()) return;
        const int32_t parts = PreCaptureTransferCount(m_model, still);
        for (int32_t i = 0; i < parts; ++i) {
            // The pre-capture frame is 1360 by 1024, split by height: two parts are 1360 by 512
            // each. They carry no frame marker and are not held for a transfer request.
            if (!DeliverStillPart(work, settings, {1360, 1024 / parts}, parts, false, static_cast<uint8_t>(i),
                                  kPartReady, false)) {
                return;
            }
        }
    }

    uint16_t notification = kPartReady;
    if (m_model == SimModel::Kelomo) {
        if (m_registers.Byte(kNoiseMode, 0) == kDarkImageOnly) {
            // The head keeps the dark image for its noise reduction: nothing is transferred.
            RaiseNotification(kBackgroundExposure);
            return;
        }
        // Here the background exposure is only announced and the still follows as usual, unlike
        // the dark-image mode above.
        if (m_registers.Byte(kNoiseMode, 1) == 2) RaiseNotification(kBackgroundExposure);
    } else {
        // Modes 2 and 3 announce their parts with 515 instead of 514. The exposure waits called
        // here have empty bodies in this class, so they add no time.
        switch (still.mode) {
        case 2:
            WaitSIAExposureTime(3);
            notification = kPartReadyAccumulated;
            break;
        case 3:
            WaitSIAExposureTime(9);
            notification = kPartReadyAccumulated;
            break;
        default: WaitSIAExposureTime(1); break;
        }
    }
    if (CaptureCut()) return;

    const int32_t parts = CaptureTransferCount(m_model, still);
    // The size of the previous still goes into the choice and is then replaced. A capture cut
    // before this point leaves the remembered size unchanged.
    const FrameSize size = StillImageSize(m_model, still, {m_lastStillWidth, m_lastStillHeight});
    m_lastStillWidth = size.width;
    m_lastStillHeight = size.height;
    for (int32_t u = 0; u < parts; ++u) {
        // After a pre-capture just the first part waits for the transfer instruction; the later
        // ones are paced by acknowledgements alone.
        if (!DeliverStillPart(work, settings, size, parts, still.rawMode != 0, static_cast<uint8_t>(u), notification,
                              true, preCapture && u == 0)) {
            return;
        }
    }
}

// Announces one part, draws and writes it, reports it and waits for the answer. False tells
// RunStillCapture to give up the remaining parts.
bool CCameraBoardZephSimulator::DeliverStillPart(CaptureWork& work, const CSimulatorSettings::Snapshot& settings,
                                                 FrameSize size, int32_t parts, bool raw, uint8_t partNumber,
                                                 uint16_t notification, bool marker, bool heldUntilRequested) {
    using namespace simreg;
    // Sent before any wait, so the camera knows of the part before it has to ask for the transfer.
    RaiseNotification(notification);
    if (Stopping()) return false;
    if (heldUntilRequested && !WaitShiftTransferRequest()) return false;
    // Raw CCD frames come from their own source at four bytes per pixel.
    const CaptureWork::Source& source = raw ? work.bayer : work.still;
    // When no dark part is drawn, a raw frame falls through to the ordinary drawing from the bayer
    // source.
    if (raw && RenderDarkPart(work, settings, size, partNumber)) {
        // A sensor readout: no picture effects, no marker.
        const OutputPlan plan =
            StillOutputPlan(m_model, m_registers.Byte(kStillKind, 0), m_registers.Byte(kStillDepth, 0));
        WriteToDestination(work, size.width, size.height, 4, plan, 0, nullptr);
    } else if (RenderSource(work, source, size.width, size.height, raw, 0, 0, 1, parts)) {
        const int32_t bytesPerPixel = raw ? 4 : work.pattern->GetBytesPerPixel();
        if (!raw) TurnAsTheSensorSees(work, size.width, size.height, bytesPerPixel, true);
        ApplyEffects(work, settings, size.width, size.height, bytesPerPixel);
        // The marker is drawn after the effects so that they do not alter it.
        if (marker) OverlayFrameMarker(work, size.width, size.height, bytesPerPixel);
        const OutputPlan plan =
            StillOutputPlan(m_model, m_registers.Byte(kStillKind, 0), m_registers.Byte(kStillDepth, 0));
        std::optional<ImageInfoFields> info;
        if (m_model == SimModel::Trel) info = ImageInfoFor(false, size.width, size.height, partNumber);
        WriteToDestination(work, size.width, size.height, bytesPerPixel, plan, 0, info ? &*info : nullptr);
    }
    // Cleared before the report, because the acknowledgement may come as soon as the packet is
    // reported; clearing afterwards could wipe it out and leave the wait to time out. A part that
    // could not be drawn is reported and waited for as well.
    m_partDone = 0;
    ReportPacketDone();
    return WaitSIAPartTransferComplete();
}
