#pragma once
// The image manager's log: one line per event, "yyyy/mm/dd hh:mm:ss text", appended to
// "_ZephManagerLog.log" in its data folder. [Debug] LogLevel of "zephmanager.ini" decides what is
// written (1 errors, 2 and up more detail; -1 nothing; default 2). Safe from any thread.
#include <atomic>
#include <mutex>
#include <string>

namespace manager::app {

inline constexpr int kLogError = 1;
inline constexpr int kLogInfo = 2;
inline constexpr int kLogDebug = 4;

class ManagerLog {
public:
    // Where the log goes and how much of it (read from the settings file).
    void Open(const std::string& logFile, const std::string& settingsFile);
    void Write(int level, const std::string& text);
    int Level() const { return level_.load(); }
    std::string Path() const;

private:
    mutable std::mutex lock_;
    std::string path_;
    std::atomic<int> level_{kLogInfo};
};

ManagerLog& managerLog();
inline void WriteLog(int level, const std::string& text) { managerLog().Write(level, text); }

}  // namespace manager::app
