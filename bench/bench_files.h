#pragma once
// Helpers of the benchmark programs that write files and run command-line tools.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace benchfiles {

// The one scratch folder of this run: <program>.XXXXXX under $TMPDIR (or /tmp), made at the first
// call and removed with everything in it when the program ends. A program that cannot make it
// stops: writing into a shared folder instead would mix its files with other runs'.
inline const std::string& ScratchFolder() {
    // Never destroyed, so that the removal at exit still has its name.
    static const std::string* folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + program_invocation_short_name + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            std::perror(("benchmark scratch folder " + pattern).c_str());
            std::abort();
        }
        auto* made = new std::string(name.data());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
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
