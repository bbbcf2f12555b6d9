/*
 * Reduces each frame to a grid of block brightness values and compares it with the grid of the
 * previous accepted frame. Detect keeps two grids and swaps their roles on each accepted frame, so
 * its results depend on frames arriving in order. RowMean supplies the value of one block.
 */
#include "camera/exposure/movement_detector.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The mean of `count` pixels of one row: the three colours of a 32-bit pixel weigh 0.333 each
// (computed exactly in integers), as do the top eight bits of the three fields of a 30-bit word;
// a 16-bit sample counts with its high byte.
int32_t RowMean(const uint8_t* row, int32_t count, int32_t bitsPerPixel) {
    int64_t sum = 0;
    if (bitsPerPixel == 32) {
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* p = row + 4 * i;
            // The division truncates per pixel, so a full white pixel counts as 765 x 333 / 1000 =
            // 254, not 255.
            sum += (static_cast<int32_t>(p[0]) + p[1] + p[2]) * 333 / 1000;
        }
    } else if (bitsPerPixel == 30) {
        for (int32_t i = 0; i < count; ++i) {
            uint32_t word = 0;
            // Copied rather than cast, so the row needs no 4-byte alignment. The shifts 2, 12 and
            // 22 drop the two low bits of each field.
            std::memcpy(&word, row + 4 * i, 4);
            sum += static_cast<int32_t>(((word >> 2) & 0xFF) + ((word >> 12) & 0xFF) + ((word >> 22) & 0xFF)) * 333 /
                   1000;
        }
    } else {
        for (int32_t i = 0; i < count; ++i) sum += row[2 * i + 1];
    }
    return static_cast<int32_t>(sum / count);
}

}  // namespace

bool CMovementDetector::Detect(bool first, const uint8_t* pixels, int32_t width, int32_t height,
                               int32_t bitsPerPixel, int32_t blockSize, int32_t divisor,
                               int32_t brightnessThreshold, Result* result) {
    *result = Result{};
    if (!pixels || width <= 0 || height <= 0 || (bitsPerPixel != 32 && bitsPerPixel != 30 && bitsPerPixel != 16)) return false;
    // The block grows with the frame: a width of 1360 and a block size of 32 give a side of 64.
    const int32_t side = static_cast<int32_t>(static_cast<double>(width) / 680.0 * blockSize);
    if (side <= 0 || divisor < 1) return false;

    // The extra column holds the partly filled block at the edge: 1360 / 64 is 21, and the 22nd
    // block covers the last 16 pixels.
    const int32_t columns = width / side + 1;
    const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(height / side + 1);
    // A changed block size shows up here through the number of cells. Both grids are then zeroed,
    // so there is nothing to compare with and the frame counts as a first one.
    if (width != m_width || height != m_height || m_blocks[0].size() != cells || m_blocks[1].size() != cells) {
        try {
            m_blocks[0].assign(cells, 0);
            m_blocks[1].assign(cells, 0);
        } catch (const std::bad_alloc&) {
            m_blocks[0].clear();
            m_blocks[1].clear();
            m_width = m_height = 0;
            return false;
        }
        m_width = width;
        m_height = height;
        first = true;
    }
    // Swapped only after all checks, so a refused frame does not disturb the stored grid.
    m_current ^= 1;
    std::vector<int32_t>& current = m_blocks[m_current];
    const std::vector<int32_t>& previous = m_blocks[m_current ^ 1];

    const size_t bytesPerPixel = bitsPerPixel == 16 ? 2 : 4;
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    int64_t change = 0;
    int32_t bright = 0;
    for (int32_t y = 0, by = 0; y < height; y += side, ++by) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes;
        for (int32_t x = 0, bx = 0; x < width; x += side, ++bx) {
            const int32_t count = std::min(side, width - x);
            const int32_t mean = RowMean(row + static_cast<size_t>(x) * bytesPerPixel, count, bitsPerPixel);
            if (mean > brightnessThreshold) ++bright;
            const size_t cell = static_cast<size_t>(by) * columns + bx;
            current[cell] = mean / divisor;
            // The differences keep their sign, so a block that brightens by 10 cancels one that
            // darkens by 10.
            change += previous[cell] - current[cell];
        }
    }
    result->brightBlocks = bright;
    // A first frame still fills its grid, which the next frame is compared with.
    result->change = first ? 0 : static_cast<int32_t>(change);
    return true;
}
