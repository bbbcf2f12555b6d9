#pragma once
// Pictures for the tests that feed a simulated camera: 24-bit bitmaps drawn by a function.
#include <cstdint>
#include <functional>
#include <string>

namespace testenv {

// Writes a bottom-up 24-bit bitmap of width x height; `pixel` fills blue, green, red of (x, y).
// False with `error` set when the file cannot be written.
bool writeBitmap24(const std::string& path, int32_t width, int32_t height,
                   const std::function<void(int32_t x, int32_t y, uint8_t* bgr)>& pixel, std::string& error);

// A picture with something different in every pixel; `dim` divides every value (a dark scene).
bool writeTestPattern24(const std::string& path, int32_t width, int32_t height, std::string& error, int32_t dim = 1);

}  // namespace testenv
