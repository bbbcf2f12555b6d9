#pragma once
// Helpers of the movie tests: stream information records, frames with a known pattern, whole-file
// reads, and FFmpeg's command-line tools run without a shell.
#include <QImage>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/bmp_file.h"
#include "media/tests/movie_test_support.h"
#include "platform/tests/support/test_env.h"
#include "transfer/avi_records.h"

namespace movies {

inline transfer::AVISTREAMINFOA streamInfo(int32_t width, int32_t height, uint32_t bits, uint32_t rate,
                                           uint32_t scale = 1) {
    transfer::AVISTREAMINFOA info{};
    info.type = 0x73646976;  // "vids"
    info.rate = rate;
    info.scale = scale;
    info.sampleSize = media::dibRowBytes(width, bits) * static_cast<uint32_t>(height);
    info.frame = {0, 0, width, height};
    return info;
}

inline transfer::AVICOMPRESSOPTIONS compressOptions(uint32_t keyFrameEvery = 0) {
    transfer::AVICOMPRESSOPTIONS options{};
    options.keyFrameEvery = keyFrameEvery;
    return options;
}

// A bottom-up frame whose every byte depends on the frame number and its place.
inline std::vector<uint8_t> patternFrame(int32_t width, int32_t height, uint32_t bits, uint32_t n) {
    std::vector<uint8_t> frame(size_t{media::dibRowBytes(width, bits)} * static_cast<size_t>(height));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(n * 29 + i * 7 + i / 97);
    return frame;
}

// Stored pixel (x, y) of a bottom-up frame, as shown top-down in an image: image row y.
inline const uint8_t* storedPixel(const std::vector<uint8_t>& frame, int32_t width, int32_t height, uint32_t bits,
                                  int x, int y) {
    const size_t stride = media::dibRowBytes(width, bits);
    return frame.data() + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * bits / 8;
}

inline std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t u32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline std::string fourcc(const std::vector<uint8_t>& bytes, size_t at) {
    return at + 4 <= bytes.size() ? std::string(reinterpret_cast<const char*>(bytes.data() + at), 4) : std::string();
}

// Runs ffmpeg quietly; true when it ends with exit code 0.
inline bool ffmpeg(std::vector<std::string> arguments, std::string* output = nullptr) {
    arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    const movietest::RunResult result = movietest::run(arguments);
    if (output) *output = result.output;
    return result.started && result.exitCode == 0;
}

// Decodes every frame of a movie with ffmpeg itself; true when ffmpeg reports no error.
inline bool ffmpegDecodesCleanly(const std::string& path, std::string& output) {
    const movietest::RunResult result =
        movietest::run({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    output = result.output;
    return result.started && result.exitCode == 0 && result.output.empty();
}

inline int maxDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uint8_t* p = x.constScanLine(row);
        const uint8_t* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i) most = std::max(most, std::abs(int{p[i]} - int{q[i]}));
    }
    return most;
}

}  // namespace movies
