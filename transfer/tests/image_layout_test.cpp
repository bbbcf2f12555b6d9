// What a reader accepts as the image in the data area: the header comes from another process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/kernel_objects.h"

#include "transfer/image_layout.h"
#include "transfer/tests/support/transfer_fixture.h"

using namespace transfer;

namespace {

// Checks which image headers a reader accepts, first as pure arithmetic through
// ValidateImageLayout, then through a real block with ReadImageLayout and WriteImage. Each row
// here gives a header, the size of the data area and the expected verdict; bytes counts only for
// accepted rows. The block tests use two attachments, so that one side writes a header or loses
// its memory while the other has to notice. A refusal shows as an empty layout, a 0 or a null
// pointer.
struct LayoutCase {
    const char* name;
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    size_t dataSize;
    bool accepted;
    size_t bytes;
};

class ImageLayoutCases : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayoutCases, BoundedByTheDataArea) {
    const LayoutCase& c = GetParam();
    const auto layout = ValidateImageLayout(transfertest::bitmapHeader(c.width, c.height, c.bitCount), c.dataSize);
    // Fatal on a mismatch, so the byte count is compared only when the verdict was right.
    ASSERT_EQ(layout.has_value(), c.accepted);
    if (layout) {
        EXPECT_EQ(layout->byteCount, c.bytes);
    }
}

// topDown24 shows that rows are not padded: 3 pixels of 3 bytes make 9, times 2 rows gives 18,
// where rows padded to four bytes would give 24. The height counts by its magnitude.
// largestStill48 fills the default area to the last byte, and oneByteTooMany offers one byte less.
// hugeWouldWrap multiplies out to about 2.8e19 bytes, more than 64 bits hold, and INT_MIN has no
// positive counterpart in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Headers, ImageLayoutCases,
    ::testing::Values(LayoutCase{"grey8", 640, 480, 8, 307200, true, 307200},
                      LayoutCase{"topDown24", 3, -2, 24, 100, true, 18},
                      LayoutCase{"largestStill48", 4080, 3072, 48, kDefaultDataSize, true, kDefaultDataSize},
                      LayoutCase{"oneByteTooMany", 4080, 3072, 48, kDefaultDataSize - 1, false, 0},
                      LayoutCase{"grey16", 2, 2, 16, 8, true, 8},
                      LayoutCase{"depth32", 2, 2, 32, 1000, false, 0},
                      LayoutCase{"depth0", 2, 2, 0, 1000, false, 0},
                      LayoutCase{"zeroWidth", 0, 2, 8, 1000, false, 0},
                      LayoutCase{"negativeWidth", -5, 2, 8, 1000, false, 0},
                      LayoutCase{"zeroHeight", 2, 0, 8, 1000, false, 0},
                      LayoutCase{"hugeWouldWrap", INT_MAX, INT_MIN, 48, kDefaultDataSize, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageWrite, RefusesAnImageLargerThanTheBlock) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(1024), 1);
    // Large enough for the bigger of the two images: 32 x 32 at 16 bits needs 2048 bytes and is
    // refused by the 1024-byte block, while at 8 bits it needs exactly 1024 and fits.
    std::vector<uint8_t> pixels(2048, 1);
    EXPECT_EQ(WriteImage(memory, transfertest::bitmapHeader(32, 32, 16), pixels.data()), 0);
    EXPECT_EQ(WriteImage(memory, transfertest::bitmapHeader(32, 32, 8), pixels.data()), 1);
    const auto layout = ReadImageLayout(memory);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->byteCount, 1024u);
}

TEST(ImageRead, RefusesHeadersTheBlockNeverCarries) {
    CZephSharedMemory writer;
    ASSERT_EQ(writer.Create(4096), 1);
    CZephSharedMemory reader;
    ASSERT_EQ(reader.Open(), 1);
    // Each change spoils a single field of a header that is otherwise accepted. The lambdas
    // capture nothing, so they convert to the plain function pointer.
    struct Case {
        const char* name;
        void (*change)(SharedBitmapInfoHeader&);
    };
    const Case cases[] = {
        {"RLE8", [](SharedBitmapInfoHeader& h) { h.biCompression = media::kBitmapRle8; }},
        {"MJPG", [](SharedBitmapInfoHeader& h) { std::memcpy(&h.biCompression, "MJPG", 4); }},
        {"bit fields", [](SharedBitmapInfoHeader& h) { h.biCompression = media::kBitmapBitFields; }},
        {"no planes", [](SharedBitmapInfoHeader& h) { h.biPlanes = 0; }},
        {"two planes", [](SharedBitmapInfoHeader& h) { h.biPlanes = 2; }},
        {"image size", [](SharedBitmapInfoHeader& h) { h.biSizeImage = 0xFFFFFFFFu; }},
        {"colours used", [](SharedBitmapInfoHeader& h) { h.biClrUsed = 0xFFFFFFFFu; }},
        {"257 colours", [](SharedBitmapInfoHeader& h) { h.biClrUsed = 257; }},
        {"header size", [](SharedBitmapInfoHeader& h) { h.biSize = 0xFFFFFFFFu; }},
        {"no header size", [](SharedBitmapInfoHeader& h) { h.biSize = 0; }},
    };
    for (const Case& c : cases) {
        // Starting again from a valid header leaves the changed field as the only reason for a
        // refusal.
        SharedBitmapInfoHeader header = transfertest::bitmapHeader(32, 32, 8);
        c.change(header);
        // SetField stores the bad header without judging it, so the check has to happen on the
        // reading side.
        ASSERT_EQ(writer.SetField(kFieldBitmapInfo, &header), 1) << c.name;
        EXPECT_FALSE(ReadImageLayout(reader).has_value()) << c.name;
    }
    // What the block does carry: plain rows, one plane, an image size and colour count that fit.
    SharedBitmapInfoHeader plain = transfertest::bitmapHeader(32, 32, 8);
    // Both values sit at their limit: 1024 is the size of 32 x 32 one-byte pixels, and 256 is the
    // most colours 8 bits can index; 257 was refused above.
    plain.biSizeImage = 1024;
    plain.biClrUsed = 256;
    ASSERT_EQ(writer.SetField(kFieldBitmapInfo, &plain), 1);
    ASSERT_TRUE(ReadImageLayout(reader).has_value());
    EXPECT_EQ(ReadImageLayout(reader)->byteCount, 1024u);
}

TEST(ImageRead, ABlockCutDownByAnotherProcessIsRefusedNotTouched) {
    CZephSharedMemory writer;
    ASSERT_EQ(writer.Create(1 << 20), 1);
    ASSERT_EQ(WriteImage(writer, transfertest::bitmapHeader(32, 32, 8), std::vector<uint8_t>(1024, 7).data()), 1);
    CZephSharedMemory reader;
    ASSERT_EQ(reader.Open(), 1);
    // Both checks pass before the cut, so the refusals further down can only come from it.
    ASSERT_TRUE(reader.Intact());
    ASSERT_TRUE(ReadImageLayout(reader).has_value());

    // Another process of the user shrinks the block's object to nothing under both attachments.
    const std::string name = platform::sharedObjectName(kSharedBlockName);
    // Opened by name like any other process would; ftruncate needs a descriptor open for writing.
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0) << name;
    // The mappings of both attachments stay in place, but their pages no longer have anything
    // behind them.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    close(fd);

    // Every access is refused instead of dying of SIGBUS.
    EXPECT_FALSE(reader.Intact());
    EXPECT_FALSE(ReadImageLayout(reader).has_value());
    uint8_t byte = 0;
    EXPECT_EQ(reader.GetField(kFieldCommand, &byte), 0);
    EXPECT_EQ(reader.SetField(kFieldCommand, &byte), 0);
    EXPECT_EQ(reader.TakeCommand(byte), 0);
    EXPECT_EQ(reader.SetFlags(1), 0);
    // The address from before the cut must not be handed out again, since touching it would raise
    // the signal.
    EXPECT_EQ(reader.GetDataPointer(), nullptr);
    EXPECT_EQ(reader.DataSize(), 0u);
    // The side that created the block is refused as well: the size it asked for at Create no
    // longer holds.
    EXPECT_EQ(WriteImage(writer, transfertest::bitmapHeader(32, 32, 8), std::vector<uint8_t>(1024, 7).data()), 0);
}

}  // namespace
