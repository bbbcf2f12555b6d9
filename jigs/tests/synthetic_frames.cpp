/*
 * Builds repeatable test images: a raw dark frame whose noise depends on position alone, or an
 * already corrected one that can go straight into classification.
 */
#include "jigs/tests/synthetic_frames.h"

namespace jigtest {

std::vector<uint16_t> captureBuffer() { return std::vector<uint16_t>(jigs::kCaptureBufferBytes / 2, 0); }

void makeDarkFrame(uint16_t* frame, const std::vector<Planted>& planted, uint16_t black) {
    for (uint32_t y = 0; y < jigs::kFrameHeight; ++y)
        for (uint32_t x = 0; x < jigs::kFrameWidth; ++x)
            frame[size_t{y} * jigs::kFrameWidth + x] = static_cast<uint16_t>(black + (x * 7 + y * 13) % 3);
    // Planted pixels replace the noise, so one reads exactly black + aboveBlack; its coordinates
    // must lie inside the frame.
    for (const Planted& p : planted) frame[size_t(p.y) * jigs::kFrameWidth + size_t(p.x)] = static_cast<uint16_t>(black + p.aboveBlack);
}

std::vector<uint16_t> correctedFrame(const std::vector<Planted>& planted) {
    std::vector<uint16_t> frame(jigs::kFramePixels, 0);
    for (const Planted& p : planted) frame[size_t(p.y) * jigs::kFrameWidth + size_t(p.x)] = p.aboveBlack;
    return frame;
}

}  // namespace jigtest
