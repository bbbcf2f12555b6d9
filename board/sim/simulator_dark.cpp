// Raw still parts drawn as dark frames of the sensor, for the calibration jigs.
#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/dark_frame.h"
#include "board/sim/simulator_capture_work.h"

#include <algorithm>

bool CCameraBoardZephSimulator::RenderDarkPart(CaptureWork& work, const CSimulatorSettings::Snapshot& settings,
                                               FrameSize size, uint8_t partNumber) {
    if (!DarkFramesWanted(settings.Text("StillImage_Bayer", "2"))) return false;
    if (size.width != kDarkFrameWidth || size.height <= 0) return false;
    const int32_t firstRow = size.height * partNumber;
    if (firstRow >= kDarkFrameHeight) return false;
    const size_t bytes = size_t(size.width) * size_t(size.height) * 4;
    if (!work.Reserve(bytes)) {
        ReportOnce(work, "no memory for a dark frame of " + std::to_string(bytes) + " bytes");
        return false;
    }
    std::string problem;
    const DarkFrameSettings dark = ParseDarkFrameSettings(settings.Text("DarkSeed", "1"), settings.Text("DarkBlack", "64"),
                                                          settings.Text("DarkDefects", ""), problem);
    if (!problem.empty()) ReportOnce(work, "DarkDefects: " + problem);
    if (partNumber == 0) ++work.darkFrames;
    const CSimRegisterMap::Fraction exposure = m_registers.ReadFraction(simreg::kExposure);
    DarkExposure at;
    at.seconds = exposure.denominator ? double(exposure.numerator) / exposure.denominator : 0;
    at.temperature = static_cast<int8_t>(m_registers.Byte(simreg::kTemperatures, 1));
    at.frame = work.darkFrames;
    const int32_t rows = std::min(size.height, kDarkFrameHeight - firstRow);
    auto* out = reinterpret_cast<uint32_t*>(work.render.data());
    DrawDarkRows(dark, at, firstRow, rows, out);
    // Rows past the sensor's end read as black.
    std::fill(out + size_t(rows) * size_t(size.width), out + size_t(size.height) * size_t(size.width),
              static_cast<uint32_t>(dark.black));
    return true;
}
