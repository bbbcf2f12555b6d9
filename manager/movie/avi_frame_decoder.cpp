#include "manager/movie/avi_frame_decoder.h"

#include <cstring>

bool AviFrameDecoder::Fail(const std::string& message) {
    m_error = message;
    return false;
}

bool AviFrameDecoder::Open(media::AviReader& reader) {
    Close();
    movieav::SilenceLibraryMessages();
    m_reader = &reader;
    const media::BITMAPINFOHEADER& format = reader.format();
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tags, format.biCompression);
    if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(tags, reader.streamHeader().fccHandler);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return Fail("no decoder for the movie's video format");
    m_codec.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    m_shown.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_frame || !m_shown || !m_packet) return Fail("not enough memory for the video decoder");
    m_codec->width = format.biWidth;
    m_codec->height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    m_codec->bits_per_coded_sample = format.biBitCount;
    m_codec->codec_tag = format.biCompression;
    m_codec->thread_count = 1;
    m_codec->max_pixels = movieav::MostPixelsFor(reader.fileSize());
    // The codec's set-up data is everything in the format chunk after the fixed 40-byte header:
    // writers count it into the header's own size field as often as not.
    const std::vector<uint8_t>& chunk = reader.formatChunk();
    if (chunk.size() > sizeof(media::BITMAPINFOHEADER)) {
        const size_t extra = chunk.size() - sizeof(media::BITMAPINFOHEADER);
        m_codec->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!m_codec->extradata) return Fail("not enough memory for the video decoder");
        std::memcpy(m_codec->extradata, chunk.data() + sizeof(media::BITMAPINFOHEADER), extra);
        m_codec->extradata_size = static_cast<int>(extra);
    }
    const int result = avcodec_open2(m_codec.get(), codec, nullptr);
    if (result < 0) return Fail("the video decoder cannot be opened: " + movieav::ErrorText(result));
    // Formats with a parser can tell a chunk's picture type; the others have no B pictures. The
    // parser keeps its own codec context: what it learns must not change the open decoder's.
    m_parser.reset(av_parser_init(id));
    if (m_parser) {
        m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        m_parserCodec.reset(avcodec_alloc_context3(codec));
        if (!m_parserCodec) return Fail("not enough memory for the video decoder");
        m_parserCodec->width = m_codec->width;
        m_parserCodec->height = m_codec->height;
        m_parserCodec->codec_tag = m_codec->codec_tag;
        if (m_codec->extradata_size > 0) {
            m_parserCodec->extradata =
                static_cast<uint8_t*>(av_mallocz(size_t(m_codec->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!m_parserCodec->extradata) return Fail("not enough memory for the video decoder");
            std::memcpy(m_parserCodec->extradata, m_codec->extradata, size_t(m_codec->extradata_size));
            m_parserCodec->extradata_size = m_codec->extradata_size;
        }
    }
    return true;
}

void AviFrameDecoder::Close() {
    m_codec.reset();
    m_parser.reset();
    m_parserCodec.reset();
    m_frame.reset();
    m_shown.reset();
    m_packet.reset();
    m_scaler.reset();
    m_last = QImage();
    m_position = -1;
    m_nextChunk = 0;
    m_nextShown = 0;
    m_ended = false;
    m_reader = nullptr;
}

bool AviFrameDecoder::IsBidirectional(uint32_t chunk, bool& bidirectional) {
    bidirectional = false;
    if (!m_parser) return true;
    if (!m_reader->readChunk(chunk, m_chunk)) return Fail(m_reader->error());
    if (m_chunk.empty()) return true;
    m_chunk.resize(m_chunk.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    uint8_t* out = nullptr;
    int outSize = 0;
    m_parser->pict_type = AV_PICTURE_TYPE_NONE;
    av_parser_parse2(m_parser.get(), m_parserCodec.get(), &out, &outSize, m_chunk.data(),
                     static_cast<int>(m_chunk.size() - AV_INPUT_BUFFER_PADDING_SIZE), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    bidirectional = m_parser->pict_type == AV_PICTURE_TYPE_B;
    return true;
}

// A picture stored in chunk k that is not bidirectional is shown once every B picture stored
// after it (up to the next other picture) has been shown: as number j - 1, with j the next chunk
// that holds no B picture. Decoding from a key chunk shows that chunk's picture first; the B
// pictures stored after it that belong before it cannot be decoded without the picture before
// the key frame and do not come out.
bool AviFrameDecoder::FirstShownFrom(uint32_t key, uint32_t& shown) {
    const uint32_t count = m_reader->frameCount();
    uint32_t next = key + 1;
    for (; next < count; ++next) {
        bool bidirectional = false;
        if (!IsBidirectional(next, bidirectional)) return false;
        if (!bidirectional) break;
    }
    shown = next - 1;
    return true;
}

bool AviFrameDecoder::Restart(uint32_t frame) {
    uint32_t key = frame;
    for (;;) {
        while (key > 0 && !m_reader->isKeyFrame(key)) --key;
        uint32_t shown = 0;
        if (key == 0) break;
        if (!FirstShownFrom(key, shown)) return false;
        if (shown <= frame) {
            m_nextShown = shown;
            break;
        }
        --key;  // the frame is shown before this key frame's picture: start at the one before
    }
    if (key == 0) m_nextShown = 0;
    avcodec_flush_buffers(m_codec.get());
    m_nextChunk = key;
    m_ended = false;
    m_position = -1;
    m_last = QImage();
    av_frame_unref(m_shown.get());
    return true;
}

bool AviFrameDecoder::Convert(const AVFrame* decoded) {
    m_scaler.reset(movieav::BgrConverter(m_scaler.release(), decoded, SWS_BICUBIC));
    if (!m_scaler) return Fail("the decoded picture cannot be converted");
    QImage picture = movieav::ConversionTarget(decoded->width, decoded->height);
    if (picture.isNull()) return Fail("not enough memory for a picture");
    uint8_t* planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(m_scaler.get(), decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
    m_last = std::move(picture);
    return true;
}

bool AviFrameDecoder::Receive(uint32_t target, bool& got) {
    got = false;
    const int result = avcodec_receive_frame(m_codec.get(), m_frame.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return Fail("frame " + std::to_string(target) + ": " + movieav::ErrorText(result));
    got = true;
    av_frame_unref(m_shown.get());
    av_frame_move_ref(m_shown.get(), m_frame.get());
    m_position = m_nextShown++;
    m_last = QImage();
    return true;
}

bool AviFrameDecoder::Feed(uint32_t target) {
    if (m_nextChunk >= m_reader->frameCount()) {
        if (m_ended) return Fail("frame " + std::to_string(target) + " gave no picture");
        m_ended = true;
        avcodec_send_packet(m_codec.get(), nullptr);  // the decoder gives out what it holds
        return true;
    }
    const uint32_t chunk = m_nextChunk++;
    if (!m_reader->readChunk(chunk, m_chunk)) return Fail(m_reader->error());
    if (m_chunk.empty()) {
        // A repeat of the picture before, in movies that show pictures in the order they store them.
        if (m_position >= 0 && m_codec->has_b_frames == 0) {
            m_position = m_nextShown++;
        }
        return true;
    }
    m_chunk.resize(m_chunk.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(m_packet.get());
    m_packet->data = m_chunk.data();
    m_packet->size = static_cast<int>(m_chunk.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    const int result = avcodec_send_packet(m_codec.get(), m_packet.get());
    m_packet->data = nullptr;
    m_packet->size = 0;
    // A damaged chunk gives no picture; the ones after it still do.
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_INVALIDDATA)
        return Fail("frame " + std::to_string(chunk) + ": " + movieav::ErrorText(result));
    return true;
}

bool AviFrameDecoder::Picture(uint32_t frame, QImage& picture) {
    if (!m_codec || !m_reader) return Fail("no decoder is open");
    if (frame >= m_reader->frameCount()) return Fail("frame " + std::to_string(frame) + " is past the end");
    if (static_cast<int64_t>(frame) != m_position) {
        // Going on is the cheaper way unless a key frame lies between here and the frame.
        uint32_t key = frame;
        while (key > 0 && !m_reader->isKeyFrame(key)) --key;
        if (m_position < 0 || static_cast<int64_t>(frame) < m_position || key >= m_nextChunk) {
            if (!Restart(frame)) return false;
        }
        while (m_position < static_cast<int64_t>(frame)) {
            bool got = false;
            if (!Receive(frame, got)) break;
            if (!got && !Feed(frame)) break;
        }
        if (m_position != static_cast<int64_t>(frame)) {
            const std::string why = m_error.empty() ? "frame " + std::to_string(frame) + " gave no picture" : m_error;
            m_position = -1;  // start afresh next time
            return Fail(why);
        }
    }
    if (m_last.isNull()) {
        if (!m_shown->data[0]) return Fail("frame " + std::to_string(frame) + " gave no picture");
        if (!Convert(m_shown.get())) return false;
    }
    picture = m_last;
    return true;
}
