/*
 * Gives each test a controller log in a fresh temporary folder and puts the process's time zone
 * back afterwards. SetUp points the shared log object at the folder and at clocks that read now
 * and ticks, so a test moves time by assigning those members. A test writes the settings, and an
 * old log if it needs one, before it calls InitLog.
 */
#pragma once
// A controller log in a scratch folder, on a clock the test sets, in a time zone the test picks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "controller/support/controller_log.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"

namespace controllertest {

// Local calendar time in the current time zone.
inline std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies.
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

using testenv::readFile;

inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedZone_ = tz;
        // Set before now is computed, because localTime depends on the current zone.
        useTimeZone("UTC0");
        now = localTime(2024, 3, 16, 12, 0, 0);
        folder = testenv::makeTempFolder("log");
        settings = folder + "/ZephController.ini";
        controller::controllerLog().Configure(folder, [this] { return now; }, [this] { return ticks; });
    }
    void TearDown() override {
        // The clocks set in SetUp capture this fixture, and the log object outlives it, so they
        // must be replaced before the fixture goes.
        controller::controllerLog().Configure({}, {}, {});
        if (savedZone_.empty()) {
            unsetenv("TZ");
        } else {
            setenv("TZ", savedZone_.c_str(), 1);
        }
        tzset();
    }

    // POSIX zone strings, so no zone database is needed.
    static void useTimeZone(const char* zone) {
        setenv("TZ", zone, 1);
        // Changing the variable is not enough: the C library may go on using the zone it last read
        // until tzset runs.
        tzset();
    }

    void writeSettings(const std::string& body) { std::ofstream(settings) << body; }

    void writeOldLog(const std::string& text, std::chrono::system_clock::time_point written) {
        // The unnamed stream closes the file at the end of this statement. The times must be set
        // after that, since a later write would move the modification time again.
        std::ofstream(logPath()) << text;
        const std::time_t seconds = std::chrono::system_clock::to_time_t(written);
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, logPath().c_str(), times, 0), 0);
    }

    std::string logPath() const { return folder + "/_ZephLog.log"; }
    std::string backupPath() const { return folder + "/_ZephLog_bak.log"; }

    std::string folder;
    std::string settings;
    std::chrono::system_clock::time_point now;
    uint32_t ticks = 4242;

private:
    std::string savedZone_;
};

}  // namespace controllertest
