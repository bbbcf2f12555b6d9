// Movie writing speed of the recorder's coders.
//
// MPEG-1: frames encoded and written through the MPEG-1 coder, against the same encoder driven
// directly in the same process through the same FFmpeg libraries with the same settings
// (mpeg1video into an MPEG-1 system stream, same size, rate, bit rate, maximum quantiser,
// group-of-pictures size, flags and slice threads): the difference is the coder's own cost. For
// comparison, FFmpeg's command-line encoder on the same frames too, reported as a whole and
// without its start-up (measured apart, as the same command on one frame). All report frames per
// second.
//
// AVI: 24-bit 2592 x 1944 frames written through the AVI coder, against writing the same bytes
// with plain write() calls into a file in the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/support/run_order.h"
#include "camera/recorder/avi_coder.h"
#include "camera/recorder/ffmpeg_api.h"
#include "camera/recorder/mpeg_coder.h"

namespace {

// The coder, the direct encoder and the command line all take these values, so a change here moves
// the three fps figures together. One iteration encodes 90 frames at 30 per second, three seconds
// of film.
constexpr int32_t kMpegWidth = 1280;
constexpr int32_t kMpegHeight = 960;
constexpr uint32_t kMpegRate = 30;
constexpr uint32_t kMpegBitRate = 12000000;
constexpr int kMpegFrames = 90;

// A row is 2592 * 3 = 7776 bytes, a multiple of four already, so a frame is 15,116,544 bytes and
// the 16 frames of one iteration are 241,864,704.
constexpr int32_t kAviWidth = 2592;
constexpr int32_t kAviHeight = 1944;
constexpr int kAviFrames = 16;

std::string ScratchFolder() { return benchfiles::ScratchFolder(); }

// Frames with detail and motion, so that the encoder has real work.
std::vector<std::vector<uint8_t>> YuvFrames() {
    std::vector<std::vector<uint8_t>> frames;
    // The luma plane is 1280 * 960 = 1,228,800 bytes; the two quarter-size chroma planes behind it
    // bring a YUV 4:2:0 frame to 1,843,200.
    const size_t luma = static_cast<size_t>(kMpegWidth) * kMpegHeight;
    for (int n = 0; n < kMpegFrames; ++n) {
        std::vector<uint8_t> frame(luma * 3 / 2);
        for (int32_t y = 0; y < kMpegHeight; ++y) {
            for (int32_t x = 0; x < kMpegWidth; ++x) {
                // The XOR pattern shifts by three columns and two rows per frame while the product
                // term stays put, so a frame is not just a shifted copy of the last. The cast
                // keeps the low eight bits, also where y - 2 * n is negative.
                frame[static_cast<size_t>(y) * kMpegWidth + x] =
                    static_cast<uint8_t>(((x + 3 * n) ^ (y - 2 * n)) + ((x * y) >> 9));
            }
        }
        // Both chroma planes are filled in one pass, with values from 96 to 159.
        for (size_t i = luma; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(128 + ((i + n) % 64) - 32);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Built on the first call and kept until the program ends, so the three MPEG benchmarks encode the
// same 90 pictures, 165,888,000 bytes in memory.
const std::vector<std::vector<uint8_t>>& Frames() {
    static const std::vector<std::vector<uint8_t>> frames = YuvFrames();
    return frames;
}

using benchfiles::Run;

void BM_MpegCoder(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    // Without usable FFmpeg libraries the benchmark is reported as skipped, with the loader's own
    // text as the reason.
    if (!FfmpegApi::Shared().Available()) {
        state.SkipWithError(FfmpegApi::Shared().Failure().c_str());
        return;
    }
    const std::string file = ScratchFolder() + "/coder.mpg";
    const std::string settings = ScratchFolder() + "/none.ini";  // the defaults: qmax 5, GOP 1
    // Frame times run on across iterations and are not reset for a new coder. The step is 1000 /
    // 30 = 33 ms in whole numbers, so the first frames get 33, 66 and 99.
    uint32_t time = 0;
    for (auto _ : state) {
        // A new coder for each iteration puts opening and closing inside the measured time, as the
        // direct writer's set-up and finish are in its benchmark.
        CVCMPEG coder({}, nullptr, {}, settings);
        coder.SetFrameRate(kMpegRate);
        coder.SetBitRate(kMpegBitRate);
        coder.SetImageSize({kMpegWidth, kMpegHeight});
        if (!coder.Open(file.c_str())) {
            state.SkipWithError("the coder did not open");
            return;
        }
        for (const auto& frame : Frames()) {
            coder.SetFrameTime(time += 1000 / kMpegRate);
            // WriteFrame takes a pointer to writable bytes, but these frames are shared with the
            // other benchmarks: the cast relies on the coder leaving them as they are.
            std::vector<uint8_t>& writable = const_cast<std::vector<uint8_t>&>(frame);
            if (!coder.WriteFrame(writable.data())) state.SkipWithError("a frame was not written");
        }
        coder.Close();
    }
    // The library divides a rate counter by the elapsed time: 10 iterations in 3 seconds give 900
    // / 3 = 300 fps.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames,
                                               benchmark::Counter::kIsRate);
    unlink(file.c_str());
}
// Wall-clock time is needed because encoder threads work outside the main thread, whose CPU time
// alone would understate the cost.
BENCHMARK(BM_MpegCoder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The reference: the encoder and the system-stream writer called directly, as the coder calls
// them, with the coder's default settings.
class DirectMpegWriter {
public:
    // Builds the output in stages and returns at the first failure, leaving ok_ false and the
    // destructor to release what exists. Check ok() before calling write() or finish(), which use
    // these objects without testing them.
    explicit DirectMpegWriter(const std::string& path) : av_(FfmpegApi::Shared()) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_ || av_.avformat_alloc_output_context2(&format_, nullptr, nullptr, path.c_str()) < 0) return;
        constexpr int kIoBytes = 1 << 16;
        // The I/O buffer has to come from FFmpeg's allocator, since the library may free or
        // replace it.
        auto* buffer = static_cast<unsigned char*>(av_.av_malloc(kIoBytes));
        // The 1 makes the context writable, and file_ comes back to Write as its opaque pointer.
        // With no seek callback the stream is written strictly front to back.
        io_ = av_.avio_alloc_context(buffer, kIoBytes, 1, file_, nullptr, &Write, nullptr);
        if (!io_) return;
        format_->pb = io_;
        // Tells libavformat that the I/O context belongs to the caller, so closing it stays with
        // the destructor.
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        stream_ = av_.avformat_new_stream(format_, nullptr);
        const AVCodec* encoder = av_.avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
        codec_ = encoder ? av_.avcodec_alloc_context3(encoder) : nullptr;
        if (!stream_ || !codec_) return;
        codec_->flags |= 0x10200;  // the coder's default flags
        codec_->bit_rate = kMpegBitRate;
        codec_->qmax = 5;
        codec_->width = kMpegWidth;
        codec_->height = kMpegHeight;
        // One tick is one frame, so write() can take a plain frame number as pts: 45 stands for
        // 1.5 seconds.
        codec_->time_base = AVRational{1, static_cast<int>(kMpegRate)};
        codec_->framerate = AVRational{static_cast<int>(kMpegRate), 1};
        // A group of one makes every picture an intra picture, and without B-frames packets leave
        // in the order the frames went in.
        codec_->gop_size = 1;
        codec_->max_b_frames = 0;
        codec_->pix_fmt = AV_PIX_FMT_YUV420P;
        // Zero lets the library choose the number of threads. Slice threading splits a single
        // picture among them, so it adds no frames of delay.
        codec_->thread_count = 0;
        codec_->thread_type = FF_THREAD_SLICE;
        // The encoder is opened before its parameters are copied to the stream, because opening
        // can fill in fields that the copy needs.
        if (av_.avcodec_open2(codec_, encoder, nullptr) < 0 ||
            av_.avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
            return;
        }
        // This is only a request: writing the header may replace the stream's time base, which is
        // why drain() rescales each packet.
        stream_->time_base = codec_->time_base;
        picture_ = av_.av_frame_alloc();
        packet_ = av_.av_packet_alloc();
        ok_ = picture_ && packet_ && av_.avformat_write_header(format_, nullptr) >= 0;
    }

    // The format context goes before the I/O context it points to, and the FILE that the I/O
    // context writes to is closed last. The buffer is freed through io_->buffer, as the library
    // may have swapped the one first allocated.
    ~DirectMpegWriter() {
        if (packet_) av_.av_packet_free(&packet_);
        if (picture_) av_.av_frame_free(&picture_);
        if (codec_) av_.avcodec_free_context(&codec_);
        if (format_) av_.avformat_free_context(format_);
        if (io_) {
            av_.av_free(io_->buffer);
            av_.avio_context_free(&io_);
        }
        if (file_) std::fclose(file_);
    }

    bool ok() const { return ok_; }

    // Encodes one frame and writes whatever packets are ready. The planes point straight into the
    // caller's memory; as the frame is not reference-counted, the encoder copies what it keeps, so
    // the memory need only last for this call.
    bool write(const uint8_t* frame, int64_t pts) {
        const size_t luma = static_cast<size_t>(kMpegWidth) * kMpegHeight;
        picture_->format = AV_PIX_FMT_YUV420P;
        picture_->width = kMpegWidth;
        picture_->height = kMpegHeight;
        picture_->data[0] = const_cast<uint8_t*>(frame);
        // U starts at byte 1,228,800 and V at 1,536,000, each plane 307,200 bytes long.
        picture_->data[1] = const_cast<uint8_t*>(frame) + luma;
        picture_->data[2] = const_cast<uint8_t*>(frame) + luma + luma / 4;
        picture_->linesize[0] = kMpegWidth;
        picture_->linesize[1] = picture_->linesize[2] = kMpegWidth / 2;
        picture_->pts = pts;
        // Emptying the encoder after every frame keeps the next send from being refused for want
        // of room.
        return av_.avcodec_send_frame(codec_, picture_) >= 0 && drain();
    }

    // The null frame switches the encoder to flushing, drain() then collects the remaining
    // packets, and the trailer goes last. No frame can be sent after this.
    bool finish() {
        return av_.avcodec_send_frame(codec_, nullptr) >= 0 && drain() && av_.av_write_trailer(format_) >= 0;
    }

private:
    // A short write is reported as an I/O error, never as a smaller count.
    static int Write(void* opaque, uint8_t* buffer, int size) {
        return std::fwrite(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(opaque)) == static_cast<size_t>(size)
                   ? size
                   : AVERROR(EIO);
    }

    // Moves packets from the encoder to the file until there are none. EAGAIN (more input wanted)
    // and EOF (flushing finished) are both normal ends; other negative results are failures.
    bool drain() {
        for (;;) {
            const int result = av_.avcodec_receive_packet(codec_, packet_);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (result < 0) return false;
            packet_->stream_index = stream_->index;
            // From frame numbers to the stream's ticks: with a 1/90000 time base, frame 2 becomes
            // 6000.
            av_.av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            const int written = av_.av_write_frame(format_, packet_);
            // av_write_frame leaves the packet with the caller, so it is released before the
            // result is tested, on both paths.
            av_.av_packet_unref(packet_);
            if (written < 0) return false;
        }
    }

    const FfmpegApi& av_;
    FILE* file_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool ok_ = false;
};

void BM_MpegEncoderInProcess(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    if (!FfmpegApi::Shared().Available()) {
        state.SkipWithError(FfmpegApi::Shared().Failure().c_str());
        return;
    }
    const std::string file = ScratchFolder() + "/direct.mpg";
    for (auto _ : state) {
        // The constructor truncates the file and the destructor closes it, so both count in the
        // iteration's time, and pts starts again from 0.
        DirectMpegWriter writer(file);
        if (!writer.ok()) {
            state.SkipWithError("the encoder did not open");
            return;
        }
        int64_t pts = 0;
        for (const auto& frame : Frames()) {
            if (!writer.write(frame.data(), pts++)) state.SkipWithError("a frame was not encoded");
        }
        if (!writer.finish()) state.SkipWithError("the stream did not close");
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames,
                                               benchmark::Counter::kIsRate);
    unlink(file.c_str());
}
BENCHMARK(BM_MpegEncoderInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FfmpegCommandLine(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const std::string raw = ScratchFolder() + "/frames.yuv";
    const std::string out = ScratchFolder() + "/cli.mpg";
    {
        // The raw frames are written once, before any timing. They lie back to back without a
        // header, so the command has to state the format and size itself.
        FILE* f = std::fopen(raw.c_str(), "wb");
        for (const auto& frame : Frames()) std::fwrite(frame.data(), 1, frame.size(), f);
        std::fclose(f);
    }
    const std::string size = std::to_string(kMpegWidth) + "x" + std::to_string(kMpegHeight);
    const std::vector<std::string> command = {
        "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
        "-r", std::to_string(kMpegRate), "-i", raw, "-c:v", "mpeg1video", "-b:v", std::to_string(kMpegBitRate),
        "-qmax", "5", "-g", "1", "-bf", "0", out};
    // Start-up: the same command on the first frame only, the quickest of a few runs.
    std::vector<std::string> oneFrame = command;
    // ffmpeg applies options to the file named after them, so the limit goes in just before the
    // output path, which must stay the last element of the command.
    oneFrame.insert(oneFrame.end() - 1, {"-frames:v", "1"});
    double startup = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        if (Run(oneFrame) != 0) {
            state.SkipWithError("ffmpeg failed or is not installed");
            return;
        }
        startup = std::min(startup, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    double total = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (Run(command) != 0) {
            state.SkipWithError("ffmpeg failed or is not installed");
            break;
        }
        // The runs are also timed by hand, because the start-up has to be subtracted from their
        // sum below.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames,
                                               benchmark::Counter::kIsRate);
    // The other frames over the time past the one-frame run.
    const double encoding = total - startup * static_cast<double>(state.iterations());
    state.counters["startup_ms"] = startup * 1000;
    state.counters["fps_without_startup"] =
        encoding > 0 ? static_cast<double>(state.iterations()) * (kMpegFrames - 1) / encoding : 0;
    unlink(raw.c_str());
    unlink(out.c_str());
}
BENCHMARK(BM_FfmpegCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

std::vector<uint8_t> AviFrame() {
    // Rows are padded to a multiple of four bytes, as bitmap rows are. At this width nothing is
    // added; a width of 2593 would go from 7779 to 7780.
    const size_t row = (3 * static_cast<size_t>(kAviWidth) + 3) / 4 * 4;
    std::vector<uint8_t> frame(row * kAviHeight);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
    return frame;
}

void BM_AviCoder24(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    std::vector<uint8_t> frame = AviFrame();
    const std::string file = ScratchFolder() + "/coder.avi";
    uint32_t time = 0;
    for (auto _ : state) {
        CVCAVIR coder;
        coder.SetFrameRate(15);
        coder.SetBitCount(24);
        coder.SetImageSize({kAviWidth, kAviHeight});
        if (!coder.Open(file.c_str())) {
            state.SkipWithError("the coder did not open");
            return;
        }
        for (int n = 0; n < kAviFrames; ++n) {
            // 67 ms is 1000 / 15 rounded up, matching the frame rate set above.
            coder.SetFrameTime(time += 67);
            if (!coder.WriteFrame(frame.data())) state.SkipWithError("a frame was not written");
        }
        coder.Close();
        // Removing the file in each iteration makes the next one create it anew; the plain-write
        // benchmark does the same, so both pay for it.
        unlink(file.c_str());
    }
    // Only the pixel bytes are counted, not what the coder adds around them, so the figure
    // compares directly with BM_PlainWrite24.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAviFrames * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_AviCoder24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_PlainWrite24(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    const std::vector<uint8_t> frame = AviFrame();
    const std::string file = ScratchFolder() + "/plain.raw";
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        for (int n = 0; n < kAviFrames; ++n) {
            size_t done = 0;
            while (done < frame.size()) {
                // write() may take only part of the buffer, so the next call resumes at done.
                const ssize_t w = ::write(fd, frame.data() + done, frame.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
        }
        ::close(fd);
        unlink(file.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAviFrames * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_PlainWrite24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it knows from argv; what remains is reported as unrecognized
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Every file was removed after its run; the scratch folder goes last.
    rmdir(ScratchFolder().c_str());
    return 0;
}
