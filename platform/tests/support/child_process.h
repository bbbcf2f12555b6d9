#pragma once
// A child process of a test: started with posix_spawn (a threaded test process must exec at
// once) or adopted after a fork(), optionally talking over its standard input and output, and
// never waited for without a bound. It inherits the test process's environment, so it meets the
// same named objects and scratch folders.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

class ChildProcess {
public:
    static constexpr uint32_t kDefaultBoundMs = 10'000;

    struct Options {
        bool pipeStdin = false;   // else the test's own standard input
        bool pipeStdout = false;  // else the test's own standard output
        // A bare name is looked up in PATH instead of the test programs' folder.
        bool searchPath = false;
        // "NAME=value" entries that replace or add to the inherited environment.
        std::vector<std::string> environment;
    };

    // Starts `program`: a bare name from the test programs' folder (or PATH, see Options), a name
    // with a slash as it stands. Null when it cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>& args,
                                               const Options& options);
    static std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>& args);
    // Takes charge of a child this process made itself with fork().
    static std::unique_ptr<ChildProcess> adopt(pid_t pid);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // kills and reaps a child that still runs

    pid_t pid() const { return pid_; }

    // Standard input, when piped.
    bool writeLine(const std::string& line);
    // Standard output, when piped: the next line without its line feed; nothing on time-out or
    // end of output.
    std::optional<std::string> readLine(uint32_t timeoutMs);
    // Reads lines until one starts with `prefix`; nothing on time-out or end of output.
    std::optional<std::string> readLineStartingWith(const std::string& prefix, uint32_t timeoutMs);
    // Appends all the output up to its end; false on time-out (with what came so far appended).
    bool readToEnd(std::string& output, uint32_t timeoutMs);

    // The wait status (for WIFEXITED and friends). A child that has not ended within the bound is
    // killed and reaped, and the answer is nothing. Once reaped, the same status every time.
    std::optional<int> waitStatus(uint32_t boundMs = kDefaultBoundMs);
    // As waitStatus, as an exit code: 128 + the signal for a killed child.
    std::optional<int> wait(uint32_t boundMs = kDefaultBoundMs);
    void kill(int signal);

private:
    ChildProcess(pid_t pid, int toChild, int fromChild);
    bool reapWithin(uint32_t boundMs);

    pid_t pid_;
    int toChild_;
    int fromChild_;
    int pidFd_;
    bool reaped_ = false;
    bool timedOut_ = false;
    bool lost_ = false;
    int status_ = 0;
    std::string buffered_;
};

// Running and not a zombie: looked at without reaping or killing it (any process, also one that
// is not this process's child).
bool stillRunning(pid_t pid);

}  // namespace testenv
