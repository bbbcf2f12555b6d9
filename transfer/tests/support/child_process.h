#pragma once
// A child program of the cross-process tests, started with posix_spawn from the test programs'
// folder, talking line by line over its standard input and output. It inherits the test
// process's environment, so it meets the same named objects.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace transfertest {

class ChildProcess {
public:
    // Starts `program` (a name in the test programs' folder) with `args`; null on failure.
    static std::unique_ptr<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();  // kills and reaps a child that still runs

    bool writeLine(const std::string& line);
    // The next line without its line feed; nothing on time-out or end of output.
    std::optional<std::string> readLine(uint32_t timeoutMs);
    // Reads lines until one starts with `prefix`; nothing on time-out.
    std::optional<std::string> readLineStartingWith(const std::string& prefix, uint32_t timeoutMs);
    // Waits for the child to end; its wait status (for WIFEXITED and friends), nothing on time-out.
    std::optional<int> waitExit(uint32_t timeoutMs);
    void kill(int signal);
    pid_t pid() const { return pid_; }

private:
    ChildProcess(pid_t pid, int toChild, int fromChild);
    pid_t pid_;
    int toChild_;
    int fromChild_;
    int pidFd_;
    bool reaped_ = false;
    std::string buffered_;
};

}  // namespace transfertest
