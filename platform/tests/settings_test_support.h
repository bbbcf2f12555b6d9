#pragma once
// Small helpers of the settings, paths and library tests: files as bytes and environment
// variables set for one test.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_doubles.h"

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

using testenv::ScopedEnv;

}  // namespace settings_test
