#pragma once
// Movement detection of the pausing auto-exposure modes: the frame is cut into square blocks,
// each block is represented by the mean of its top row, and the change of those block values
// from the previous frame is summed. Blocks at the right and bottom edges that the frame does not
// fill are averaged over the pixels inside the frame only.
#include <cstdint>
#include <vector>

class CMovementDetector {
public:
    struct Result {
        int32_t change = 0;        // sum of (previous block value - new block value)
        int32_t brightBlocks = 0;  // blocks whose mean is above the brightness threshold
    };

    // bitsPerPixel 32 (blue, green, red, fourth byte: the mean of the three), 30 (one 32-bit word
    // of three 10-bit fields: the mean of each field's top eight bits) or 16 (the high byte of each
    // sample). The block side is trunc(width / 680 x blockSize). False, with a zero
    // result, when the block side or divisor is below 1, the depth is not handled, or memory is
    // short. A first frame (asked for, or after a size change) reports no change.
    bool Detect(bool first, const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                int32_t blockSize, int32_t divisor, int32_t brightnessThreshold, Result* result);

private:
    std::vector<int32_t> m_blocks[2];
    int32_t m_current = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
