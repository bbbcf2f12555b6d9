#pragma once
// FFmpeg as the movie classes use it: the image manager links libavformat, libavcodec and
// libswscale; these owners free what the libraries allocate.
#include <memory>
#include <string>

#include <QImage>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace movieav {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, ScaleFree>;

// The library's text for one of its error codes.
inline std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The libraries print nothing: every failure comes back as a result that the movie classes turn
// into their own error text. Installed once per process, before the first use.
void SilenceLibraryMessages();

// A converter (the cached one when it fits) from a decoded picture to 24-bit blue-green-red of
// the same size. Pictures in the full range of their samples (the "J" formats of JPEG-based
// codecs) are converted as such, not taken for video range.
SwsContext* BgrConverter(SwsContext* cached, const AVFrame* picture, int flags);

// The most pixels a decoder may make of a movie file of `fileBytes` bytes. Compressed video needs
// at least a bit or so for each block of 16 x 16 pixels; a picture larger than this cannot be in
// the file, and the decoder refuses it before it takes room for it.
int64_t MostPixelsFor(uint64_t fileBytes);

// A 24-bit picture for the converter to write into: its rows aligned and padded as the library's
// own buffers are, since its vector code may write a few bytes past a row's last pixel and past the
// last row. Null when there is not enough memory.
QImage ConversionTarget(int width, int height);

}  // namespace movieav
