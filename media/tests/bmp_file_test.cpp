/*
 * Checks BMP encoding and parsing by building files in memory, reading them back and comparing
 * headers, palettes and pixel bytes. Small helpers make a header, patterned rows and a grey
 * palette. The encoder turns these into a file that the parser must give back unchanged, or that a
 * test first damages to provoke a refusal. Long headers and run-length files are put together by
 * hand from the file header, info header, palette and data. Refusals from the parser are matched
 * against a fragment of the error text, so rewording a message can fail a test.
 */
#include "media/bmp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/tests/support/test_env.h"

namespace {

using media::BITMAPFILEHEADER;
using media::BITMAPINFOHEADER;
using media::BmpImage;
using media::RGBQUAD;

// Fields not set here stay zero, so compression is plain, biSizeImage is 0 and no colour count is
// given. Tests that need other values change the returned copy.
BITMAPINFOHEADER header(int32_t width, int32_t height, uint16_t bits) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = bits;
    return info;
}

// The size covers whole padded rows: 5 x 3 at 24 bits is 16 * 3 = 48 bytes, not 45. A negative
// height marks top-down order, so its sign is dropped for the count.
std::vector<uint8_t> rows(int32_t width, int32_t height, uint16_t bits) {
    const size_t count = size_t{media::dibRowBytes(width, bits)} * (height < 0 ? -height : height);
    std::vector<uint8_t> data(count);
    // The step of 13 is odd, so the values repeat only after 256 bytes and a shifted or swapped
    // row shows up in a comparison. Padding bytes get the pattern too, so they must also survive a
    // round trip.
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    return data;
}

std::vector<uint8_t> encode(const BITMAPINFOHEADER& info, const std::vector<RGBQUAD>& palette,
                            const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> file;
    std::string error;
    // A failure here is recorded but does not stop the caller, which goes on with whatever the
    // file vector holds. ASSERT_TRUE would not compile in a function that returns a value.
    EXPECT_TRUE(media::encodeBmp(info, palette.data(), palette.size(), pixels.data(),
                                    pixels.size(), file, error))
        << error;
    return file;
}

// Entry i holds i in each colour channel, so the last entry tells how many were stored: 17 entries
// end with 16. The byte cast limits this to 256 distinct entries.
std::vector<RGBQUAD> greyPalette(size_t entries) {
    std::vector<RGBQUAD> palette(entries);
    for (size_t i = 0; i < entries; ++i) {
        const auto v = static_cast<uint8_t>(i);
        palette[i] = {v, v, v, 0};
    }
    return palette;
}

TEST(DibRowBytes, RoundsEveryDepthUpToFourBytes) {
    EXPECT_EQ(media::dibRowBytes(1, 1), 4u);
    // 33 pixels of one bit take 5 bytes, which round up to 8.
    EXPECT_EQ(media::dibRowBytes(33, 1), 8u);
    EXPECT_EQ(media::dibRowBytes(9, 4), 8u);
    EXPECT_EQ(media::dibRowBytes(5, 8), 8u);
    EXPECT_EQ(media::dibRowBytes(3, 16), 8u);
    // 5 * 3 = 15 bytes, rounded up to 16.
    EXPECT_EQ(media::dibRowBytes(5, 24), 16u);
    EXPECT_EQ(media::dibRowBytes(3, 32), 12u);
    EXPECT_EQ(media::dibRowBytes(0, 24), 0u);
    // INT32_MAX pixels of 4 bytes each exceed what 32 bits can count, and the result is 0 instead
    // of a wrapped size. A width of 0 gives the same answer, so 0 means that there is no usable
    // row.
    EXPECT_EQ(media::dibRowBytes(INT32_MAX, 32), 0u);
}

TEST(BmpRoundTrip, EveryDepthAndBothRowOrders) {
    struct Case {
        int32_t width, height;
        uint16_t bits;
        // The case with 17 entries at 8 bits checks that a palette shorter than the full 256 keeps
        // its own length.
        size_t paletteEntries;
    } cases[] = {
        {13, 3, 1, 2}, {7, 2, 4, 16}, {5, 3, 8, 256}, {5, 3, 8, 17}, {3, 2, 16, 0},
        {5, 3, 24, 0}, {5, -3, 24, 0}, {2, 2, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        const auto palette = greyPalette(c.paletteEntries);
        const auto pixels = rows(c.width, c.height, c.bits);
        const auto file = encode(header(c.width, c.height, c.bits), palette, pixels);

        BmpImage image;
        std::string error;
        // The checks below read the image, so a failed parse ends the test here.
        ASSERT_TRUE(media::parseBmp(file.data(), file.size(), image, error)) << error;
        EXPECT_EQ(image.width(), c.width);
        // The parsed image reports a positive height and keeps the row order apart in topDown().
        // For 5 x -3 that is 3 and true. The bytes are not flipped: they are compared in stored
        // order.
        EXPECT_EQ(image.height(), c.height < 0 ? -c.height : c.height);
        EXPECT_EQ(image.topDown(), c.height < 0);
        EXPECT_EQ(image.rowBytes, media::dibRowBytes(c.width, c.bits));
        // header() leaves this field at 0, so the size seen here was filled in on the way through
        // encoder and parser.
        EXPECT_EQ(image.info.biSizeImage, pixels.size());
        EXPECT_EQ(image.pixels, pixels);
        ASSERT_EQ(image.palette.size(), c.paletteEntries);
        if (c.paletteEntries) {
            // Guarded because back() on an empty palette is undefined; depths of 16 bits and more
            // have none here.
            EXPECT_EQ(image.palette.back().rgbRed, c.paletteEntries - 1);
        }
    }
}

TEST(BmpFile, WritesAndReadsAFile) {
    const std::string path = testenv::makeTempFolder("bmp") + "/Picture.bmp";
    const auto pixels = rows(6, 4, 24);
    std::string error;
    // 24-bit pixels carry their own colours, so a null palette with a count of 0 is accepted.
    ASSERT_TRUE(media::writeBmpFile(path, header(6, 4, 24), nullptr, 0, pixels.data(),
                                       pixels.size(), error))
        << error;
    BmpImage image;
    ASSERT_TRUE(media::readBmpFile(path, image, error)) << error;
    EXPECT_EQ(image.pixels, pixels);

    // The file header records the true sizes.
    std::ifstream in(path, std::ios::binary);
    BITMAPFILEHEADER fileHeader{};
    in.read(reinterpret_cast<char*>(&fileHeader), sizeof fileHeader);
    // 14 bytes of file header plus 40 of info header, with no palette between them and the pixels.
    // The braces make a copy, since the check takes its arguments by reference and a packed field
    // may not be aligned for that.
    EXPECT_EQ(uint32_t{fileHeader.bfOffBits}, 54u);
    // Rows of 18 bytes are padded to 20, so four of them make 80 and the whole file is 134 bytes.
    EXPECT_EQ(uint32_t{fileHeader.bfSize}, 54u + pixels.size());
}

TEST(BmpFile, MissingFileOrPipeIsReported) {
    BmpImage image;
    std::string error;
    EXPECT_FALSE(media::readBmpFile(testenv::scratchFolder() + "/none.bmp", image, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // A pipe named like a picture is refused at once, not waited on.
    const std::string pipe = testenv::makeTempFolder("fifo") + "/pipe.bmp";
    // Nothing opens the writing end, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(media::readBmpFile(pipe, image, error));
    // The error string still held the first message before this call, so finding the new text also
    // shows that it was replaced.
    EXPECT_NE(error.find("not a file"), std::string::npos) << error;
}

TEST(BmpWriter, RefusesWhatItCannotWriteSoundly) {
    std::vector<uint8_t> file;
    std::string error;
    const auto pixels = rows(5, 3, 24);
    // 5 x 3 at 24 bits needs 48 bytes, and 47 are offered.
    EXPECT_FALSE(media::encodeBmp(header(5, 3, 24), nullptr, 0, pixels.data(), pixels.size() - 1,
                                     file, error));
    // 8-bit pixels are indexes into a palette, and none is given.
    EXPECT_FALSE(media::encodeBmp(header(5, 3, 8), nullptr, 0, pixels.data(), pixels.size(),
                                     file, error));
    EXPECT_FALSE(media::encodeBmp(header(0, 3, 24), nullptr, 0, pixels.data(), pixels.size(),
                                     file, error));
    // 12 is not a BMP pixel depth.
    EXPECT_FALSE(media::encodeBmp(header(5, 3, 12), nullptr, 0, pixels.data(), pixels.size(),
                                     file, error));
}

// Every way a header can lie, applied to a valid 8-bit 5 × 3 file (palette of 4 colours).
TEST(BmpParser, RejectsMalformedFilesWithAReason) {
    // The layout the cases rely on: headers up to 54, 4 palette entries up to 70, then 3 rows of 8
    // bytes, 94 in all. Thus a pixel offset of 60 falls inside the palette, and 200 colours would
    // need 800 bytes after the headers.
    const auto good = encode(header(5, 3, 8), greyPalette(4), rows(5, 3, 8));
    // Start of the info header. From here width is at 4, height at 8, planes at 12, bit depth at
    // 14, compression at 16 and the colour count at 32. The pixel offset is in the file header, at
    // byte 10.
    constexpr size_t kInfo = 14;
    // memcpy is used because these offsets need not be aligned for the type. There is no bounds
    // check, so patch a file only while it has its full length.
    auto set32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    auto set16 = [](std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
    struct Case {
        const char* name;
        // Some values aim at arithmetic limits. 0x80000000 as a height has no positive counterpart
        // in 32 bits. An offset of 0xFFFFFFF0 plus the 24 pixel bytes would wrap to 8 in 32 bits
        // and seem to fit.
        std::function<void(std::vector<uint8_t>&)> damage;
        // A fragment that the error must contain. It ties each case to its own check, so a file
        // refused for some other reason still fails the test.
        const char* reason;
    } cases[] = {
        {"empty", [](auto& f) { f.clear(); }, "too short"},
        {"file header only", [](auto& f) { f.resize(14); }, "too short"},
        {"no signature", [](auto& f) { f[0] = 'X'; }, "signature"},
        {"core header", [&](auto& f) { set32(f, kInfo, 12); }, "core header"},
        {"small info header", [&](auto& f) { set32(f, kInfo, 39); }, "header size"},
        {"huge info header", [&](auto& f) { set32(f, kInfo, 0xFFFFFFF0u); }, "runs past"},
        {"cut in the info header", [](auto& f) { f.resize(30); }, "runs past"},
        {"zero width", [&](auto& f) { set32(f, kInfo + 4, 0); }, "width"},
        {"negative width", [&](auto& f) { set32(f, kInfo + 4, 0xFFFFFFFBu); }, "width"},
        {"zero height", [&](auto& f) { set32(f, kInfo + 8, 0); }, "height"},
        {"most negative height", [&](auto& f) { set32(f, kInfo + 8, 0x80000000u); }, "height"},
        {"two planes", [&](auto& f) { set16(f, kInfo + 12, 2); }, "plane"},
        {"12 bits", [&](auto& f) { set16(f, kInfo + 14, 12); }, "depth"},
        {"plain rows taken for run-length data", [&](auto& f) { set32(f, kInfo + 16, 1); }, "run-length"},
        {"run-length stored top row first", [&](auto& f) { set32(f, kInfo + 16, 1); set32(f, kInfo + 8, uint32_t(-3)); },
         "top row first"},
        {"run-length of 4 bits on 8-bit pixels", [&](auto& f) { set32(f, kInfo + 16, 2); }, "does not go with"},
        {"masks on 8 bits", [&](auto& f) { set32(f, kInfo + 16, 3); }, "masks"},
        {"jpeg inside", [&](auto& f) { set32(f, kInfo + 16, 4); }, "compression"},
        {"too many colours", [&](auto& f) { set32(f, kInfo + 32, 257); }, "colours"},
        {"palette past the end", [&](auto& f) { set32(f, kInfo + 32, 200); }, "palette"},
        {"offset inside the headers", [&](auto& f) { set32(f, 10, 60); }, "inside the headers"},
        {"offset past the end", [&](auto& f) { set32(f, 10, 0xFFFFFFF0u); }, "the pixels need"},
        {"huge width", [&](auto& f) { set32(f, kInfo + 4, 0x01000000); }, "the pixels need"},
        {"huge height", [&](auto& f) { set32(f, kInfo + 8, 0x7FFFFFFF); }, "too large"},
        {"last row cut short", [](auto& f) { f.pop_back(); }, "the pixels need"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so damage does not add up. Shrinking this copy keeps
        // its old capacity, which would hide a read past the new end.
        std::vector<uint8_t> file = good;
        c.damage(file);
        // An exact-size copy, so that a read past the end shows under the address checker.
        std::vector<uint8_t> exact(file.begin(), file.end());
        BmpImage image;
        std::string error;
        EXPECT_FALSE(media::parseBmp(exact.data(), exact.size(), image, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(BmpParser, IgnoresAWrongImageSizeFieldAndUsesPaddedRows) {
    // Writers that store biSizeImage without padding (or 0) still give whole padded rows.
    const auto pixels = rows(5, 3, 24);
    auto file = encode(header(5, 3, 24), {}, pixels);
    // 45 bytes without padding, against the 48 that the three 16-byte rows take.
    const uint32_t unpadded = 5 * 3 * 3;
    // Byte 34 of the file is biSizeImage, 20 bytes into the info header.
    std::memcpy(&file[14 + 20], &unpadded, 4);
    BmpImage image;
    std::string error;
    ASSERT_TRUE(media::parseBmp(file.data(), file.size(), image, error)) << error;
    EXPECT_EQ(image.pixels, pixels);
    // The parsed header carries the size worked out from the rows, 48, not the 45 that was stored.
    EXPECT_EQ(image.info.biSizeImage, pixels.size());
}

TEST(BmpParser, ReadsLongerHeadersAndChannelMasks) {
    // A 124-byte header with 32-bit pixels and masks, as newer writers store it.
    const auto pixels = rows(2, 2, 32);
    // Starts as 138 zero bytes. Only the first 40 bytes of the long header and the masks are
    // filled in below, so the rest of it reads as zero.
    std::vector<uint8_t> file(14 + 124);
    BITMAPFILEHEADER fh{};
    fh.bfType = media::kBitmapFileType;
    fh.bfOffBits = static_cast<uint32_t>(file.size());
    fh.bfSize = static_cast<uint32_t>(file.size() + pixels.size());
    BITMAPINFOHEADER info = header(2, 2, 32);
    info.biSize = 124;
    info.biCompression = media::kBitmapBitFields;
    std::memcpy(file.data(), &fh, sizeof fh);
    std::memcpy(file.data() + 14, &info, sizeof info);
    const uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    // The masks follow the first 40 bytes, at byte 54. With a 124-byte header that place is still
    // inside the header, so they do not move the pixels, which start at 138.
    std::memcpy(file.data() + 14 + 40, masks, sizeof masks);
    file.insert(file.end(), pixels.begin(), pixels.end());

    BmpImage image;
    std::string error;
    ASSERT_TRUE(media::parseBmp(file.data(), file.size(), image, error)) << error;
    // The long header is reduced to the plain 40-byte form, with the masks handed over separately.
    EXPECT_EQ(image.info.biSize, 40u);
    EXPECT_EQ(image.masks[0], 0x00FF0000u);
    EXPECT_EQ(image.masks[2], 0x000000FFu);
    EXPECT_EQ(image.pixels, pixels);
}

// A file of run-length data after a 40-byte header and a grey palette of 16 or 256 colours.
std::vector<uint8_t> runLengthFile(int32_t width, int32_t height, uint32_t compression, const std::vector<uint8_t>& data) {
    // Any compression other than RLE8 is built as a 4-bit file.
    const uint16_t bits = compression == media::kBitmapRle8 ? 8 : 4;
    const auto palette = greyPalette(size_t{1} << bits);
    BITMAPINFOHEADER info = header(width, height, bits);
    info.biCompression = compression;
    // Run-length data has no fixed row size, so the length of the coded data is stored here, not
    // that of the expanded rows.
    info.biSizeImage = static_cast<uint32_t>(data.size());
    BITMAPFILEHEADER fh{};
    fh.bfType = media::kBitmapFileType;
    // 256 colours put the data at 14 + 40 + 1024 = 1078, and 16 colours put it at 118. The colour
    // count in the header stays 0, which in a BMP means the full palette for the depth.
    fh.bfOffBits = static_cast<uint32_t>(14 + 40 + palette.size() * 4);
    fh.bfSize = static_cast<uint32_t>(fh.bfOffBits + data.size());
    std::vector<uint8_t> file(fh.bfOffBits);
    std::memcpy(file.data(), &fh, 14);
    std::memcpy(file.data() + 14, &info, 40);
    std::memcpy(file.data() + 54, palette.data(), palette.size() * 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(BmpParser, ExpandsRunLengthDataOfEightAndFourBits) {
    // Rows bottom first: a run, literal pixels (an odd count, padded), end of line, a jump, the end;
    // pixels placed past the edge (writers encode the row padding as well) are dropped.
    struct Case {
        const char* name;
        uint32_t compression;
        // For RLE8, 3,7 gives 7 7 7 and 0,3 copies 1 2 3 plus a pad byte. The row is then full, so
        // the run 2,0 is dropped. After the line end, 0,2,1,1 moves one right and one up, leaving
        // row 1 zero, and 5,9 fills the rest of row 2. The jump 0,2,0,9 goes past the top and must
        // do no harm. For RLE4, 3,0x7A alternates the two halves: 7 A 7.
        std::vector<uint8_t> data;
        std::vector<uint8_t> rows;  // 6 x 3 pixels, stored rows padded to 4 bytes
    } cases[] = {
        {"RLE8", media::kBitmapRle8,
         {3, 7, 0, 3, 1, 2, 3, 0, 2, 0, 0, 0, 0, 2, 1, 1, 5, 9, 0, 2, 0, 9, 0, 1},
         {7, 7, 7, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 0, 0}},
        {"RLE4", media::kBitmapRle4,
         {3, 0x7A, 0, 3, 0x12, 0x30, 0, 0, 0, 2, 1, 1, 5, 0x99, 0, 1},
         {0x7A, 0x71, 0x23, 0, 0, 0, 0, 0, 0x09, 0x99, 0x99, 0}},
    };
    for (const Case& c : cases) {
        const auto file = runLengthFile(6, 3, c.compression, c.data);
        BmpImage image;
        std::string error;
        ASSERT_TRUE(media::parseBmp(file.data(), file.size(), image, error)) << c.name << ": " << error;
        // The pixels come back expanded, so the header must call them plain rows, or a later user
        // would decode them again.
        EXPECT_EQ(image.info.biCompression, media::kBitmapRgb) << c.name;
        EXPECT_EQ(image.pixels, c.rows) << c.name;
    }
}

TEST(BmpParser, RefusesRunLengthDataThatCannotHoldThePicture) {
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<uint8_t> data;
        // Rows in the message count from 0 in stored order. The first case fills row 0, ends it
        // and fills row 1, then has no data left, hence row 1 of 3. The cut literal promises 4
        // pixels and has 2, and the cut jump lacks its second distance, so both stop on row 0.
        const char* reason;
    } cases[] = {
        {"stops before the last row", 4, 3, {4, 1, 0, 0, 4, 2}, "ends at row 1 of 3"},
        {"literal cut short", 4, 1, {0, 4, 1, 2}, "ends at row 0"},
        {"jump cut short", 4, 3, {4, 1, 0, 2, 1}, "ends at row 0"},
        // A few bytes that claim a picture of 100 MB are refused before any room is taken.
        {"huge picture", 10000, 10000, {0, 1}, "cannot hold"},
    };
    for (const Case& c : cases) {
        // Headers and palette are well formed here, so a refusal comes from the data or from its
        // size against the picture.
        const auto file = runLengthFile(c.width, c.height, media::kBitmapRle8, c.data);
        BmpImage image;
        std::string error;
        EXPECT_FALSE(media::parseBmp(file.data(), file.size(), image, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
