#pragma once
// Reading back what the code under test wrote.
#include <string>

namespace testenv {

// The whole file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace testenv
