// Round trips of every format through the image classes, files opened by outside tools, and
// readers fed damaged files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QImage>
#include <sys/stat.h>

#include "image_test_support.h"
#include "manager/image/file_formats.h"
#include "manager/image/pixel_order.h"
#include "manager/image/save_support.h"

using namespace manager;
using namespace imagetest;

namespace {

// Compares through GetPixelValue, so two pictures with opposite row order or different row padding
// still count as equal. The sizes are asserted first because the loops use the size of the first
// picture to read both. The tolerance applies to each colour by itself.
void ExpectSamePixels(CImage& a, CImage& b, int tolerance = 0) {
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            const tagPIXELVALUE p = a.GetPixelValue(x, y), q = b.GetPixelValue(x, y);
            ASSERT_NEAR(p.red, q.red, tolerance) << x << "," << y;
            ASSERT_NEAR(p.green, q.green, tolerance) << x << "," << y;
            ASSERT_NEAR(p.blue, q.blue, tolerance) << x << "," << y;
        }
}

struct RoundTrip {
    const char* name;
    int format;
    int bits;      // saved depth
    bool rgb;      // source picture
    bool topDown;
    int tolerance; // JPEG is lossy
};

}  // namespace

TEST(ImageFormats, EveryFormatAndDepthRoundTrips) {
    // A width of 13 makes rows that do not end on a four-byte boundary: 13 bytes at 8 bits and 39
    // at 24 bits. A mistake in row padding therefore slants the picture and shows. Both row orders
    // occur, so a reader or writer that forgets to turn the rows is caught too.
    const RoundTrip cases[] = {
        {"grey8.bmp", kFormatBmp, 8, false, false, 0},  {"rgb24.bmp", kFormatBmp, 24, true, true, 0},
        {"grey8.tif", kFormatTiff, 8, false, true, 0},  {"rgb24.tif", kFormatTiff, 24, true, false, 0},
        {"grey8.pct", kFormatPict, 8, false, true, 0},  {"rgb24.pct", kFormatPict, 24, true, false, 0},
        {"grey8.jpg", kFormatJpeg, 8, false, true, 6},  {"rgb24.jpg", kFormatJpeg, 24, true, true, 24},
        {"grey4.bmp", kFormatBmp, 4, false, true, 17},  {"grey1.tif", kFormatTiff, 1, false, true, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = c.rgb ? MakeRgb24(13, 7, c.topDown) : MakeGrey8(13, 7, c.topDown);
        ASSERT_TRUE(source);
        // A resolution other than a likely default, so it must really be stored. It has to come
        // back as exactly 150 from each format, even where the file keeps it in another unit.
        source->SetXResolution(150);
        source->SetYResolution(150);
        const std::string path = Scratch(c.name);
        ASSERT_TRUE(source->Save(path, c.format, c.bits, 2)) << source->LastError();
        CLeadImage loaded;
        ASSERT_TRUE(loaded.Load(path)) << loaded.LastError();
        EXPECT_EQ(loaded.GetBitsPerPixel(), c.bits);
        EXPECT_EQ(loaded.GetPathName(), path);
        EXPECT_EQ(loaded.GetXResolution(), 150);
        // Saving a grey picture at 4 bits or 1 bit leaves 16 or 2 levels, so its pixels cannot
        // match the source. For those cases only the depth, path, resolution, format and size are
        // checked.
        if (c.bits >= 8) ExpectSamePixels(*source, loaded, c.tolerance);
        ImageFileInfo info;
        std::string error;
        // The probe reports format and size on its own, apart from Load, and must agree with what
        // was saved.
        ASSERT_TRUE(ProbeImageFile(path, info, error)) << error;
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.width, 13);
        EXPECT_EQ(info.height, 7);
    }
}

TEST(ImageFormats, IndexColourSurvivesBmpTiffAndPict) {
    auto image = MakeRgb24(9, 5);
    // Converts the picture in place, and the loaded files are compared with the converted picture.
    // Colours lost in the conversion therefore do not count, only those lost in a file.
    ASSERT_TRUE(image->ToIndexColor());
    EXPECT_EQ(image->GetColorMode(), kColorModeIndex);
    for (const char* name : {"index.bmp", "index.tif", "index.pct"}) {
        SCOPED_TRACE(name);
        // The format follows from the end of the name, and a name that is neither bmp nor tif is
        // taken as PICT. A further name in the list needs its own branch.
        const int format = std::string(name).ends_with("bmp") ? kFormatBmp : std::string(name).ends_with("tif") ? kFormatTiff : kFormatPict;
        ASSERT_TRUE(image->Save(Scratch(name), format, 8, 0));
        CLeadImage loaded;
        ASSERT_TRUE(loaded.Load(Scratch(name)));
        EXPECT_EQ(loaded.GetColorMode(), kColorModeIndex);
        ExpectSamePixels(*image, loaded);
    }
}

// An outside reader finds mistakes that our writer and reader share. The 24 bits must appear as
// three samples of 8 bits each.
TEST(ImageFormats, TiffFilesOpenInTiffinfo) {
    auto image = MakeRgb24(21, 11);
    const std::string path = Scratch("outside.tif");
    ASSERT_TRUE(image->Save(path, kFormatTiff, 24, 0));
    std::string output;
    ASSERT_EQ(RunTool("tiffinfo", {path}, output), 0) << output;
    EXPECT_NE(output.find("Image Width: 21 Image Length: 11"), std::string::npos) << output;
    EXPECT_NE(output.find("Bits/Sample: 8"), std::string::npos);
    EXPECT_NE(output.find("Samples/Pixel: 3"), std::string::npos);
}

TEST(ImageFormats, JpegBmpAndPictOpenInExiftool) {
    auto image = MakeGrey8(17, 9);
    // Width and height differ, so exchanged values are noticed. The expected lines include the
    // blanks that exiftool pads its tag names with.
    for (const auto& [name, format, type] : {std::tuple{"outside.jpg", kFormatJpeg, "JPEG"}, std::tuple{"outside.bmp", kFormatBmp, "BMP"},
                                             std::tuple{"outside.pct", kFormatPict, "PICT"}}) {
        ASSERT_TRUE(image->Save(Scratch(name), format, 8, 0));
        std::string output;
        ASSERT_EQ(RunTool("exiftool", {"-s", "-FileType", "-ImageWidth", "-ImageHeight", Scratch(name)}, output), 0);
        EXPECT_NE(output.find(std::string("FileType                        : ") + type), std::string::npos) << output;
        EXPECT_NE(output.find("ImageWidth                      : 17"), std::string::npos) << output;
        EXPECT_NE(output.find("ImageHeight                     : 9"), std::string::npos) << output;
    }
}

TEST(ImageFormats, DamagedFilesAreRefusedCleanly) {
    auto grey = MakeGrey8(40, 30);
    auto rgb = MakeRgb24(40, 30);
    // The fixtures only borrow their pictures, so grey and rgb must live until the loop ends. PICT
    // and TIFF appear with both a grey and a colour picture.
    struct Fixture {
        const char* name;
        int format;
        CLeadImage* image;
    } fixtures[] = {{"f.bmp", kFormatBmp, grey.get()}, {"f.jpg", kFormatJpeg, rgb.get()}, {"f.tif", kFormatTiff, rgb.get()},
                    {"f.pct", kFormatPict, rgb.get()}, {"g.pct", kFormatPict, grey.get()}, {"g.tif", kFormatTiff, grey.get()}};
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> good;
        std::string error;
        ASSERT_TRUE(EncodeImage(f.image->GetBitmap(), f.format, 0, 0, good, error)) << error;
        // Cut short at many lengths: every one must fail with a reason (a JPEG decoder may fill
        // a short tail, so the JPEG counts only as long as its header is cut).
        for (size_t length : {size_t(0), size_t(1), size_t(8), size_t(20), size_t(100), good.size() / 2, good.size() * 3 / 4}) {
            // A length that reaches the whole file is no cut, and decoding would rightly succeed.
            if (length >= good.size()) continue;
            Bitmap bitmap;
            error.clear();
            const bool decoded = DecodeImage(good.data(), length, bitmap, error);
            // For the JPEG only the lengths 0, 1, 8 and 20 must fail. At 100 bytes and more either
            // result is accepted.
            if (f.format != kFormatJpeg || length < 100) {
                EXPECT_FALSE(decoded) << "length " << length;
                EXPECT_FALSE(error.empty());
            }
        }
        // Damaged bytes: the reader either refuses with a reason or gives a picture of the
        // original size; the sanitizers watch every read.
        for (size_t step = 1; step < good.size(); step += std::max<size_t>(1, good.size() / 97)) {
            // About a hundred places are tried in each file: one of 970 bytes is changed at every
            // tenth byte from 1 to 961, which gives 97 places and 291 decodes. The lower bound of
            // 1 on the step keeps the loop moving for files under 97 bytes.
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x7F)}) {
                // A fresh copy each time, so that just one byte differs from the good file and
                // damage does not add up.
                std::vector<uint8_t> bad = good;
                bad[step] = value;
                Bitmap bitmap;
                error.clear();
                // A changed byte among the pixels can go unnoticed, so success is allowed as long
                // as the bitmap is not empty. A refusal must come with its reason, which is why
                // the text is cleared before each call.
                if (DecodeImage(bad.data(), bad.size(), bitmap, error)) {
                    EXPECT_GT(bitmap.Width(), 0);
                } else {
                    EXPECT_FALSE(error.empty());
                }
            }
        }
    }
}

TEST(ImageFormats, UnknownAndMissingFilesFailWithReason) {
    // The .jpg name does not help here: the content decides, and the message must say that it is
    // not a picture.
    WriteBytes(Scratch("text.jpg"), {'h', 'e', 'l', 'l', 'o'});
    CLeadImage image;
    EXPECT_FALSE(image.Load(Scratch("text.jpg")));
    EXPECT_NE(image.LastError().find("not a picture"), std::string::npos);
    EXPECT_FALSE(image.Load(Scratch("missing.bmp")));
    EXPECT_FALSE(image.LastError().empty());
    EXPECT_FALSE(image.Load(""));
}

TEST(ImageSaving, FreeSpaceRuleIsStrictForRawFormats) {
    // 1000 x 1000 x 24 bits needs more than 3,000,000 bytes: exactly that is not enough.
    EXPECT_FALSE(HasRoomStrict(3'000'000, 0, 3'000'000));
    EXPECT_TRUE(HasRoomStrict(3'000'001, 0, 3'000'000));
    // The first two amounts count together: 2,000,000 and 1,000,001 make 3,000,001, one byte more
    // than needed.
    EXPECT_TRUE(HasRoomStrict(2'000'000, 1'000'001, 3'000'000));
    EXPECT_TRUE(HasRoomStrict(UINT64_MAX, UINT64_MAX, 5));
}

// The large picture needs 400 x 300 x 3 = 360,000 bytes, far above the limit of 4096, so its write
// must fail. The earlier file has to stay byte for byte the same, which rules out writing straight
// over it.
TEST(ImageSaving, FailedWriteKeepsTheEarlierFile) {
    const std::string path = Scratch("keep.bmp");
    auto small = MakeGrey8(4, 4);
    ASSERT_TRUE(small->Save(path, kFormatBmp, 8, 0));
    const auto before = ReadBytes(path);
    auto large = MakeRgb24(400, 300);
    // The save error is kept outside the image and survives from one save to the next, so it is
    // cleared to make sure that the code below belongs to this save.
    ClearSaveError();
    bool saved;
    {
        // The limit lasts only for this block. The result is carried out in a variable, so the
        // checks and the reading of the file run after the limit is gone.
        FileSizeLimit limit(4096);
        // Without a working limit the save would succeed and the test would prove nothing about a
        // failed write.
        ASSERT_TRUE(limit.active());
        saved = large->Save(path, kFormatBmp, 24, 0);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(GetSaveError().code, kSaveErrorDiskFull);
    // The error names the path the caller asked for.
    EXPECT_EQ(GetSaveError().path, path);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(ImageSaving, UnwritableFolderReportsCannotSave) {
    auto image = MakeGrey8(4, 4);
    ClearSaveError();
    EXPECT_FALSE(image->Save(Scratch("no-such-folder/x.bmp"), kFormatBmp, 8, 0));
    // A missing folder is reported differently from a full disk. The AVI save after it is refused
    // as well, although its folder can be written to, because a single picture cannot be saved as
    // a movie.
    EXPECT_EQ(GetSaveError().code, kSaveErrorCannotSave);
    EXPECT_FALSE(image->Save(Scratch("x.avi"), kFormatAvi, 8, 0));
}

TEST(PixelOrder, RedBlueExchangeForEveryLengthAndInPlace) {
    // The lengths include none at all, a single pixel, and counts on either side of 16 bytes: 5
    // pixels are 15 bytes and 6 are 18. Code that works in blocks has to get both the blocks and
    // the remainder right.
    for (size_t pixels : {size_t(0), size_t(1), size_t(5), size_t(6), size_t(11), size_t(64), size_t(101)}) {
        std::vector<uint8_t> rgb(pixels * 3 + 16, 0xEE), bgr(pixels * 3 + 16, 0xEE);
        // Neighbouring bytes differ by 7, so red and blue of a pixel are never equal. The first
        // pixel is 1, 8, 15 and must become 15, 8, 1.
        for (size_t i = 0; i < pixels * 3; ++i) rgb[i] = uint8_t(i * 7 + 1);
        SwapRedBlue24(bgr.data(), rgb.data(), pixels);
        for (size_t p = 0; p < pixels; ++p) {
            ASSERT_EQ(bgr[3 * p], rgb[3 * p + 2]);
            ASSERT_EQ(bgr[3 * p + 1], rgb[3 * p + 1]);
            ASSERT_EQ(bgr[3 * p + 2], rgb[3 * p]);
        }
        EXPECT_EQ(bgr[pixels * 3], 0xEE);  // nothing written past the row
        std::vector<uint8_t> inPlace = rgb;
        // Source and target may be the same row, so both outer bytes of a pixel must be read
        // before either is written. Only the pixel bytes are compared, as the spare ones at the
        // end are no part of the result.
        SwapRedBlue24(inPlace.data(), inPlace.data(), pixels);
        EXPECT_EQ(std::vector<uint8_t>(inPlace.begin(), inPlace.begin() + ptrdiff_t(pixels * 3)),
                  std::vector<uint8_t>(bgr.begin(), bgr.begin() + ptrdiff_t(pixels * 3)));
    }
}

TEST(ImageSaving, RawFormatsNeedRoomForTheRawSizeJpegOnlyForItsBytes) {
    // 1000 x 1000 x 24 bits: exactly 3,000,000 free bytes is not enough for a bitmap.
    auto image = MakeRgb24(1000, 1000);
    // Replaces the answer about free space for every save until it is set again. The bitmap and
    // the PICT are judged by their raw size, the JPEG by the bytes it really encodes to.
    SetFreeSpaceProbe([](const std::string&) -> uint64_t { return 3'000'000; });
    ClearSaveError();
    EXPECT_FALSE(image->Save(Scratch("full.bmp"), kFormatBmp, 24, 0));
    EXPECT_EQ(GetSaveError().code, kSaveErrorDiskFull);
    EXPECT_FALSE(image->Save(Scratch("full.pct"), kFormatPict, 24, 0));
    // The compressed picture fits although the raw size does not.
    EXPECT_TRUE(image->Save(Scratch("fits.jpg"), kFormatJpeg, 24, 0));
    SetFreeSpaceProbe([](const std::string&) -> uint64_t { return 1000; });
    // Cleared because the code from the refused saves above would otherwise satisfy the check that
    // follows.
    ClearSaveError();
    EXPECT_FALSE(image->Save(Scratch("tiny.jpg"), kFormatJpeg, 24, 0));
    EXPECT_EQ(GetSaveError().code, kSaveErrorDiskFull);
    // At 16 bits, 100 x 100 pixels take at least 20,000 bytes, so the 1000 free bytes are too few
    // here as well.
    auto sixteen = Make16(100, 100, true);
    EXPECT_FALSE(sixteen->Save(Scratch("tiny16.tif"), kFormatTiff, 16, 0));
    // A null probe brings back the real free space. The same save then succeeds, which shows that
    // only the space had stopped it.
    SetFreeSpaceProbe(nullptr);
    EXPECT_TRUE(sixteen->Save(Scratch("tiny16.tif"), kFormatTiff, 16, 0));
}

TEST(ImageFormats, PngPicturesAreRead) {
    QImage picture(7, 5, QImage::Format_RGB888);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) picture.setPixel(x, y, qRgb(x * 30, y * 40, 99));
    const std::string path = Scratch("picture.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    CLeadImage image;
    ASSERT_TRUE(image.Load(path)) << image.LastError();
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    // At x = 3, y = 4 the formula gives 3 x 30 = 90, 4 x 40 = 160 and 99. The three values differ,
    // so exchanged colours or coordinates are noticed.
    EXPECT_EQ(image.GetPixelValue(3, 4).red, 90);
    EXPECT_EQ(image.GetPixelValue(3, 4).green, 160);
    EXPECT_EQ(image.GetPixelValue(3, 4).blue, 99);
    auto bytes = ReadBytes(path);
    // Half a PNG must be refused and not returned as a partly filled picture, and the reason must
    // name the format.
    bytes.resize(bytes.size() / 2);
    Bitmap bitmap;
    std::string error;
    EXPECT_FALSE(DecodeImage(bytes.data(), bytes.size(), bitmap, error));
    EXPECT_NE(error.find("PNG"), std::string::npos);
}

TEST(ImageFormats, PathsLongerThanTheOldLimitAreKeptWhole) {
    std::string folder = Scratch("");
    // Each round adds 26 characters and makes that one level, since mkdir does not create missing
    // parents. It also fails on a folder that already exists, so the scratch folder must not hold
    // these from before. The path has to end in a slash at the start, because names are appended
    // directly.
    while (folder.size() < 300) {
        folder += "a-rather-long-folder-name/";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    const std::string path = folder + "picture.bmp";
    auto image = MakeGrey8(3, 3);
    ASSERT_TRUE(image->Save(path, kFormatBmp, 8, 0));
    CLeadImage loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.GetPathName(), path);
    EXPECT_EQ(loaded.GetFileName(), "picture.bmp");
}
