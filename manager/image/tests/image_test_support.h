#pragma once
// Small fixtures of the image tests: pictures made in code, files in a scratch folder.
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "manager/image/lead_image.h"
#include "manager/image/tiff16_image.h"

namespace imagetest {

// A grey 8-bit image whose pixel (x, y) is (x * 7 + y * 13) & 0xFF.
std::unique_ptr<manager::CLeadImage> MakeGrey8(int width, int height, bool topDown = true);
// A 24-bit image with distinct red, green and blue per pixel.
std::unique_ptr<manager::CLeadImage> MakeRgb24(int width, int height, bool topDown = true);
// A 16-bit image (grey or RGB) with samples (x * 257 + y * 4099 + channel * 1000) & 0xFFFF.
std::unique_ptr<manager::CTiff16Image> Make16(int width, int height, bool grey, bool topDown = true);

std::string Scratch(const std::string& name);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes writes beyond `bytes` fail as a full disk would, for the life of the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    struct sigaction previous_ {};
    rlimit old_{};
    bool active_ = false;
};

// Runs a program found on the PATH; returns its exit code and output, or -1 when it cannot run.
int RunTool(const std::string& program, const std::vector<std::string>& args, std::string& output);

// Whether a program is on the PATH. Tests that need an outside tool skip with this text when it
// is missing (scripts/install-deps installs every one of them).
bool HaveTool(const std::string& program);
#define REQUIRE_TOOL(program)                                                                         \
    do {                                                                                              \
        if (!imagetest::HaveTool(program))                                                            \
            GTEST_SKIP() << "\"" << (program) << "\" is not installed (scripts/install-deps installs it)"; \
    } while (0)

// A picture as an outside tool sees it: 8-bit red, green, blue per pixel, top row first.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};
// ImageMagick's own decode of a file (transparent parts on white); false when it cannot read it.
bool ImageMagickDecode(const std::string& path, RgbPicture& picture, std::string& error);
// The same picture as our reader loads it.
bool OurDecode(const std::string& path, RgbPicture& picture, std::string& error);
// The largest difference of any sample of two pictures of the same size (256 for other sizes).
int MaxDifference(const RgbPicture& a, const RgbPicture& b);

}  // namespace imagetest
