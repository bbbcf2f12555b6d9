#pragma once
// Decodes the chunks of a compressed AVI video stream with FFmpeg's decoder for the stream's
// format, into top-down 24-bit blue-green-red pictures.
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include "manager/movie/ffmpeg_support.h"
#include "media/avi_reader.h"

class AviFrameDecoder {
public:
    // Finds and opens the decoder for the reader's stream; false with Error() when there is none.
    bool Open(media::AviReader& reader);
    void Close();
    // The picture of frame n; frames between the key frame before n and n are decoded on the way
    // unless the decoder already stands just before n.
    bool Picture(uint32_t frame, QImage& picture);
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& message);
    bool DecodeChunk(uint32_t frame);

    media::AviReader* m_reader = nullptr;
    movieav::CodecContext m_codec;
    movieav::Frame m_frame;
    movieav::Packet m_packet;
    movieav::Scaler m_scaler;
    std::vector<uint8_t> m_chunk;
    QImage m_last;           // the last picture that came out
    int64_t m_position = -1; // the frame m_last shows
    std::string m_error;
};
