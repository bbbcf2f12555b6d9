#include "manager/movie/avi_frame_decoder.h"

#include <cstring>

bool AviFrameDecoder::Fail(const std::string& message) {
    m_error = message;
    return false;
}

bool AviFrameDecoder::Open(media::AviReader& reader) {
    Close();
    m_reader = &reader;
    const media::BITMAPINFOHEADER& format = reader.format();
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tags, format.biCompression);
    if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(tags, reader.streamHeader().fccHandler);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return Fail("no decoder for the movie's video format");
    m_codec.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_frame || !m_packet) return Fail("not enough memory for the video decoder");
    m_codec->width = format.biWidth;
    m_codec->height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    m_codec->bits_per_coded_sample = format.biBitCount;
    m_codec->codec_tag = format.biCompression;
    m_codec->thread_count = 1;
    m_codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Set-up data of the codec follows the bitmap header in the format chunk.
    const std::vector<uint8_t>& chunk = reader.formatChunk();
    if (chunk.size() > format.biSize) {
        const size_t extra = chunk.size() - format.biSize;
        m_codec->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!m_codec->extradata) return Fail("not enough memory for the video decoder");
        std::memcpy(m_codec->extradata, chunk.data() + format.biSize, extra);
        m_codec->extradata_size = static_cast<int>(extra);
    }
    const int result = avcodec_open2(m_codec.get(), codec, nullptr);
    if (result < 0) return Fail("the video decoder cannot be opened: " + movieav::ErrorText(result));
    return true;
}

void AviFrameDecoder::Close() {
    m_codec.reset();
    m_frame.reset();
    m_packet.reset();
    m_scaler.reset();
    m_last = QImage();
    m_position = -1;
    m_reader = nullptr;
}

// Sends one chunk to the decoder; the picture that comes out becomes m_last.
bool AviFrameDecoder::DecodeChunk(uint32_t frame) {
    if (!m_reader->readChunk(frame, m_chunk)) return Fail(m_reader->error());
    m_position = frame;
    if (m_chunk.empty()) return true;  // a repeat of the picture before
    m_chunk.resize(m_chunk.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(m_packet.get());
    m_packet->data = m_chunk.data();
    m_packet->size = static_cast<int>(m_chunk.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    int result = avcodec_send_packet(m_codec.get(), m_packet.get());
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (result < 0 && result != AVERROR(EAGAIN)) return Fail("frame " + std::to_string(frame) + ": " + movieav::ErrorText(result));
    result = avcodec_receive_frame(m_codec.get(), m_frame.get());
    if (result == AVERROR(EAGAIN)) return true;
    if (result < 0) return Fail("frame " + std::to_string(frame) + ": " + movieav::ErrorText(result));
    const int width = m_frame->width;
    const int height = m_frame->height;
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), width, height,
                                        static_cast<AVPixelFormat>(m_frame->format), width, height,
                                        AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_scaler) return Fail("the decoded picture cannot be converted");
    QImage picture(width, height, QImage::Format_BGR888);
    if (picture.isNull()) return Fail("not enough memory for a picture");
    uint8_t* planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(m_scaler.get(), m_frame->data, m_frame->linesize, 0, height, planes, strides);
    m_last = std::move(picture);
    return true;
}

bool AviFrameDecoder::Picture(uint32_t frame, QImage& picture) {
    if (!m_codec || !m_reader) return Fail("no decoder is open");
    if (frame >= m_reader->frameCount()) return Fail("frame " + std::to_string(frame) + " is past the end");
    if (static_cast<int64_t>(frame) != m_position) {
        uint32_t from = frame;
        if (static_cast<int64_t>(frame) != m_position + 1) {
            while (from > 0 && !m_reader->isKeyFrame(from)) --from;
            avcodec_flush_buffers(m_codec.get());
            m_last = QImage();
        }
        for (uint32_t n = from; n <= frame; ++n) {
            if (!DecodeChunk(n)) {
                m_position = -1;
                return false;
            }
        }
    }
    if (m_last.isNull()) return Fail("frame " + std::to_string(frame) + " gave no picture");
    picture = m_last;
    return true;
}
