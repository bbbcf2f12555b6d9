/*
 * Appends time-stamped lines to a text file and keeps one older file as backup. Init reads the
 * level and rotates a log last written on another day; Write filters by level, builds the line and
 * opens, appends and closes the file each time. One mutex covers both the rotation and the
 * writing, while the level is atomic and is tested without it. Configure, when used, has to come
 * before Init, which already needs the folder and the clock.
 */
#include "controller/support/controller_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/ticks.h"

namespace controller {
namespace {

// localtime_r fills the caller's own structure, so the two dates compared in rotate() do not
// overwrite each other.
std::tm localTime(std::time_t seconds) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

// write() may take only part of the text, so the loop carries on from the first unwritten byte. An
// interrupted call is repeated; any other failure, or no progress, ends it with false.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void ControllerLog::Configure(std::string folder, WallClock clock, TickSource ticks) {
    std::lock_guard guard(writeLock_);
    folder_ = std::move(folder);
    clock_ = std::move(clock);
    ticks_ = std::move(ticks);
}

std::string ControllerLog::folder() const { return folder_.empty() ? platform::programFolder() : folder_; }

std::string ControllerLog::logPath() const { return folder() + "/" + kLogFileName; }

std::string ControllerLog::backupPath() const { return folder() + "/" + kLogBackupFileName; }

std::chrono::system_clock::time_point ControllerLog::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

void ControllerLog::Init(const std::string& settingsFile) {
    level_.store(platform::profileInt("Debug", "LogLevel", -1, settingsFile));
    // A negative level turns logging off: the file is neither created nor rotated, and Write drops
    // reports of level 0 and above.
    if (level_.load() < 0) return;
    std::lock_guard guard(writeLock_);
    rotate();
}

// The caller must hold writeLock_, so nothing in here may call Write, which would lock the same
// mutex again.
void ControllerLog::rotate() {
    const std::string log = logPath();
    struct stat info {};
    if (::stat(log.c_str(), &info) != 0) {
        // No log yet: make it, so that its date is today's.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        return;
    }
    // Whole local dates on both sides: a log of the same day of another month is rotated, and
    // the last write is not taken in universal time against a local today.
    const std::tm written = localTime(info.st_mtim.tv_sec);
    const std::tm today = localTime(std::chrono::system_clock::to_time_t(now()));
    if (written.tm_year == today.tm_year && written.tm_mon == today.tm_mon && written.tm_mday == today.tm_mday) {
        return;
    }

    std::error_code error;
    // The error code overload does not throw, so a first rotation without a backup simply goes on.
    std::filesystem::remove(backupPath(), error);
    // When the rename fails the old log stays and new lines are appended to it: nothing is lost.
    std::filesystem::rename(log, backupPath(), error);
}

void ControllerLog::Write(int level, const std::string& text) {
    // Lower numbers are more important: with a log level of 2, reports of level 1 and 2 are
    // written and level 3 is dropped here.
    if (level > level_.load()) return;
    std::lock_guard guard(writeLock_);
    std::string body = text;
    // Detailed reports also carry the tick count, which tells apart lines written within the same
    // second.
    if (level >= 3) {
        const uint32_t tick = ticks_ ? ticks_() : platform::tickCount();
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, " time = %d[ms] ", static_cast<int32_t>(tick));
        body += suffix;
    }
    const std::tm parts = localTime(std::chrono::system_clock::to_time_t(now()));
    char stamp[80];
    // tm counts years from 1900 and months from 0. Since 02 is only a minimum width, the year
    // keeps four digits, as in "2024/03/05 07:08:09 ".
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    const std::string line = stamp + body + "\n";

    const int fd = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, line);
    ::close(fd);
}

ControllerLog& controllerLog() {
    // Created on first use, which C++ makes thread-safe, so code running during static
    // initialisation can log too.
    static ControllerLog log;
    return log;
}

void InitLog(const std::string& settingsFile) { controllerLog().Init(settingsFile); }

void WriteLog(int level, const std::string& text) { controllerLog().Write(level, text); }

}  // namespace controller
