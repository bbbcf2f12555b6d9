#pragma once
// Helpers of the benchmark programs that write files and run command-line tools.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace benchfiles {

// A folder of this run under $TMPDIR (or /tmp), made at the first call.
inline std::string ScratchFolder(const char* stem) {
    static const std::string folder = [stem] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        return std::string(mkdtemp(name.data()) ? name.data() : "/tmp");
    }();
    return folder;
}

// Runs arguments[0] (looked up in PATH) to its end; its exit code, or -1.
inline int Run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace benchfiles
