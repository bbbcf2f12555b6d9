/*
 * Draws a machine-readable strip into a frame in memory as a series of filled rectangles.
 * PaintFrameMarker places them on a grid that scales with the frame width, and RectPaint clips
 * each one and writes its bytes. Later rectangles cover earlier ones, so the painting order
 * matters.
 */
#include "board/sim/frame_marker.h"

#include <algorithm>

bool FrameMarkerWidth(int32_t width) { return width == 170 || width == 340 || width == 680 || width == 1360; }

void RectPaint(uint8_t* frame, size_t frameBytes, int32_t width, int32_t height, int32_t bytesPerPixel, int32_t x,
               int32_t y, int32_t rectWidth, int32_t rectHeight, uint8_t value) {
    if (!frame || width <= 0 || height <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 4)) return;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    // Only rows that lie wholly in the buffer are painted.
    const int64_t rowsInBuffer = static_cast<int64_t>(frameBytes / rowBytes);
    const int32_t left = std::max(x, 0);
    // Summing in 64 bits keeps a far-off rectangle from overflowing. One that lies wholly outside
    // leaves the right edge at or before the left, and nothing is painted.
    const int32_t right = std::min<int64_t>(int64_t{x} + rectWidth, width);
    const int32_t top = std::max(y, 0);
    const int32_t bottom = static_cast<int32_t>(std::min<int64_t>({int64_t{y} + rectHeight, height, rowsInBuffer}));
    for (int32_t row = top; row < bottom; ++row) {
        uint8_t* line = frame + static_cast<size_t>(row) * rowBytes;
        for (int32_t column = left; column < right; ++column) {
            if (bytesPerPixel == 1) {
                line[column] = value;
            } else {
                uint8_t* px = line + static_cast<size_t>(column) * 4;
                px[0] = px[1] = px[2] = value;
                px[3] = 0;
            }
        }
    }
}

void PaintFrameMarker(uint8_t* frame, size_t frameBytes, int32_t width, int32_t height, int32_t bytesPerPixel,
                      int32_t rowShift, uint32_t counter, bool upsideDown) {
    // The grid unit: 1 for width 170, 8 for 1360. Below 170 it is 0 and every rectangle comes out
    // empty.
    const int32_t c = width / 170;
    const int32_t y0 = 95 * c - rowShift;
    const int32_t y1 = 97 * c - rowShift;
    const auto paint = [&](int32_t x, int32_t y, int32_t w, int32_t h, uint8_t value) {
        if (upsideDown) {
            // Mirrors the far corner, so the result is again a top left corner: at width 170, x 15
            // with w 8 becomes 147.
            x = width - x - w;
            y = height - y - h;
        }
        RectPaint(frame, frameBytes, width, height, bytesPerPixel, x, y, w, h, value);
    };
    for (int32_t k = 0; k < 5; ++k) paint(15 * c + 8 * c * k, y0, 8 * c, 6 * c, 0);
    for (int32_t i = 0; i < 19; ++i) {
        // The highest bit comes first: counter 5 turns squares 16 and 18 white.
        const bool one = (counter >> (18 - i)) & 1u;
        paint(17 * c + 2 * c * i, y1, 2 * c, 2 * c, one ? 255 : 0);
    }
    // Painted last, since each line covers the final pixel column of a square, namely squares 2,
    // 6, 10 and 14.
    for (int32_t k = 0; k < 4; ++k) paint(23 * c - 1 + 8 * c * k, y0, 1, 6 * c, 255);
}
