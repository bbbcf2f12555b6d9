// 16-bit images with their display image, and multi-page composition files with the private tags.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstring>

#include "image_test_support.h"
#include "manager/image/file_formats.h"
#include "manager/image/multi_tiff_image.h"
#include "manager/image/save_support.h"

using namespace manager;
using namespace imagetest;

namespace {

// A file that cannot be opened, or one without the tag, gives 0 here, which no expected strip
// height equals, so the comparison in the test fails instead of passing by accident.
uint32_t RowsPerStrip(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    uint32_t rows = 0;
    if (tiff) {
        TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
        TIFFClose(tiff);
    }
    return rows;
}

// Rows are fetched with GetRow, which counts from the top of the picture, so a bottom-up image and
// its top-down copy compare as equal. The ASSERT macros return from this helper only; the calling
// test carries on after a mismatch.
void ExpectSameSamples(CImage& a, CImage& b) {
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    ASSERT_EQ(a.GetBitsPerPixel(), b.GetBitsPerPixel());
    // Each image gets a buffer of its own line length, because two images of the same size and
    // depth may pad their rows differently.
    std::vector<uint8_t> ra(size_t(a.GetBytesPerLine())), rb(size_t(b.GetBytesPerLine()));
    for (int y = 0; y < a.GetHeight(); ++y) {
        ASSERT_TRUE(a.GetRow(y, ra.data()));
        ASSERT_TRUE(b.GetRow(y, rb.data()));
        // Only the bytes that carry pixels are compared. A row of three 24-bit pixels uses 3 * 24
        // / 8 = 9 bytes, and whatever padding follows is left out.
        const size_t used = size_t(a.GetWidth()) * size_t(a.GetBitsPerPixel()) / 8;
        ASSERT_EQ(0, std::memcmp(ra.data(), rb.data(), used)) << "row " << y;
    }
}

}  // namespace

TEST(Tiff16Image, GreyAndRgbRoundTripWithStripsOfAtMost8KiB) {
    for (bool grey : {true, false}) {
        for (bool topDown : {true, false}) {
            SCOPED_TRACE(std::string(grey ? "grey" : "rgb") + (topDown ? " top-down" : " bottom-up"));
            // Fifty rows are more than either strip can hold, so the 8 KiB limit decides the strip
            // height and not the height of the picture.
            auto image = Make16(101, 50, grey, topDown);
            ASSERT_TRUE(image);
            const std::string path = Scratch(grey ? "g16.tif" : "c48.tif");
            ASSERT_TRUE(image->Save(path, kFormatTiff, image->GetBitsPerPixel(), 0));
            CTiff16Image loaded;
            ASSERT_TRUE(loaded.Load(path)) << loaded.LastError();
            // Save writes rows in picture order and Load marks what it reads as top-down, so even
            // the bottom-up source comes back this way round.
            EXPECT_EQ(loaded.GetViewPerspective(), kTopDown);
            ExpectSameSamples(*image, loaded);
            EXPECT_EQ(RowsPerStrip(path), grey ? 40u : 13u);  // 8192 / 202 and 8192 / 606
            std::string output;
            // An independent reader must agree on depth and channel count; a mistake shared by
            // Save and Load would pass the comparison above.
            ASSERT_EQ(RunTool("tiffinfo", {path}, output), 0);
            EXPECT_NE(output.find("Bits/Sample: 16"), std::string::npos) << output;
            EXPECT_NE(output.find(grey ? "Samples/Pixel: 1" : "Samples/Pixel: 3"), std::string::npos);
        }
    }
}

TEST(Tiff16Image, RefusesOtherFormatsAndEightBitFiles) {
    auto image = Make16(8, 8, true);
    // The save error is kept outside the image, so it is cleared first; otherwise a code left by
    // an earlier save could satisfy the check below.
    ClearSaveError();
    EXPECT_FALSE(image->Save(Scratch("x16.jpg"), kFormatJpeg, 16, 0));
    EXPECT_EQ(GetSaveError().code, kSaveErrorCannotSave);
    auto eight = MakeGrey8(8, 8);
    ASSERT_TRUE(eight->Save(Scratch("eight.tif"), kFormatTiff, 8, 0));
    CTiff16Image loaded;
    EXPECT_FALSE(loaded.Load(Scratch("eight.tif")));  // would read past its sample buffer
    EXPECT_NE(loaded.LastError().find("16-bit"), std::string::npos);
}

TEST(Tiff16Image, DisplayFollowsSignificantBitsAndClampsAboveTheRange) {
    auto image = Make16(3, 1, true);
    // The samples are written straight into the buffer, which does not touch the display. The
    // change to 12 significant bits below is what rebuilds it.
    uint16_t* row = reinterpret_cast<uint16_t*>(image->LockBits());
    row[0] = 4095;
    row[1] = 4096;
    row[2] = 2048;
    // Twelve significant bits mean a shift of 4 for the display: 4095 >> 4 = 255, 4096 >> 4 = 256
    // which is limited to 255, and 2048 >> 4 = 128.
    image->SetSignificantBits(12);
    const Bitmap& display = image->GetDisplayImage()->GetBitmap();
    // ColorAt takes the row first and the column second, while GetPixelValue below takes x first.
    EXPECT_EQ(RedOf(display.ColorAt(0, 0)), 255);
    EXPECT_EQ(RedOf(display.ColorAt(0, 1)), 255);  // above the range: white, not wrapped to 0
    EXPECT_EQ(RedOf(display.ColorAt(0, 2)), 128);
    EXPECT_EQ(image->GetPixelValue(1, 0).bitsPerChannel, 12);
    // The pixel value is the raw sample. Neither the display shift nor the upper limit is applied
    // to it, so 4096 is reported although it lies above the 12-bit range.
    EXPECT_EQ(image->GetPixelValue(1, 0).red, 4096);
}

TEST(Tiff16Image, DisplayOfRebuiltAndLoadedPicturesFollowsEverySample) {
    // Rows wide enough for the display's vector steps and a tail; samples above and within the
    // significant range; the display made from samples in memory and while a file is read.
    for (bool grey : {true, false}) {
        for (int significant : {12, 16}) {
            SCOPED_TRACE(testing::Message() << (grey ? "grey " : "rgb ") << significant << " bits");
            // A width of 37 gives two vector steps of 16 pixels and a tail of 5, in grey as well
            // as in colour, so both ways of computing a row are checked.
            auto image = Make16(37, 3, grey);
            ASSERT_TRUE(image);
            image->SetSignificantBits(significant);
            const std::string path = Scratch("display.tif");
            ASSERT_TRUE(image->Save(path, kFormatTiff, image->GetBitsPerPixel(), 0));
            CTiff16Image loaded;
            // Nothing is loaded yet, so this builds no display; the value is kept and sets the
            // shift once the loaded samples are first shown.
            loaded.SetSignificantBits(significant);
            ASSERT_TRUE(loaded.Load(path)) << loaded.LastError();
            const int channels = grey ? 1 : 3;
            const auto* samples = reinterpret_cast<const uint16_t*>(image->LockBits());
            const auto expected = [&](int y, int x, int c) {
                // The reference is worked out one sample at a time from the packed rows, 37 pixels
                // each with no padding. With 12 bits the shift is 4, with 16 bits it is 8, and
                // results above 255 become 255.
                return std::min(samples[(size_t(y) * 37 + size_t(x)) * size_t(channels) + size_t(c)] >> (significant - 8), 255);
            };
            for (CTiff16Image* shown : {image.get(), &loaded}) {
                const Bitmap& display = shown->GetDisplayImage()->GetBitmap();
                for (int y = 0; y < 3; ++y) {
                    for (int x = 0; x < 37; ++x) {
                        const COLORREF got = display.ColorAt(y, x);
                        ASSERT_EQ(RedOf(got), expected(y, x, 0)) << x << "," << y;
                        // A grey picture must show the same value in all three channels, so green
                        // and blue are compared with channel 0 there.
                        ASSERT_EQ(GreenOf(got), expected(y, x, grey ? 0 : 1)) << x << "," << y;
                        ASSERT_EQ(BlueOf(got), expected(y, x, grey ? 0 : 2)) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(Tiff16Image, BottomUpRowsAndEightBitPromotion) {
    auto image = Make16(4, 3, true, false);
    // Four grey pixels of two bytes each fill exactly eight bytes, which is what GetRow copies.
    std::vector<uint8_t> row(8);
    ASSERT_TRUE(image->GetRow(0, row.data()));
    uint16_t first;
    std::memcpy(&first, row.data(), 2);
    EXPECT_EQ(first, 0);  // picture row 0 is sample (0, 0)
    // Rows count from the top here too, although this image is stored bottom-up: x = 1 and y = 2
    // give 257 + 8198 = 8455.
    EXPECT_EQ(image->GetPixelValue(1, 2).red, uint16_t(257 + 2 * 4099));

    auto grey = MakeGrey8(2, 2);
    const RECT corner{0, 0, 1, 1};
    ASSERT_TRUE(grey->FillRect(&corner, RGBColor(255, 255, 255)));
    CTiff16Image promoted;
    // CreateFrom8Bit takes over the image when it succeeds, so the unique_ptr has to let go of it
    // first or it would be deleted twice.
    CLeadImage* eight = grey.release();
    ASSERT_TRUE(promoted.CreateFrom8Bit(eight));
    EXPECT_EQ(promoted.GetDisplayImage(), eight);
    // Bytes are widened by 257, so 255 becomes exactly 65535 and white stays full white.
    EXPECT_EQ(promoted.GetPixelValue(0, 0).red, 65535);
    // The refusal matters for ownership as well: adopting the same pointer a second time would
    // delete the image that is in use as the display.
    EXPECT_FALSE(promoted.CreateFrom8Bit(eight));  // already has a display image
}

TEST(Tiff16Image, StampWritesMaskedBytesShiftedUp) {
    auto image = Make16(4, 4, true);
    auto source = MakeGrey8(2, 2);
    auto mask = MakeGrey8(2, 2);
    const RECT all{0, 0, 2, 2}, one{0, 0, 1, 1};
    source->FillRect(&all, RGBColor(255, 255, 255));
    // The mask is black except for its top left pixel, so just one of the four source pixels may
    // reach the image.
    mask->FillRect(&all, RGBColor(0, 0, 0));
    mask->FillRect(&one, RGBColor(255, 255, 255));
    const uint16_t untouched = image->GetPixelValue(2, 1).red;
    ASSERT_TRUE(image->StampMasked(1, 1, source.get(), mask.get()));
    // The stamp shifts bytes up by eight, so white gives 255 << 8 = 65280 and not the 65535 that
    // FillRect would write.
    EXPECT_EQ(image->GetPixelValue(1, 1).red, 65280);
    // Image pixel (2, 1) lies under mask pixel (1, 0), which is zero.
    EXPECT_EQ(image->GetPixelValue(2, 1).red, untouched);
    // At (10, 10) the stamp misses the 4 by 4 image altogether, which counts as a failure.
    EXPECT_FALSE(image->StampMasked(10, 10, source.get(), mask.get()));
}

TEST(Tiff16Image, ClipboardBlockRestoresRowsAndRefusesShortBlocks) {
    auto image = Make16(5, 4, false, false);
    image->SetXResolution(300);
    const std::vector<uint8_t> block = image->MakeClipboardBlock(nullptr);
    // A 40-byte header is followed by 4 rows of 5 pixels at 6 bytes each, packed without padding:
    // 160 bytes in all.
    ASSERT_EQ(block.size(), 40u + 5 * 4 * 6);
    CTiff16Image pasted;
    ASSERT_TRUE(pasted.CreateFromClipboardBlock(block.data(), block.size()));
    // The resolution does not travel in the block, so the 300 set above is replaced by the default
    // of 72.
    EXPECT_EQ(pasted.GetXResolution(), 72);
    EXPECT_EQ(pasted.GetBitsPerPixel(), 48);
    ExpectSameSamples(*image, pasted);
    // A header that claims more rows than the block holds is refused.
    std::vector<uint8_t> lying = block;
    int32_t height = -4000;
    // The height is the third 4-byte field of the header, at offset 8. Taken as 4000 rows it would
    // call for 5 * 4000 * 6 = 120000 bytes, where the block carries 120.
    std::memcpy(lying.data() + 8, &height, 4);
    EXPECT_FALSE(pasted.CreateFromClipboardBlock(lying.data(), lying.size()));
    // One byte short of a header; it must be refused before any header field is read.
    EXPECT_FALSE(pasted.CreateFromClipboardBlock(block.data(), 39));
    std::vector<uint8_t> badDepth = block;
    // Offset 14 is the low byte of the bit count, so 48 becomes 8, which is neither of the two
    // accepted depths.
    badDepth[14] = 8;
    EXPECT_FALSE(pasted.CreateFromClipboardBlock(badDepth.data(), badDepth.size()));
}

TEST(Tiff16Image, ClipboardExchangeThroughQt) {
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    // The clipboard functions return false without an application object. Qt keeps referring to
    // argc and argv, so both are locals that outlive it.
    QGuiApplication app(argc, argv);
    auto image = Make16(6, 3, true);
    // Right and bottom edges are exclusive: columns 1 to 3 and rows 1 to 2, hence the 3 by 2
    // result, whose first pixel is (1, 1) of the source.
    const RECT part{1, 1, 4, 3};
    ASSERT_TRUE(image->CopyToClipboard(&part));
    EXPECT_TRUE(IsClipboard16Available());
    CTiff16Image pasted;
    ASSERT_TRUE(pasted.PasteFromClipboard());
    EXPECT_EQ(pasted.GetWidth(), 3);
    EXPECT_EQ(pasted.GetHeight(), 2);
    EXPECT_EQ(pasted.GetPixelValue(0, 0).red, image->GetPixelValue(1, 1).red);

    // The 8-bit image class goes through the same clipboard and replaces the 16-bit content placed
    // there above.
    auto eight = MakeRgb24(4, 4);
    ASSERT_TRUE(eight->CopyToClipboard(nullptr));
    EXPECT_TRUE(IsClipboardImageAvailable());
    CLeadImage back;
    ASSERT_TRUE(back.PasteFromClipboard());
    EXPECT_EQ(back.GetPixelValue(2, 3).red, eight->GetPixelValue(2, 3).red);
    EXPECT_EQ(back.GetPixelValue(2, 3).blue, eight->GetPixelValue(2, 3).blue);
}

TEST(MultiTiffImage, PagesWithCompositeTagsReadBack) {
    const std::string path = Scratch("composite.tif");
    auto first = MakeRgb24(3, 2);  // rows padded by three bytes
    auto second = MakeGrey8(5, 4);
    auto third = Make16(7, 3, true);  // odd width, 16-bit grey
    CMultiTiffImage writer;
    // The pages stay owned by this test; the writer is pointed at each in turn and detached with
    // nullptr once the last one is written.
    writer.SetPageImage(first.get());
    writer.composite.mode = 1;
    ASSERT_TRUE(writer.WritePage(path, kFormatTiff, 24, 0, 0, true));
    // The composite values belong to the writer and not to a page, so they are reset before each
    // new page; otherwise the mode of page 0 would be written to page 1 as well.
    writer.composite = CompositeValues{};
    writer.SetCompositeColor(RGBColor(255, 0, 128));
    writer.composite.intensity = 0;  // 0 is a value; only 0x7FFFFFFF means unset
    writer.composite.position[0] = -12;
    writer.composite.position[1] = 34;
    writer.SetPageImage(second.get());
    ASSERT_TRUE(writer.WritePage(path, kFormatTiff, 8, 0, 1, true));
    writer.composite = CompositeValues{};
    writer.composite.color[0] = 10;  // incomplete colour: no tag
    writer.SetPageImage(third.get());
    ASSERT_TRUE(writer.WritePage(path, kFormatTiff, 16, 0, 2, true));
    writer.SetPageImage(nullptr);
    // For three pages the result is 2: it is the index of the last page, in line with GetLastPage
    // below.
    EXPECT_EQ(CountTiffPages(path), 2);

    CMultiTiffImage image;
    ASSERT_TRUE(image.Load(path)) << image.LastError();
    EXPECT_EQ(image.GetLastPage(), 2);
    ExpectSameSamples(*first, *image.GetPageImage());
    uint16_t mode = 0;
    EXPECT_TRUE(image.GetCompositeMode(mode));
    EXPECT_EQ(mode, 1);
    COLORREF color;
    EXPECT_FALSE(image.GetCompositeColor(color));

    ASSERT_TRUE(image.GoToPage(1));
    EXPECT_EQ(image.GetCurrentPage(), 1);
    ExpectSameSamples(*second, *image.GetPageImage());
    ASSERT_TRUE(image.GetCompositeColor(color));
    EXPECT_EQ(color, RGBColor(255, 0, 128));
    int32_t intensity = -1, x = 0, y = 0;
    EXPECT_TRUE(image.GetCompositeIntensity(intensity));
    EXPECT_EQ(intensity, 0);
    EXPECT_TRUE(image.GetCompositePosition(x, y));
    EXPECT_EQ(x, -12);
    EXPECT_EQ(y, 34);
    // Moving to another page replaces all composite values, so the mode read from page 0 must not
    // linger here.
    EXPECT_FALSE(image.GetCompositeMode(mode));

    ASSERT_TRUE(image.GoToPage(2));
    // The kind of page image follows the page: the two before were 8-bit images, this one holds
    // 16-bit samples.
    EXPECT_EQ(image.GetPageImage()->GetImageKind(), kImageKind16);
    ExpectSameSamples(*third, *image.GetPageImage());
    EXPECT_FALSE(image.GetCompositeColor(color));
    EXPECT_FALSE(image.GoToPage(3));
    EXPECT_EQ(image.GetCurrentPage(), 2);  // the failed step keeps the page

    std::string output;
    ASSERT_EQ(RunTool("tiffinfo", {path}, output), 0);
    EXPECT_NE(output.find("61234"), std::string::npos) << output;
    EXPECT_NE(output.find("61236"), std::string::npos);
}

TEST(MultiTiffImage, SavingRewritesOnlyTheCurrentPage) {
    const std::string path = Scratch("rewrite.tif");
    auto a = MakeGrey8(4, 4), b = MakeGrey8(6, 2);
    CMultiTiffImage writer;
    writer.SetPageImage(a.get());
    ASSERT_TRUE(writer.WritePage(path, kFormatTiff, 8, 0, 0, true));
    writer.SetPageImage(b.get());
    writer.composite.intensity = 150;
    ASSERT_TRUE(writer.WritePage(path, kFormatTiff, 8, 0, 1, true));
    writer.SetPageImage(nullptr);

    CMultiTiffImage image;
    // Page 1 is opened directly, so the save below has to find its place in the file without page
    // 0 having been loaded.
    ASSERT_TRUE(image.LoadPage(path, 1));
    const RECT all{0, 0, 6, 2};
    ASSERT_TRUE(image.FillRect(&all, RGBColor(9, 9, 9)));
    // Writing a changed page to a TIFF can leave the old data behind and put the new at the end.
    // An unchanged size shows that this did not happen.
    const auto before = ReadBytes(path).size();
    ASSERT_TRUE(image.Save(path, kFormatTiff, 8, 0));
    EXPECT_EQ(ReadBytes(path).size(), before);  // rewritten, not grown
    CMultiTiffImage again;
    ASSERT_TRUE(again.LoadPage(path, 0));
    ExpectSameSamples(*a, *again.GetPageImage());
    ASSERT_TRUE(again.GoToPage(1));
    EXPECT_EQ(again.GetPixelValue(5, 1).red, 9);
    int32_t intensity = 0;
    EXPECT_TRUE(again.GetCompositeIntensity(intensity));
    // The intensity was not touched between loading and saving, so it has to survive the rewrite
    // of its page.
    EXPECT_EQ(intensity, 150);

    // Append with page 0 starts a new file even when one exists.
    writer.SetPageImage(b.get());
    ASSERT_TRUE(writer.WritePage(path, kFormatTiff, 8, 0, 0, true));
    writer.SetPageImage(nullptr);
    // Zero is the index of the last page, so the file holds a single page and both earlier ones
    // are gone.
    EXPECT_EQ(CountTiffPages(path), 0);
}

TEST(MultiTiffImage, RefusesPagesOfOtherDepths) {
    const std::string path = Scratch("bilevel.tif");
    auto grey = MakeGrey8(8, 8);
    // The grey image is saved with one bit per pixel to get a valid TIFF whose depth the page
    // reader does not take.
    ASSERT_TRUE(grey->Save(path, kFormatTiff, 1, 0));
    CMultiTiffImage image;
    EXPECT_FALSE(image.Load(path));
    EXPECT_NE(image.LastError().find("8 or 16 bits"), std::string::npos) << image.LastError();
    EXPECT_EQ(image.GetPageImage(), nullptr);
    EXPECT_FALSE(image.Load(Scratch("missing.tif")));
}

TEST(TiffReaders, DamagedSixteenBitAndMultiPageFilesAreRefusedCleanly) {
    const std::string good16 = Scratch("good16.tif"), goodMulti = Scratch("goodmulti.tif");
    ASSERT_TRUE(Make16(33, 17, false)->Save(good16, kFormatTiff, 48, 0));
    auto page = MakeGrey8(21, 9);
    CMultiTiffImage writer;
    writer.SetPageImage(page.get());
    writer.SetCompositeColor(RGBColor(1, 2, 3));
    ASSERT_TRUE(writer.WritePage(goodMulti, kFormatTiff, 8, 0, 0, true));
    ASSERT_TRUE(writer.WritePage(goodMulti, kFormatTiff, 8, 0, 1, true));
    writer.SetPageImage(nullptr);
    for (const std::string& source : {good16, goodMulti}) {
        SCOPED_TRACE(source);
        const auto bytes = ReadBytes(source);
        const std::string bad = Scratch("bad.tif");
        // The cuts fall in an empty file, inside the 8-byte TIFF header, right after it, in the
        // pixel data, and halfway. Save writes the directory after the rows, so half of the 16-bit
        // file has lost it.
        for (size_t length : {size_t(0), size_t(4), size_t(8), size_t(64), bytes.size() / 2}) {
            WriteBytes(bad, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(length)));
            CTiff16Image sixteen;
            EXPECT_FALSE(sixteen.Load(bad)) << length;
            CMultiTiffImage multi;
            const bool loaded = multi.Load(bad);
            if (length <= 64) {
                EXPECT_FALSE(loaded) << length;  // half a two-page file still holds page 0
            }
        }
        // The step spreads at least 89 positions over a larger file and visits each byte of a
        // smaller one. Without the lower limit of 1, a file under 89 bytes would give step 0 and
        // an endless loop.
        for (size_t at = 0; at < bytes.size(); at += std::max<size_t>(1, bytes.size() / 89)) {
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x11)}) {
                auto damaged = bytes;
                damaged[at] = value;
                WriteBytes(bad, damaged);
                CTiff16Image sixteen;
                // One changed byte may do no harm, so both outcomes are accepted. A successful
                // load must give a usable picture, and a refusal must state a reason.
                if (sixteen.Load(bad)) {
                    EXPECT_GT(sixteen.GetWidth(), 0);
                } else {
                    EXPECT_FALSE(sixteen.LastError().empty());
                }
                CMultiTiffImage multi;
                if (multi.Load(bad)) {
                    EXPECT_NE(multi.GetPageImage(), nullptr);
                } else {
                    EXPECT_FALSE(multi.LastError().empty());
                }
                // The results do not matter here; the calls just have to return on damaged input,
                // also where page 1 does not exist.
                multi.ReadCompositeTags(bad, 1);
                CountTiffPages(bad);
            }
        }
    }
}

TEST(TiffReaders, FailedSixteenBitSaveKeepsTheEarlierFile) {
    const std::string path = Scratch("keep16.tif");
    ASSERT_TRUE(Make16(4, 4, true)->Save(path, kFormatTiff, 16, 0));
    const auto before = ReadBytes(path);
    // At 300 * 200 * 6 = 360000 bytes the picture is far beyond the limit of 8192, while the small
    // file saved before stays well below it.
    auto large = Make16(300, 200, false);
    ClearSaveError();
    bool saved, pageSaved;
    {
        // The limit holds until the end of this block. Both results are kept in variables so that
        // the checks, and the reading back of the file, run without it.
        FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.active());
        saved = large->Save(path, kFormatTiff, 48, 0);
        CMultiTiffImage multi;
        multi.SetPageImage(large.get());
        pageSaved = multi.WritePage(path, kFormatTiff, 48, 0, 0, true);
        multi.SetPageImage(nullptr);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(pageSaved);
    EXPECT_EQ(GetSaveError().code, kSaveErrorDiskFull);
    // Neither writer may leave a truncated or empty file behind: the small picture must still be
    // there byte for byte.
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(MultiTiffImage, OtherTagCountsInAFileAreBounded) {
    const std::string path = Scratch("counts.tif");
    TIFF* tiff = OpenCompositeTiff(path, "w");
    ASSERT_NE(tiff, nullptr);
    TiffPage page;
    page.width = 2;
    page.height = 2;
    // Four bytes, one for each pixel of a 2 by 2 page.
    page.rows.assign(4, 9);
    const uint16_t twoColours[2] = {1, 2};
    const int32_t fivePositions[5] = {7, 8, 9, 10, 11};
    // The tags are set by hand with counts that differ from the three colour components and two
    // coordinates the reader uses. This has to come before the page is written, because the tags
    // belong to its directory.
    TIFFSetField(tiff, kCompositeColorTag, uint16_t(2), twoColours);
    TIFFSetField(tiff, kCompositePositionTag, uint16_t(5), fivePositions);
    ASSERT_TRUE(WriteTiffPage(tiff, page));
    CloseCompositeTiff(tiff);
    CMultiTiffImage image;
    ASSERT_TRUE(image.Load(path)) << image.LastError();
    COLORREF colour;
    EXPECT_FALSE(image.GetCompositeColor(colour));  // two of three components: unset
    int32_t x = 0, y = 0;
    ASSERT_TRUE(image.GetCompositePosition(x, y));
    // The first two of the five values are taken as x and y, and the other three are ignored.
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}
