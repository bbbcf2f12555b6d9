#pragma once
// Decodes the chunks of a compressed AVI video stream with FFmpeg's decoder for the stream's
// format, into top-down 24-bit blue-green-red pictures, in the order they are shown.
//
// An AVI file stores its chunks in decoding order. With bidirectional (B) pictures that order is
// not the order of showing: a B picture is shown before the picture stored just ahead of it. The
// decoder hands pictures out in showing order, one chunk late; pictures are counted as they come
// out, starting from the number of the key frame the decoding began at.
#include <cstdint>
#include <memory>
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
    // The picture shown as frame n. Decoding goes on from where it stands when n lies ahead
    // without a key frame between; otherwise it starts again at the key frame before n.
    bool Picture(uint32_t frame, QImage& picture);
    const std::string& Error() const { return m_error; }

private:
    struct ParserClose {
        void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
    };

    bool Fail(const std::string& message);
    // Flushes the decoder and places it at the key frame from which frame n is reached.
    bool Restart(uint32_t frame);
    // Sends the next chunk to the decoder, or the end of the stream after the last one.
    bool Feed(uint32_t target);
    // Takes a picture the decoder has ready; `got` tells whether there was one.
    bool Receive(uint32_t target, bool& got);
    // The number of the first picture shown when decoding starts at key chunk k.
    bool FirstShownFrom(uint32_t key, uint32_t& shown);
    // Whether chunk k holds a bidirectional picture.
    bool IsBidirectional(uint32_t chunk, bool& bidirectional);
    bool Convert(const AVFrame* decoded);

    media::AviReader* m_reader = nullptr;
    movieav::CodecContext m_codec;
    std::unique_ptr<AVCodecParserContext, ParserClose> m_parser;  // null: the format has no B pictures
    movieav::CodecContext m_parserCodec;                          // the parser's own, never opened
    movieav::Frame m_frame;
    movieav::Frame m_shown;  // the last picture that came out
    movieav::Packet m_packet;
    movieav::Scaler m_scaler;
    std::vector<uint8_t> m_chunk;
    QImage m_last;            // m_shown converted, or null until it is asked for
    int64_t m_position = -1;  // the number of the frame m_shown shows
    uint32_t m_nextChunk = 0; // the chunk to send next
    int64_t m_nextShown = 0;  // the number of the next picture to come out
    bool m_ended = false;     // the end of the stream was sent
    std::string m_error;
};
