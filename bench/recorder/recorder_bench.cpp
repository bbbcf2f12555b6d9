// Movie writing speed of the recorder's coders.
//
// MPEG-1: frames encoded and written through the MPEG-1 coder, against FFmpeg's own command-line
// encoder on the same frames (mpeg1video, same size, rate, bit rate, maximum quantiser and
// group-of-pictures size), run in the same process run. Both report frames per second.
//
// AVI: 24-bit 2592 x 1944 frames written through the AVI coder, against writing the same bytes
// with plain write() calls into a file in the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "camera/recorder/avi_coder.h"
#include "camera/recorder/mpeg_coder.h"

namespace {

constexpr int32_t kMpegWidth = 1280;
constexpr int32_t kMpegHeight = 960;
constexpr uint32_t kMpegRate = 30;
constexpr uint32_t kMpegBitRate = 12000000;
constexpr int kMpegFrames = 90;

constexpr int32_t kAviWidth = 2592;
constexpr int32_t kAviHeight = 1944;
constexpr int kAviFrames = 16;

std::string ScratchFolder() { return benchfiles::ScratchFolder("recorder_bench"); }

// Frames with detail and motion, so that the encoder has real work.
std::vector<std::vector<uint8_t>> YuvFrames() {
    std::vector<std::vector<uint8_t>> frames;
    const size_t luma = static_cast<size_t>(kMpegWidth) * kMpegHeight;
    for (int n = 0; n < kMpegFrames; ++n) {
        std::vector<uint8_t> frame(luma * 3 / 2);
        for (int32_t y = 0; y < kMpegHeight; ++y) {
            for (int32_t x = 0; x < kMpegWidth; ++x) {
                frame[static_cast<size_t>(y) * kMpegWidth + x] =
                    static_cast<uint8_t>(((x + 3 * n) ^ (y - 2 * n)) + ((x * y) >> 9));
            }
        }
        for (size_t i = luma; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(128 + ((i + n) % 64) - 32);
        frames.push_back(std::move(frame));
    }
    return frames;
}

const std::vector<std::vector<uint8_t>>& Frames() {
    static const std::vector<std::vector<uint8_t>> frames = YuvFrames();
    return frames;
}

using benchfiles::Run;

void BM_MpegCoder(benchmark::State& state) {
    if (!FfmpegApi::Shared().Available()) {
        state.SkipWithError(FfmpegApi::Shared().Failure().c_str());
        return;
    }
    const std::string file = ScratchFolder() + "/coder.mpg";
    const std::string settings = ScratchFolder() + "/none.ini";  // the defaults: qmax 5, GOP 1
    uint32_t time = 0;
    for (auto _ : state) {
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
            std::vector<uint8_t>& writable = const_cast<std::vector<uint8_t>&>(frame);
            if (!coder.WriteFrame(writable.data())) state.SkipWithError("a frame was not written");
        }
        coder.Close();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames,
                                               benchmark::Counter::kIsRate);
    unlink(file.c_str());
}
BENCHMARK(BM_MpegCoder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FfmpegCommandLine(benchmark::State& state) {
    const std::string raw = ScratchFolder() + "/frames.yuv";
    const std::string out = ScratchFolder() + "/cli.mpg";
    {
        FILE* f = std::fopen(raw.c_str(), "wb");
        for (const auto& frame : Frames()) std::fwrite(frame.data(), 1, frame.size(), f);
        std::fclose(f);
    }
    const std::string size = std::to_string(kMpegWidth) + "x" + std::to_string(kMpegHeight);
    const std::vector<std::string> command = {
        "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
        "-r", std::to_string(kMpegRate), "-i", raw, "-c:v", "mpeg1video", "-b:v", std::to_string(kMpegBitRate),
        "-qmax", "5", "-g", "1", "-bf", "0", out};
    for (auto _ : state) {
        if (Run(command) != 0) {
            state.SkipWithError("ffmpeg failed or is not installed");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMpegFrames,
                                               benchmark::Counter::kIsRate);
    unlink(raw.c_str());
    unlink(out.c_str());
}
BENCHMARK(BM_FfmpegCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

std::vector<uint8_t> AviFrame() {
    const size_t row = (3 * static_cast<size_t>(kAviWidth) + 3) / 4 * 4;
    std::vector<uint8_t> frame(row * kAviHeight);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
    return frame;
}

void BM_AviCoder24(benchmark::State& state) {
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
            coder.SetFrameTime(time += 67);
            if (!coder.WriteFrame(frame.data())) state.SkipWithError("a frame was not written");
        }
        coder.Close();
        unlink(file.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kAviFrames * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_AviCoder24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_PlainWrite24(benchmark::State& state) {
    const std::vector<uint8_t> frame = AviFrame();
    const std::string file = ScratchFolder() + "/plain.raw";
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        for (int n = 0; n < kAviFrames; ++n) {
            size_t done = 0;
            while (done < frame.size()) {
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Every file was removed after its run; the scratch folder goes last.
    rmdir(ScratchFolder().c_str());
    return 0;
}
