/*
 * Sets up FFmpeg's conversion of decoded pictures to 24-bit blue-green-red, and the memory it
 * writes into. BgrConverter picks the colour matrix and sample range from the picture itself,
 * while ConversionTarget makes an image with room for the library's vector code. The pixel limit
 * and the silenced log apply to decoding.
 */
#include "manager/movie/ffmpeg_support.h"

#include <algorithm>
#include <mutex>

namespace movieav {

namespace {

void Quiet(void*, int, const char*, va_list) {}

// The sample format of a full-range "J" format, and whether the picture is in the full range.
AVPixelFormat SourceFormat(const AVFrame* picture, bool& fullRange) {
    const auto format = static_cast<AVPixelFormat>(picture->format);
    fullRange = picture->color_range == AVCOL_RANGE_JPEG;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

}  // namespace

void SilenceLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(Quiet); });
}

SwsContext* BgrConverter(SwsContext* cached, const AVFrame* picture, int flags) {
    bool fullRange = false;
    const AVPixelFormat format = SourceFormat(picture, fullRange);
    // The library frees the cached converter when it no longer fits, even if making a new one
    // fails. The caller must give up its ownership before the call and keep only the result.
    SwsContext* scaler = sws_getCachedContext(cached, picture->width, picture->height, format, picture->width,
                                              picture->height, AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    const int* coefficients = sws_getCoefficients(picture->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    sws_setColorspaceDetails(scaler, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    return scaler;
}

int64_t MostPixelsFor(uint64_t fileBytes) {
    constexpr uint64_t kPixelsPerByte = 2048;
    constexpr uint64_t kSmallest = 64 * 64;  // every file may hold a small picture
    // 2048 pixels are eight 16 x 16 blocks, so a byte allows one bit for each block: a 1000-byte
    // file may hold 2048000 pixels.
    return int64_t(std::min<uint64_t>(std::max(fileBytes * kPixelsPerByte, kSmallest), INT32_MAX));
}

QImage ConversionTarget(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    constexpr int kAlign = 64;
    // A width of 100 needs 300 bytes, rounded up to a stride of 320. The 64-bit sums let the
    // limits be checked before anything overflows.
    const int64_t stride = (int64_t(width) * 3 + kAlign - 1) / kAlign * kAlign;
    const int64_t bytes = stride * height + AV_INPUT_BUFFER_PADDING_SIZE + kAlign;
    if (stride > INT32_MAX || bytes > INT32_MAX) return {};
    auto* pixels = static_cast<uchar*>(av_mallocz(size_t(bytes)));
    if (!pixels) return {};
    // The image takes over the buffer: av_free runs when the last QImage sharing it goes away.
    return QImage(pixels, width, height, int(stride), QImage::Format_BGR888, [](void* p) { av_free(p); }, pixels);
}

}  // namespace movieav
