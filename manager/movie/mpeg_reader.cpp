#include "manager/movie/mpeg_reader.h"

#include <QImage>
#include <QPainter>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "manager/movie/ffmpeg_support.h"
#include "manager/movie/movie_clock.h"
#include "manager/movie/mpeg_stream.h"
#include "platform/paths.h"
#include "platform/thread.h"

namespace {

constexpr int64_t kTicksPerSecond = 90000;      // MPEG time-stamp units
constexpr int kProbeBytes = 4096;
constexpr uint32_t kBufferWaitMs = 1000;        // a picture not painted within this is skipped
constexpr uint32_t kThreadStopMs = 5000;        // a decode thread ends within this once asked
constexpr uint32_t kDeliveryWaitMs = 5000;      // a frame sink returns within this when replaced
constexpr uint32_t kClockPollMs = 10;           // longest wait before the clock is read again
constexpr int64_t kPacketSearchBytes = 4096;    // how far back a seek point's packet starts

struct FormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// Offset of the first sequence header (00 00 01 B3) in the bytes, or -1.
int SequenceHeaderIn(const uint8_t* data, int size) {
    for (int i = 0; i + 4 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB3) return i;
    }
    return -1;
}

// A picture takes at least this many bytes of the file (its picture header and one slice).
constexpr int64_t kLeastPictureBytes = 12;
// How far past an unstamped picture a stamped one is looked for.
constexpr int kLookAheadPictures = 64;
// Bytes of a transport-stream packet.
constexpr int64_t kTransportPacketBytes = 188;

}  // namespace

// Everything the reader and its decode thread share. The thread holds a reference of its own,
// so that a thread that misses its stop bound never uses freed state.
class MpegPlayer : public std::enable_shared_from_this<MpegPlayer> {
public:
    ~MpegPlayer() { CloseAll(); }

    bool OpenInput(const std::string& path);
    bool Open(const std::string& path);
    void CloseAll();
    bool StopThread();
    bool StartThread();

    std::string path;
    std::string error;
    std::unique_ptr<AVFormatContext, FormatClose> format;
    int videoIndex = -1;
    movieav::CodecContext codec;
    movieav::Frame frame;
    movieav::Packet packet;
    movieav::Scaler scaler;
    CMpegStream scanner;
    CMovieClock clock;

    std::timed_mutex bufferMutex;
    QImage buffer;  // the last picture, top row first, 24-bit blue-green-red
    QRect destination;
    std::atomic<MovieFrameSink*> sink{nullptr};
    // Held by the decode thread while it is inside the sink, so that whoever replaces the sink
    // knows the old one is no longer in use once it has the lock.
    std::timed_mutex deliveryMutex;
    uint32_t stopBoundMs = kThreadStopMs;
    uint32_t deliveryBoundMs = kDeliveryWaitMs;

    template <typename Call>
    void Deliver(Call&& call);
    bool ReplaceSink(MovieFrameSink* next);

    std::unique_ptr<platform::Thread> thread;
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> threadRunning{false};
    std::mutex waitMutex;
    std::condition_variable wake;

    std::atomic<bool> repeat{false};
    std::atomic<bool> paused{false};
    bool customRate = false;
    std::atomic<double> currentTime{0};  // seconds from the start of the movie
    int64_t startStamp = 0;              // time stamp of the first picture
    int64_t length = 0;                  // time-stamp units from the first picture to the last
    int64_t fileSize = 0;
    bool transportStream = false;        // 188-byte packets: a byte seek starts at a packet's start
    int64_t currentPosition = 0;         // byte offset of the group shown
    int64_t skipHeaders = -1;            // after a seek: group starts to pass over before the one sought
    bool resetRequest = false;           // the decoder is reset before playback goes on
    movieav::Frame pending;              // a picture decoded but not shown when playback paused
    double fps = 0;

    double FramesPerSecond() const { return fps; }
    int64_t FramePeriod() const { return fps > 0 ? static_cast<int64_t>(kTicksPerSecond / fps) : 0; }
    uint32_t FrameCount() const;
    uint32_t CurrentFrame() const;
    double LengthSeconds() const { return static_cast<double>(length) / kTicksPerSecond; }

    bool SeekInput(int64_t offset);
    bool ReadVideoPacket();
    void ResetDecoder() { if (codec) avcodec_flush_buffers(codec.get()); }
    void ClearTiming() {
        currentTime = 0;
        clock.Reset();
    }
    bool DecodeFirstPicture(double* time = nullptr, bool* stamped = nullptr);
    // Shows the first picture of the group whose sequence header lies at `header`; its time in t.
    bool ShowGroupAt(int64_t header, double& t);
    uint32_t FrameAtTime(double t) const;
    bool Convert(const AVFrame* picture);
    static int64_t Stamp(const AVFrame* picture);
    // Seconds from the first picture to a stamp.
    double StampSeconds(int64_t stamp) const;
    double PictureTime(const AVFrame* picture, double current, bool backwards) const;
    bool ShowFrameAt(const AVFrame* picture, double t, bool backwards);
    void Rewind();
    uint32_t PlaybackLoop();
    bool ShowForward(AVFrame* picture);
    int64_t PacketStartBefore(int64_t offset);
};

uint32_t MpegPlayer::FrameCount() const {
    const int64_t period = FramePeriod();
    if (period <= 0 || length <= 0) return 0;
    // The last time stamp belongs to a picture that a few more may follow; the last counts too.
    // A damaged or hostile stamp cannot claim more pictures than the file has room for.
    const int64_t most = std::max<int64_t>(1, fileSize / kLeastPictureBytes);
    return static_cast<uint32_t>(std::min<int64_t>({length / period + 1, most, INT32_MAX}));
}

uint32_t MpegPlayer::CurrentFrame() const { return FrameAtTime(currentTime.load()); }

bool MpegPlayer::OpenInput(const std::string& file) {
    CloseAll();
    movieav::SilenceLibraryMessages();
    path = file;
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "probesize", kProbeBytes, 0);
    const int result = avformat_open_input(&context, platform::nativePath(file).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        error = "the file cannot be read as a movie";
        return false;
    }
    format.reset(context);
    if (avformat_find_stream_info(context, nullptr) < 0 || context->nb_streams == 0) {
        error = "the movie's streams cannot be analysed";
        return false;
    }
    const AVStream* stream = context->streams[0];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || stream->codecpar->codec_id != AV_CODEC_ID_MPEG1VIDEO) {
        error = "the first stream is not MPEG-1 video";
        return false;
    }
    videoIndex = 0;
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    if (!scanner.Open(platform::nativePath(file))) {
        error = "the file cannot be opened";
        return false;
    }
    fileSize = scanner.GetFileSize();
    transportStream = std::strcmp(context->iformat->name, "mpegts") == 0;
    const int64_t last = scanner.ReadLastTimestamp();
    if (last < 0) {
        error = "a bare video stream without a system layer";
        return false;
    }
    startStamp = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    length = last > startStamp ? last - startStamp : 0;
    // Pictures after the last stamped one lengthen the movie by a period each.
    if (length > 0) length += scanner.CountPicturesAfterLastTimestamp() * FramePeriod();
    return true;
}

bool MpegPlayer::Open(const std::string& file) {
    if (!OpenInput(file)) return false;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
    codec.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!codec || !frame || !packet ||
        avcodec_parameters_to_context(codec.get(), format->streams[videoIndex]->codecpar) < 0) {
        error = "the MPEG-1 decoder cannot be made";
        return false;
    }
    codec->thread_count = 1;
    codec->max_pixels = movieav::MostPixelsFor(uint64_t(fileSize));
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        error = "the MPEG-1 decoder cannot be opened";
        return false;
    }
    SeekInput(0);
    ResetDecoder();
    clock.Reset();
    currentTime = 0;
    double first = 0;
    bool stamped = false;
    if (!DecodeFirstPicture(&first, &stamped)) {
        error = "the movie holds no picture";
        return false;
    }
    if (!stamped) first = 0;  // the stream's own start stands
    // Times count from the first picture shown, whatever the stream's start says.
    const AVRational base = format->streams[videoIndex]->time_base;
    int64_t shift = std::llround(first * base.den / base.num);
    scanner.Seek(0, SEEK_SET);
    const int64_t firstHeader = scanner.FindNextSequenceHeader();
    int64_t firstStamp = 0;
    if (!transportStream && firstHeader >= 0 && scanner.GroupStartStamp(firstHeader, FramePeriod(), firstStamp))
        shift = firstStamp - startStamp;
    startStamp += shift;
    length = std::max<int64_t>(0, length - shift);
    currentTime = 0;
    SeekInput(0);
    ResetDecoder();
    // The first group begins at the first sequence header.
    scanner.Seek(0, SEEK_SET);
    currentPosition = std::max<int64_t>(0, scanner.FindNextSequenceHeader());
    return true;
}

void MpegPlayer::CloseAll() {
    StopThread();
    codec.reset();
    frame.reset();
    packet.reset();
    scaler.reset();
    format.reset();
    scanner.Close();
    {
        std::lock_guard lock(bufferMutex);
        buffer = QImage();
    }
    videoIndex = -1;
    fps = 0;
    length = startStamp = 0;
    fileSize = 0;
    transportStream = false;
    currentPosition = 0;
    currentTime = 0;
    clock.Reset();
    paused = false;
}

int64_t MpegPlayer::PacketStartBefore(int64_t offset) {
    // The demultiplexer reads whole packets: a seek point is reached from the start of the pack or
    // packet that holds it (start codes BA and above).
    const int64_t from = std::max<int64_t>(0, offset - kPacketSearchBytes);
    std::vector<uint8_t> bytes(static_cast<size_t>(offset - from));
    if (bytes.size() < 4 || !scanner.ReadBytes(from, bytes.data(), bytes.size())) return offset;
    for (size_t i = bytes.size() - 4 + 1; i-- > 0;) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] >= 0xBA) {
            return from + static_cast<int64_t>(i);
        }
    }
    return offset;
}

bool MpegPlayer::SeekInput(int64_t offset) {
    if (!format) return false;
    int64_t target = offset > 0 ? PacketStartBefore(offset) : 0;
    if (transportStream) target -= target % kTransportPacketBytes;
    // The demultiplexer hands over one picture per packet, a group's first with its sequence
    // header in front: the groups that begin between the packet start and the seek point are
    // passed over.
    skipHeaders = -1;
    if (target < offset) {
        std::vector<uint8_t> bytes(static_cast<size_t>(offset - target));
        if (scanner.ReadBytes(target, bytes.data(), bytes.size())) {
            skipHeaders = 0;
            for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
                if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3) ++skipHeaders;
            }
        }
    }
    pending.reset();
    return av_seek_frame(format.get(), -1, target, AVSEEK_FLAG_BYTE) >= 0;
}

// The next packet (one picture) of the video stream; after a seek, the pictures before the
// group sought are dropped.
bool MpegPlayer::ReadVideoPacket() {
    for (;;) {
        if (av_read_frame(format.get(), packet.get()) < 0) return false;
        if (packet->stream_index != videoIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        if (skipHeaders < 0) return true;
        // After a byte seek the first packet may carry the tail of the picture before the group
        // in front of its sequence header: the header is looked for anywhere in the packet, and
        // the bytes before it are dropped.
        const int header = SequenceHeaderIn(packet->data, packet->size);
        if (header >= 0 && skipHeaders == 0) {
            skipHeaders = -1;
            packet->data += header;
            packet->size -= header;
            return true;
        }
        if (header >= 0) --skipHeaders;
        av_packet_unref(packet.get());
    }
}

// The picture's own presentation time stamp. The library's best guess is not taken: for a picture
// without a stamp it is the decoding time of the packet after it, a picture late.
int64_t MpegPlayer::Stamp(const AVFrame* picture) { return picture->pts; }

double MpegPlayer::StampSeconds(int64_t stamp) const {
    const AVRational base = format->streams[videoIndex]->time_base;
    return static_cast<double>(stamp - startStamp) * base.num / base.den;
}

double MpegPlayer::PictureTime(const AVFrame* picture, double current, bool backwards) const {
    const int64_t stamp = Stamp(picture);
    if (stamp != AV_NOPTS_VALUE) return std::max(0.0, StampSeconds(stamp));
    // Without a stamp the picture comes one period after (or before) the one shown.
    if (fps <= 0) return current;
    const double period = 1.0 / fps;
    return current + (backwards ? -period : period) + period * 0.5 * picture->repeat_pict;
}

bool MpegPlayer::Convert(const AVFrame* picture) {
    const int width = picture->width;
    const int height = picture->height;
    scaler.reset(sws_getCachedContext(scaler.release(), width, height, static_cast<AVPixelFormat>(picture->format),
                                      width, height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return false;
    std::unique_lock lock(bufferMutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(kBufferWaitMs))) return false;
    if (buffer.width() != width || buffer.height() != height) buffer = movieav::ConversionTarget(width, height);
    if (buffer.isNull()) return false;
    uint8_t* planes[4] = {buffer.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(buffer.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler.get(), picture->data, picture->linesize, 0, height, planes, strides);
    return true;
}

// Puts the next picture of the input into the buffer without showing it; its time in `time`,
// and whether the picture carried a time stamp of its own in `stamped`.
bool MpegPlayer::DecodeFirstPicture(double* time, bool* stamped) {
    if (stamped) *stamped = false;
    if (!format || !codec) return false;
    ResetDecoder();
    resetRequest = true;
    pending.reset();
    while (ReadVideoPacket()) {
        // A damaged packet is dropped; decoding goes on with the next.
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
        if (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const double t = PictureTime(frame.get(), 0, false);
            currentTime = t;
            if (time) *time = t;
            if (stamped) *stamped = Stamp(frame.get()) != AV_NOPTS_VALUE;
            const bool converted = Convert(frame.get());
            av_frame_unref(frame.get());
            return converted;
        }
    }
    // The end of the input: a picture the decoder still holds comes out now.
    currentTime = 0;
    if (time) *time = 0;
    clock.Reset();
    avcodec_send_packet(codec.get(), nullptr);
    bool shown = false;
    if (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
        shown = Convert(frame.get());
        av_frame_unref(frame.get());
    }
    ResetDecoder();
    return shown;
}

namespace {
thread_local const MpegPlayer* t_delivering = nullptr;  // the player whose sink this thread is in
}  // namespace

template <typename Call>
void MpegPlayer::Deliver(Call&& call) {
    std::lock_guard lock(deliveryMutex);
    MovieFrameSink* target = sink.load();
    if (!target) return;
    t_delivering = this;
    call(*target);
    t_delivering = nullptr;
}

bool MpegPlayer::ShowFrameAt(const AVFrame* picture, double t, bool backwards) {
    const auto target = static_cast<int64_t>(std::trunc(t * 1000));
    for (;;) {
        if (stopRequest) return false;
        const int64_t now = clock.GetTime();
        const int64_t ahead = backwards ? now - target : target - now;
        if (ahead <= 0) break;
        const float speed = std::fabs(clock.GetSpeed());
        const auto waitMs = static_cast<int64_t>(std::min<double>(kClockPollMs, ahead / std::max(speed, 0.01f)));
        std::unique_lock lock(waitMutex);
        wake.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(1, waitMs)), [this] { return stopRequest.load(); });
    }
    if (!Convert(picture)) return true;  // not painted in time: skipped
    if (sink.load()) {
        QImage copy;
        {
            std::lock_guard lock(bufferMutex);
            copy = buffer.copy();
        }
        Deliver([&](MovieFrameSink& target) { target.FrameReady(copy); });
    }
    return true;
}

bool MpegPlayer::ShowGroupAt(int64_t header, double& t) {
    SeekInput(header);
    bool stamped = false;
    if (!DecodeFirstPicture(&t, &stamped)) return false;
    // In a program stream the packets tell which picture each stamp belongs to; the library's
    // stamps of pictures read after a seek can be a picture off.
    int64_t stamp = 0;
    if (!transportStream && scanner.GroupStartStamp(header, FramePeriod(), stamp)) {
        t = std::max(0.0, StampSeconds(stamp));
        currentTime = t;
        return true;
    }
    if (stamped || fps <= 0) return true;
    // A system stream stamps only the first picture that begins in a packet: an unstamped one is
    // timed from the next stamped picture, counted back one period a picture, or near the end of
    // the movie from its last picture.
    const double period = 1.0 / fps;
    int later = 0;
    bool ended = false;
    while (later < kLookAheadPictures && !ended) {
        if (ReadVideoPacket()) {
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
        } else {
            avcodec_send_packet(codec.get(), nullptr);
            ended = true;
        }
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            ++later;
            const int64_t stamp = Stamp(frame.get());
            const double stampTime = PictureTime(frame.get(), 0, false);
            av_frame_unref(frame.get());
            if (stamp != AV_NOPTS_VALUE) {
                t = std::max(0.0, stampTime - later * period);
                currentTime = t;
                return true;
            }
        }
    }
    if (ended) t = std::max(0.0, (double(FrameCount()) - 1 - later) * period);
    currentTime = t;
    return true;
}

uint32_t MpegPlayer::FrameAtTime(double t) const {
    const int64_t period = FramePeriod();
    if (period <= 0) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(kTicksPerSecond * t + 0.5) / period);
}

void MpegPlayer::Rewind() {
    SeekInput(0);
    ResetDecoder();
    DecodeFirstPicture();
    ClearTiming();
    scanner.Seek(0, SEEK_SET);
    currentPosition = std::max<int64_t>(0, scanner.FindNextSequenceHeader());
    Deliver([](MovieFrameSink& target) { target.Invalidate(); });
}

// Shows a picture of forward play at its time; a picture a pause kept from showing is held back.
bool MpegPlayer::ShowForward(AVFrame* picture) {
    const double t = PictureTime(picture, currentTime, false);
    if (ShowFrameAt(picture, t, false)) {
        currentTime = t;
        av_frame_unref(picture);
        return true;
    }
    if (picture != pending.get()) {
        pending.reset(av_frame_alloc());
        if (pending) av_frame_move_ref(pending.get(), picture);
    }
    return false;
}

uint32_t MpegPlayer::PlaybackLoop() {
    bool endReached = false;
    bool startReached = false;
    for (;;) {
        if (resetRequest) {
            ResetDecoder();
            resetRequest = false;
        }
        endReached = false;
        // A picture held back by a pause comes first.
        if (pending && !ShowForward(pending.get())) break;
        pending.reset();
        while (!stopRequest) {
            const bool backwards = clock.GetSpeed() < 0;
            if (backwards) {
                // One group back at a time: its first picture, shown when the clock comes to it.
                scanner.Seek(currentPosition, SEEK_SET);
                const int64_t previous = scanner.FindPreviousSequenceHeader();
                if (previous < 0) {
                    startReached = true;
                    break;
                }
                SeekInput(previous);
                currentPosition = previous;
                ResetDecoder();
                bool shown = false;
                while (!shown && !stopRequest && ReadVideoPacket()) {
                    if (avcodec_send_packet(codec.get(), packet.get()) >= 0 &&
                        avcodec_receive_frame(codec.get(), frame.get()) == 0) {
                        const double t = PictureTime(frame.get(), currentTime, true);
                        currentTime = t;
                        ShowFrameAt(frame.get(), t, true);
                        av_frame_unref(frame.get());
                        shown = true;
                    }
                    av_packet_unref(packet.get());
                }
                if (!shown && !stopRequest) {
                    startReached = true;
                    break;
                }
                continue;
            }
            // Stepping and backward play go on from the group being read.
            currentPosition = avio_tell(format->pb);
            if (!ReadVideoPacket()) {
                endReached = true;
                break;
            }
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) continue;  // a damaged packet is dropped
            while (!stopRequest && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
                if (!ShowForward(frame.get())) break;
            }
        }
        if (endReached && !stopRequest) {
            // Pictures the decoder still holds are shown too.
            avcodec_send_packet(codec.get(), nullptr);
            while (!stopRequest && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
                const double t = PictureTime(frame.get(), currentTime, false);
                currentTime = t;
                ShowFrameAt(frame.get(), t, false);
                av_frame_unref(frame.get());
            }
            if (repeat && !stopRequest) {
                SeekInput(0);
                resetRequest = true;
                ClearTiming();
                clock.Start();
                continue;
            }
        }
        break;
    }
    const bool stopped = stopRequest.load();
    if (endReached || startReached || (stopped && !paused)) Rewind();
    return 0;
}

bool MpegPlayer::StartThread() {
    if (thread) {
        if (!thread->finished()) return false;
        thread.reset();
    }
    stopRequest = false;
    std::shared_ptr<MpegPlayer> self = shared_from_this();
    threadRunning = true;
    thread = platform::Thread::start(
        [self] {
            const uint32_t code = self->PlaybackLoop();
            self->threadRunning = false;
            return code;
        },
        "mpeg-playback");
    if (!thread) {
        threadRunning = false;
        return false;
    }
    return true;
}

bool MpegPlayer::StopThread() {
    if (!thread) return false;
    // A player left to a stalled thread is freed by that thread when it ends: nothing to wait for.
    if (thread->id() == platform::currentThreadId()) {
        thread.reset();
        return true;
    }
    {
        std::lock_guard lock(waitMutex);
        stopRequest = true;
    }
    wake.notify_all();
    if (!thread->join(stopBoundMs)) {
        error = "the playback thread did not stop within " + std::to_string(stopBoundMs) + " ms";
        return false;
    }
    thread.reset();
    return true;
}

bool MpegPlayer::ReplaceSink(MovieFrameSink* next) {
    if (t_delivering == this) {
        sink = next;  // called from inside the sink: the delivery lock is this thread's own
        return true;
    }
    std::unique_lock lock(deliveryMutex, std::defer_lock);
    const bool idle = lock.try_lock_for(std::chrono::milliseconds(deliveryBoundMs));
    sink = next;  // no later delivery reaches the old sink
    if (!idle) error = "the frame sink did not return within " + std::to_string(deliveryBoundMs) + " ms";
    return idle;
}

// --- CMpegReader -----------------------------------------------------------------------------

namespace {
std::shared_ptr<MpegPlayer> NewPlayer() { return std::make_shared<MpegPlayer>(); }
const std::string kNoError;
}  // namespace

CMpegReader::CMpegReader() : m_player(NewPlayer()) {}

CMpegReader::~CMpegReader() { Close(); }

const std::string& CMpegReader::Error() const { return m_player ? m_player->error : kNoError; }

int CMpegReader::Close() {
    if (m_player->thread && !m_player->StopThread()) {
        // The thread keeps its own reference and frees the player when it ends. It delivers no
        // more pictures, and the one it may be delivering is waited for (bounded), so that the
        // sink can go once Close returns.
        std::string why = m_player->error;
        if (!m_player->ReplaceSink(nullptr)) why += "; " + m_player->error;
        const uint32_t stopBound = m_player->stopBoundMs;
        const uint32_t deliveryBound = m_player->deliveryBoundMs;
        m_player = NewPlayer();
        m_player->error = why;
        m_player->stopBoundMs = stopBound;
        m_player->deliveryBoundMs = deliveryBound;
        return 1;
    }
    m_player->CloseAll();
    return 1;
}

int CMpegReader::OpenInput(const char* path) {
    Close();
    if (!path) return 0;
    if (!m_player->OpenInput(path)) {
        const std::string why = m_player->error;
        Close();
        m_player->error = why;
        return 0;
    }
    return 1;
}

int CMpegReader::Open(const char* path) {
    Close();
    if (!path) return 0;
    if (!m_player->Open(path)) {
        const std::string why = m_player->error;
        Close();
        m_player->error = why;
        return 0;
    }
    m_player->error.clear();
    return 1;
}

void CMpegReader::GetFileName(char* buffer) {
    if (!buffer) return;
    const std::string path = m_player->path.substr(0, kMoviePathChars - 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
}

MovieFrameSize CMpegReader::GetFrameSize() {
    MpegPlayer& p = *m_player;
    if (p.codec) return {p.codec->width, p.codec->height};
    if (p.format && p.videoIndex >= 0) {
        const AVCodecParameters* c = p.format->streams[p.videoIndex]->codecpar;
        return {c->width, c->height};
    }
    return {};
}

uint32_t CMpegReader::GetFrameCount() { return m_player->FrameCount(); }
float CMpegReader::GetFrameRate() { return m_player->codec ? static_cast<float>(m_player->fps) : 0.0f; }
int CMpegReader::GetBitCount() { return 24; }
int CMpegReader::IsPlaying() { return (m_player->threadRunning || m_player->paused) ? 1 : 0; }
int CMpegReader::IsRepeat() { return m_player->repeat ? 1 : 0; }
int CMpegReader::IsPaused() { return m_player->paused ? 1 : 0; }
uint32_t CMpegReader::GetCurrentFrame() { return m_player->CurrentFrame(); }
int CMpegReader::IsSelfDrawing() { return 1; }
void CMpegReader::SetWindow(MovieFrameSink* window) { m_player->ReplaceSink(window); }

void CMpegReader::SetStopBounds(uint32_t threadMs, uint32_t deliveryMs) {
    m_player->stopBoundMs = threadMs;
    m_player->deliveryBoundMs = deliveryMs;
}
void CMpegReader::SetSpeed(float factor) { m_player->clock.SetSpeed(factor); }
void CMpegReader::SetRepeat(int repeat) { m_player->repeat = repeat != 0; }
double CMpegReader::CurrentTime() { return m_player->currentTime; }

void CMpegReader::SetCustomRate(int custom) {
    m_player->customRate = custom != 0;
    // Playback picks the mode up when it starts again.
    if (m_player->threadRunning && Pause()) Pause();
}

int CMpegReader::Play() {
    MpegPlayer& p = *m_player;
    if (!p.codec) return 0;
    if (p.threadRunning) return 1;
    p.paused = false;
    p.clock.Start();
    return p.StartThread() ? 1 : 0;
}

int CMpegReader::Stop() {
    MpegPlayer& p = *m_player;
    if (!p.codec) return 0;
    p.clock.Reset();
    if (p.paused) {
        p.paused = false;
        if (!p.thread || p.thread->finished()) p.Rewind();
    }
    return p.StopThread() ? 1 : 0;
}

int CMpegReader::Pause() {
    MpegPlayer& p = *m_player;
    if (!p.codec) return 0;
    if (p.paused) {
        p.paused = false;
        return Play();
    }
    p.paused = true;
    p.clock.Pause();
    if (!p.threadRunning || !p.StopThread()) {
        p.paused = false;
        return 0;
    }
    return 1;
}

int CMpegReader::Draw(QPainter* painter, const QRect& rect, int flag) {
    MpegPlayer& p = *m_player;
    std::unique_lock lock(p.bufferMutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(kBufferWaitMs))) return 0;
    if (flag == 0 && painter) p.destination = painter->deviceTransform().mapRect(rect);
    if (!painter || p.buffer.isNull()) return 1;
    painter->drawImage(rect, p.buffer);
    return 1;
}

QImage CMpegReader::CurrentPicture() {
    std::lock_guard lock(m_player->bufferMutex);
    return m_player->buffer.copy();
}

// Stepping and seeking leave the reader paused, its thread ended.
static void PauseForStep(MpegPlayer& p) {
    if (p.paused) return;
    p.paused = true;
    p.clock.Pause();
    if (p.threadRunning || p.thread) p.StopThread();
}

int CMpegReader::Seek(uint32_t a) {
    MpegPlayer& p = *m_player;
    const uint32_t n = p.FrameCount();
    if (!p.codec || n == 0) return 0;
    if (p.thread) p.StopThread();
    p.currentTime = 0;
    p.clock.SetTime(0);
    // Groups begin at sequence headers, and a group further on in the file begins with a later
    // picture. The last group whose first picture is not after the frame is found by halving the
    // file: a seek costs a few dozen picture decodes, however many frames the movie claims.
    p.scanner.Seek(0, SEEK_SET);
    int64_t found = p.scanner.FindNextSequenceHeader();
    if (found < 0) {
        p.Rewind();
        return 1;
    }
    int64_t low = found + 1, high = p.scanner.GetFileSize();
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        p.scanner.Seek(middle, SEEK_SET);
        const int64_t header = p.scanner.FindNextSequenceHeader(high);
        double t = 0;
        if (header >= 0 && p.ShowGroupAt(header, t) && p.FrameAtTime(t) <= a) {
            found = header;
            low = header + 1;
        } else {
            high = middle;
        }
    }
    double t = 0;
    p.ShowGroupAt(found, t);
    p.currentTime = t;
    p.clock.SetTime(static_cast<int64_t>(t * 1000));
    p.currentPosition = found;
    p.SeekInput(found);
    p.ResetDecoder();
    return 1;
}

int CMpegReader::StepForward() {
    MpegPlayer& p = *m_player;
    if (!p.codec) return 0;
    PauseForStep(p);
    p.scanner.Seek(p.currentPosition + 1, SEEK_SET);
    const int64_t header = p.scanner.FindNextSequenceHeader();
    if (header <= p.currentPosition || !(p.LengthSeconds() > p.currentTime)) return 0;
    double t = 0;
    if (!p.ShowGroupAt(header, t)) return 0;
    p.currentTime = t;
    p.clock.SetTime(static_cast<int64_t>(t * 1000));
    p.currentPosition = header;
    p.SeekInput(header);
    p.ResetDecoder();
    return 1;
}

int CMpegReader::StepBackward() {
    MpegPlayer& p = *m_player;
    if (!p.codec) return 0;
    PauseForStep(p);
    p.scanner.Seek(p.currentPosition, SEEK_SET);
    const int64_t header = p.scanner.FindPreviousSequenceHeader();
    if (header < 0) {
        p.SeekInput(0);
        p.ResetDecoder();
        p.ClearTiming();
        p.DecodeFirstPicture();
        p.currentTime = 0;
        p.SeekInput(0);
        p.ResetDecoder();
        return 0;
    }
    double t = 0;
    p.ShowGroupAt(header, t);
    p.currentTime = t;
    p.clock.SetTime(static_cast<int64_t>(t * 1000));
    p.currentPosition = header;
    p.SeekInput(header);
    p.ResetDecoder();
    return 1;
}
