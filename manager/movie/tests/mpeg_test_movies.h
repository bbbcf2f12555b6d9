#pragma once
// MPEG-1 movies for the tests, written by our writer: frame n shows its number in two 16 x 16
// blocks of grey levels at the top left, so that a decoded picture tells which frame it is.
#include <QImage>

#include <string>
#include <vector>

#include "manager/movie/mpeg_writer.h"
#include "manager/movie/tests/movie_test_files.h"

namespace movies {

// A 24-bit frame, bottom row first, rows of width x 3 bytes.
inline std::vector<uint8_t> numberedFrame(int width, int height, uint32_t n) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3, 0);
    const uint8_t levels[2] = {static_cast<uint8_t>((n % 16) * 16 + 8), static_cast<uint8_t>((n / 16 % 16) * 16 + 8)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];  // image row y
            const int block = y < 16 ? x / 16 : 2;
            const uint8_t v = block < 2 ? levels[block] : static_cast<uint8_t>(y * 255 / height);
            p[0] = p[1] = p[2] = v;
        }
    }
    return frame;
}

// The frame number a decoded picture shows; -1 when it shows none.
inline int frameNumberOf(const QImage& picture) {
    if (picture.width() < 32 || picture.height() < 16) return -1;
    auto level = [&](int block) { return (qGray(picture.pixel(block * 16 + 8, 8)) - 8 + 8) / 16; };
    return level(0) + 16 * level(1);
}

inline transfer::AVISTREAMINFOA mpegInfo(int width, int height, uint32_t bits, uint32_t rate, uint32_t scale = 1) {
    transfer::AVISTREAMINFOA info{};
    info.rate = rate;
    info.scale = scale;
    info.sampleSize = static_cast<uint32_t>(width) * height * bits / 8;
    info.frame = {0, 0, width, height};
    return info;
}

// Writes `frames` numbered frames; the settings file may set the group size.
inline std::string writeMpeg(const std::string& name, int width, int height, uint32_t frames, uint32_t rate = 25,
                             int32_t gopSize = 1, uint8_t quality = 1) {
    const std::string folder = testenv::makeTempFolder("mpg");
    const std::string settings = folder + "/zephmanager.ini";
    {
        std::ofstream ini(settings);
        ini << "[MPEG-1]\nCODEC_GOP_SIZE=" << gopSize << "\n";
    }
    CMpegWriter writer(settings);
    const std::string path = folder + "/" + name;
    const transfer::AVISTREAMINFOA info = mpegInfo(width, height, 24, rate);
    if (writer.Open(path.c_str(), &info, &quality) != 1) {
        ADD_FAILURE() << writer.Error();
        return path;
    }
    for (uint32_t n = 0; n < frames; ++n) {
        EXPECT_EQ(writer.WriteFrame(numberedFrame(width, height, n).data()), 1) << writer.Error();
    }
    writer.Close();
    return path;
}

}  // namespace movies
