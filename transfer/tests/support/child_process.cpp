/*
 * Runs a helper program with its standard input and output on pipes and exchanges text lines with
 * it. spawn() passes the process id and the parent's two pipe ends to a ChildProcess, which owns
 * them until it is destroyed. Reads go through buffered_, which keeps what arrived beyond the line
 * handed out. Once waitExit() has collected the child, reaped_ keeps the process id from being
 * used again. Timeouts are turned into a deadline once, so retries do not extend them.
 */
#include "transfer/tests/support/child_process.h"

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

// POSIX leaves this declaration to the program; spawn() passes it on so that the child gets the
// test's environment.
extern char** environ;

namespace transfertest {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as no limit. Less than a whole
// millisecond counts as 0.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The descriptor becomes readable when the process ends, which lets waitExit() sleep in poll(). A
// result of -1 makes it look at short intervals instead.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

// All four pipe ends are close-on-exec, while the copies made by dup2 are not, so the child keeps
// just its standard input and output. Otherwise it would hold the write end of its own input and
// never see it close. Returns null if a pipe or the start fails, with the descriptors closed.
std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::string& program, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return nullptr;
    }
    const std::string path = testenv::binFolder() + "/" + program;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; with out[1] still open here, readLine() would not see
    // end of file after the child exits.
    close(in[0]);
    close(out[1]);
    if (failed != 0) {
        close(in[1]);
        close(out[0]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, in[1], out[0]));
}

ChildProcess::ChildProcess(pid_t pid, int toChild, int fromChild)
    : pid_(pid), toChild_(toChild), fromChild_(fromChild), pidFd_(openPidFd(pid)) {}

// A child not yet collected is killed and waited for, up to 10 seconds, so that it does not stay
// behind as a zombie.
ChildProcess::~ChildProcess() {
    if (!reaped_) {
        kill(SIGKILL);
        waitExit(10'000);
    }
    close(toChild_);
    close(fromChild_);
    if (pidFd_ >= 0) close(pidFd_);
}

bool ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take part of the text, so the loop goes on from the first byte not yet
        // written.
        const ssize_t n = write(toChild_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Looks in the buffer before it polls, so a line already received is returned even with a timeout
// of 0. If one read brings "command 8\nfinished\n", the first call returns "command 8" and the
// second finds "finished" without reading. A timeout, an error or end of file gives nullopt, and
// an incomplete line stays buffered.
std::optional<std::string> ChildProcess::readLine(uint32_t timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd fd{fromChild_, POLLIN, 0};
        const int ready = poll(&fd, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(fromChild_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

// Lines that do not match are dropped for good, and all the reads share one deadline.
std::optional<std::string> ChildProcess::readLineStartingWith(const std::string& prefix, uint32_t timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto line = readLine(static_cast<uint32_t>(remainingMs(deadline)));
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

// Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS. It can be had
// once; later calls give nullopt, as does a timeout.
std::optional<int> ChildProcess::waitExit(uint32_t timeoutMs) {
    if (reaped_) return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        const int left = remainingMs(deadline);
        if (left == 0) return std::nullopt;
        if (pidFd_ >= 0) {
            pollfd fd{pidFd_, POLLIN, 0};
            // The result is not needed: whatever ended the poll, the loop asks waitpid() again.
            poll(&fd, 1, left);
        } else {
            // No process descriptor on this kernel: look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
        }
    }
}

void ChildProcess::kill(int signal) {
    // After the child is collected the system may give its id to another process, which must not
    // get the signal.
    if (!reaped_) ::kill(pid_, signal);
}

}  // namespace transfertest
