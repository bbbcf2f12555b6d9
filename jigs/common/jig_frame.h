#pragma once
// Sizes of the dark frames the jigs work on and the progress report they give.
#include <cstddef>
#include <cstdint>

namespace jigs {

// The raw frame a still capture at 1360 x 1024 delivers: 1050 rows of 1434 16-bit values at
// the start of a buffer that is allocated larger for the camera's sake.
constexpr uint32_t kFrameWidth = 1434;
constexpr uint32_t kFrameHeight = 1050;
constexpr size_t kFramePixels = size_t{kFrameWidth} * kFrameHeight;
constexpr size_t kCaptureBufferBytes = 6022800;
constexpr int kFrameCount = 4;

// Classification covers columns 19..1380 and rows 17..1042 of the frame.
constexpr uint32_t kClassifyFirstX = 19, kClassifyLastX = 1380;
constexpr uint32_t kClassifyFirstY = 17, kClassifyLastY = 1042;

}  // namespace jigs

extern "C" {
// (user value, percent, fixed English text); called on the calling thread.
typedef int (*JIG_PROGRESS_FUNC)(int32_t user, int32_t percent, const char* text);
}
