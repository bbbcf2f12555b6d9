#pragma once
// The controller's text log "_ZephLog.log" in the program folder: one line per report, rotated to
// "_ZephLog_bak.log" when the controller starts on another local date than the log was
// last written.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace controller {

inline constexpr const char* kLogFileName = "_ZephLog.log";
inline constexpr const char* kLogBackupFileName = "_ZephLog_bak.log";

class ControllerLog {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using TickSource = std::function<uint32_t()>;

    // Where the log lives and what time it is (tests); set before the threads start. An empty
    // folder means the program folder; empty clocks mean the system's.
    void Configure(std::string folder, WallClock clock, TickSource ticks);

    // Reads [Debug] LogLevel from the settings file (-1 when absent) and, when logging is on,
    // rotates the log when its last write was on another local date than today.
    void Init(const std::string& settingsFile);
    // Appends one line when `level` is at most the log level. Lines from several threads are
    // written one at a time; a log that cannot be opened drops the line.
    void Write(int level, const std::string& text);

    int Level() const { return level_.load(); }

private:
    void rotate();
    std::string logPath() const;
    std::string backupPath() const;
    std::string folder() const;
    std::chrono::system_clock::time_point now() const;

    std::string folder_;
    WallClock clock_;
    TickSource ticks_;
    std::atomic<int> level_{0};
    std::mutex writeLock_;
};

// The process's log.
ControllerLog& controllerLog();

void InitLog(const std::string& settingsFile);
void WriteLog(int level, const std::string& text);

}  // namespace controller
