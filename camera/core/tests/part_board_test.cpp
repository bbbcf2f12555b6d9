// Camera-parameter access of the part objects: what reaches the board, and what a failure leaves
// in the part's error pair.
#include <gtest/gtest.h>

#include "camera/core/error_converter.h"
#include "camera/core/part_board.h"
#include "camera/core/tests/support/fake_board.h"

namespace {

using camera_test::FakeBoard;

// Members are built in declaration order and destroyed in reverse, so the board must stay ahead of
// the converter and params, which are given its address.
struct Link {
    FakeBoard board;
    CErrorConverterZeph converter{&board};
    CPartError errors;
    CPartBoard params{&board, &converter, errors};
};

TEST(PartBoard, WritesAndReadsReachTheBoard) {
    Link link;
    const uint16_t words[2] = {7, 9};
    // Lengths are in bytes: 4 covers both 16-bit words.
    ASSERT_TRUE(link.params.Write(19, words, 4));
    EXPECT_EQ(link.board.LastWrite(19), (std::vector<uint16_t>{7, 9}));
    uint16_t read[2] = {};
    ASSERT_TRUE(link.params.Read(19, read, 4));
    EXPECT_EQ(read[1], 9);
    link.board.SetAverages(16, 10, 20, 30);
    tagCAM_AREA_AVE_EX averages{};
    ASSERT_TRUE(link.params.ReadAverages(16, &averages));
    EXPECT_EQ(averages.red, 10);
    EXPECT_EQ(averages.green, 20);
    EXPECT_EQ(averages.blue, 30);
    EXPECT_EQ(link.errors.Error(), CAM_ERROR_NONE);
}

TEST(PartBoard, FailuresBecomeTheCamerasPair) {
    Link link;
    link.board.FailWrites(13, YUL_INVALID_ARG);
    link.board.SetCameraError(0x2C);
    const uint16_t word = 1;
    EXPECT_FALSE(link.params.Write(13, &word, 2));
    EXPECT_EQ(link.errors.Load().error, 113);
    EXPECT_EQ(link.errors.Load().detail, 1013);

    // The camera code 0x2C is still set, yet a timed-out read must leave the board's own timeout
    // error, replacing the pair of the failed write.
    link.board.FailReads(16, YUL_TIMEOUT);
    uint16_t read = 0;
    EXPECT_FALSE(link.params.Read(16, &read, 2));
    EXPECT_EQ(link.errors.Error(), CAM_ERROR_BOARD_TIMEOUT);
}

TEST(PartBoard, HeadConfiguration) {
    Link link;
    EXPECT_TRUE(link.params.HeadConfigured());
    link.board.SetFpgaStatus(E_FPGA_NOT_CONFIGURED);
    EXPECT_FALSE(link.params.HeadConfigured());
    EXPECT_EQ(link.errors.Error(), CAM_ERROR_NO_HEAD);
    // The status says configured but the query itself fails, so the answer is false with an I/O
    // error, not the missing-head error.
    link.board.SetFpgaStatus(E_FPGA_CONFIGURED, YUL_IO_ERROR);
    EXPECT_FALSE(link.params.HeadConfigured());
    EXPECT_EQ(link.errors.Error(), CAM_ERROR_BOARD_IO);
}

// With a null board a write reports success, while a read returns false and stores no error.
// Callers that need a value must therefore ask Present() first and answer from their own state, as
// the sensitivity getter of CExposureControllerKelo does.
TEST(PartBoard, WithoutABoardOnlyValuesAreKept) {
    CPartError errors;
    CPartBoard params(nullptr, nullptr, errors);
    EXPECT_FALSE(params.Present());
    const uint16_t word = 1;
    EXPECT_TRUE(params.Write(19, &word, 2));
    uint16_t read = 0;
    EXPECT_FALSE(params.Read(19, &read, 2));
    EXPECT_TRUE(params.HeadConfigured());
    EXPECT_EQ(errors.Error(), CAM_ERROR_NONE);
}

}  // namespace
