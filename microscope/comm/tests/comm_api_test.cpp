// The transport library's C interface: handle and type checks, and one line through it.
#include <gtest/gtest.h>

#include "microscope/comm/tests/comm_test_support.h"
#include "microscope/comm/yul_comm_api.h"
#include "microscope/comm/yul_comm_types.h"

namespace {

TEST(CommApi, CreateByType) {
    // A marker that is neither null nor a real handle, so that a handle left alone can be told
    // from one set to null.
    YUL_COMM_HANDLE handle = reinterpret_cast<YUL_COMM_HANDLE>(0x1);
    EXPECT_EQ(yulCreateComm(&handle, 201, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(handle, reinterpret_cast<YUL_COMM_HANDLE>(0x1)) << "201 makes nothing";
    EXPECT_EQ(yulCreateComm(&handle, 13, 0, 0), YUL_INVALID_ARG);
    // An unknown type clears the handle, while 201 reports success and leaves it as it was.
    // Success alone therefore does not prove that a handle was made.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(yulCreateComm(nullptr, 202, 0, 0), YUL_INVALID_ARG);

    // One transport of each kind, alive together, so each setting can be tried on the kind that
    // takes it and on the kind that refuses it.
    YUL_COMM_HANDLE serial = nullptr, pipe = nullptr;
    ASSERT_EQ(yulCreateComm(&serial, 202, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(yulCreateComm(&pipe, 203, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(yulChangeTimeOut(pipe, 1000, 1000), YUL_INVALID_ARG) << "serial transports only";
    EXPECT_EQ(yulChangeOffsetTimeOut(pipe, 1000, 1000), YUL_INVALID_ARG);
    EXPECT_EQ(yulChangeTimeOut(serial, 1000, 1000), YUL_SUCCESS);
    EXPECT_EQ(yulCommSetPipeTexts(serial, ".", "A"), YUL_INVALID_ARG) << "pipe transports only";
    EXPECT_EQ(yulCommSetPipeTexts(pipe, ".", "A"), YUL_SUCCESS);
    // Neither transport was initialized; releasing one straight after creation is allowed.
    EXPECT_EQ(yulReleaseComm(serial, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(yulReleaseComm(pipe, 0, 0), YUL_SUCCESS);
}

TEST(CommApi, NullForeignAndReleasedHandlesAreRefused) {
    YUL_COMM_HANDLE serial = nullptr;
    ASSERT_EQ(yulCreateComm(&serial, 202, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(yulReleaseComm(serial, 0, 0), YUL_SUCCESS);
    int foreign = 0;
    char line[8];
    int32_t settings[12] = {};
    // Null, the address of an object the library never made, and a handle already released. The
    // last two are not null, so a null check alone would let them through. Nothing is created
    // after the release, so no live transport can have taken over the old address.
    for (YUL_COMM_HANDLE handle : {YUL_COMM_HANDLE{nullptr}, YUL_COMM_HANDLE{&foreign}, serial}) {
        EXPECT_EQ(yulInitializeComm(handle, 12, settings), YUL_INVALID_ARG);
        EXPECT_EQ(yulSendStrings(handle, "a", 1, 0), YUL_INVALID_ARG);
        EXPECT_EQ(yulReceiveStrings(handle, line, sizeof line, 0), YUL_INVALID_ARG);
        EXPECT_EQ(yulCommRegisterCallback(handle, &commtest::Recorder::Callback), YUL_INVALID_ARG);
        EXPECT_EQ(yulExitComm(handle), YUL_INVALID_ARG);
        EXPECT_EQ(yulChangeTimeOut(handle, 0, 0), YUL_INVALID_ARG);
    }
    // Releasing null succeeds, unlike the calls above, which refuse it.
    EXPECT_EQ(yulReleaseComm(nullptr, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(yulReleaseComm(serial, 0, 0), YUL_INVALID_ARG) << "released twice";
}

TEST(CommApi, ALineThroughTheCInterface) {
    commtest::Pty pty(9);
    ASSERT_TRUE(pty.ok());
    YUL_COMM_HANDLE serial = nullptr;
    ASSERT_EQ(yulCreateComm(&serial, 202, 0, 0), YUL_SUCCESS);
    // The array length is passed along with it, so the 12 in the next call must match the number
    // of values here.
    int32_t settings[12] = {512, 512, 1000000, 2000000, 9, 2, 19200, 0, 2, 2, 7, 2};
    ASSERT_EQ(yulInitializeComm(serial, 12, settings), YUL_SUCCESS);
    // The length of 6 leaves out the terminating zero. The line end is not part of the text
    // either: the library adds the carriage return, so 7 bytes arrive at the other side.
    ASSERT_EQ(yulSendStrings(serial, "1RPOS?", 6, 0), YUL_SUCCESS);
    EXPECT_EQ(pty.Read(7), "1RPOS?\r");
    // The answer is written before the receive call, so a single thread can play both sides
    // without waiting on itself.
    pty.Write("1RPOS 3\r");
    char line[32];
    ASSERT_EQ(yulReceiveStrings(serial, line, sizeof line, 0), YUL_SUCCESS);
    // The carriage return is taken off and the text is zero-terminated.
    EXPECT_STREQ(line, "1RPOS 3");
    char copy[16];
    EXPECT_EQ(yulCommCopyStr(copy, "abc"), YUL_SUCCESS);
    EXPECT_STREQ(copy, "abc");
    // The same pointer comes back, not a copy, so the text lives only as long as the caller's
    // buffer.
    EXPECT_EQ(yulGetPtrString(copy), copy);
    // An initialized transport is closed first and its handle released after, since a released
    // handle is refused by yulExitComm.
    EXPECT_EQ(yulExitComm(serial), YUL_SUCCESS);
    EXPECT_EQ(yulReleaseComm(serial, 0, 0), YUL_SUCCESS);
}

}  // namespace
