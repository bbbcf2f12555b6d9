// Output packing, head and foot packets and the frame marker.
#include <gtest/gtest.h>

#include <cstring>

#include "board/sim/frame_marker.h"
#include "board/sim/image_info_packets.h"
#include "board/sim/output_packing.h"

namespace {

// Checks the output side of the simulator as plain functions, with no board or clock. A plan
// chooses between sending a frame directly, packing it into a given form and withholding it;
// PackFrame then carries out a form within the room it is given. The packet tests pin byte
// positions in the head and foot blocks and the space these take in whole lines. The marker tests
// paint into small buffers filled with a known value, so a stray write shows up as a changed byte.
TEST(OutputPacking, PlansFollowModelKindAndDepth) {
    EXPECT_EQ(LiveOutputPlan(SimModel::Vorn, 1, 1, 1).path, OutputPath::Direct);
    EXPECT_EQ(LiveOutputPlan(SimModel::Xalo, 0, 1, 0).form, PackForm::FirstByte);
    EXPECT_EQ(LiveOutputPlan(SimModel::Xalo, 2, 5, 1).form, PackForm::FirstByteX4);
    EXPECT_EQ(LiveOutputPlan(SimModel::Xalo, 0, 4, 0).path, OutputPath::Direct);
    EXPECT_EQ(LiveOutputPlan(SimModel::Xalo, 1, 1, 0).form, PackForm::FirstByte);
    EXPECT_EQ(LiveOutputPlan(SimModel::Xalo, 1, 5, 1).form, PackForm::FirstByteX4);
    // With the second argument at 1, a third argument of 4 needs a 4:2:2 copy, while the same
    // value with 0 goes out directly. The next line shows a combination that is withheld.
    EXPECT_EQ(LiveOutputPlan(SimModel::Xalo, 1, 4, 0).form, PackForm::Copy422);
    EXPECT_EQ(LiveOutputPlan(SimModel::Xalo, 1, 2, 0).path, OutputPath::Withheld);
    // The last argument alone separates this case from the next: 1 packs ten-bit words and 0 sends
    // the frame directly.
    EXPECT_EQ(LiveOutputPlan(SimModel::Trel, 0, 0, 1).form, PackForm::Ten30);
    EXPECT_EQ(LiveOutputPlan(SimModel::Trel, 0, 0, 0).path, OutputPath::Direct);
    EXPECT_EQ(LiveOutputPlan(SimModel::Trel, 0, 4, 0).path, OutputPath::Direct);
    EXPECT_EQ(StillOutputPlan(SimModel::Trel, 1, 2).form, PackForm::FirstByteX4);
    EXPECT_EQ(StillOutputPlan(SimModel::Xalo, 4, 0).path, OutputPath::Withheld);
    EXPECT_EQ(StillOutputPlan(SimModel::Kelomo, 1, 0).path, OutputPath::Direct);
}

TEST(OutputPacking, PacksEachFormAndNeverWritesPastTheOutput) {
    // Two pixels of four bytes each. Their first bytes, 0x12 and 0xFF, are the ones the FirstByte
    // forms keep.
    const std::vector<uint8_t> source{0x12, 0x34, 0x56, 0x78, 0xFF, 0x0F, 0x00, 0x01};
    uint8_t out[9];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(PackFrame(PackForm::FirstByte, source.data(), 2, 1, out, 8), 2u);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0xFF);
    // Each first byte is multiplied by 4 and stored as 16 bits, low byte first: 0x12 gives 0x0048
    // and 0xFF gives 0x03FC.
    EXPECT_EQ(PackFrame(PackForm::FirstByteX4, source.data(), 2, 1, out, 8), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x48, 0x00, 0xFC, 0x03}));
    EXPECT_EQ(PackFrame(PackForm::Ten30, source.data(), 2, 1, out, 8), 8u);
    // Blue, green, red × 4 in bits 0-9, 10-19, 20-29: 0x048 | 0x0D0 << 10 | 0x158 << 20 = 0x15834048;
    // 0x3FC | 0x03C << 10 = 0xF3FC. The fourth byte is dropped.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0x48, 0x40, 0x83, 0x15, 0xFC, 0xF3, 0, 0}));
    // The previous call left 0xFC in out[4], so the buffer is refilled to make an unwanted write
    // there visible.
    std::memset(out, 0xEE, sizeof out);
    // Room for 6 bytes holds one 4-byte word, so 4 is returned and the last 2 bytes stay unused.
    EXPECT_EQ(PackFrame(PackForm::Ten30, source.data(), 2, 1, out, 6), 4u);
    EXPECT_EQ(out[4], 0xEE);  // a word that does not fit whole is not written
    std::memset(out, 0xEE, sizeof out);
    // This form is cut at the byte, not at a whole unit: with room for 3, exactly 3 bytes are
    // written.
    EXPECT_EQ(PackFrame(PackForm::Copy422, source.data(), 2, 1, out, 3), 3u);
    EXPECT_EQ(out[3], 0xEE);
}

TEST(ImageInfoPackets, FieldsSitWhereTheCameraReadsThem) {
    ImageInfoFields fields;
    fields.width = 1360;
    fields.height = 1024;
    fields.headFlagE = 1;
    fields.headValueD = 2;
    fields.dataType = 5;
    fields.widthFlag = 1;
    fields.headValueB = 3;
    fields.headFlagC = 1;
    fields.moreData = 1;
    // The multi-byte values differ from one another and have unequal bytes, so a swapped field or
    // a reversed byte order fails a check.
    fields.headValueF = 0x0102;
    fields.headValueG = 0x0304;
    fields.footValue2 = 0x00A1B2C3;
    fields.footValues3to6[3] = 0x0506;
    fields.footValue7 = 0x00112233;
    fields.footValues8to11[0] = 0x0708;
    fields.footValue12 = 0x01020304;
    fields.footValue13 = 9;
    // The buffers are not cleared first, so even a zero checked below must have been stored by the
    // writers.
    uint8_t head[kHeadPacketBytes];
    uint8_t foot[kFootPacketBytes];
    WriteHeadPacket(fields, head);
    WriteFootPacket(fields, foot);
    EXPECT_EQ(std::memcmp(head, "HEAD", 4), 0);
    EXPECT_EQ(head[5], 49);
    EXPECT_EQ(head[8], 3 | 4 | 8);
    EXPECT_EQ(head[9], 5);
    EXPECT_EQ(head[10], 4);
    EXPECT_EQ(head[11], 1);
    EXPECT_EQ(head[15], 1);
    // Multi-byte fields are stored high byte first: 1360 is 0x0550, giving 0x05 at 18 and 0x50 at
    // 19.
    EXPECT_EQ((head[18] << 8) | head[19], 1360);
    EXPECT_EQ((head[22] << 8) | head[23], 1024);
    EXPECT_EQ((head[38] << 8) | head[39], 0x0102);
    EXPECT_EQ((head[42] << 8) | head[43], 0x0304);
    EXPECT_EQ(std::memcmp(foot, "FOOT", 4), 0);
    EXPECT_EQ((foot[6] << 8) | foot[7], 64);
    EXPECT_EQ(std::vector<uint8_t>(foot + 8, foot + 12), (std::vector<uint8_t>{0, 0xA1, 0xB2, 0xC3}));
    // Index 3 of the array lands at bytes 18 and 19, while index 0 of the later array starts at
    // 36.
    EXPECT_EQ((foot[18] << 8) | foot[19], 0x0506);
    EXPECT_EQ(std::vector<uint8_t>(foot + 32, foot + 36), (std::vector<uint8_t>{0, 0x11, 0x22, 0x33}));
    EXPECT_EQ((foot[36] << 8) | foot[37], 0x0708);
    EXPECT_EQ(std::vector<uint8_t>(foot + 56, foot + 60), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(foot[63], 9);
}

TEST(ImageInfoPackets, PacketsTakeWholeLines) {
    EXPECT_EQ(ImageInfoBytesPerPixel(0, 0), 4);
    EXPECT_EQ(ImageInfoBytesPerPixel(1, 2), 1);
    EXPECT_EQ(ImageInfoBytesPerPixel(5, 1), 2);
    EXPECT_EQ(ImageInfoBytesPerPixel(4, 0), 2);
    // This combination has no pixel size and gives 0, so a caller must not divide by the result
    // unchecked.
    EXPECT_EQ(ImageInfoBytesPerPixel(2, 0), 0);
    EXPECT_EQ(HeadAreaBytes(5440), 5440u);
    // The argument is the line length in bytes. A line of 100 is too short for the head packet, so
    // two lines are taken; a line of 5440 is enough alone.
    EXPECT_EQ(HeadAreaBytes(100), 200u);
    EXPECT_EQ(HeadAreaBytes(112), 224u);
    EXPECT_EQ(FootAreaBytes(170), 170u);
    // Three lines of 32 bytes are needed here, while a single line of 170 holds the foot.
    EXPECT_EQ(FootAreaBytes(32), 96u);
}

TEST(FrameMarker, IsClippedToTheFrame) {
    // A frame too short for the marker rows: nothing outside it is touched.
    const int32_t width = 1360, height = 100;
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height, 7);
    PaintFrameMarker(frame.data(), frame.size(), width, height, 1, 0, 5);
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 7));
    // Moved up into the frame, the blocks are painted.
    PaintFrameMarker(frame.data(), frame.size(), width, height, 1, 95 * 8 - 10, 5);
    // Row 10, column 15 * 8 = 120 is byte 10 * 1360 + 120 = 13720, which changes from the fill
    // value 7 to 0.
    EXPECT_EQ(frame[10 * width + 15 * 8], 0);
    EXPECT_TRUE(FrameMarkerWidth(170));
    EXPECT_FALSE(FrameMarkerWidth(1380));
}

TEST(FrameMarker, RectanglesPaintGreyWithAClearFourthByte) {
    std::vector<uint8_t> frame(4 * 4 * 4, 9);
    // The rectangle starts at column 3, row 3 and reaches past the 4 by 4 frame, so clipping
    // leaves just the last pixel, bytes 60 to 63.
    RectPaint(frame.data(), frame.size(), 4, 4, 4, 3, 3, 5, 5, 200);
    EXPECT_EQ(std::vector<uint8_t>(frame.end() - 4, frame.end()), (std::vector<uint8_t>{200, 200, 200, 0}));
    // The pixel to the left, at byte (3 * 4 + 2) * 4 = 56, keeps its fill value.
    EXPECT_EQ(frame[(3 * 4 + 2) * 4], 9);
}

}  // namespace
