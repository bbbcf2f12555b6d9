// Movie speed of the image manager's readers and writers.
//
// MPEG-1 decoding: a 1280 x 960, 90-frame movie played through the MPEG reader's decode thread as
// fast as it decodes, against "ffmpeg -threads 1 -i F -f null -" on the same file in the same run.
// MPEG-1 writing: 90 frames written through the MPEG writer, against ffmpeg encoding the same
// frames with the same settings (mpeg1video, 30 Mbit/s, maximum quantiser 5, every picture intra),
// on one thread as the writer and on as many as ffmpeg picks.
// AVI reading: 100 frames of 2592 x 1944 read through the AVI reader as top-down pictures and as
// packed bitmaps, against reading the same bytes with read(): in runs of their own that the
// benchmark library interleaves, and frame by frame in turns in one benchmark, which reports the
// ratio of the two. All report frames per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "manager/movie/avi_movie_reader.h"
#include "manager/movie/avi_movie_writer.h"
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

using benchfiles::Run;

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

void BM_MpegReaderDecode(benchmark::State& state) {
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
BENCHMARK(BM_MpegReaderDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FfmpegDecodeOneThread(benchmark::State& state) {
    MpegMovie();
    const std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1",
                                              "-i",     MpegMovie(), "-f",       "null",  "-"};
    for (auto _ : state) {
        if (Run(command) != 0) {
            state.SkipWithError("ffmpeg failed or is not installed");
            break;
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegDecodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_MpegWriter(benchmark::State& state) {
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
BENCHMARK(BM_MpegWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ffmpeg encoding the same frames; `threads` "1" as the writer does, "0" as ffmpeg chooses.
void BM_FfmpegEncode(benchmark::State& state) {
    const std::string threads = std::to_string(state.range(0));
    const std::string raw = ScratchFolder() + "/frames.bgr";
    const std::string out = ScratchFolder() + "/cli.mpg";
    {
        FILE* f = std::fopen(raw.c_str(), "wb");
        for (const auto& frame : BgrFrames()) std::fwrite(frame.data(), 1, frame.size(), f);
        std::fclose(f);
    }
    const std::string size = std::to_string(kMpegWidth) + "x" + std::to_string(kMpegHeight);
    const std::vector<std::string> command = {
        "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", size, "-r", "30",
        "-i", raw, "-vf", "vflip", "-pix_fmt", "yuv420p", "-c:v", "mpeg1video", "-b:v", "30000000", "-bt", "30000000",
        "-qmax", "5", "-g", "1", "-bf", "0", "-threads", threads, out};
    for (auto _ : state) {
        if (Run(command) != 0) {
            state.SkipWithError("ffmpeg failed or is not installed");
            break;
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames, benchmark::Counter::kIsRate);
    unlink(raw.c_str());
    unlink(out.c_str());
}
BENCHMARK(BM_FfmpegEncode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"/decode.mpg", "/big.avi", "/none.ini"}) unlink((ScratchFolder() + name).c_str());
    rmdir(ScratchFolder().c_str());
    return 0;
}
