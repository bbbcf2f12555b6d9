/*
 * Starts or adopts a child process, exchanges lines with it over pipes and collects its exit
 * status, with a deadline on each read and wait. Output gathers in one buffer shared by the
 * reading methods, so what one leaves behind the next one finds. Ending goes through one bounded
 * reaping loop, which marks the child as reaped or lost; after either, no signal is sent to its
 * number again. The waiting methods and the destructor kill a child that is still running before
 * they reap it.
 */
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/tests/support/test_env.h"

extern char** environ;

namespace testenv {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(uint32_t ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Never negative, because poll takes a negative time-out as "wait for ever". Parts of a
// millisecond are cut off, so 0.9 ms left counts as none.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The descriptor becomes readable when the process ends, which lets a wait sleep in poll. -1 makes
// the reaping loop fall back to short sleeps.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

void closeIfOpen(int fd) {
    if (fd >= 0) close(fd);
}

// The inherited environment with `overrides` ("NAME=value") replacing entries of the same name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string current = *entry;
        const size_t equals = current.find('=');
        // Keeping the "=" in the prefix makes whole names match: an override "PATH=/x" replaces
        // "PATH=/usr/bin" but leaves "PATHS=1" alone.
        const std::string prefix = current.substr(0, equals == std::string::npos ? current.size() : equals + 1);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
            return o.compare(0, prefix.size(), prefix) == 0;
        });
        if (!replaced) merged.push_back(current);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

// The list points into the strings themselves, so `texts` must outlive it and stay unchanged. The
// closing null marks the end for the spawn call.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// Both ends close on exec, so no other child started meanwhile holds them open.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    bool open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    }
    void closeBoth() {
        closeIfOpen(readEnd);
        closeIfOpen(writeEnd);
        readEnd = writeEnd = -1;
    }
};

// Appends the next piece of output to `buffered`: 1 when some came, 0 at its end, -1 on time-out.
int readSome(int fd, std::string& buffered, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, remainingMs(deadline));
        // A signal interrupted the wait. The next round computes the time left from the same
        // deadline, so signals cannot stretch it.
        if (ready < 0 && errno == EINTR) continue;
        // A failing poll or read is reported like the end of output, so callers stop instead of
        // retrying.
        if (ready < 0) return 0;
        if (ready == 0) return -1;
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        buffered.append(chunk, static_cast<size_t>(n));
        return 1;
    }
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program, const std::vector<std::string>& args) {
    return start(program, args, Options{});
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                                                  const Options& options) {
    const bool bare = program.find('/') == std::string::npos;
    const std::string path = bare && !options.searchPath ? binFolder() + "/" + program : program;
    std::vector<std::string> argvText{path};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointers(argvText);
    std::vector<char*> envp = pointers(envText);

    Pipe in;
    Pipe out;
    // If the second pipe fails, the first is already open; closing both is harmless for one that
    // never opened, since its ends are still -1.
    if ((options.pipeStdin && !in.open()) || (options.pipeStdout && !out.open())) {
        in.closeBoth();
        out.closeBoth();
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 does not close on exec, while the original ends do, so the child
    // keeps only its standard streams.
    if (options.pipeStdin) posix_spawn_file_actions_adddup2(&actions, in.readEnd, STDIN_FILENO);
    if (options.pipeStdout) posix_spawn_file_actions_adddup2(&actions, out.writeEnd, STDOUT_FILENO);
    pid_t pid = 0;
    // The spawn functions return the error number itself and do not report through errno.
    const int failed = bare && options.searchPath
                           ? posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data())
                           : posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are the child's alone: the parent must not keep end-of-output away.
    closeIfOpen(in.readEnd);
    closeIfOpen(out.writeEnd);
    if (failed != 0) {
        closeIfOpen(in.writeEnd);
        closeIfOpen(out.readEnd);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, in.writeEnd, out.readEnd));
}

// Without pipes both ends are -1: writing returns false and reading a line returns nothing.
std::unique_ptr<ChildProcess> ChildProcess::adopt(pid_t pid) {
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, -1, -1));
}

ChildProcess::ChildProcess(pid_t pid, int toChild, int fromChild)
    : pid_(pid), toChild_(toChild), fromChild_(fromChild), pidFd_(openPidFd(pid)) {}

ChildProcess::~ChildProcess() {
    // A reaped or lost child is left alone. One that timed out and could not be reaped then gets a
    // second attempt here.
    if (!reaped_ && !lost_) {
        kill(SIGKILL);
        reapWithin(kDefaultBoundMs);
    }
    closeIfOpen(toChild_);
    closeIfOpen(fromChild_);
    closeIfOpen(pidFd_);
}

bool ChildProcess::writeLine(const std::string& line) {
    if (toChild_ < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may accept only part of the text, so the loop continues from what has been
        // written.
        const ssize_t n = write(toChild_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> ChildProcess::readLine(uint32_t timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    for (;;) {
        // The buffer is searched before any reading, since one piece may hold several lines: from
        // "a\nb\nc" the first call returns "a", the next "b". The unfinished "c" stays buffered
        // until its line feed comes or readToEnd takes it.
        if (const size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        if (fromChild_ < 0 || readSome(fromChild_, buffered_, deadline) <= 0) return std::nullopt;
    }
}

std::optional<std::string> ChildProcess::readLineStartingWith(const std::string& prefix, uint32_t timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    for (;;) {
        // Each line gets only what is left of the one deadline, so a child that keeps printing
        // other lines cannot prolong the call. Lines that do not match are dropped.
        auto line = readLine(static_cast<uint32_t>(remainingMs(deadline)));
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

bool ChildProcess::readToEnd(std::string& output, uint32_t timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    // Stays 0 when output is not piped, so that case counts as a complete, empty output.
    int got = 0;
    if (fromChild_ >= 0) {
        do got = readSome(fromChild_, buffered_, deadline);
        while (got > 0);
    }
    output += buffered_;
    buffered_.clear();
    return got == 0;
}

bool ChildProcess::reapWithin(uint32_t boundMs) {
    const auto deadline = deadlineIn(boundMs);
    for (;;) {
        int status = 0;
        // WNOHANG keeps waitpid from blocking. It is asked before the deadline is checked, so even
        // a bound of 0 collects a child that has already ended.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            status_ = status;
            return true;
        }
        if (done < 0 && errno != EINTR) {
            lost_ = true;  // not ours to wait for (or kill) any more
            return false;
        }
        const int left = remainingMs(deadline);
        if (left == 0) return false;
        if (pidFd_ >= 0) {
            pollfd entry{pidFd_, POLLIN, 0};
            // The result does not matter: whether the child ended, time ran out or a signal came,
            // the next round asks waitpid again.
            poll(&entry, 1, left);
        } else {
            // No process descriptor on this kernel: look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
        }
    }
}

std::optional<int> ChildProcess::waitStatus(uint32_t boundMs) {
    // Skipped once the child is reaped or has timed out, so repeated calls neither wait nor kill
    // again. A lost child is not killed, as its number may no longer be its own.
    if (!reaped_ && !timedOut_ && !reapWithin(boundMs) && !lost_) {
        // Over its time: it must not outlive the test that waited for it.
        timedOut_ = true;
        kill(SIGKILL);
        reapWithin(kDefaultBoundMs);
    }
    // A child killed for being late has a status too, but the time-out is remembered and every
    // later call also returns nothing.
    if (timedOut_ || !reaped_) return std::nullopt;
    return status_;
}

std::optional<int> ChildProcess::wait(uint32_t boundMs) {
    const auto status = waitStatus(boundMs);
    if (!status) return std::nullopt;
    // Exit code 3 stays 3; death by SIGKILL, signal 9, gives 137.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

void ChildProcess::kill(int signal) {
    // After reaping, the system may give the same number to another process, which a late signal
    // would then hit.
    if (!reaped_ && !lost_) ::kill(pid_, signal);
}

bool stillRunning(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself contain ")", so the last one is taken:
    // in "12 (a) b) S 1" the state letter "S" follows two characters after it. Text without that
    // letter counts as not running.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace testenv
