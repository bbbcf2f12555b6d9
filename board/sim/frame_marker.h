#pragma once
// The 19-bit frame marker the newer heads paint into a frame when asked (register 0F08): black
// blocks, the frame counter as black and white squares, and white separator lines.
#include <cstddef>
#include <cstdint>

// Whether a frame of this width carries a marker at all (170, 340, 680 or 1360 pixels).
bool FrameMarkerWidth(int32_t width);

// Paints the marker for `counter` (its low 19 bits) into a frame of `bytesPerPixel` (1 or 4);
// `rowShift` moves it up (Xalo's half-height frames). Everything is clipped to the frame.
// `upsideDown`: the frame is held turned by 180 degrees, and the marker is painted turned with it,
// so that it reads as usual in the frame as sent.
void PaintFrameMarker(uint8_t* frame, size_t frameBytes, int32_t width, int32_t height, int32_t bytesPerPixel,
                      int32_t rowShift, uint32_t counter, bool upsideDown = false);

// Fills a rectangle with `value` (grey: blue = green = red = value, fourth byte 0), clipped.
void RectPaint(uint8_t* frame, size_t frameBytes, int32_t width, int32_t height, int32_t bytesPerPixel, int32_t x,
               int32_t y, int32_t rectWidth, int32_t rectHeight, uint8_t value);
