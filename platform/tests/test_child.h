#pragma once
// Starts platform_test_child from the test programs' folder, or takes charge of a forked child,
// and waits for it with a bound.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testchild {

// Exit codes of platform_test_child.
enum ExitCode : int {
    kOk = 0,
    kUsage = 2,
    kNotFound = 3,
    kFailed = 4,
    kMismatch = 5,
    kCreatedNew = 10,
    kOpenedExisting = 11,
};

class Child {
public:
    // Runs platform_test_child with `args`; `environment` entries ("NAME=value") override the
    // inherited ones. Null when it cannot be started.
    static std::unique_ptr<Child> start(const std::vector<std::string>& args,
                                        const std::vector<std::string>& environment = {});
    // Takes charge of a child this process made itself (with fork()).
    static std::unique_ptr<Child> adopt(pid_t pid);
    ~Child();  // kills and reaps a child still running

    pid_t pid() const { return pid_; }
    // Exit code, 128 + signal for a killed child, nothing when it has not ended within the bound.
    std::optional<int> wait(int boundMs = 10000);
    void kill(int signal);

private:
    Child(pid_t pid, int pidFd) : pid_(pid), pidFd_(pidFd) {}
    pid_t pid_;
    int pidFd_;
    bool reaped_ = false;
    int exitCode_ = -1;
};

}  // namespace testchild
