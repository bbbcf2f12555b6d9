// The process-wide log task: levels, line cutting, sharing, the bounded queue and the wrap.
// The task is process-wide: every test starts from its default settings, whatever ran before.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "board/core/tests/callback_recorder.h"
#include "board/core/tests/test_yul_object.h"
#include "board/core/yul_log_task.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"
#include "platform/user_message.h"

namespace {

using testenv::readFile;

// Holds what the log tests share: a fresh file name and a log task set back to its defaults before
// and after each test.
class LogTask : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting fails while an object still holds a share, so a leaked object is reported here
        // instead of upsetting later results.
        ASSERT_TRUE(YulLogTask::instance().restoreDefaults()) << "an earlier test still holds a share";
        path = testenv::makeTempFolder("log") + "/YulTestLog.txt";
        // The name has to be set before an object is initialized, because the writer takes its
        // file when it starts.
        CYulCore::SetLogFileName(path.c_str());
    }
    // Objects that take a log share, with a long sleep so only flushes write.
    static TestYulObject::Options logging() { return {1, 60000}; }
    // Has the queued lines written and waits up to five seconds for that. With the writer asleep
    // for a minute, reading the file without this call would find the lines missing.
    bool written() { return YulLogTask::instance().waitWritten(5000); }
    // Objects made in the test body are already destroyed at this point, so their shares have been
    // given back.
    void TearDown() override { YulLogTask::instance().restoreDefaults(); }
    std::string path;
};

TEST_F(LogTask, LevelZeroHandsOutNoLineThoughTheWriterRuns) {
    TestYulObject object(logging());
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    EXPECT_TRUE(YulLogTask::instance().running());
    EXPECT_EQ(object.GetLogPointer(), nullptr);
    char line[] = "not written";
    // RegisterLog obeys the level as well, so a line from the caller's own buffer does not get
    // round it.
    object.RegisterLog(line);
    ASSERT_TRUE(written());
    EXPECT_EQ(readFile(path), "");
}

TEST_F(LogTask, LinesReachTheFileWithCarriageReturnAndLineFeed) {
    TestYulObject object(logging());
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    object.SetLoggingLevel(YUL_LOG_ALL_THREADS);
    // Logging by hand takes two steps: fill the line that GetLogPointer gives, then pass it to
    // RegisterLog. The pointer can be null, depending on the level, so it is checked before use.
    // Log does both steps in one call.
    char* line = object.GetLogPointer();
    ASSERT_NE(line, nullptr);
    std::snprintf(line, 245, "yulReadRegister(%d,%d)", 1, 2);
    object.RegisterLog(line);
    object.Log("second %s", "line");
    ASSERT_TRUE(written());
    EXPECT_EQ(readFile(path), "yulReadRegister(1,2)\r\nsecond line\r\n");
}

TEST_F(LogTask, LongTextIsCutToTheLine) {
    TestYulObject object(logging());
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    object.SetLoggingLevel(YUL_LOG_ALL_THREADS);
    std::string text(400, 'x');
    // The repeating alphabet shows where the cut falls: the last character kept has index 252, and
    // 252 % 26 is 18, the letter 's'.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    object.RegisterLog(text.data());
    ASSERT_TRUE(written());
    EXPECT_EQ(readFile(path), text.substr(0, 253) + "\r\n");
}

// Stores 1 when a line is handed out and 2 when it is refused, so 0 still means that the callback
// has not run. It relies on posted messages passing the object as the second pointer.
tagYULRESULT logFromCallback(uint32_t, YUL_PARAM, YUL_PARAM, void*, void* object, void* user) {
    *static_cast<std::atomic<int>*>(user) = static_cast<CYulCore*>(object)->GetLogPointer() ? 1 : 2;
    return YUL_SUCCESS;
}

TEST_F(LogTask, LevelOneRefusesTheObjectsOwnThreads) {
    TestYulObject object(logging());
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    object.SetLoggingLevel(YUL_LOG_NOT_OWN_THREADS);
    std::atomic<int> fromOwnThread{0};
    object.RegisterCallback(&logFromCallback, &fromOwnThread);
    object.SendYulMessage(1, 0, 0);
    // Polls 500 times at 10 ms, about five seconds at most, until the message thread has stored
    // its answer.
    for (int i = 0; i < 500 && fromOwnThread == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fromOwnThread.load(), 2) << "refused on the object's message thread";
    EXPECT_NE(object.GetLogPointer(), nullptr) << "allowed on another thread";

    object.SetLoggingLevel(YUL_LOG_ALL_THREADS);
    // Without this reset the next loop would see the old 2 and stop before the second message is
    // delivered.
    fromOwnThread = 0;
    object.SendYulMessage(1, 0, 0);
    for (int i = 0; i < 500 && fromOwnThread == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fromOwnThread.load(), 1);
}

TEST_F(LogTask, ASecondObjectSharesTheWriterAndOutlivesTheFirst) {
    // Held by pointer so that the first object can be destroyed while the second still logs.
    auto first = std::make_unique<TestYulObject>(logging());
    ASSERT_EQ(first->Initialize(0, nullptr), YUL_SUCCESS);
    const std::string otherPath = path + ".other";
    CYulCore::SetLogFileName(otherPath.c_str());  // too late: the writer already has its file
    TestYulObject second(logging());
    ASSERT_EQ(second.Initialize(0, nullptr), YUL_SUCCESS);
    EXPECT_EQ(YulLogTask::instance().shares(), 2);
    second.SetLoggingLevel(YUL_LOG_ALL_THREADS);
    second.Log("from the second");

    // The object that started the writer leaves: the other share keeps logging.
    first.reset();
    EXPECT_EQ(YulLogTask::instance().shares(), 1);
    second.Log("after the first left");
    ASSERT_TRUE(written());
    // The line queued before the first object left is still written, and in order, because the
    // queue belongs to the shared task and not to an object.
    EXPECT_EQ(readFile(path), "from the second\r\nafter the first left\r\n");
    EXPECT_EQ(readFile(otherPath), "");

    // Giving back the last share stops the writer.
    second.Exit();
    EXPECT_EQ(YulLogTask::instance().shares(), 0);
    EXPECT_FALSE(YulLogTask::instance().running());
}

// A full queue keeps the oldest lines and drops the new ones: of ten lines, 0 to 3 fit and six are
// counted as dropped. The notice comes first in the file, although the drops happened after the
// kept lines were queued.
TEST_F(LogTask, AFullQueueDropsNewLinesAndSaysSo) {
    TestYulObject object(logging());
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    object.SetLoggingLevel(YUL_LOG_ALL_THREADS);
    ASSERT_EQ(object.SetLogBufferSize(4, 64), YUL_SUCCESS);
    // The writer sleeps for a minute, so these all wait in the queue: four fit.
    for (int i = 0; i < 10; ++i) object.Log("line %d", i);
    EXPECT_EQ(YulLogTask::instance().droppedLines(), 6u);
    ASSERT_TRUE(written());
    EXPECT_EQ(readFile(path), "(log: 6 lines dropped, the writer fell behind)\r\nline 0\r\nline 1\r\nline 2\r\nline 3\r\n");
}

// The sizes can be set without a running writer. At least one line is required, and a line size of
// 2 is refused where 3 is accepted.
TEST_F(LogTask, BufferSizeArguments) {
    TestYulObject object;
    EXPECT_EQ(object.SetLogBufferSize(0, 256), YUL_INVALID_ARG);
    EXPECT_EQ(object.SetLogBufferSize(10, 2), YUL_INVALID_ARG);
    EXPECT_EQ(object.SetLogBufferSize(10, 3), YUL_SUCCESS);
}

// The size is checked before a line goes in: 24 bytes plus 12 would make 36, above 30, so the file
// is emptied first and the third line is written whole. The two earlier lines are lost.
TEST_F(LogTask, TheFileStartsAgainFromEmptyAtTheWrapSize) {
    TestYulObject object(logging());
    ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS);
    object.SetLoggingLevel(YUL_LOG_ALL_THREADS);
    YulLogTask::instance().setWrapSize(30);
    object.Log("0123456789");  // 12 bytes with CR LF
    object.Log("abcdefghij");  // 24
    object.Log("ABCDEFGHIJ");  // would pass 30: the file starts again
    ASSERT_TRUE(written());
    EXPECT_EQ(readFile(path), "ABCDEFGHIJ\r\n");
}

TEST_F(LogTask, AnUnopenableFileIsReportedAndNothingIsLogged) {
    std::string reported;
    platform::setUserMessageHandler([&](platform::UserMessageKind, const std::string& caption, const std::string& text) {
        reported = caption + "|" + text;
    });
    const std::string bad = testenv::scratchFolder() + "/no/such/folder/log.txt";
    CYulCore::SetLogFileName(bad.c_str());
    TestYulObject object(logging());
    EXPECT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS) << "the object runs without its log";
    object.SetLoggingLevel(YUL_LOG_ALL_THREADS);
    // Even the level that allows all threads hands out no line when the log file could not be
    // opened.
    EXPECT_EQ(object.GetLogPointer(), nullptr);
    EXPECT_EQ(reported, "Warning|Error: Log File Not Opened (" + bad + ")");
    // The handler refers to a local string, so it has to be removed before that string goes out of
    // scope.
    platform::setUserMessageHandler(nullptr);
}

}  // namespace
