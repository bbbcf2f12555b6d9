#pragma once
// FFmpeg's libavutil, libavcodec and libavformat, loaded at run time and bound by name. The
// headers give the declarations only; nothing links against the libraries, so a machine without
// them records AVI movies and simply has no MPEG-1.
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#define ZEPH_FFMPEG_UTIL_ENTRIES(X) \
    X(av_frame_alloc)               \
    X(av_frame_free)                \
    X(av_dict_set)                  \
    X(av_malloc)                    \
    X(av_free)

#define ZEPH_FFMPEG_CODEC_ENTRIES(X)     \
    X(avcodec_find_encoder)              \
    X(avcodec_alloc_context3)            \
    X(avcodec_open2)                     \
    X(avcodec_free_context)              \
    X(avcodec_send_frame)                \
    X(avcodec_receive_packet)            \
    X(avcodec_parameters_from_context)   \
    X(av_packet_alloc)                   \
    X(av_packet_free)                    \
    X(av_packet_unref)                   \
    X(av_packet_rescale_ts)

#define ZEPH_FFMPEG_FORMAT_ENTRIES(X)   \
    X(avformat_alloc_output_context2)   \
    X(avformat_new_stream)              \
    X(avformat_write_header)            \
    X(av_write_frame)                   \
    X(av_write_trailer)                 \
    X(avformat_free_context)            \
    X(avio_alloc_context)               \
    X(avio_context_free)                \
    X(avio_flush)

// Library file names, by the major version of the headers the binding was built with.
struct FfmpegLibraries {
    std::string util;
    std::string codec;
    std::string format;
    static FfmpegLibraries Installed();
};

class FfmpegApi {
public:
    // The process's binding of the installed libraries, made at the first call and kept.
    static const FfmpegApi& Shared();
    // A binding of other files; a file found in the camera library's folder is preferred, else
    // the system's library path is searched (never the current folder).
    static std::unique_ptr<FfmpegApi> Load(const FfmpegLibraries& libraries);

    ~FfmpegApi();
    FfmpegApi(const FfmpegApi&) = delete;
    FfmpegApi& operator=(const FfmpegApi&) = delete;

    // True when every library loaded and every entry point was found.
    bool Available() const { return m_available; }
    // Why the binding is not available.
    const std::string& Failure() const { return m_failure; }

#define ZEPH_FFMPEG_DECLARE(name) decltype(&::name) name = nullptr;
    ZEPH_FFMPEG_UTIL_ENTRIES(ZEPH_FFMPEG_DECLARE)
    ZEPH_FFMPEG_CODEC_ENTRIES(ZEPH_FFMPEG_DECLARE)
    ZEPH_FFMPEG_FORMAT_ENTRIES(ZEPH_FFMPEG_DECLARE)
#undef ZEPH_FFMPEG_DECLARE

private:
    FfmpegApi() = default;
    bool Bind(const FfmpegLibraries& libraries);

    void* m_util = nullptr;
    void* m_codec = nullptr;
    void* m_format = nullptr;
    bool m_available = false;
    std::string m_failure;
};
