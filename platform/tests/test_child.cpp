/*
 * Spawns platform_test_child with a merged environment and holds on to the process until it has
 * been waited for. start() builds the argument and environment arrays and hands the pid to
 * adopt(), which opens a pidfd; wait() polls that descriptor so that the wait can have a bound.
 * reaped_ ties the rest together: once it is set, the exit code is answered from memory and no
 * signal goes to the pid, which the system may have given to another process.
 */
#include "platform/tests/test_child.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/tests/support/test_env.h"

extern char** environ;

namespace testchild {

std::unique_ptr<Child> Child::start(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    const std::string program = testenv::binFolder() + "/platform_test_child";
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> envText;
    for (char** entry = environ; *entry; ++entry) {
        const std::string current = *entry;
        const std::string key = current.substr(0, current.find('='));
        bool overridden = false;
        for (const std::string& replacement : environment) {
            // The equals sign is part of the comparison, so an entry PATHX=1 does not replace an
            // inherited PATH.
            overridden = overridden || replacement.compare(0, key.size() + 1, key + "=") == 0;
        }
        if (!overridden) envText.push_back(current);
    }
    envText.insert(envText.end(), environment.begin(), environment.end());
    // Pointers are taken only after envText is complete, since growing it could move the strings.
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    // posix_spawn execs at once, which is what a threaded test process needs.
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return nullptr;
    return adopt(pid);
}

std::unique_ptr<Child> Child::adopt(pid_t pid) {
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return std::unique_ptr<Child>(new Child(pid, pidFd));
}

Child::~Child() {
    if (!reaped_) {
        kill(SIGKILL);
        wait(10000);
    }
    if (pidFd_ >= 0) close(pidFd_);
}

std::optional<int> Child::wait(int boundMs) {
    if (!reaped_) {
        pollfd entry{pidFd_, POLLIN, 0};
        if (pidFd_ >= 0 && poll(&entry, 1, boundMs) <= 0) return std::nullopt;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        reaped_ = true;
        // A child ended by SIGKILL, signal 9, reports 137.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitCode_;
}

void Child::kill(int signal) {
    if (!reaped_) ::kill(pid_, signal);
}

}  // namespace testchild
