// One live frame of the simulated head.
#include <algorithm>
#include <optional>

#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/frame_geometry.h"
#include "board/sim/picture_effects.h"
#include "board/sim/simulator_capture_work.h"

namespace {

// The live zoom window: offsets as fractions of the full frame, and the factor.
struct LiveZoom {
    double x = 0;
    double y = 0;
    int32_t factor = 1;
};

LiveZoom ZoomFrom(CSimRegisterMap& registers, SimModel model) {
    LiveZoom zoom;
    zoom.x = registers.U16(simreg::kLiveZoomOffset, 0) / 1360.0;
    zoom.y = registers.U16(simreg::kLiveZoomOffset, 2) / 1024.0;
    if (zoom.x >= 1) zoom.x = 0;
    if (zoom.y >= 1) zoom.y = 0;
    zoom.factor = registers.Byte(simreg::kLiveZoomFactor, 0) == 1 ? 2 : 1;
    if (model == SimModel::Kelomo) {
        // The offsets are in the upside-down sensor's axes: the window's far corner in the scene's.
        zoom.x = std::max(0.0, 1.0 - zoom.x - 1.0 / zoom.factor);
        zoom.y = std::max(0.0, 1.0 - zoom.y - 1.0 / zoom.factor);
    }
    return zoom;
}

// Red in bits 0-7, green in 8-15, blue in 16-23, as the head gives its averages.
uint32_t Averages(const uint64_t* sums, size_t pixels) {
    if (pixels == 0) return 0;
    const auto average = [&](size_t k) { return static_cast<uint32_t>(sums[k] / pixels); };
    return average(2) | (average(1) << 8) | (average(0) << 16);
}

}  // namespace

char CCameraBoardZephSimulator::LiveYuvMode(CaptureWork& work, const CSimulatorSettings::Snapshot& settings) {
    const std::string yuv = settings.Text("YUV", "0");
    const char mode = yuv.empty() ? '0' : yuv[0];
    if (mode == '1' || mode == '2') return mode;
    if (mode == '3' || mode == '4') {
        // The camera converts only "1" and "2" back to pixels: 4:2:2 frames of these values
        // would reach the application unconverted.
        ReportOnce(work, "[Simulator] YUV=\"" + yuv + "\" is not converted back by the camera; frames stay 32-bit");
    }
    return 0;
}

// The white averages go to parameter 25 (the newest head also sends them in its FOOT packet), the
// black averages to parameter 32; the grey mean is the scene's brightness.
void CCameraBoardZephSimulator::MeasureLiveFrame(const uint64_t* sums, size_t pixels, bool colour) {
    const uint32_t averages = Averages(sums, pixels);
    for (size_t k = 0; k < 3; ++k) {
        const auto value = static_cast<uint8_t>(averages >> (8 * k));
        if (colour) m_registers.SetByte(simreg::kWhiteMeasure, k, value);
        m_registers.SetByte(simreg::kBlackMeasure, k, value);
    }
    m_sceneBrightness = pixels ? double(sums[0] + sums[1] + sums[2]) / (3.0 * double(pixels)) : 0;
}

void CCameraBoardZephSimulator::RunLiveFrame(CaptureWork& work, const CSimulatorSettings::Snapshot& settings) {
    using namespace simreg;
    WaitLVExposureTime(1);
    if (Stopping()) return;
    {
        std::lock_guard mode(m_modeLock);
        const uint8_t liveMode = m_registers.Byte(kLiveMode, 0);
        const uint8_t kind = m_registers.Byte(kLiveKind, 0);
        const uint8_t depth = m_registers.Byte(kLiveDepth, 0);
        const OutputPlan plan = LiveOutputPlan(m_model, liveMode, kind, depth);
        // Full-resolution live frames of the colour heads are read in two halves.
        int32_t parts = 1;
        if (liveMode == 1 && (m_model == SimModel::Vorn || (m_model == SimModel::Xalo && kind == 0))) parts = 2;
        const FrameSize size = LiveImageSize(m_model, liveMode, m_registers.Byte(kLiveBinning, 0), kind);
        const LiveZoom zoom = ZoomFrom(m_registers, m_model);
        if (RenderSource(work, work.live, size.width, size.height, false, zoom.x, zoom.y, zoom.factor, parts)) {
            const int32_t bytesPerPixel = work.pattern->GetBytesPerPixel();
            // The monochrome head's frame is held as drawn and leaves turned, as sent: no pass of
            // its own turns it.
            const bool upsideDown = m_model == SimModel::Kelomo && bytesPerPixel == 1;
            if (!upsideDown) TurnAsTheSensorSees(work, size.width, size.height, bytesPerPixel, false);
            if (m_model == SimModel::Xalo && parts == 2 && work.live.kind != CTestPattern::kFileKind &&
                bytesPerPixel == 4) {
                // Every second half-frame says so in its first pixel.
                work.xaloSecondFrame = !work.xaloSecondFrame;
                if (!work.xaloSecondFrame) work.render[3] = 128;
            }
            // The head measures the scene before its gains and offsets, in the pass of the
            // effects when they run.
            const size_t pixels = size_t(size.width) * size_t(size.height);
            uint64_t sums[3] = {0, 0, 0};
            if (!ApplyEffects(work, settings, size.width, size.height, bytesPerPixel, sums, upsideDown)) {
                SumDrawnPixels(work.render.data(), pixels, bytesPerPixel, sums);
            }
            MeasureLiveFrame(sums, pixels, bytesPerPixel == 4);
            const uint32_t averages = bytesPerPixel == 4 ? Averages(sums, pixels) : 0;
            OverlayFrameMarker(work, size.width, size.height, bytesPerPixel, upsideDown);
            const char yuv = LiveYuvMode(work, settings);
            std::optional<ImageInfoFields> info;
            if (m_model == SimModel::Trel) info = ImageInfoFor(true, size.width, size.height, 0);
            if (info) info->footValue7 = averages;
            WriteToDestination(work, size.width, size.height, bytesPerPixel, plan, yuv, info ? &*info : nullptr,
                               upsideDown);
        }
    }
    ReportPacketDone();
}
