#include "manager/movie/ffmpeg_support.h"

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
    SwsContext* scaler = sws_getCachedContext(cached, picture->width, picture->height, format, picture->width,
                                              picture->height, AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    const int* coefficients = sws_getCoefficients(picture->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    sws_setColorspaceDetails(scaler, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    return scaler;
}

}  // namespace movieav
