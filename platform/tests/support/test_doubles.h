#pragma once
// Where the test doubles live and how to tell one: stand-in plug-ins and libraries are built into
// a folder of their own (build/tests), never into the program's folder, and each carries the ELF
// section ".zeph_test_double" (see zeph_test_double() in cmake/Zeph.cmake).
#include <optional>
#include <string>

namespace testenv {

// The folder the test doubles are built into (build/tests).
std::string testDoubleFolder();

// Whether `file` is an ELF file carrying the test-double section.
bool isTestDouble(const std::string& file);

// Sets an environment variable for the life of the object and puts back what it was. Set it
// before the code that reads it starts threads, and let it go after they have ended.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace testenv
