// Files made by outside tools (ImageMagick, ffmpeg, vips) read by our readers and compared with
// the tools' own decode, and files we write read by the tools.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>

#include "image_test_support.h"
#include "manager/image/exif_io.h"
#include "manager/image/file_formats.h"
#include "manager/image/multi_tiff_image.h"
#include "manager/image/tiff16_image.h"

using namespace manager;
using namespace imagetest;

namespace {

// A colourful picture with smooth and sharp parts, made by ImageMagick.
std::string BasePicture() {
    static const std::string path = [] {
        const std::string file = Scratch("base.png");
        std::string output;
        RunTool("convert", {"-size", "37x21", "gradient:red-blue", "-fill", "green", "-draw", "circle 10,10 15,15",
                            "-fill", "yellow", "-draw", "rectangle 25,2 33,8", file},
                output);
        return file;
    }();
    return path;
}

struct Fixture {
    const char* name;
    std::vector<std::string> command;  // the tool and its arguments; "IN" and "OUT" stand for the files
    int tolerance;                     // largest sample difference allowed against the tool's decode
};

std::string Make(const Fixture& f, const std::string& out) {
    std::vector<std::string> args;
    for (size_t i = 1; i < f.command.size(); ++i)
        args.push_back(f.command[i] == "IN" ? BasePicture() : f.command[i] == "OUT" ? out : f.command[i]);
    std::string output;
    EXPECT_EQ(RunTool(f.command[0], args, output), 0) << f.name << ": " << output;
    return out;
}

// Where two pictures first differ by more than `tolerance`, for the failure message.
std::string FirstDifference(const RgbPicture& ours, const RgbPicture& theirs, int tolerance) {
    if (ours.rgb.size() != theirs.rgb.size()) return "";
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(ours.At(x, y)[c] - theirs.At(x, y)[c]) > tolerance)
                    return ": at (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                           " ours " + std::to_string(ours.At(x, y)[c]) + ", theirs " + std::to_string(theirs.At(x, y)[c]);
    return "";
}

void ExpectSameAsImageMagick(const std::string& path, int tolerance, const char* name) {
    RgbPicture theirs, ours;
    std::string error;
    ASSERT_TRUE(ImageMagickDecode(path, theirs, error)) << name << ": " << error;
    ASSERT_TRUE(OurDecode(path, ours, error)) << name << ": " << error;
    EXPECT_EQ(ours.width, theirs.width) << name;
    EXPECT_EQ(ours.height, theirs.height) << name;
    EXPECT_LE(MaxDifference(ours, theirs), tolerance) << name << FirstDifference(ours, theirs, tolerance);
}

}  // namespace

TEST(OutsideTools, SixteenBitAndRunLengthBitmapsDecodeAsTheToolsDo) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("ffmpeg");
    const Fixture fixtures[] = {
        {"RGB565 by ImageMagick", {"convert", "IN", "-define", "bmp:subtype=RGB565", "OUT"}, 1},
        {"RGB555 by ImageMagick", {"convert", "IN", "-define", "bmp:subtype=RGB555", "OUT"}, 1},
        {"RGB565 by ffmpeg", {"ffmpeg", "-v", "error", "-y", "-i", "IN", "-pix_fmt", "rgb565le", "OUT"}, 1},
        {"RGB555 without masks by ffmpeg", {"ffmpeg", "-v", "error", "-y", "-i", "IN", "-pix_fmt", "rgb555le", "OUT"}, 1},
        {"RLE8 palette by ImageMagick", {"convert", "IN", "-colors", "50", "OUT"}, 0},
    };
    int n = 0;
    for (const Fixture& f : fixtures) ExpectSameAsImageMagick(Make(f, Scratch("tool" + std::to_string(n++) + ".bmp")), f.tolerance, f.name);
}

TEST(OutsideTools, SixteenBitPngWithoutGammaReadsAsStored) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("vips");
    // vips writes 16-bit grey without a gamma chunk; its samples are the 8-bit levels × 257.
    const std::string grey8 = Scratch("grey8.png"), scaled = Scratch("scaled.v"), grey16 = Scratch("grey16.v"),
                      png = Scratch("grey16.png");
    std::string output;
    ASSERT_EQ(RunTool("convert", {"-size", "40x20", "gradient:gray10-gray90", "-colorspace", "gray", "-depth", "8", grey8}, output), 0);
    ASSERT_EQ(RunTool("vips", {"linear", grey8, scaled, "257", "0"}, output), 0) << output;
    ASSERT_EQ(RunTool("vips", {"cast", scaled, grey16, "ushort"}, output), 0) << output;
    ASSERT_EQ(RunTool("vips", {"copy", grey16, png, "--interpretation", "grey16"}, output), 0) << output;
    ExpectSameAsImageMagick(png, 0, "16-bit grey PNG by vips");
    RgbPicture original, ours;
    std::string error;
    ASSERT_TRUE(ImageMagickDecode(grey8, original, error)) << error;
    ASSERT_TRUE(OurDecode(png, ours, error)) << error;
    EXPECT_EQ(MaxDifference(original, ours), 0);  // grey 127 stays 127
    // Colour with transparency, shown on white as ImageMagick shows it.
    const Fixture rgba{"RGBA", {"convert", "IN", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "OUT"}, 1};
    ExpectSameAsImageMagick(Make(rgba, Scratch("rgba.png")), rgba.tolerance, rgba.name);
    // 16-bit samples between two 8-bit levels: ImageMagick's reduction and ours may round apart.
    const Fixture interlaced{"interlaced", {"convert", "IN", "-interlace", "PNG", "-depth", "16", "OUT"}, 1};
    ExpectSameAsImageMagick(Make(interlaced, Scratch("interlaced.png")), interlaced.tolerance, interlaced.name);
}

TEST(OutsideTools, ResolutionUnitsOfTiffPngAndJpegGiveDotsPerInch) {
    REQUIRE_TOOL("convert");
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> options;
    } cases[] = {
        {"8-bit TIFF per centimetre", "cm8.tif", {"-units", "PixelsPerCentimeter", "-density", "59.055"}},
        {"16-bit TIFF per centimetre", "cm16.tif", {"-depth", "16", "-units", "PixelsPerCentimeter", "-density", "59.055"}},
        {"16-bit TIFF per inch", "in16.tif", {"-depth", "16", "-units", "PixelsPerInch", "-density", "150"}},
        {"PNG", "res.png", {"-units", "PixelsPerInch", "-density", "150"}},
        {"JPEG per centimetre", "cm.jpg", {"-units", "PixelsPerCentimeter", "-density", "59"}},
        {"JPEG per inch", "in.jpg", {"-units", "PixelsPerInch", "-density", "150"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch(c.file);
        std::vector<std::string> args{BasePicture()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path);
        std::string output;
        ASSERT_EQ(RunTool("convert", args, output), 0) << output;
        ImageFileInfo info;
        std::string error;
        ASSERT_TRUE(ProbeImageFile(path, info, error)) << error;
        EXPECT_EQ(info.xResolution, 150);
        EXPECT_EQ(info.yResolution, 150);
        if (info.bitsPerPixel == 48) {
            CTiff16Image image;
            ASSERT_TRUE(image.Load(path)) << image.LastError();
            EXPECT_EQ(image.GetXResolution(), 150);
            EXPECT_EQ(image.GetYResolution(), 150);
        } else {
            Bitmap bitmap;
            ASSERT_TRUE(DecodeImageFile(path, bitmap, error)) << error;
            EXPECT_EQ(bitmap.XResolution(), 150);
            EXPECT_EQ(bitmap.YResolution(), 150);
        }
    }
}

// The picture frame holds the picture's size in pixels whatever its resolution: ImageMagick (and
// the other readers outside the Macintosh) take the frame as the size of the picture.
TEST(OutsideTools, PictAtOtherResolutionsKeepsItsSizeForOtherReaders) {
    REQUIRE_TOOL("convert");
    for (const int dpi : {72, 150, 300}) {
        SCOPED_TRACE(dpi);
        auto image = MakeRgb24(45, 30);
        image->SetXResolution(dpi);
        image->SetYResolution(dpi);
        const std::string path = Scratch("res" + std::to_string(dpi) + ".pct");
        ASSERT_TRUE(image->Save(path, kFormatPict, 24, 0)) << image->LastError();
        std::string output;
        ASSERT_EQ(RunTool("identify", {"-format", "%w %h", path}, output), 0) << output;
        EXPECT_EQ(output, "45 30");
        ExpectSameAsImageMagick(path, 0, "PICT");
        Bitmap ours;
        std::string error;
        ASSERT_TRUE(DecodeImageFile(path, ours, error)) << error;
        EXPECT_EQ(ours.XResolution(), dpi);
    }
}

TEST(OutsideTools, ExifTextsCarryTheirTerminatorAndToolsSeeTheDates) {
    REQUIRE_TOOL("identify");
    REQUIRE_TOOL("exiftool");
    transfer::tagEXIFINFO record{};
    std::strcpy(record.dateTime, "2026:12:17 10:11:12");
    std::strcpy(record.dateTimeOriginal, "2026:12:17 10:11:10");
    std::strcpy(record.make, "Somebody Else");
    std::strcpy(record.model, "DP-70");
    // The description stays empty: it is written as its terminator alone.
    for (const auto& [name, format] : {std::pair{"texts.jpg", kFormatJpegExif}, std::pair{"texts.tif", kFormatTiffExif}}) {
        SCOPED_TRACE(name);
        const std::string path = Scratch(name);
        ASSERT_TRUE(MakeRgb24(16, 8)->Save(path, format, 24, 0, &record));
        std::string output;
        ASSERT_EQ(RunTool("identify", {"-format", "%[EXIF:DateTimeOriginal]|%[EXIF:DateTimeDigitized]", path}, output), 0)
            << output;
        EXPECT_EQ(output.substr(0, 20), "2026:12:17 10:11:10|") << output;
        EXPECT_EQ(output.size(), 20u + 19u) << output;  // the digitised date is the save time
        ASSERT_EQ(RunTool("exiftool", {"-v3", path}, output), 0);
        for (const char* tag : {"DateTimeOriginal", "CreateDate", "ModifyDate"}) {
            const size_t at = output.find(std::string(tag) + " = ");
            ASSERT_NE(at, std::string::npos) << tag << "\n" << output;
            EXPECT_NE(output.find("(20 bytes, string[20])", at), std::string::npos) << tag << "\n" << output.substr(at, 200);
        }
        EXPECT_NE(output.find("Model = DP-70"), std::string::npos);
        const size_t model = output.find("Model = DP-70");
        EXPECT_NE(output.find("(6 bytes, string[6])", model), std::string::npos);
        const size_t description = output.find("ImageDescription = ");
        if (description != std::string::npos) {
            EXPECT_NE(output.find("(1 bytes, string[1])", description), std::string::npos) << output.substr(description, 200);
        }
    }
    // libtiff reads the dates of the TIFF file's EXIF directory without dropping them.
    TIFF* tiff = TIFFOpen(Scratch("texts.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    toff_t exif = 0;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, exif));
    char* original = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &original));
    EXPECT_STREQ(original, "2026:12:17 10:11:10");
    TIFFClose(tiff);
}

TEST(OutsideTools, RewritingOnePageOfACompressedMultiPageTiffKeepsTheOthersCompressed) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffinfo");
    const std::string path = Scratch("pages.tif");
    std::string output;
    ASSERT_EQ(RunTool("convert", {BasePicture(), "(", BasePicture(), "-flip", ")", BasePicture(), "-compress", "LZW", path}, output), 0);
    CMultiTiffImage image;
    ASSERT_TRUE(image.LoadPage(path, 1)) << image.LastError();
    ASSERT_TRUE(image.Save(path, kFormatTiff, 24, 0));
    ASSERT_EQ(RunTool("tiffinfo", {path}, output), 0) << output;
    size_t lzw = 0, none = 0;
    for (size_t at = 0; (at = output.find("Compression Scheme: ", at)) != std::string::npos; ++at) {
        lzw += output.compare(at + 20, 3, "LZW") == 0;
        none += output.compare(at + 20, 4, "None") == 0;
    }
    EXPECT_EQ(lzw, 2u) << output;   // the pages not rewritten keep their scheme
    EXPECT_EQ(none, 1u) << output;  // the rewritten page is stored as the page writer stores it
    for (int page = 0; page < 3; ++page) {
        CMultiTiffImage reread;
        ASSERT_TRUE(reread.LoadPage(path, page));
        EXPECT_EQ(reread.GetWidth(), 37);
    }
}
