#pragma once
// The MPEG-1 movie writer of a movie capture: each raw frame (8-bit grey or 24-bit blue-green-red,
// bottom-up rows) becomes a YUV 4:2:0 picture, top row first, encoded as MPEG-1 video into an
// MPEG-1 system stream (the ".mpg" file name picks the container).
#include <cstdint>
#include <string>
#include <vector>

#include "manager/movie/ffmpeg_support.h"
#include "manager/movie/movie_writer.h"

// Encoder settings of section "MPEG-1" of the image manager's settings file.
struct MpegWriterSettings {
    int32_t qmax = 5;                     // "CODEC_QMAX", 1 to 31
    int32_t gopSize = 1;                  // "CODEC_GOP_SIZE": 1 makes every picture intra-coded
    int32_t bitRateLow = 5000000;         // "CODEC_BIT_RATE_LOW", quality 3
    int32_t bitRateMid = 12000000;        // "CODEC_BIT_RATE_MID", quality 2
    int32_t bitRateHigh = 30000000;       // "CODEC_BIT_RATE_HIGH", any other quality

    // A value the encoder cannot take (a quantiser outside 1 to 31, a group size or bit rate
    // below 1, text) keeps the default; each such key adds a line to `corrections`.
    static MpegWriterSettings Load(const std::string& settingsFile, std::vector<std::string>* corrections = nullptr);
    // The settings of a file as first read in this process: a settings file is read once (its
    // corrections with it).
    static MpegWriterSettings Once(const std::string& settingsFile, std::vector<std::string>* corrections = nullptr);
    int32_t BitRateFor(uint8_t quality) const;
};

class CMpegWriter : public CMovieWriter {
public:
    // `settingsFile` is the image manager's "zephmanager.ini" unless given.
    explicit CMpegWriter(std::string settingsFile = {});
    ~CMpegWriter() override;
    CMpegWriter(const CMpegWriter&) = delete;
    CMpegWriter& operator=(const CMpegWriter&) = delete;

    // `options` points to the quality byte: 2 middle, 3 low, anything else high bit rate.
    int Open(const char* path, const transfer::AVISTREAMINFOA* streamInfo, const void* options) override;
    int Close() override;
    int WriteFrame(const uint8_t* pixels) override;
    void GetFileName(char* buffer) override;

    const std::string& Error() const { return m_error; }
    // The settings of the last Open that were replaced by their defaults (each also logged).
    const std::vector<std::string>& SettingsCorrections() const { return m_corrections; }
    // The frame rate the stream is coded at (a rate MPEG-1 can signal).
    AVRational CodedFrameRate() const { return m_rate; }
    int64_t BitRate() const { return m_bitRate; }

private:
    int Refuse(const std::string& why);
    bool Drain();
    void Release();

    std::string m_settingsFile;
    std::string m_path;
    std::string m_error;
    std::vector<std::string> m_corrections;
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    movieav::CodecContext m_codec;
    movieav::Frame m_picture;
    movieav::Packet m_packet;
    movieav::Scaler m_scaler;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_bits = 0;
    AVRational m_rate{0, 1};
    int64_t m_bitRate = 0;
    int64_t m_frames = 0;
    bool m_frameWritten = false;
};

// The MPEG-1 frame rate equal to rate / scale (within 0.02 %), {0, 1} when MPEG-1 has none.
AVRational LegalMpeg1FrameRate(uint32_t rate, uint32_t scale, bool& unofficial);
