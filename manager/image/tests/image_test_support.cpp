#include "image_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "manager/image/file_formats.h"

#include "platform/tests/support/child_process.h"
#include "platform/tests/support/test_env.h"

namespace imagetest {

using namespace manager;

std::unique_ptr<CLeadImage> MakeGrey8(int width, int height, bool topDown) {
    BITMAPINFOHEADER header{40, width, topDown ? -height : height, 1, 8, 0, 0, 0, 0, 0, 0};
    const uint32_t stride = Bitmap::RowBytes(width, 8);
    auto* bits = new uint8_t[size_t(stride) * height]();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bits[size_t(topDown ? y : height - 1 - y) * stride + x] = uint8_t((x * 7 + y * 13) & 0xFF);
    auto image = std::make_unique<CLeadImage>();
    if (!image->CreateFromDib(&header, bits)) {
        delete[] bits;
        return nullptr;
    }
    return image;
}

std::unique_ptr<CLeadImage> MakeRgb24(int width, int height, bool topDown) {
    BITMAPINFOHEADER header{40, width, topDown ? -height : height, 1, 24, 0, 0, 0, 0, 0, 0};
    const uint32_t stride = Bitmap::RowBytes(width, 24);
    auto* bits = new uint8_t[size_t(stride) * height]();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bits + size_t(topDown ? y : height - 1 - y) * stride + 3 * x;
            p[0] = uint8_t((x * 15 + y) & 0xFF); // blue
            p[1] = uint8_t(y * 30 + 5);      // green
            p[2] = uint8_t(200 - x * 9 - y); // red
        }
    auto image = std::make_unique<CLeadImage>();
    if (!image->CreateFromDib(&header, bits)) {
        delete[] bits;
        return nullptr;
    }
    return image;
}

std::unique_ptr<CTiff16Image> Make16(int width, int height, bool grey, bool topDown) {
    const int channels = grey ? 1 : 3;
    BITMAPINFOHEADER header{40, width, topDown ? -height : height, 1, uint16_t(16 * channels), 0, 0, 0, 0, 0, 0};
    auto* bits = new uint8_t[size_t(width) * height * channels * 2];
    auto* samples = reinterpret_cast<uint16_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                samples[(size_t(topDown ? y : height - 1 - y) * width + x) * channels + c] =
                    uint16_t((x * 257 + y * 4099 + c * 1000) & 0xFFFF);
    auto image = std::make_unique<CTiff16Image>();
    if (!image->CreateFromDib(&header, bits)) {
        delete[] bits;
        return nullptr;
    }
    return image;
}

std::string Scratch(const std::string& name) {
    static const std::string folder = testenv::makeTempFolder("images");
    return folder + "/" + name;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous_);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    sigaction(SIGXFSZ, &previous_, nullptr);
}

int RunTool(const std::string& program, const std::vector<std::string>& args, std::string& output) {
    testenv::ChildProcess::Options options;
    options.searchPath = true;
    options.pipeStdout = true;
    auto child = testenv::ChildProcess::start(program, args, options);
    if (!child) return -1;
    child->readToEnd(output, 20000);
    const auto code = child->wait(20000);
    return code ? *code : -1;
}

bool HaveTool(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool ImageMagickDecode(const std::string& path, RgbPicture& picture, std::string& error) {
    std::string output;
    const int code = RunTool("convert", {path, "-background", "white", "-alpha", "remove", "-depth", "8", "ppm:-"}, output);
    if (code != 0) {
        error = "convert ended with " + std::to_string(code);
        return false;
    }
    // "P6 <width> <height> 255" and one whitespace byte, then the samples.
    int width = 0, height = 0, maximum = 0, consumed = 0;
    if (std::sscanf(output.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3 || maximum != 255) {
        error = "convert gave no 8-bit portable pixmap";
        return false;
    }
    const size_t begin = size_t(consumed) + 1;
    if (output.size() < begin + size_t(width) * height * 3) {
        error = "convert's pixmap is cut short";
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(output.begin() + std::ptrdiff_t(begin), output.begin() + std::ptrdiff_t(begin + size_t(width) * height * 3));
    return true;
}

bool OurDecode(const std::string& path, RgbPicture& picture, std::string& error) {
    Bitmap bitmap;
    if (!DecodeImageFile(path, bitmap, error)) return false;
    picture.width = bitmap.Width();
    picture.height = bitmap.Height();
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const COLORREF c = bitmap.ColorAt(bitmap.StoredIndex(y), x);
            uint8_t* p = picture.rgb.data() + (size_t(y) * picture.width + x) * 3;
            p[0] = RedOf(c);
            p[1] = GreenOf(c);
            p[2] = BlueOf(c);
        }
    return true;
}

int MaxDifference(const RgbPicture& a, const RgbPicture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) most = std::max(most, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return most;
}

}  // namespace imagetest
