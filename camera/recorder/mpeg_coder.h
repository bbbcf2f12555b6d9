#pragma once
// The MPEG-1 coder: planar YUV 4:2:0 frames encoded as MPEG-1 video through FFmpeg, bound at run
// time. Without the libraries every Open fails and nothing else changes.
#include <memory>
#include <string>

#include "camera/recorder/ffmpeg_api.h"
#include "camera/recorder/movie_coder.h"
#include "media/movie_file.h"

class CVCMPEG : public CVCoder {
public:
    // `api` null: the process's binding of the installed libraries. `settingsFile` empty: the
    // [MPEG-1] settings next to the camera library.
    explicit CVCMPEG(RecorderClock clock = {}, const FfmpegApi* api = nullptr,
                     media::MovieFileFactory fileFactory = {}, std::string settingsFile = {});
    ~CVCMPEG() override;

    int Open(const char* fileName) override;
    // `frame`: the Y plane, then Cb and Cr, rows without padding.
    int WriteFrame(uint8_t* frame) override;
    int Close() override;
    uint32_t SetImageSize(CoderSize size) override;
    // MPEG-1 knows 24, 25, 30, 50 and 60 frames per second.
    uint32_t SetFrameRate(uint32_t rate) override;
    virtual uint32_t SetBitRate(uint32_t bitsPerSecond);

private:
    bool Fail(int averror);
    bool Drain();
    void Release();
    static int WritePacket(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    const FfmpegApi* m_api;
    media::MovieFileFactory m_fileFactory;
    std::string m_settingsFile;

    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_bitRate = 0;
    const AVCodec* m_encoder = nullptr;  // found at the first open, kept
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVIOContext* m_io = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::unique_ptr<media::MovieFile> m_file;
    uint64_t m_position = 0;  // where the next bytes go
    uint64_t m_fileEnd = 0;
    uint32_t m_firstFrameTime = 0;
    int64_t m_lastPts = -1;
};
