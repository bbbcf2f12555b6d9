/*
 * Pins how camera codes and board results become (error, detail) pairs. Camera codes go straight
 * through a table, and most board results map without touching the camera. A refused argument is
 * the exception: the converter reads the camera's own error code once and converts that. The fake
 * board supplies the code and the read result, and counts the reads.
 */
#include <gtest/gtest.h>

#include "camera/core/camera_error_table.h"
#include "camera/core/error_converter.h"
#include "camera/core/tests/support/fake_board.h"

namespace {

using camera_test::FakeBoard;

struct Pair {
    int32_t error;
    int32_t detail;
};

TEST(ErrorConverter, CameraCodesHandChecked) {
    struct Case {
        int32_t code;
        int result;
        Pair pair;
    };
    // Known codes answer 1. Codes with no row, such as 0x07 or -1, answer 0 but still store the
    // fallback pair (121, 1000).
    const Case cases[] = {
        {0x01, 1, {97, 1000}},  {0x06, 1, {104, 1000}}, {0x20, 1, {105, 1000}}, {0x28, 1, {113, 1009}},
        {0x2C, 1, {113, 1013}}, {0x2E, 1, {113, 1014}}, {0x2F, 1, {131, 1000}}, {0x41, 1, {119, 1015}},
        {0x4A, 1, {120, 1024}}, {0x4E, 1, {115, 1000}}, {0x4F, 1, {120, 1028}}, {0x57, 1, {147, 1000}},
        {0x00, 1, {0, 0}},  // the closing row
        {0x07, 0, {121, 1000}}, {0x58, 0, {121, 1000}}, {0x99, 0, {121, 1000}}, {-1, 0, {121, 1000}},
    };
    CErrorConverterZeph converter(nullptr);
    for (const Case& c : cases) {
        // The outputs start at -5, a value in none of the rows, so an output left unwritten shows
        // up.
        tagCAM_ERROR error = static_cast<tagCAM_ERROR>(-5), detail = static_cast<tagCAM_ERROR>(-5);
        EXPECT_EQ(converter.ConvertCameraError(c.code, &error, &detail), c.result) << c.code;
        EXPECT_EQ(error, c.pair.error) << c.code;
        EXPECT_EQ(detail, c.pair.detail) << c.code;
    }
    EXPECT_EQ(CameraErrorTable().size(), 49u);
}

TEST(ErrorConverter, BoardResults) {
    struct Case {
        tagYULRESULT result;
        int answer;
        Pair pair;
    };
    // Results without a mapping of their own answer 0 and store error 6, so the outputs are filled
    // in either way.
    const Case cases[] = {
        {YUL_FAILED, 1, {103, 1000}},     {YUL_IO_ERROR, 1, {8, 1000}},   {YUL_TIMEOUT, 1, {102, 1000}},
        {YUL_NOT_SUPPORTED, 0, {6, 1000}}, {YUL_NOT_READY, 0, {6, 1000}}, {YUL_NO_RESOURCES, 0, {6, 1000}},
        {static_cast<tagYULRESULT>(256), 0, {6, 1000}},
    };
    FakeBoard board;
    CErrorConverterZeph converter(&board);
    for (const Case& c : cases) {
        tagCAM_ERROR error{}, detail{};
        EXPECT_EQ(converter.ConvertCameraBoardFuncError(c.result, &error, &detail), c.answer) << c.result;
        EXPECT_EQ(error, c.pair.error) << c.result;
        EXPECT_EQ(detail, c.pair.detail) << c.result;
    }
    // None of these results may cost a read of the camera's error code.
    EXPECT_EQ(board.CameraErrorReads(), 0);
}

// Success answers 1 with both outputs unchanged, so a caller cannot learn from them that the call
// succeeded.
TEST(ErrorConverter, SuccessStoresNothing) {
    CErrorConverterZeph converter(nullptr);
    tagCAM_ERROR error = static_cast<tagCAM_ERROR>(55), detail = static_cast<tagCAM_ERROR>(66);
    EXPECT_EQ(converter.ConvertCameraBoardFuncError(YUL_SUCCESS, &error, &detail), 1);
    EXPECT_EQ(error, 55);
    EXPECT_EQ(detail, 66);
}

TEST(ErrorConverter, RefusedArgumentAsksTheCameraWhy) {
    struct Case {
        int32_t code;
        tagYULRESULT readResult;
        int answer;
        Pair pair;
    };
    // Code 0x00 becomes error 6, not the table's (0, 0), or a refused call would look like no
    // error. Unknown code 0x99 answers 1 here, unlike a direct conversion. If the read fails, its
    // own result is mapped.
    const Case cases[] = {
        {0x2C, YUL_SUCCESS, 1, {113, 1013}},
        {0x99, YUL_SUCCESS, 1, {121, 1000}},
        {0x00, YUL_SUCCESS, 1, {6, 1000}},
        {0x2C, YUL_INVALID_ARG, 1, {6, 1000}},
        {0x2C, YUL_TIMEOUT, 1, {102, 1000}},
        {0x2C, YUL_FAILED, 1, {103, 1000}},
        {0x2C, YUL_IO_ERROR, 1, {8, 1000}},
        {0x2C, YUL_NOT_SUPPORTED, 0, {6, 1000}},
    };
    for (const Case& c : cases) {
        FakeBoard board;
        board.SetCameraError(c.code, c.readResult);
        CErrorConverterZeph converter(&board);
        CErrorConverterZeph copy = converter;  // copies share the board
        tagCAM_ERROR error{}, detail{};
        EXPECT_EQ(copy.ConvertCameraBoardFuncError(YUL_INVALID_ARG, &error, &detail), c.answer) << c.code;
        EXPECT_EQ(error, c.pair.error) << c.code << "/" << c.readResult;
        EXPECT_EQ(detail, c.pair.detail) << c.code << "/" << c.readResult;
        // One read is the limit even when that read is itself refused, so the converter does not
        // keep asking.
        EXPECT_EQ(board.CameraErrorReads(), 1);
    }
}

TEST(ErrorConverter, RefusedArgumentWithoutBoard) {
    CErrorConverterZeph converter(nullptr);
    tagCAM_ERROR error{}, detail{};
    EXPECT_EQ(converter.ConvertCameraBoardFuncError(YUL_INVALID_ARG, &error, &detail), 0);
    EXPECT_EQ(error, 6);
    EXPECT_EQ(detail, 1000);
}

}  // namespace
