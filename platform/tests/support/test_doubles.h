#pragma once
// Where the test doubles live and how to tell one: stand-in plug-ins and libraries are built into
// a folder of their own (build/tests), never into the program's folder, and each carries the ELF
// section ".zeph_test_double" (see zeph_test_double() in cmake/Zeph.cmake). And environment
// variables set for one test, such as the one that points the camera at the stand-ins.
#include <cstdlib>
#include <optional>
#include <string>

namespace testenv {

// The folder the test doubles are built into (build/tests).
std::string testDoubleFolder();

// Whether `file` is an ELF file carrying the test-double section.
bool isTestDouble(const std::string& file);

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

}  // namespace testenv
