#pragma once
// What the capture thread owns for its lifetime: the pattern source, the colour tables, the
// render buffer and the image sources the tester chose.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/common/color_format.h"
#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/picture_effects.h"
#include "board/sim/test_pattern.h"

struct CCameraBoardZephSimulator::CaptureWork {
    using Source = ImageSource;

    explicit CaptureWork(bool monochrome)
        : pattern(std::make_unique<CTestPattern>(monochrome ? 1 : 0)), colour(std::make_unique<CColorFormat>()) {}

    // Makes the render buffer hold `bytes`; false (after a log line by the caller) when memory is short.
    bool Reserve(size_t bytes) {
        try {
            if (render.size() < bytes) render.resize(bytes);
            return true;
        } catch (...) {
            return false;
        }
    }

    std::unique_ptr<CTestPattern> pattern;
    std::unique_ptr<CColorFormat> colour;
    std::vector<uint8_t> render;
    std::vector<uint8_t> scratch;
    CNoiseSequence noise;
    Source live{0, {}};
    Source still{2, {}};
    Source bayer{2, {}};
    bool xaloSecondFrame = false;
    uint32_t darkFrames = 0;  // raw dark frames drawn, so that each has its own noise
    // Problems already logged, so that a per-frame problem is logged once.
    std::set<std::string> reported;
};
