/*
 * Encodes uncompressed 8-bit grey or 24-bit BGR frames into an MPEG-1 movie with FFmpeg. Open
 * checks the frame layout and rate, reads the encoder settings, then builds encoder, muxer and one
 * reusable picture. WriteFrame fills that picture, sends it to the encoder and lets Drain move the
 * finished packets into the file. Close flushes the encoder and writes the trailer before Release
 * frees everything; a refused Open goes straight to Release. Failures return 0 and leave their
 * text in m_error, except in Close, which returns 1 regardless.
 */
#include "manager/movie/mpeg_writer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "board/core/yul_log_task.h"
#include "manager/movie/movie_reader.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

const char kSection[] = "MPEG-1";

// Luminance of each grey level: 16 + 219 x level / 255, rounded.
struct VideoRangeTable {
    uint8_t level[256];
    constexpr VideoRangeTable() : level{} {
        // Adding 127 before the integer division rounds to nearest: level 0 gives 16, 128 gives 16
        // + 28159 / 255 = 126, and 255 gives 235.
        for (int i = 0; i < 256; ++i) level[i] = static_cast<uint8_t>(16 + (219 * i + 127) / 255);
    }
    constexpr uint8_t operator[](uint8_t i) const { return level[i]; }
};
constexpr VideoRangeTable kVideoRange;

}  // namespace

// Starts from the defaults of a fresh settings object and replaces a value only when the file's
// number is within range. A rejected value is logged and, when `corrections` is given, appended to
// it, so entries already in the list stay.
MpegWriterSettings MpegWriterSettings::Load(const std::string& file, std::vector<std::string>* corrections) {
    MpegWriterSettings s;
    const platform::ProfileSnapshot settings(file);
    // The encoder stops the whole program on a rate or quantiser it cannot work with, so no
    // value outside its range reaches it.
    const auto read = [&](const char* key, int32_t& value, int32_t least, int32_t most) {
        const int32_t read = settings.integer(kSection, key, value);
        if (read >= least && read <= most) {
            value = read;
            return;
        }
        const std::string line = std::string("[") + kSection + "] " + key + "=\"" +
                                 settings.string(kSection, key, "") + "\" cannot be used; the default " +
                                 std::to_string(value) + " is used";
        YulLogTask::instance().queueLine(line.c_str());
        if (corrections) corrections->push_back(line);
    };
    read("CODEC_QMAX", s.qmax, 1, 31);
    read("CODEC_GOP_SIZE", s.gopSize, 1, INT32_MAX);
    read("CODEC_BIT_RATE_LOW", s.bitRateLow, 1, INT32_MAX);
    read("CODEC_BIT_RATE_MID", s.bitRateMid, 1, INT32_MAX);
    read("CODEC_BIT_RATE_HIGH", s.bitRateHigh, 1, INT32_MAX);
    return s;
}

// Loads a file on the first request and answers later ones from memory, so edits made while the
// program runs are not seen and a bad value is logged once per file name. The lock is held during
// loading, which makes simultaneous first callers wait for a single read. Unlike Load, this
// replaces the contents of `corrections`.
MpegWriterSettings MpegWriterSettings::Once(const std::string& file, std::vector<std::string>* corrections) {
    struct Read {
        MpegWriterSettings settings;
        std::vector<std::string> corrections;
    };
    static std::mutex mutex;
    static std::map<std::string, Read> read;
    std::lock_guard lock(mutex);
    auto found = read.find(file);
    if (found == read.end()) {
        Read first;
        first.settings = Load(file, &first.corrections);
        found = read.emplace(file, std::move(first)).first;
    }
    if (corrections) *corrections = found->second.corrections;
    return found->second.settings;
}

// Only 2 and 3 select a lower rate; 0, 1 and unknown values get the high one.
int32_t MpegWriterSettings::BitRateFor(uint8_t quality) const {
    return quality == 2 ? bitRateMid : quality == 3 ? bitRateLow : bitRateHigh;
}

// Maps a rate given as a fraction to the exact one the encoder needs, or to 0/1 when none is near
// enough. The tolerance is 0.02 percent of the rate: 2997/100 is taken as 30000/1001, whereas 30/1
// lies about 0.1 percent away from that entry and so reaches its own.
AVRational LegalMpeg1FrameRate(uint32_t rate, uint32_t scale, bool& unofficial) {
    unofficial = false;
    if (rate == 0 || scale == 0) return {0, 1};
    // The rates MPEG-1 signals, then the unofficial ones decoders accept.
    static const AVRational kOfficial[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                           {50, 1},       {60000, 1001}, {60, 1}};
    static const AVRational kUnofficial[] = {{5, 1}, {10, 1}, {12, 1}, {15, 1}};
    const double asked = static_cast<double>(rate) / scale;
    for (const AVRational& r : kOfficial) {
        if (std::fabs(av_q2d(r) - asked) <= av_q2d(r) * 0.0002) return r;
    }
    for (const AVRational& r : kUnofficial) {
        if (std::fabs(av_q2d(r) - asked) <= av_q2d(r) * 0.0002) {
            unofficial = true;
            return r;
        }
    }
    return {0, 1};
}

CMpegWriter::CMpegWriter(std::string settingsFile)
    : m_settingsFile(settingsFile.empty() ? platform::programFolder() + "/zephmanager.ini" : std::move(settingsFile)) {}

CMpegWriter::~CMpegWriter() { Close(); }

// Lets each failing step of Open end in one statement. It frees whatever was built so far, so it
// must cope with a half-built writer, and it writes no trailer.
int CMpegWriter::Refuse(const std::string& why) {
    m_error = why;
    Release();
    return 0;
}

// A movie still open is finished first, even if the new arguments are then refused. Clearing
// m_error after that keeps the text about this opening only.
int CMpegWriter::Open(const char* path, const transfer::AVISTREAMINFOA* streamInfo, const void* options) {
    Close();
    movieav::SilenceLibraryMessages();
    m_error.clear();
    if (!path || !streamInfo || !options) return Refuse("no path, stream information or options");
    const transfer::AVISTREAMINFOA& info = *streamInfo;
    if (info.sampleSize == 0 || info.frame.right <= 0 || info.frame.bottom <= 0) {
        return Refuse("the stream information gives no frame");
    }
    // The bytes per pixel come from integer division: 921600 / 640 / 480 = 3, times 8 gives 24. A
    // remainder from a slightly larger sample is dropped.
    m_bits = info.sampleSize / static_cast<uint32_t>(info.frame.right) / static_cast<uint32_t>(info.frame.bottom) * 8;
    if (m_bits != 8 && m_bits != 24) return Refuse(std::to_string(m_bits) + "-bit frames are not written (8 or 24 bits)");
    m_width = info.frame.right - info.frame.left;
    m_height = info.frame.bottom - info.frame.top;
    if (m_width <= 0 || m_height <= 0) return Refuse("the frame rectangle is empty");
    // WriteFrame reads this many bytes from the caller's pointer, so a smaller sample would be
    // read past its end. The product is formed in 64 bits to keep large frames from wrapping.
    if (info.sampleSize < uint64_t{static_cast<uint32_t>(m_width)} * static_cast<uint32_t>(m_height) * m_bits / 8) {
        return Refuse("the sample size is smaller than a frame");
    }
    bool unofficial = false;
    m_rate = LegalMpeg1FrameRate(info.rate, info.scale, unofficial);
    if (m_rate.num == 0) {
        return Refuse("MPEG-1 cannot play " + std::to_string(info.rate) + "/" + std::to_string(info.scale) +
                      " frames per second");
    }
    m_corrections.clear();
    const MpegWriterSettings settings = MpegWriterSettings::Once(m_settingsFile, &m_corrections);
    // Only the first byte of the options is read; it is the quality number.
    m_bitRate = settings.BitRateFor(*static_cast<const uint8_t*>(options));
    m_path = path;
    const std::string file = platform::nativePath(path);

    int result = avformat_alloc_output_context2(&m_format, nullptr, nullptr, file.c_str());
    if (result < 0 || !m_format) return Refuse("the file name gives no movie format");
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!encoder) return Refuse("there is no MPEG-1 encoder");
    m_stream = avformat_new_stream(m_format, nullptr);
    m_codec.reset(avcodec_alloc_context3(encoder));
    m_picture.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_stream || !m_codec || !m_picture || !m_packet) return Refuse("not enough memory for the encoder");
    m_codec->width = m_width;
    m_codec->height = m_height;
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which is why WriteFrame can use the plain frame count as the time
    // stamp.
    m_codec->time_base = av_inv_q(m_rate);
    m_codec->framerate = m_rate;
    m_codec->gop_size = settings.gopSize;
    // Without B pictures the packets leave the encoder in showing order.
    m_codec->max_b_frames = 0;
    m_codec->qmax = settings.qmax;
    // The lower quantiser bound must not exceed the upper one: with qmax 1, FFmpeg's default qmin
    // of 2 comes down to 1.
    m_codec->qmin = std::min(m_codec->qmin, settings.qmax);
    m_codec->bit_rate = m_bitRate;
    m_codec->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(m_bitRate, INT32_MAX));
    // One thread: a threaded encoder delays its pictures, and the packets that carry no time
    // stamp of their own would then be timed a picture apart from their decoding order.
    m_codec->thread_count = 1;
    // The encoder rejects rates such as 15 unless unofficial streams are allowed.
    if (unofficial) m_codec->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // Has to be set before the encoder is opened, because that is when the headers are produced.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER) m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((result = avcodec_open2(m_codec.get(), encoder, nullptr)) < 0) {
        return Refuse("the MPEG-1 encoder cannot be opened: " + movieav::ErrorText(result));
    }
    avcodec_parameters_from_context(m_stream->codecpar, m_codec.get());
    m_stream->time_base = m_codec->time_base;
    // The system stream's decoder buffer holds a second of video: intra pictures at these bit
    // rates do not fit the muxer's small default.
    if (auto* cpb = reinterpret_cast<AVCPBProperties*>(
            av_stream_new_side_data(m_stream, AV_PKT_DATA_CPB_PROPERTIES, sizeof(AVCPBProperties)))) {
        *cpb = AVCPBProperties{};
        // Counted in bits. The muxer takes these values while writing its header, so they are set
        // before avformat_write_header.
        cpb->buffer_size = m_bitRate;
        cpb->max_bitrate = m_bitRate;
        cpb->avg_bitrate = m_bitRate;
    }
    // The file is created or emptied only here, after the encoder has opened, so the refusals
    // above do not touch it.
    if ((result = avio_open(&m_format->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) {
        return Refuse("the movie cannot be created: " + movieav::ErrorText(result));
    }
    if ((result = avformat_write_header(m_format, nullptr)) < 0) {
        return Refuse("the movie header cannot be written: " + movieav::ErrorText(result));
    }
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = m_width;
    m_picture->height = m_height;
    if (av_frame_get_buffer(m_picture.get(), 0) < 0) return Refuse("not enough memory for a picture");
    // Grey, neutral colour until the first frame.
    for (int plane = 0; plane < 3; ++plane) {
        // Colour planes have half the rows, rounded up: 241 picture rows need 121.
        const int rows = plane == 0 ? m_height : (m_height + 1) / 2;
        // For 8-bit movies the colour planes keep this 128 throughout, since WriteFrame then fills
        // only the luminance plane.
        std::memset(m_picture->data[plane], 128, static_cast<size_t>(m_picture->linesize[plane]) * rows);
    }
    // Source and target sizes are equal, so this converts colour without scaling. Grey frames
    // bypass it.
    if (m_bits == 24) {
        m_scaler.reset(sws_getContext(m_width, m_height, AV_PIX_FMT_BGR24, m_width, m_height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!m_scaler) return Refuse("the frame converter cannot be made");
    }
    m_frames = 0;
    m_frameWritten = false;
    return 1;
}

// Writes out the packets the encoder has ready. Wanting another frame and being fully flushed both
// count as success, so WriteFrame and Close can share it.
bool CMpegWriter::Drain() {
    for (;;) {
        int result = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            m_error = "encoding failed: " + movieav::ErrorText(result);
            return false;
        }
        m_packet->stream_index = m_stream->index;
        // Writing the header may change the stream's time base. With a 1/90000 base at 25 frames
        // per second, frame 3 becomes 10800.
        av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
        result = av_write_frame(m_format, m_packet.get());
        // av_write_frame leaves the packet with the caller, so it is released before the result is
        // checked, on success and failure alike.
        av_packet_unref(m_packet.get());
        if (result < 0) {
            m_error = "writing the movie failed: " + movieav::ErrorText(result);
            return false;
        }
    }
}

int CMpegWriter::WriteFrame(const uint8_t* pixels) {
    if (!m_codec || !m_format || !m_format->pb) {
        m_error = "no movie is open";
        return 0;
    }
    if (!pixels) {
        m_error = "no frame";
        return 0;
    }
    // The encoder may still hold the previous picture's buffers. This copies them if they are
    // shared, which also preserves the neutral colour planes.
    if (av_frame_make_writable(m_picture.get()) < 0) {
        m_error = "not enough memory for a picture";
        return 0;
    }
    // Rows arrive bottom row first, without padding: read from the last row up.
    if (m_bits == 24) {
        const int stride = m_width * 3;
        // With a negative stride the converter walks upward: a 4 x 2 frame has rows of 12 bytes,
        // read from offset 12 and then from 0.
        const uint8_t* source[4] = {pixels + static_cast<size_t>(stride) * (m_height - 1), nullptr, nullptr, nullptr};
        const int strides[4] = {-stride, 0, 0, 0};
        sws_scale(m_scaler.get(), source, strides, 0, m_height, m_picture->data, m_picture->linesize);
    } else {
        // Grey 0-255 becomes luminance 16-235, the range every player shows as black to white.
        for (int y = 0; y < m_height; ++y) {
            uint8_t* luma = m_picture->data[0] + static_cast<size_t>(m_picture->linesize[0]) * y;
            const uint8_t* grey = pixels + static_cast<size_t>(m_width) * (m_height - 1 - y);
            for (int x = 0; x < m_width; ++x) luma[x] = kVideoRange[grey[x]];
        }
    }
    m_picture->pts = m_frames;
    const int result = avcodec_send_frame(m_codec.get(), m_picture.get());
    if (result < 0) {
        m_error = "encoding failed: " + movieav::ErrorText(result);
        return 0;
    }
    if (!Drain()) return 0;
    // Counted only once the packets are written. m_frameWritten then tells Close that there is a
    // movie to finish.
    ++m_frames;
    m_frameWritten = true;
    return 1;
}

// May be called repeatedly or with nothing open. The null frame makes the encoder give up its last
// packets, which must precede the trailer. If no frame was written, the file is closed without
// one.
int CMpegWriter::Close() {
    if (m_format && m_format->pb && m_frameWritten) {
        avcodec_send_frame(m_codec.get(), nullptr);
        Drain();
        const int result = av_write_trailer(m_format);
        if (result < 0) m_error = "finishing the movie failed: " + movieav::ErrorText(result);
    }
    Release();
    return 1;
}

// The output file is closed before its context is freed, because freeing the context does not
// close it. The context owns m_stream, so that pointer is only cleared. m_error and m_path survive
// for later queries.
void CMpegWriter::Release() {
    m_codec.reset();
    m_picture.reset();
    m_packet.reset();
    m_scaler.reset();
    if (m_format) {
        if (m_format->pb) avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        m_format = nullptr;
        m_stream = nullptr;
    }
    m_frameWritten = false;
}

// The buffer must hold kMoviePathChars bytes; a longer path is cut to leave room for the closing
// zero. The path is the one passed to Open, not its native form.
void CMpegWriter::GetFileName(char* buffer) {
    if (!buffer) return;
    const std::string path = m_path.substr(0, kMoviePathChars - 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
}
