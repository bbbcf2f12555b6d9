#include "image_test_support.h"

#include <fstream>
#include <iterator>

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

}  // namespace imagetest
