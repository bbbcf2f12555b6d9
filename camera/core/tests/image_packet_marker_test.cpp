/*
 * Builds image transfers byte by byte and checks how the marker finds the pixels and the FOOT
 * packet from the HEAD packet. The head gives the data type, sample width and image size; these
 * set the line length, and the line length sets where pixels and foot begin. Further tests feed in
 * heads that describe no line or point past the buffer. The last ones check the two views made
 * from a decoded record, which refuse codes outside their ranges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera/core/image_packet_marker.h"

namespace {

// The high byte goes first, so 0x1234 is stored as 0x12, 0x34. Nothing checks the position: the
// vector must already reach at + 1.
void PutBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// The high half goes first as well, which keeps all four bytes in big-endian order.
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    PutBe16(b, at, static_cast<uint16_t>(v >> 16));
    PutBe16(b, at + 2, static_cast<uint16_t>(v));
}

// The defaults describe a valid image: 1000 samples of 2 bytes make a line of 2000 bytes. Tests
// change one or two fields to get the head they need.
struct Frame {
    uint8_t dataType = 1;
    uint8_t widthFlag = 1;
    uint16_t width = 1000;
    uint16_t height = 3;
    uint16_t headerLength = 112;
};

// A transfer with a HEAD packet, the pixel lines and a FOOT packet where the head says.
std::vector<uint8_t> MakeTransfer(const Frame& f, size_t totalBytes) {
    // The 0xEE filling makes bytes that no field sets differ from zero, so a read at a wrong
    // offset is likely to show.
    std::vector<uint8_t> b(totalBytes, 0xEE);
    std::memcpy(b.data(), "HEAD", 4);
    b[5] = 0x21;                                                // head value A
    PutBe16(b, 6, f.headerLength);
    // Three fields share this byte, 0x0E in total: B in the low two bits, then one bit for each
    // flag.
    b[8] = 0x02 | 0x04 | 0x08;                                  // B = 2, more data, flag C
    b[9] = f.dataType;
    // D sits one bit up, so 3 is stored as 6 and has to be shifted back when read.
    b[10] = 0x03 << 1;                                          // D = 3
    b[11] = 0x01 | 0x02;                                        // flag E, information valid
    b[15] = f.widthFlag;
    PutBe16(b, 18, f.width);
    PutBe16(b, 22, f.height);
    PutBe16(b, 38, 0x1234);                                     // F
    PutBe16(b, 42, 0xBEEF);                                     // G
    return b;
}

// Writes up to at + 63, so the buffer needs 64 bytes from there on. The values differ from field
// to field, so swapped fields cannot pass.
void PutFoot(std::vector<uint8_t>& b, size_t at) {
    std::memcpy(&b[at], "FOOX", 4);  // not checked
    PutBe16(b, at + 6, 0x0102);
    PutBe32(b, at + 8, 0x03040506);
    PutBe16(b, at + 12, 7);
    PutBe16(b, at + 18, 10);
    PutBe32(b, at + 32, 0x11223344);
    PutBe16(b, at + 42, 0x5566);
    PutBe32(b, at + 56, 0xA0B0C0D0);
    b[at + 63] = 0x7F;
}

// The width flag doubles type 1 or 5 samples from 1 byte to 2. A unit size of 0 marks a type with
// no pixel layout, which the callers must not divide by.
TEST(ImagePacketMarker, UnitSizes) {
    EXPECT_EQ(CImagePacketMarker::GetUnitSize(0, 0), 4u);
    EXPECT_EQ(CImagePacketMarker::GetUnitSize(1, 0), 1u);
    EXPECT_EQ(CImagePacketMarker::GetUnitSize(5, 1), 2u);
    EXPECT_EQ(CImagePacketMarker::GetUnitSize(4, 0), 2u);
    for (uint32_t type : {2u, 3u, 6u, 7u}) EXPECT_EQ(CImagePacketMarker::GetUnitSize(type, 0), 0u) << type;
}

TEST(ImagePacketMarker, PixelsAndFootFollowWholeLines) {
    const Frame f;  // type 1, 2 bytes a sample, 1000 wide: lines of 2000 bytes
    // The 112-byte head takes up one whole line, so pixels start at 2000. Three lines follow,
    // which puts the foot at 2000 * 4 = 8000 in a buffer of 8064 bytes.
    std::vector<uint8_t> b = MakeTransfer(f, 2000 * (1 + f.height) + 64);
    PutFoot(b, 2000 * (1 + f.height));
    CImagePacketMarker marker;
    EXPECT_EQ(marker.SkipHead(b.data(), b.size()), b.data() + 2000);

    CAM_IMAGE_INFO info{};
    ASSERT_EQ(marker.ReadHeadAndFoot(b.data(), b.size(), &info), 1);
    EXPECT_EQ(std::memcmp(info.head, "HEAD", 4), 0);
    EXPECT_EQ(info.headerLength, 112);
    EXPECT_EQ(info.headA, 0x21);
    EXPECT_EQ(info.width, 1000);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.headFlagE, 1);
    EXPECT_EQ(info.infoValid, 1);
    EXPECT_EQ(info.headD, 3);
    EXPECT_EQ(info.dataType, 1);
    EXPECT_EQ(info.sampleWidthFlag, 1);
    EXPECT_EQ(info.headB, 2);
    EXPECT_EQ(info.headFlagC, 1);
    EXPECT_EQ(info.moreData, 1);
    EXPECT_EQ(info.headF, 0x1234);
    EXPECT_EQ(info.headG, 0xBEEF);
    EXPECT_EQ(std::memcmp(info.foot, "FOOX", 4), 0);
    EXPECT_EQ(info.foot1, 0x0102);
    EXPECT_EQ(info.foot2, 0x03040506u);
    EXPECT_EQ(info.foot3, 7);
    EXPECT_EQ(info.foot6, 10);
    EXPECT_EQ(info.foot7, 0x11223344u);
    EXPECT_EQ(info.foot11, 0x5566);
    EXPECT_EQ(info.foot12, 0xA0B0C0D0u);
    EXPECT_EQ(info.foot13, 0x7F);

    int32_t view[8] = {};
    ASSERT_EQ(ImageInformationPublicView(info, view), 1);
    // The sixth value is the sample size in bytes, not the raw flag: flag 1 gives 2.
    const int32_t expected[8] = {1000, 3, 3, 1, 2, 2, 0x1234, 0xBEEF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(view[i], expected[i]) << i;
}

TEST(ImagePacketMarker, DataWithoutHeadPassesUnchanged) {
    std::vector<uint8_t> b(256, 0);
    std::memcpy(b.data(), "DATA", 4);
    CImagePacketMarker marker;
    EXPECT_EQ(marker.SkipHead(b.data(), b.size()), b.data());
    CAM_IMAGE_INFO info{};
    EXPECT_EQ(marker.ReadHeadAndFoot(b.data(), b.size(), &info), 0);
    // The tag is copied out even though the read is refused, so a caller can see what arrived
    // instead of a head.
    EXPECT_EQ(std::memcmp(info.head, "DATA", 4), 0);
}

TEST(ImagePacketMarker, HeadsDescribingNoLineDoNotDivideByZero) {
    CImagePacketMarker marker;
    // These types have a unit size of 0, so the line length is 0 too. The 4096 bytes are ample for
    // a head, which leaves the line length as the reason for the refusal.
    for (uint8_t type : {2, 3, 6, 7}) {
        Frame f;
        f.dataType = type;
        std::vector<uint8_t> b = MakeTransfer(f, 4096);
        EXPECT_EQ(marker.SkipHead(b.data(), b.size()), b.data()) << int(type);
        CAM_IMAGE_INFO info{};
        EXPECT_EQ(marker.ReadHeadAndFoot(b.data(), b.size(), &info), 0) << int(type);
    }
    // A zero width gives the same empty line with a valid type.
    Frame zeroWidth;
    zeroWidth.width = 0;
    std::vector<uint8_t> b = MakeTransfer(zeroWidth, 4096);
    EXPECT_EQ(marker.SkipHead(b.data(), b.size()), b.data());
    CAM_IMAGE_INFO info{};
    EXPECT_EQ(marker.ReadHeadAndFoot(b.data(), b.size(), &info), 0);
}

TEST(ImagePacketMarker, FootOutsideTheTransferIsNotRead) {
    Frame f;
    f.height = 60000;  // the device claims far more lines than the buffer holds
    std::vector<uint8_t> b = MakeTransfer(f, 2000 * 4 + 64);
    CImagePacketMarker marker;
    CAM_IMAGE_INFO info{};
    // By its height, the foot would start at 2000 * 60001, far past the 8064 bytes. The preset
    // value shows that no foot field was filled in.
    info.foot1 = 0x5A5A;
    EXPECT_EQ(marker.ReadHeadAndFoot(b.data(), b.size(), &info), 0);
    EXPECT_EQ(info.foot1, 0x5A5A);

    // Pixel lines that would start past the buffer leave it as it is.
    Frame wide;
    wide.width = 60000;
    // Type 0 takes 4 bytes a sample, so a line is 240000 bytes and the first pixel lies far past
    // the 1024 given.
    wide.dataType = 0;
    std::vector<uint8_t> small = MakeTransfer(wide, 1024);
    EXPECT_EQ(marker.SkipHead(small.data(), small.size()), small.data());
    // A buffer too short for a HEAD packet is not read as one.
    EXPECT_EQ(marker.SkipHead(b.data(), 64), b.data());
}

TEST(ImagePacketMarker, RefusedHeaderLengthAndPublicViewChecks) {
    Frame f;
    // The full read insists on the header length, while skipping only rounds it up to whole lines:
    // 96 still gives 2000.
    f.headerLength = 96;
    std::vector<uint8_t> b = MakeTransfer(f, 2000 * 5 + 64);
    CImagePacketMarker marker;
    CAM_IMAGE_INFO info{};
    EXPECT_EQ(marker.ReadHeadAndFoot(b.data(), b.size(), &info), 0);
    // SkipHead still follows the header length it is given.
    EXPECT_EQ(marker.SkipHead(b.data(), b.size()), b.data() + 2000);

    CAM_IMAGE_INFO record{};
    record.infoValid = 1;
    // The record is first refused for its type alone, then for its invalid information alone, and
    // passes once both are right.
    record.dataType = 2;
    int32_t view[8] = {};
    EXPECT_EQ(ImageInformationPublicView(record, view), 0);
    record.dataType = 5;
    record.infoValid = 0;
    EXPECT_EQ(ImageInformationPublicView(record, view), 0);
    record.infoValid = 1;
    EXPECT_EQ(ImageInformationPublicView(record, view), 1);
    EXPECT_EQ(view[5], 1);
}

// The frame information reports 2 and 7 carry: the public view's eight values (the data type
// mapped), then the FOOT packet's values with its rectangles as corners; codes the head may not
// send leave the record as it was.
TEST(ImagePacketMarker, FrameInformationOfAHead) {
    CAM_IMAGE_INFO record{};
    record.width = 680;
    record.height = 512;
    record.headD = 2;
    record.headB = 3;
    record.sampleWidthFlag = 1;
    record.headF = 0x1234;
    record.headG = 0x5678;
    // Values above 65535 here and in foot7 show that these fields keep more than 16 bits.
    record.foot2 = 70000;
    record.foot3 = 10;
    record.foot4 = 20;
    record.foot5 = 300;
    record.foot6 = 400;
    record.foot7 = 80000;
    record.foot8 = 1;
    record.foot9 = 2;
    // The right corner is 2 less than 65538 only if the sum is done in more than 16 bits: 1 +
    // 65535 = 65536, where 16 bits would wrap to 0.
    record.foot10 = 65535;
    record.foot11 = 4;
    record.foot12 = 99;
    struct TypeCase {
        uint8_t type;
        int32_t expected;  // -1: refused
    };
    // Types 0 and 5 both report 0, type 4 reports 5 and type 1 stays 1; the types without a unit
    // size are refused.
    for (const TypeCase c : {TypeCase{0, 0}, TypeCase{5, 0}, TypeCase{1, 1}, TypeCase{4, 5}, TypeCase{2, -1},
                             TypeCase{3, -1}, TypeCase{6, -1}, TypeCase{7, -1}}) {
        SCOPED_TRACE(int(c.type));
        record.dataType = c.type;
        CAM_FRAME_INFO info{};
        // The -7 shows whether a refused record still wrote to the caller's structure.
        info.width = -7;
        ASSERT_EQ(FrameInformationFromRecord(record, &info), c.expected >= 0 ? 1 : 0);
        if (c.expected < 0) {
            EXPECT_EQ(info.width, -7) << "unchanged";
            continue;
        }
        EXPECT_EQ(info.dataType, c.expected);
        EXPECT_EQ(info.width, 680);
        EXPECT_EQ(info.height, 512);
        EXPECT_EQ(info.headD, 2);
        EXPECT_EQ(info.headB, 3);
        EXPECT_EQ(info.bytesPerSample, 2);
        EXPECT_EQ(info.headF, 0x1234);
        EXPECT_EQ(info.headG, 0x5678);
        EXPECT_EQ(info.foot2, 70000u);
        // Corners are origin plus size without a minus one: 10 + 300 = 310 and 20 + 400 = 420.
        EXPECT_EQ(info.firstRegion, (tagCAM_RECTANGLE_EX{10, 20, 310, 420}));
        EXPECT_EQ(info.foot7, 80000u);
        EXPECT_EQ(info.secondRegion, (tagCAM_RECTANGLE_EX{1, 2, 65536, 6}));
        EXPECT_EQ(info.foot12, 99u);
    }
    record.dataType = 1;
    // Each change breaks one field of a record that otherwise passes. The unary plus turns the
    // lambdas into plain function pointers, giving the list the single element type it needs.
    for (const auto change : {+[](CAM_IMAGE_INFO& r) { r.headD = 4; }, +[](CAM_IMAGE_INFO& r) { r.headB = 4; },
                              +[](CAM_IMAGE_INFO& r) { r.sampleWidthFlag = 2; }}) {
        CAM_IMAGE_INFO bad = record;
        change(bad);
        CAM_FRAME_INFO info{};
        info.width = -7;
        EXPECT_EQ(FrameInformationFromRecord(bad, &info), 0);
        EXPECT_EQ(info.width, -7);
    }
    record.sampleWidthFlag = 0;
    CAM_FRAME_INFO info{};
    ASSERT_EQ(FrameInformationFromRecord(record, &info), 1);
    EXPECT_EQ(info.bytesPerSample, 1);
}

}  // namespace
