// Files whose headers claim far more picture than they hold (kept in the fuzz corpus), and
// pictures cut short: refused with a reason before any room is taken for the claimed picture,
// never returned as a whole picture.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "image_test_support.h"
#include "manager/image/composite_tiff.h"
#include "manager/image/exif_io.h"
#include "manager/image/file_formats.h"
#include "manager/image/multi_tiff_image.h"
#include "manager/image/tiff16_image.h"

using namespace manager;

namespace {

std::string Corpus(const std::string& file) { return std::string(ZEPH_FUZZ_CORPUS) + "/" + file; }

// Decodes a file held in memory with one of the readers; false with the reader's reason.
using Decoder = std::function<bool(const std::vector<uint8_t>&, std::string&)>;

Decoder InMemory(bool (*decode)(const uint8_t*, size_t, Bitmap&, std::string&)) {
    return [decode](const std::vector<uint8_t>& bytes, std::string& error) {
        Bitmap bitmap;
        return decode(bytes.data(), bytes.size(), bitmap, error);
    };
}

Decoder AsFile(std::function<bool(const std::string&, std::string&)> load, const char* extension) {
    return [load, extension](const std::vector<uint8_t>& bytes, std::string& error) {
        const std::string path = imagetest::Scratch(std::string("hostile") + extension);
        imagetest::WriteBytes(path, bytes);
        return load(path, error);
    };
}

bool Load16(const std::string& path, std::string& error) {
    CTiff16Image image;
    const bool loaded = image.Load(path);
    error = image.LastError();
    return loaded;
}

bool LoadLastPage(const std::string& path, std::string& error) {
    CMultiTiffImage image;
    const bool loaded = image.LoadPage(path, CountTiffPages(path));
    error = image.LastError();
    return loaded;
}

bool DecodeFile(const std::string& path, std::string& error) {
    Bitmap bitmap;
    return DecodeTiffFile(path, bitmap, error);
}

bool ReadEveryPage(const std::string& path, std::string& error) {
    std::vector<TiffPage> pages;
    return ReadAllTiffPages(path, pages, error);
}

}  // namespace

TEST(HostileFiles, HeadersClaimingMoreThanTheFileHoldsAreRefused) {
    const struct {
        const char* file;
        Decoder decode;
        const char* reason;
    } cases[] = {
        {"jpeg/huge-baseline.jpg", InMemory(DecodeJpeg), "cannot hold a 65407 x 65279 picture"},
        {"jpeg/huge-progressive.jpg", InMemory(DecodeJpeg), "cannot hold a 65407 x 65279 picture"},
        {"png/huge.png", InMemory(DecodePng), "too short for a 30000 x 30000 picture"},
        {"png/huge-rgba16.png", InMemory(DecodePng), "too short for a 20000 x 20000 picture"},
        {"tiff/huge-strip.tif", InMemory(DecodeTiff), "too few"},
        {"tiff/huge-strip.tif", AsFile(DecodeFile, ".tif"), "too few"},
        {"tiff/huge-raster.tif", InMemory(DecodeTiff), "too few"},
        {"tiff16/huge-strip16.tif", AsFile(Load16, ".tif"), "too few"},
        {"multipage/huge-last-page.tif", AsFile(LoadLastPage, ".tif"), "too few"},
        {"multipage/huge-last-page.tif", AsFile(ReadEveryPage, ".tif"), "too few"},
        {"bmp/huge-rle8.bmp", InMemory(DecodeBmp), "cannot hold"},
        {"pict/huge-pixmap.pct", InMemory(DecodePict), "cannot hold a 16000 x 30000 picture"},
    };
    for (const auto& c : cases) {
        std::ifstream in(Corpus(c.file), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << c.file;
        std::string error;
        EXPECT_FALSE(c.decode(bytes, error)) << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    }
}

TEST(HostileFiles, PicturesCutShortAreRefused) {
    auto rgb = imagetest::MakeRgb24(64, 48);
    const struct {
        const char* name;
        int format;
        Decoder decode;
    } cases[] = {
        {"cut.jpg", kFormatJpeg, InMemory(DecodeJpeg)},
        {"cut.tif", kFormatTiff, InMemory(DecodeTiff)},
        {"cut.bmp", kFormatBmp, InMemory(DecodeBmp)},
        {"cut.pct", kFormatPict, InMemory(DecodePict)},
    };
    for (const auto& c : cases) {
        const std::string path = imagetest::Scratch(c.name);
        ASSERT_TRUE(rgb->Save(path, c.format, 24, 0));
        std::vector<uint8_t> bytes = imagetest::ReadBytes(path);
        std::string error;
        ASSERT_TRUE(c.decode(bytes, error)) << c.name << ": " << error;
        bytes.resize(bytes.size() * 2 / 3);
        EXPECT_FALSE(c.decode(bytes, error)) << c.name << " cut to two thirds";
    }
    // A PNG cut inside its image data.
    std::vector<uint8_t> bytes = imagetest::ReadBytes(Corpus("png/interlaced.png"));
    std::string error;
    ASSERT_TRUE(InMemory(DecodePng)(bytes, error)) << error;
    bytes.resize(bytes.size() * 2 / 3);
    EXPECT_FALSE(InMemory(DecodePng)(bytes, error));
}

// An EXIF version tag of no bytes is read without copying from nowhere (the address and
// behaviour checkers of the test build watch the copy).
TEST(HostileFiles, AnEmptyExifVersionIsReadAsNone) {
    transfer::tagEXIFINFO record{};
    bool captured = true;
    std::string error;
    ASSERT_TRUE(ReadExif(Corpus("exif/empty-version.jpg"), record, captured, error)) << error;
    EXPECT_EQ(std::string(record.spare532, 4), std::string(4, '\0'));
    EXPECT_STREQ(record.dateTimeOriginal, "2026:12:17 10:11:10");
}
