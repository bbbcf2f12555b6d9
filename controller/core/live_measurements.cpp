// Measurements on the live image and the level stretch of captured images.
#include <algorithm>
#include <cstdlib>

#include "controller/core/camera_manager.h"
#include "controller/support/reports.h"
#include "controller/support/string_ids.h"
#include "imaging/histogram.h"
#include "imaging/region_operations.h"

namespace controller {

namespace {
// Stretches every channel of an image from [low, high] to [0, top] in place.
template <class Sample>
void stretch(Sample* samples, size_t count, int low, int high, int top) {
    const int span = high - low;
    for (size_t i = 0; i < count; ++i) {
        int v = int(samples[i]) - low;
        // With low 50, high 150 and top 255, an 8-bit sample of 100 becomes 50 * 255 / 100 = 127.
        // An empty range writes 0 instead of dividing by zero.
        v = span > 0 ? v * top / span : 0;
        // A range measured on the live image can be narrower than the picture's, so results may
        // fall outside [0, top] and would wrap in the cast without the clamp.
        samples[i] = Sample(std::clamp(v, 0, top));
    }
}

// Finds one range over the first three channels together, so that stretch maps them all alike.
// With no pixels it yields low 65535 and high 0.
template <class Sample>
void channelRange(const Sample* samples, size_t pixels, int channels, int* low, int* high) {
    *low = 65535;
    *high = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < std::min(channels, 3); ++c) {
            *low = std::min<int>(*low, samples[i * size_t(channels) + size_t(c)]);
            *high = std::max<int>(*high, samples[i * size_t(channels) + size_t(c)]);
        }
}
}  // namespace

int CCameraManager::ComputeLiveHistogram(uint32_t* r, uint32_t* g, uint32_t* b, int32_t* rPeak, int32_t* gPeak,
                                         int32_t* bPeak) {
    if (m_view == nullptr) return 0;
    const int32_t w = m_view->liveWidth, h = m_view->liveHeight;
    int32_t first = -1, last = -1;
    return HistogramRGB32(r, rPeak, g, gPeak, b, bPeak, &first, &last, w, h, 32, m_view->Buffer(m_liveBufferIndex),
                          kLiveBufferBytes, 2, 2);
}

int CCameraManager::CombineLiveFrames(int, int add) {
    if (m_view == nullptr) return 0;
    const int32_t w = m_view->liveWidth, h = m_view->liveHeight;
    const int index = m_liveBufferIndex;
    auto* current = reinterpret_cast<uint32_t*>(m_view->Buffer(index));
    // The three buffers form a ring, so index 2 is paired with buffer 0.
    const auto* next = reinterpret_cast<const uint32_t*>(m_view->Buffer((index + 1) % 3));
    return RegionOperation32(current, kLiveBufferBytes, w, 0, 0, next, kLiveBufferBytes, w, 0, 0, w, h, add ? 3 : 5, 1);
}

int CCameraManager::StretchLevelsByLiveRange(transfer::SharedBitmapInfoHeader* header, uint8_t* pixels) {
    int low = 0, high = 0;
    if (!GetLiveMinMax(-1, &low, &high)) {
        ReportMessage(1, IDS_MINMAX_FAILED, kShowBox);
        low = high = 0;
    }
    // A bitmap's height is negative when its rows run top-down, hence the absolute value.
    const size_t count = size_t(header->biWidth) * size_t(std::abs(header->biHeight)) * (header->biBitCount / 8);
    stretch(pixels, count, low, high, 255);
    return 1;
}

int CCameraManager::ApplyAutoLevelToCapture(uint8_t* pixels, int preCapture) {
    const CaptureSettings& s = settings();
    // Nothing to do counts as success, and so does a null picture.
    if (!s.autoLevelOn || !s.autoLevelInPicture || s.rawOption || pixels == nullptr) return 1;
    int32_t size[2] = {0, 0};
    GetRealCaptureSize(size, preCapture, 0);
    const int bits = s.captureBitDepth;
    // Depths 8 and 16 hold one sample per pixel; the rest, such as 24 and 48, are handled as
    // three.
    const int channels = (bits == 8 || bits == 16) ? 1 : 3;
    const size_t count = size_t(size[0]) * size_t(size[1]);
    int low = 0, high = 0;
    if (bits == 16 || bits == 48) {
        auto* samples = reinterpret_cast<uint16_t*>(pixels);
        channelRange(samples, count, channels, &low, &high);
        // Without the shift the samples keep their 12-bit (4095) or 10-bit (1023) scale, so the
        // stretch must end there and not at 65535.
        const int top = s.sixteenBitShiftOn ? 65535 : (IsMonochrome() ? 4095 : 1023);
        stretch(samples, count * size_t(channels), low, high, top);
    } else {
        // Rows of 24-bit images are still unpadded here (padding comes after).
        channelRange(pixels, count, channels, &low, &high);
        stretch(pixels, count * size_t(channels), low, high, 255);
    }
    return 1;
}

}  // namespace controller
