#pragma once
// Dark frames of 1050 rows of 1434 values: a black level with a little fixed noise, and
// defective pixels planted where a test asks.
#include <cstdint>
#include <vector>

#include "jigs/common/jig_frame.h"

namespace jigtest {

struct Planted {
    int32_t x, y;
    uint16_t aboveBlack;  // value over the black level
};

constexpr uint16_t kBlack = 200;

// A frame buffer as the capture library allocates it.
std::vector<uint16_t> captureBuffer();
// Black level kBlack, noise 0..2 from the position, the planted pixels on top.
void makeDarkFrame(uint16_t* frame, const std::vector<Planted>& planted, uint16_t black = kBlack);
// A black-corrected frame: all 0 except the planted pixels.
std::vector<uint16_t> correctedFrame(const std::vector<Planted>& planted);

}  // namespace jigtest
