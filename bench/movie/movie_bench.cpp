// Movie speed of the image manager's readers and writers.
//
// MPEG-1 decoding: a 1280 x 960, 90-frame movie played through the MPEG reader's decode thread as
// fast as it decodes, against libav decoding the same file in this process with the same settings
// (one thread) and the same conversion of every picture, in the same run.
// MPEG-1 writing: 90 frames written through the MPEG writer, against libav encoding the same frames
// in this process with the writer's settings and conversion.
// AVI reading: 100 frames of 2592 x 1944 read through the AVI reader as top-down pictures and as
// packed bitmaps, against reading the same bytes with read(): in runs of their own that the
// benchmark library interleaves, and frame by frame in turns in one benchmark, which reports the
// ratio of the two. All report frames per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_files.h"
#include "bench/support/run_order.h"
#include "manager/movie/avi_movie_reader.h"
#include "manager/movie/avi_movie_writer.h"
#include "manager/movie/ffmpeg_support.h"
#include "manager/movie/mpeg_reader.h"
#include "manager/movie/mpeg_writer.h"

namespace {

constexpr int32_t kMpegWidth = 1280;
constexpr int32_t kMpegHeight = 960;
constexpr int kMpegFrames = 90;
constexpr int32_t kAviWidth = 2592;
constexpr int32_t kAviHeight = 1944;
constexpr int kAviFrames = 100;

std::string ScratchFolder() { return benchfiles::ScratchFolder(); }

// 24-bit frames (blue, green, red, bottom row first) with detail and motion.
const std::vector<std::vector<uint8_t>>& BgrFrames() {
    static const std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> all;
        for (int n = 0; n < kMpegFrames; ++n) {
            std::vector<uint8_t> frame(static_cast<size_t>(kMpegWidth) * kMpegHeight * 3);
            for (int32_t y = 0; y < kMpegHeight; ++y) {
                uint8_t* row = &frame[static_cast<size_t>(y) * kMpegWidth * 3];
                for (int32_t x = 0; x < kMpegWidth; ++x) {
                    row[3 * x] = static_cast<uint8_t>(((x + 3 * n) ^ (y - 2 * n)) + ((x * y) >> 9));
                    row[3 * x + 1] = static_cast<uint8_t>(x + y + n);
                    row[3 * x + 2] = static_cast<uint8_t>((x >> 2) ^ (y + 5 * n));
                }
            }
            all.push_back(std::move(frame));
        }
        return all;
    }();
    return frames;
}

transfer::AVISTREAMINFOA MpegInfo() {
    transfer::AVISTREAMINFOA info{};
    info.rate = 30;
    info.scale = 1;
    info.sampleSize = kMpegWidth * kMpegHeight * 3;
    info.frame = {0, 0, kMpegWidth, kMpegHeight};
    return info;
}

const std::string& MpegMovie() {
    static const std::string path = [] {
        const std::string file = ScratchFolder() + "/decode.mpg";
        CMpegWriter writer(ScratchFolder() + "/none.ini");
        const transfer::AVISTREAMINFOA info = MpegInfo();
        const uint8_t quality = 1;
        if (writer.Open(file.c_str(), &info, &quality)) {
            for (const auto& frame : BgrFrames()) writer.WriteFrame(frame.data());
        }
        writer.Close();
        return file;
    }();
    return path;
}

// The MPEG reader's whole play of the movie: opened, played through its decode thread at a speed
// that makes every picture due at once (each picture decoded and converted to the reader's
// 24-bit picture), closed.
void MpegReaderDecode(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    MpegMovie();  // made before the clock runs
    for (auto _ : state) {
        CMpegReader reader;
        if (!reader.Open(MpegMovie().c_str())) {
            state.SkipWithError("the movie did not open");
            return;
        }
        reader.SetSpeed(1e6f);  // every picture is due at once
        reader.Play();
        while (reader.IsPlaying()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames, benchmark::Counter::kIsRate);
}

// The same in this process with libav alone: the movie opened, every picture decoded on one
// thread and converted as the reader converts it (swscale, bilinear, to blue-green-red bytes in a
// picture of the same layout), closed.
bool LibavDecode(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int video = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
    movieav::CodecContext codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    movieav::Frame frame(av_frame_alloc());
    movieav::Packet packet(av_packet_alloc());
    ok = ok && video >= 0 && codec && frame && packet &&
         avcodec_parameters_to_context(codec.get(), format->streams[video]->codecpar) >= 0;
    if (ok) codec->thread_count = 1;
    ok = ok && avcodec_open2(codec.get(), decoder, nullptr) >= 0;
    movieav::Scaler scaler;
    QImage picture;
    int frames = 0;
    const auto convert = [&] {
        scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                          AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (picture.width() != frame->width || picture.height() != frame->height) {
            picture = QImage(frame->width, frame->height, QImage::Format_BGR888);
        }
        uint8_t* planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        av_frame_unref(frame.get());
        ++frames;
    };
    while (ok && av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == video && avcodec_send_packet(codec.get(), packet.get()) >= 0) {
            while (avcodec_receive_frame(codec.get(), frame.get()) == 0) convert();
        }
        av_packet_unref(packet.get());
    }
    if (ok) {
        avcodec_send_packet(codec.get(), nullptr);
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) convert();
    }
    avformat_close_input(&format);
    return ok && frames == kMpegFrames;
}

void LibavDecodeBench(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    MpegMovie();
    for (auto _ : state) {
        if (!LibavDecode(MpegMovie())) {
            state.SkipWithError("libav did not decode every picture");
            break;
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames, benchmark::Counter::kIsRate);
}

void MpegWriterEncode(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const std::string file = ScratchFolder() + "/writer.mpg";
    const transfer::AVISTREAMINFOA info = MpegInfo();
    const uint8_t quality = 1;
    for (auto _ : state) {
        CMpegWriter writer(ScratchFolder() + "/none.ini");
        if (!writer.Open(file.c_str(), &info, &quality)) {
            state.SkipWithError("the writer did not open");
            return;
        }
        for (const auto& frame : BgrFrames()) writer.WriteFrame(frame.data());
        writer.Close();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames, benchmark::Counter::kIsRate);
    unlink(file.c_str());
}

// The same frames encoded in this process with libav alone, with the writer's settings (its
// defaults: MPEG-1 video on one thread, the bit rate of quality 1, maximum quantiser 5, every
// picture intra-coded, no B pictures) and its conversion (swscale, bilinear, bottom row first
// to 4:2:0), into an MPEG system stream.
bool LibavEncode(const std::string& path) {
    const MpegWriterSettings settings = MpegWriterSettings::Load(ScratchFolder() + "/none.ini");
    const int64_t bitRate = settings.BitRateFor(1);
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0 || !format) return false;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    AVStream* stream = avformat_new_stream(format, nullptr);
    movieav::CodecContext codec(encoder ? avcodec_alloc_context3(encoder) : nullptr);
    movieav::Frame picture(av_frame_alloc());
    movieav::Packet packet(av_packet_alloc());
    bool ok = stream && codec && picture && packet;
    if (ok) {
        codec->width = kMpegWidth;
        codec->height = kMpegHeight;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, 30};
        codec->framerate = AVRational{30, 1};
        codec->gop_size = settings.gopSize;
        codec->max_b_frames = 0;
        codec->qmax = settings.qmax;
        codec->bit_rate = bitRate;
        codec->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(bitRate, INT32_MAX));
        codec->thread_count = 1;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(codec.get(), encoder, nullptr) >= 0;
    }
    if (ok) {
        avcodec_parameters_from_context(stream->codecpar, codec.get());
        stream->time_base = codec->time_base;
        if (auto* cpb = reinterpret_cast<AVCPBProperties*>(
                av_stream_new_side_data(stream, AV_PKT_DATA_CPB_PROPERTIES, sizeof(AVCPBProperties)))) {
            *cpb = AVCPBProperties{};
            cpb->buffer_size = bitRate;
            cpb->max_bitrate = bitRate;
            cpb->avg_bitrate = bitRate;
        }
        ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    }
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kMpegWidth;
    picture->height = kMpegHeight;
    ok = ok && av_frame_get_buffer(picture.get(), 0) >= 0;
    movieav::Scaler scaler(ok ? sws_getContext(kMpegWidth, kMpegHeight, AV_PIX_FMT_BGR24, kMpegWidth, kMpegHeight,
                                               AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr)
                              : nullptr);
    ok = ok && scaler;
    const auto drain = [&] {
        while (avcodec_receive_packet(codec.get(), packet.get()) == 0) {
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            ok = av_write_frame(format, packet.get()) >= 0 && ok;
            av_packet_unref(packet.get());
        }
    };
    int64_t pts = 0;
    for (const auto& frame : BgrFrames()) {
        if (!ok || av_frame_make_writable(picture.get()) < 0) break;
        const int stride = kMpegWidth * 3;
        const uint8_t* source[4] = {frame.data() + static_cast<size_t>(stride) * (kMpegHeight - 1), nullptr, nullptr,
                                    nullptr};
        const int strides[4] = {-stride, 0, 0, 0};
        sws_scale(scaler.get(), source, strides, 0, kMpegHeight, picture->data, picture->linesize);
        picture->pts = pts++;
        ok = avcodec_send_frame(codec.get(), picture.get()) >= 0;
        drain();
    }
    if (ok) {
        avcodec_send_frame(codec.get(), nullptr);
        drain();
        ok = av_write_trailer(format) >= 0;
    }
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

void LibavEncodeBench(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const std::string file = ScratchFolder() + "/libav.mpg";
    BgrFrames();
    for (auto _ : state) {
        if (!LibavEncode(file)) {
            state.SkipWithError("libav did not encode the frames");
            break;
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames, benchmark::Counter::kIsRate);
    unlink(file.c_str());
}

const std::string& AviMovie() {
    static const std::string path = [] {
        const std::string file = ScratchFolder() + "/big.avi";
        transfer::AVISTREAMINFOA info{};
        info.rate = 15;
        info.scale = 1;
        info.sampleSize = (kAviWidth * 3 + 3) / 4 * 4 * kAviHeight;
        info.frame = {0, 0, kAviWidth, kAviHeight};
        transfer::AVICOMPRESSOPTIONS options{};
        std::vector<uint8_t> frame(info.sampleSize);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
        CAVIWriter writer;
        if (writer.Open(file.c_str(), &info, &options)) {
            for (int n = 0; n < kAviFrames; ++n) writer.WriteFrame(frame.data());
        }
        writer.Close();
        return file;
    }();
    return path;
}

void BM_AviReaderFrames(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    AviMovie();  // made before the clock runs
    for (auto _ : state) {
        CAVIReader reader;
        if (!reader.Open(AviMovie().c_str())) {
            state.SkipWithError("the movie did not open");
            return;
        }
        for (uint32_t n = 0; n < kAviFrames; ++n) benchmark::DoNotOptimize(reader.FrameImage(n).constBits());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kAviFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AviReaderFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// The same frames as packed bitmaps in stored row order, through the RIFF reader underneath.
void BM_AviPackedFrames(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    AviMovie();
    std::vector<uint8_t> dib;
    for (auto _ : state) {
        media::AviReader reader;
        if (!reader.open(AviMovie())) {
            state.SkipWithError("the movie did not open");
            return;
        }
        for (uint32_t n = 0; n < kAviFrames; ++n) {
            reader.readFrame(n, dib);
            benchmark::DoNotOptimize(dib.data());
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kAviFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AviPackedFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

size_t FrameBytes() { return static_cast<size_t>((kAviWidth * 3 + 3) / 4 * 4) * kAviHeight; }

// Frame after frame of the movie data with read(), from the first frame's position on.
bool ReadFrameBytes(int fd, uint8_t* buffer) {
    const size_t frameBytes = FrameBytes();
    size_t done = 0;
    while (done < frameBytes) {
        const ssize_t r = ::read(fd, buffer + done, frameBytes - done);
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    benchmark::DoNotOptimize(buffer);
    return true;
}

void BM_PlainRead(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    std::vector<uint8_t> buffer(FrameBytes());
    AviMovie();
    for (auto _ : state) {
        const int fd = ::open(AviMovie().c_str(), O_RDONLY | O_CLOEXEC);
        ::lseek(fd, 2048, SEEK_SET);
        for (int n = 0; n < kAviFrames; ++n) ReadFrameBytes(fd, buffer.data());
        ::close(fd);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kAviFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// The reader's pictures and read() of the same frame in turns, frame by frame, so that both meet
// the same load on a shared machine; the time is the reader's, "ratio" the reader's time over
// read()'s in the same iteration (which of the two goes first alternates).
void BM_AviReaderFramesPaired(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> buffer(FrameBytes());
    AviMovie();
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        CAVIReader reader;
        const int fd = ::open(AviMovie().c_str(), O_RDONLY | O_CLOEXEC);
        if (!reader.Open(AviMovie().c_str()) || fd < 0) {
            state.SkipWithError("the movie did not open");
            if (fd >= 0) ::close(fd);
            return;
        }
        ::lseek(fd, 2048, SEEK_SET);
        double iteration = 0;
        bool plainRead = true;
        for (uint32_t n = 0; n < kAviFrames && plainRead; ++n) {
            auto readPlain = [&] {
                const auto start = Clock::now();
                plainRead = ReadFrameBytes(fd, buffer.data());
                reference += std::chrono::duration<double>(Clock::now() - start).count();
            };
            if (n % 2) readPlain();
            const auto start = Clock::now();
            benchmark::DoNotOptimize(reader.FrameImage(n).constBits());
            iteration += std::chrono::duration<double>(Clock::now() - start).count();
            if (n % 2 == 0) readPlain();
        }
        ::close(fd);
        // A short read would compare the reader with less work than a frame.
        if (!plainRead) {
            state.SkipWithError("read() of the movie data came short");
            return;
        }
        ours += iteration;
        state.SetIterationTime(iteration);
    }
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kAviFrames / ours);
}
BENCHMARK(BM_AviReaderFramesPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    // Names read "<topic>/<ours|libav>" so that bench/ratios.py pairs them; every figure carries
    // the whole process's processor time (the reader decodes on a thread of its own).
    for (const auto& [name, body] : {std::pair{"mpeg_decode/ours", &MpegReaderDecode},
                                     std::pair{"mpeg_decode/libav", &LibavDecodeBench},
                                     std::pair{"mpeg_encode/ours", &MpegWriterEncode},
                                     std::pair{"mpeg_encode/libav", &LibavEncodeBench}}) {
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->MinTime(3.0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"/decode.mpg", "/big.avi", "/none.ini"}) unlink((ScratchFolder() + name).c_str());
    rmdir(ScratchFolder().c_str());
    return 0;
}
