/*
 * Keeps one log file per process behind a mutex-guarded state that devices share by reference
 * count. The marker file is looked for only when the count rises from 0, so a Debug.txt made later
 * has no effect until all holders have detached and one attaches again. Write holds the same mutex
 * for the whole line, so lines from several threads do not mix.
 */
#include "microscope/plugin/ms_command_log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/paths.h"

namespace mslog {

namespace {

struct LogState {
    std::mutex mutex;
    int references = 0;
    std::FILE* file = nullptr;
};

LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

void Attach() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.references++ > 0) return;
    std::FILE* marker = std::fopen(platform::nativePath(".\\Debug.txt").c_str(), "rb");
    if (!marker) return;
    std::fclose(marker);
    state.file = std::fopen(platform::nativePath(".\\_CommandLog.log").c_str(), "ab");
}

void Detach() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    // A Detach without a matching Attach is ignored, so the count cannot go below 0.
    if (state.references == 0 || --state.references > 0) return;
    if (state.file) std::fclose(state.file);
    state.file = nullptr;
}

bool Enabled() {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    return state.file != nullptr;
}

void Write(Kind kind, const std::string& text) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.file) return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    const char* prefix = kind == kSent ? "←送信  " : kind == kReceived ? "受信→　" : "------  ";
    std::fprintf(state.file, "%s%02d/%02d/%02d %02d:%02d:%02d.%03d %s\r\n", prefix, local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(now.tv_usec / 1000), text.c_str());
    // Flushed line by line, so that the lines before a crash are not lost in the buffer.
    std::fflush(state.file);
}

}  // namespace mslog
