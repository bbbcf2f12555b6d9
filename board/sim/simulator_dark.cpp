// Raw still parts drawn as dark frames of the sensor, for the calibration jigs.
#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/dark_frame.h"
#include "board/sim/simulator_capture_work.h"

#include <algorithm>
#include <vector>

bool CCameraBoardZephSimulator::RenderDarkPart(CaptureWork& work, const CSimulatorSettings::Snapshot& settings,
                                               FrameSize size, uint8_t partNumber) {
    if (!DarkFramesWanted(settings.Text("StillImage_Bayer", "2"))) return false;
    if (size.width != kDarkFrameWidth || size.height <= 0) return false;
    const int32_t firstRow = size.height * partNumber;
    if (firstRow >= kDarkFrameHeight) return false;  // a readout longer than the sensor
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
    auto* out = reinterpret_cast<uint32_t*>(work.render.data());
    const size_t words = size_t(size.width) * size_t(size.height);
    if (m_model == SimModel::Kelomo) {
        // The monochrome head reads out a pixel a word; rows past the sensor's end read as black.
        const int32_t rows = std::min(size.height, kDarkFrameHeight - firstRow);
        DrawDarkRows(dark, at, firstRow, rows, out);
        std::fill(out + size_t(rows) * size_t(size.width), out + words, static_cast<uint32_t>(dark.black));
        return true;
    }
    // The colour heads read out two pixels a word, low half first, so the whole frame comes in
    // the first part; words past its end hold black. Only the sensor rows this part carries are
    // drawn.
    const size_t sensorPixels = size_t(kDarkFrameWidth) * kDarkFrameHeight;
    const size_t firstPixel = 2 * words * partNumber;
    const size_t endPixel = std::min(firstPixel + 2 * words, sensorPixels);
    const int32_t rowFrom = static_cast<int32_t>(std::min(firstPixel, sensorPixels) / kDarkFrameWidth);
    const int32_t rowTo = static_cast<int32_t>((endPixel + kDarkFrameWidth - 1) / kDarkFrameWidth);
    std::vector<uint32_t> rows(size_t(std::max(rowTo - rowFrom, 0)) * kDarkFrameWidth);
    if (!rows.empty()) DrawDarkRows(dark, at, rowFrom, rowTo - rowFrom, rows.data());
    const size_t drawnFrom = size_t(rowFrom) * kDarkFrameWidth;
    const auto pixel = [&](size_t p) {
        return p >= drawnFrom && p < endPixel ? rows[p - drawnFrom] : static_cast<uint32_t>(dark.black);
    };
    for (size_t i = 0; i < words; ++i) out[i] = pixel(firstPixel + 2 * i) | pixel(firstPixel + 2 * i + 1) << 16;
    return true;
}
