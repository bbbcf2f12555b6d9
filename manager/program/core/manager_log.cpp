/*
 * Appends timestamped lines to the file named by Open; until then the path is empty and Write
 * drops its text. The level is atomic so that Write can turn a line away before formatting it or
 * taking the lock, while the mutex guards the path and covers the file output. The file is opened
 * and closed for each line, so no descriptor stays open between calls.
 */
#include "manager/program/core/manager_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/profile.h"

namespace manager::app {

void ManagerLog::Open(const std::string& logFile, const std::string& settingsFile) {
    level_.store(platform::profileInt("Debug", "LogLevel", kLogInfo, settingsFile));
    std::lock_guard guard(lock_);
    path_ = logFile;
}

std::string ManagerLog::Path() const {
    std::lock_guard guard(lock_);
    return path_;
}

void ManagerLog::Write(int level, const std::string& text) {
    // Higher numbers mean more detail: at level 2, errors (1) and information (2) pass, debug (4)
    // stops here.
    if (level > level_.load()) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = stamp;
    if (level == kLogError) line += "Error : ";
    line += text;
    line += '\n';
    std::lock_guard guard(lock_);
    if (path_.empty()) return;
    // One write of the whole line in append mode: lines of several threads never interleave.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
}

ManagerLog& managerLog() {
    static ManagerLog log;
    return log;
}

}  // namespace manager::app
