// The controller log: its line format, its level switch and its daily rotation.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "controller/support/reports.h"
#include "controller/support/string_ids.h"
#include "controller/support/tests/log_fixture.h"

using namespace controller;
using namespace controllertest;

namespace {

using ControllerLogTest = LogFixture;

// A missing LogLevel gives level -1, which is below even the banner's level 0, so neither call
// writes. The old log is from 1 March and the clock stands at 16 March, yet it stays in place:
// with logging off, rotation is off too.
TEST_F(ControllerLogTest, WithoutLogLevelNothingIsLoggedAndNothingRotates) {
    writeSettings("[Debug]\nOther=1\n");
    writeOldLog("old line\n", localTime(2024, 3, 1, 9, 0, 0));
    InitLog(settings);
    EXPECT_EQ(controllerLog().Level(), -1);
    WriteLog(0, "banner");
    ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, 0);
    EXPECT_EQ(readFile(logPath()), "old line\n");
    EXPECT_FALSE(std::filesystem::exists(backupPath()));
}

TEST_F(ControllerLogTest, LinesCarryTheLocalDateAndTimeAndErrorsTheirPrefix) {
    writeSettings("[Debug]\nLogLevel=1\n");
    InitLog(settings);
    // The clock moves after InitLog, so the expected 09:05:07 shows that the time is taken when a
    // line is written, not at start-up.
    now = localTime(2024, 3, 16, 9, 5, 7);
    ReportMessage(1, IDS_SHARED_MEMORY_WRITE_FAILED, 0);
    ReportMessage(2, IDS_SHARED_MEMORY_CREATED, 0);  // above the log level
    WriteLog(0, "----- Start Up ! -------------------------------------------");
    const auto lines = readLines(logPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2024/03/16 09:05:07 Error : Failed to write data to the shared memory.");
    EXPECT_EQ(lines[1], "2024/03/16 09:05:07 ----- Start Up ! -------------------------------------------");
}

// With LogLevel=3 the level 3 line is written and gets the tick count, the level 2 line is written
// without it, and the level 4 line is dropped.
TEST_F(ControllerLogTest, ProgressAndDebugLinesEndInTheTickCount) {
    writeSettings("[Debug]\nLogLevel=3\n");
    InitLog(settings);
    ticks = 987654;
    WriteLog(3, "Capture started");
    WriteLog(2, "plain");
    WriteLog(4, "too detailed");
    const auto lines = readLines(logPath());
    ASSERT_EQ(lines.size(), 2u);
    // The space after [ms] belongs to the line format.
    EXPECT_EQ(lines[0], "2024/03/16 12:00:00 Capture started time = 987654[ms] ");
    EXPECT_EQ(lines[1], "2024/03/16 12:00:00 plain");
}

// Level 0 already counts as logging, so InitLog creates the file before a line is written. There
// was no earlier log to rename, hence no backup.
TEST_F(ControllerLogTest, MissingLogIsCreatedAtStart) {
    writeSettings("[Debug]\nLogLevel=0\n");
    InitLog(settings);
    EXPECT_TRUE(std::filesystem::is_regular_file(logPath()));
    EXPECT_FALSE(std::filesystem::exists(backupPath()));
}

// The arrays hold year, month, day, hour, minute and second as local time in the case's zone: when
// the old log was last written, and when the controller starts.
struct RotationCase {
    const char* name;
    const char* zone;
    int written[6];
    int today[6];
    bool rotates;
};

class LogRotation : public LogFixture, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(LogRotation, ComparesWholeLocalDates) {
    const RotationCase& c = GetParam();
    // The zone must be set before the localTime calls below, which convert by the current zone.
    useTimeZone(c.zone);
    const auto* w = c.written;
    const auto* t = c.today;
    writeSettings("[Debug]\nLogLevel=2\n");
    // With a backup already there, both outcomes can be told apart: a rotation replaces its
    // content, and no rotation leaves it as it was.
    std::ofstream(backupPath()) << "older backup\n";
    writeOldLog("yesterday's line\n", localTime(w[0], w[1], w[2], w[3], w[4], w[5]));
    now = localTime(t[0], t[1], t[2], t[3], t[4], t[5]);
    InitLog(settings);
    WriteLog(2, "today's line");

    const std::string log = readFile(logPath());
    if (c.rotates) {
        EXPECT_EQ(readFile(backupPath()), "yesterday's line\n");
        EXPECT_EQ(log.find("yesterday's line"), std::string::npos);
    } else {
        EXPECT_EQ(readFile(backupPath()), "older backup\n");
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the old line is still first and the new one comes after it.
        EXPECT_EQ(log.rfind("yesterday's line\n", 0), 0u);
    }
    EXPECT_NE(log.find("today's line"), std::string::npos);
}

// A POSIX zone string counts hours west of UTC, so JST-9 is nine hours ahead. There 08:00 and
// 10:00 on 16 March are 23:00 on the 15th and 01:00 on the 16th in UTC: the universal dates
// differ, the local ones do not, and the log stays. In EST5, 20:00 on the 15th and 09:00 on the
// 16th both fall on the 16th in UTC, yet the log rotates because the local dates differ.
INSTANTIATE_TEST_SUITE_P(
    Dates, LogRotation,
    ::testing::Values(
        RotationCase{"sameDay", "UTC0", {2024, 3, 16, 0, 0, 5}, {2024, 3, 16, 23, 59, 50}, false},
        RotationCase{"nextDayJustAfterMidnight", "UTC0", {2024, 3, 15, 23, 59, 30}, {2024, 3, 16, 0, 0, 10}, true},
        RotationCase{"sameDayOfAnotherMonth", "UTC0", {2024, 2, 16, 10, 0, 0}, {2024, 3, 16, 10, 0, 0}, true},
        RotationCase{"sameDayOfAnotherYear", "UTC0", {2023, 3, 16, 10, 0, 0}, {2024, 3, 16, 10, 0, 0}, true},
        RotationCase{"otherDayOfAnotherMonth", "UTC0", {2024, 2, 17, 10, 0, 0}, {2024, 3, 16, 10, 0, 0}, true},
        // Local and universal dates differ here; only the local ones count.
        RotationCase{"eastOfUtcEarlyMorning", "JST-9", {2024, 3, 16, 8, 0, 0}, {2024, 3, 16, 10, 0, 0}, false},
        RotationCase{"westOfUtcLateEvening", "EST5", {2024, 3, 15, 20, 0, 0}, {2024, 3, 15, 22, 0, 0}, false},
        RotationCase{"westOfUtcNextMorning", "EST5", {2024, 3, 15, 20, 0, 0}, {2024, 3, 16, 9, 0, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerLogTest, FailedRenameKeepsTheLogAndAppendsToIt) {
    writeSettings("[Debug]\nLogLevel=2\n");
    writeOldLog("yesterday's line\n", localTime(2024, 3, 15, 10, 0, 0));
    // A folder in the backup's place makes the rename fail.
    std::filesystem::create_directories(backupPath() + "/blocker");
    // A rename that fails must not cost any lines: the old log stays under its name and new lines
    // go after the old ones.
    InitLog(settings);
    WriteLog(2, "today's line");
    const auto lines = readLines(logPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "yesterday's line");
    EXPECT_EQ(lines[1], "2024/03/16 12:00:00 today's line");
    EXPECT_TRUE(std::filesystem::is_directory(backupPath() + "/blocker"));
}

TEST_F(ControllerLogTest, LinesFromSeveralThreadsStayWhole) {
    writeSettings("[Debug]\nLogLevel=2\n");
    InitLog(settings);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    // The writers run at the same time while now and ticks stay unchanged, since the log's clocks
    // read those members without a lock.
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) WriteLog(2, "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& writer : writers) writer.join();
    const auto lines = readLines(logPath());
    // The count and the set comparison work together: a set alone would hide a line written twice,
    // and 4 * 200 = 800 lines that match 800 different texts leave no room for a duplicate or a
    // loss.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // Every line is one whole line of one thread, each written once.
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) expected.insert("2024/03/16 12:00:00 thread " + std::to_string(t) + " line " + std::to_string(i));
    }
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

}  // namespace
