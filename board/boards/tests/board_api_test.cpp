// The board C functions: board pointers are checked, callbacks carry the board as user data.
#include <gtest/gtest.h>

#include "board/boards/tests/board_test_support.h"
#include "board/boards/yul_board_api.h"

namespace {

using boardtest::kWaitMs;
using boardtest::Recorder;
using zeph::testing::ScriptedBoard;

// A board that was never initialized can be released directly. The second release passes the same
// stale pointer and must be refused, while null counts as success.
TEST(BoardApi, CreateAndReleaseWithoutInitializeLeaveNothingBehind) {
    YUL_BOARD board = nullptr;
    ASSERT_EQ(yulCreate(&board, nullptr, nullptr, nullptr), YUL_SUCCESS);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(yulRelease(board, nullptr, nullptr), YUL_SUCCESS);
    EXPECT_EQ(yulRelease(board, nullptr, nullptr), YUL_INVALID_ARG);  // already freed
    EXPECT_EQ(yulRelease(nullptr, nullptr, nullptr), YUL_SUCCESS);    // a null board is ignored
    EXPECT_EQ(yulCreate(nullptr, nullptr, nullptr, nullptr), YUL_INVALID_ARG);
}

TEST(BoardApi, NullAndUnknownBoardsAreRefused) {
    int stranger = 0;
    // Both entries are cast to void* so that the braced list has one element type. The address of
    // a local int stands for a pointer that yulCreate never handed out.
    for (YUL_BOARD board : {static_cast<void*>(nullptr), static_cast<void*>(&stranger)}) {
        int32_t index = 0, value = 0;
        EXPECT_EQ(yulInitialize(board, 0, &index), YUL_INVALID_ARG);
        EXPECT_EQ(yulExit(board), YUL_INVALID_ARG);
        EXPECT_EQ(yulInstructCamera(board, 10), YUL_INVALID_ARG);
        EXPECT_EQ(yulGetTimeOut(board, &value), YUL_INVALID_ARG);
        EXPECT_EQ(yulRegisterCallback(board, &Recorder::Callback, nullptr), YUL_INVALID_ARG);
        EXPECT_EQ(yulQuerySamplingClock(board, &value), YUL_INVALID_ARG);
        EXPECT_EQ(yul2ReadDataToFile(board, 10), YUL_INVALID_ARG);
    }
    // Tested outside the loop because yulRelease differs from the other calls here: it accepts
    // null, so just the unknown pointer is refused.
    EXPECT_EQ(yulRelease(&stranger, nullptr, nullptr), YUL_INVALID_ARG);
}

TEST(BoardApi, ForwardsToTheBoardAndRegistersTheBoardAsUserData) {
    // Declared before the board is created, so that yulInitialize finds a device and the device
    // outlives the board's release at the end.
    ScriptedBoard device;
    Recorder recorder;
    YUL_BOARD board = nullptr;
    ASSERT_EQ(yulCreate(&board, nullptr, nullptr, nullptr), YUL_SUCCESS);
    int32_t index = 0;
    ASSERT_EQ(yulInitialize(board, 0, &index), YUL_SUCCESS);
    // The marker is a decoy: its address is passed as user data, yet the delivery must carry the
    // board handle instead.
    int marker = 0;
    ASSERT_EQ(yulRegisterCallback(board, &Recorder::Callback, &marker), YUL_SUCCESS);
    // The code is raised after the notification requests are pending, so the board is already
    // listening when it arrives.
    ASSERT_TRUE(device.waitPendedNotifications(YULAD_PENDED_NOTIFICATIONS, kWaitMs));
    device.raiseCameraCode(1);
    // The recorder is waited on with a bound because the delivery need not have happened when
    // raiseCameraCode returns. Camera code 1 maps to board message 0.
    ASSERT_TRUE(recorder.waitCount(1));
    EXPECT_EQ(recorder.deliveries()[0].message, 0u);
    EXPECT_EQ(recorder.deliveries()[0].userData, board);

    EXPECT_EQ(yulSetTimeOut(board, 1234), YUL_SUCCESS);
    int32_t ms = 0;
    EXPECT_EQ(yulGetTimeOut(board, &ms), YUL_SUCCESS);
    EXPECT_EQ(ms, 1234);
    int32_t hz = 0;
    EXPECT_EQ(yulQuerySamplingClock(board, &hz), YUL_SUCCESS);
    EXPECT_EQ(hz, 20000000);
    // Exit comes before release while the device still exists, the reverse of the create and
    // initialize order above.
    EXPECT_EQ(yulExit(board), YUL_SUCCESS);
    EXPECT_EQ(yulRelease(board, nullptr, nullptr), YUL_SUCCESS);
}

}  // namespace
