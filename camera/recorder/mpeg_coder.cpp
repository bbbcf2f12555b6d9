/*
 * Encodes planar YUV pictures as MPEG-1 video and writes them to a movie file through FFmpeg.
 * Image size, frame rate and bit rate must be set before Open, which builds the file, container
 * and encoder and writes the header. WriteFrame then gives each picture a time position and sends
 * it to the encoder, and Drain passes finished packets to the container, whose bytes reach the
 * file through the WritePacket and Seek callbacks. Close flushes the encoder and writes the
 * trailer. A failure keeps a positive error code for the caller, and Release frees whatever exists
 * at that point.
 */
#include "camera/recorder/mpeg_coder.h"

#include <algorithm>
#include <cerrno>

#include "camera/recorder/mpeg_parameter.h"
#include "platform/errors.h"

namespace {

constexpr int kIoBufferBytes = 1 << 16;
constexpr int kDefaultCodecFlags = 0x10200;  // what the setting value 1 stands for

int32_t ReadSetting(const CMPEGParameter& parameters, int32_t setting) {
    // Stays 0 if Read stores nothing.
    int32_t value = 0;
    parameters.Read(setting, &value);
    return value;
}

// Rounds up for n of 0 or more: 5 gives 3. Unlike (n + 1) / 2 it cannot overflow at the largest
// int.
uint32_t HalfUp(int32_t n) { return static_cast<uint32_t>(n / 2 + n % 2); }

}  // namespace

CVCMPEG::CVCMPEG(RecorderClock clock, const FfmpegApi* api, media::MovieFileFactory fileFactory,
                 std::string settingsFile)
    : CVCoder(std::move(clock)),
      m_api(api ? api : &FfmpegApi::Shared()),
      m_fileFactory(std::move(fileFactory)),
      m_settingsFile(std::move(settingsFile)) {}

CVCMPEG::~CVCMPEG() {
    // A file still open is finished so that what was recorded stays playable.
    if (m_format) Close();
    // Skips members that are already null, so it may follow Close.
    Release();
}

uint32_t CVCMPEG::SetImageSize(CoderSize size) {
    if (size.cx < 0 || size.cy < 0) size = {0, 0};
    m_width = size.cx;
    m_height = size.cy;
    // One full-size plane and two of half width and height: 320x240 needs 76800 + 2 * 19200 =
    // 115200 bytes. For 5x3 it is 15 + 2 * 6 = 27, rounded up to 28.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(m_width)} * static_cast<uint32_t>(m_height) +
                           2ull * HalfUp(m_width) * HalfUp(m_height);
    return static_cast<uint32_t>((bytes + 3) / 4 * 4);
}

uint32_t CVCMPEG::SetFrameRate(uint32_t rate) {
    // Picks the next listed rate upwards, capped at 60: 10 gives 24, 26 gives 30 and 31 gives 50.
    if (rate <= 24) m_frameRate = 24;
    else if (rate == 25) m_frameRate = 25;
    else if (rate <= 30) m_frameRate = 30;
    else if (rate <= 50) m_frameRate = 50;
    else m_frameRate = 60;
    return m_frameRate;
}

uint32_t CVCMPEG::SetBitRate(uint32_t bitsPerSecond) {
    m_bitRate = bitsPerSecond;
    return m_bitRate;
}

bool CVCMPEG::Fail(int averror) {
    // FFmpeg's errors are negative; the coder keeps a positive code, never 0 after a failure.
    const int64_t code = -static_cast<int64_t>(averror);
    // A zero or positive argument, as from a file object that reports no error number, becomes
    // EIO.
    m_lastError = code > 0 && code <= 0xFFFFFFFF ? static_cast<uint32_t>(code) : static_cast<uint32_t>(EIO);
    return false;
}

// Called by FFmpeg with the coder as opaque. The position moves only after a successful write, and
// the return value is the byte count or a negative error.
int CVCMPEG::WritePacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<CVCMPEG*>(opaque);
    if (!self->m_file || size < 0) return AVERROR(EBADF);
    if (!self->m_file->write(self->m_position, buffer, static_cast<size_t>(size))) {
        const int error = self->m_file->error();
        return AVERROR(error != 0 ? error : EIO);
    }
    self->m_position += static_cast<uint64_t>(size);
    // Going back to rewrite earlier bytes must not shrink the end: 50 bytes at 100 in a 5000-byte
    // file leave it at 5000.
    self->m_fileEnd = std::max(self->m_fileEnd, self->m_position);
    return size;
}

int64_t CVCMPEG::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<CVCMPEG*>(opaque);
    // A query for the size, which must not move the position.
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(self->m_fileEnd);
    int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(self->m_position) + offset; break;
    case SEEK_END: target = static_cast<int64_t>(self->m_fileEnd) + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    // May lie past the end; m_fileEnd grows only when bytes are written there.
    self->m_position = static_cast<uint64_t>(target);
    return target;
}

int CVCMPEG::Open(const char* fileName) {
    m_lastError = 0;
    if (!m_api->Available()) {
        m_lastError = platform::kErrorModNotFound;
        return 0;
    }
    if (!fileName || m_width <= 0 || m_height <= 0) {
        m_lastError = EINVAL;
        return 0;
    }
    Release();
    const FfmpegApi& av = *m_api;
    const CMPEGParameter parameters = m_settingsFile.empty() ? CMPEGParameter() : CMPEGParameter(m_settingsFile);
    const int32_t flags = ReadSetting(parameters, CMPEGParameter::CodecFlags);
    const int32_t codecType = ReadSetting(parameters, CMPEGParameter::CodecType);
    const int32_t codecId = ReadSetting(parameters, CMPEGParameter::CodecId);
    const int32_t qmax = ReadSetting(parameters, CMPEGParameter::CodecQmax);
    const int32_t gopSize = ReadSetting(parameters, CMPEGParameter::CodecGopSize);

    int error = 0;
    m_file = m_fileFactory ? m_fileFactory(fileName, error) : media::MovieFile::create(fileName, error);
    if (!m_file) {
        // A failed creation without an error number still has to report a nonzero code.
        m_lastError = static_cast<uint32_t>(error != 0 ? error : EIO);
        return 0;
    }
    m_position = m_fileEnd = 0;

    // Records the error and frees all that was built, so a nonnull m_format after Open means a
    // complete set-up. Close relies on that.
    auto failed = [&](int averror) {
        Fail(averror);
        Release();
        return 0;
    };
    // The container follows the file name, as "x.mpg" gives an MPEG-1 system stream.
    int result = av.avformat_alloc_output_context2(&m_format, nullptr, nullptr, fileName);
    if (result < 0 || !m_format) return failed(result < 0 ? result : AVERROR(EINVAL));
    auto* ioBuffer = static_cast<unsigned char*>(av.av_malloc(kIoBufferBytes));
    if (!ioBuffer) return failed(AVERROR(ENOMEM));
    m_io = av.avio_alloc_context(ioBuffer, kIoBufferBytes, 1, this, nullptr, &CVCMPEG::WritePacket, &CVCMPEG::Seek);
    if (!m_io) {
        // The buffer belongs to the I/O context only once that exists, so Release would not find
        // it here.
        av.av_free(ioBuffer);
        return failed(AVERROR(ENOMEM));
    }
    m_format->pb = m_io;
    // Tells FFmpeg that the I/O context is the caller's; Release frees it.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;

    m_stream = av.avformat_new_stream(m_format, nullptr);
    if (!m_stream) return failed(AVERROR(ENOMEM));
    if (!m_encoder) m_encoder = av.avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!m_encoder) return failed(AVERROR_ENCODER_NOT_FOUND);
    m_codec = av.avcodec_alloc_context3(m_encoder);
    if (!m_codec) return failed(AVERROR(ENOMEM));
    // The allocation filled in type and id from the encoder; a setting of 1 keeps them.
    if (codecType != 1) m_codec->codec_type = AVMEDIA_TYPE_UNKNOWN;
    if (codecId != 1) m_codec->codec_id = AV_CODEC_ID_NONE;
    m_codec->flags |= flags == 1 ? kDefaultCodecFlags : flags;
    m_codec->bit_rate = m_bitRate;
    m_codec->qmax = qmax;
    m_codec->width = m_width;
    m_codec->height = m_height;
    // One tick is one frame period, so the pts in WriteFrame counts frames.
    m_codec->time_base = AVRational{1, static_cast<int>(m_frameRate)};
    m_codec->framerate = AVRational{static_cast<int>(m_frameRate), 1};
    m_codec->gop_size = gopSize;
    // Without B-frames packets come out in display order, as Drain writes them directly without
    // interleaving.
    m_codec->max_b_frames = 0;
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // Slices of one picture are encoded side by side; the threads belong to the codec context.
    m_codec->thread_count = 0;
    m_codec->thread_type = FF_THREAD_SLICE;
    // Must be set before the encoder is opened, which then puts its headers in the extradata.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER) m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av.av_dict_set(&m_format->metadata, "title", "Title", 0);
    av.av_dict_set(&m_format->metadata, "author", "author", 0);
    av.av_dict_set(&m_format->metadata, "copyright", "copyright", 0);
    av.av_dict_set(&m_format->metadata, "comment", "comment", 0);

    if ((result = av.avcodec_open2(m_codec, m_encoder, nullptr)) < 0) return failed(result);
    // Copied after the open, when the encoder has settled its parameters.
    if ((result = av.avcodec_parameters_from_context(m_stream->codecpar, m_codec)) < 0) return failed(result);
    // Only a proposal: writing the header may change it, which is why Drain rescales.
    m_stream->time_base = m_codec->time_base;
    if ((result = av.avformat_write_header(m_format, nullptr)) < 0) return failed(result);
    // Pushes the header out to the file, so a write error shows in m_io->error before the file is
    // published.
    av.avio_flush(m_io);
    if (m_io->error < 0) return failed(m_io->error);
    if (!m_file->publish()) return failed(AVERROR(m_file->error()));
    m_picture = av.av_frame_alloc();
    m_packet = av.av_packet_alloc();
    if (!m_picture || !m_packet) return failed(AVERROR(ENOMEM));

    m_frameIndex = 0;
    // Marks that no frame has been written yet.
    m_lastPts = -1;
    m_startTime = m_frameTime = Now();
    return 1;
}

// Writes every packet the encoder has ready.
bool CVCMPEG::Drain() {
    const FfmpegApi& av = *m_api;
    for (;;) {
        int result = av.avcodec_receive_packet(m_codec, m_packet);
        // Both are normal ends: the encoder wants another picture, or it has been flushed
        // completely.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return Fail(result);
        m_packet->stream_index = m_stream->index;
        // From frame periods to the stream's units: at 25 frames per second and a stream base of
        // 1/90000, pts 10 becomes 36000.
        av.av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        result = av.av_write_frame(m_format, m_packet);
        // Released before the result is checked, so a failed write does not keep the packet's
        // data.
        av.av_packet_unref(m_packet);
        if (result < 0) return Fail(result);
    }
}

int CVCMPEG::WriteFrame(uint8_t* frame) {
    if (!m_codec || !frame) {
        m_lastError = static_cast<uint32_t>(m_codec ? EINVAL : EBADF);
        return 0;
    }
    // Each frame is placed at its own time, at least one frame period after the one before.
    int64_t pts = 0;
    if (m_lastPts < 0) {
        m_firstFrameTime = m_frameTime;
    } else {
        // The unsigned difference stays right when the millisecond clock wraps.
        const uint32_t elapsed = m_frameTime - m_firstFrameTime;
        // At 25 frames per second, 120 ms after the first frame gives 3. A frame at 130 ms gives 3
        // again and is moved to 4, because the encoder needs rising values. The 64-bit product
        // matters at 60 frames per second after about 20 hours.
        pts = std::max<int64_t>(m_lastPts + 1, static_cast<int64_t>(uint64_t{elapsed} * m_frameRate / 1000));
    }
    const auto lumaBytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    const auto chromaBytes = static_cast<size_t>(HalfUp(m_width)) * HalfUp(m_height);
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = m_width;
    m_picture->height = m_height;
    m_picture->data[0] = frame;
    // The planes lie back to back: for 320x240, Cb starts at 76800 and Cr at 96000.
    m_picture->data[1] = frame + lumaBytes;
    m_picture->data[2] = frame + lumaBytes + chromaBytes;
    m_picture->linesize[0] = m_width;
    m_picture->linesize[1] = m_picture->linesize[2] = static_cast<int>(HalfUp(m_width));
    m_picture->pts = pts;
    // The encoder copies a picture it does not own, so the queue slot may be reused at once.
    const int result = m_api->avcodec_send_frame(m_codec, m_picture);
    if (result < 0) {
        Fail(result);
        return 0;
    }
    if (!Drain()) return 0;
    // Advanced only after success, so a failed frame takes up no time position.
    m_lastPts = pts;
    ++m_frameIndex;
    return 1;
}

int CVCMPEG::Close() {
    m_frameIndex = 0;
    if (!m_format) return 0;
    const FfmpegApi& av = *m_api;
    bool ok = true;
    // A null picture starts the flush; Drain then collects the packets still held back.
    int result = av.avcodec_send_frame(m_codec, nullptr);
    if (result < 0) ok = Fail(result);
    if (ok) ok = Drain();
    // Each step runs only if the ones before it succeeded, so a failed flush or drain leaves the
    // file without a trailer.
    if (ok && (result = av.av_write_trailer(m_format)) < 0) ok = Fail(result);
    if (ok) {
        av.avio_flush(m_io);
        if (m_io->error < 0) ok = Fail(m_io->error);
    }
    // Closed explicitly before Release, so an error in closing reaches the caller.
    if (ok && !m_file->close()) ok = Fail(AVERROR(m_file->error()));
    Release();
    return ok ? 1 : 0;
}

void CVCMPEG::Release() {
    const FfmpegApi& av = *m_api;
    if (m_picture) av.av_frame_free(&m_picture);
    if (m_packet) av.av_packet_free(&m_packet);
    if (m_codec) av.avcodec_free_context(&m_codec);
    if (m_format) {
        av.avformat_free_context(m_format);
        m_format = nullptr;
        // The stream belongs to the format context and went with it.
        m_stream = nullptr;
    }
    if (m_io) {
        // The context may have replaced the buffer it was given; free the one it holds.
        av.av_free(m_io->buffer);
        m_io->buffer = nullptr;
        av.avio_context_free(&m_io);
    }
    // Goes last, because the I/O callbacks write to it. Bytes still in the I/O buffer are dropped,
    // which is why Close flushes first.
    m_file.reset();
}
