#pragma once
// Small helpers of the settings, paths and library tests: files as bytes and environment
// variables set for one test.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/tests/support/read_file.h"

namespace settings_test {

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

using testenv::readFile;

// "T3K7": two letters, each followed by a number. Built by appending, which keeps GCC 12's
// -Wrestrict false alarm on "literal" + std::string away from release builds.
inline std::string numberedName(char first, int a, char second, int b) {
    std::string name(1, first);
    name += std::to_string(a);
    name += second;
    name += std::to_string(b);
    return name;
}

// Sets (or with nullopt unsets) one variable and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace settings_test
