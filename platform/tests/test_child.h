#pragma once
// platform_test_child, the second process of the cross-process tests: its exit codes, and
// starting it from the test programs' folder.
#include <memory>
#include <string>
#include <vector>

#include "platform/tests/support/child_process.h"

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

// Runs platform_test_child with `args`; `environment` entries ("NAME=value") override the
// inherited ones. Null when it cannot be started.
inline std::unique_ptr<testenv::ChildProcess> start(const std::vector<std::string>& args,
                                                    const std::vector<std::string>& environment = {}) {
    testenv::ChildProcess::Options options;
    options.environment = environment;
    return testenv::ChildProcess::start("platform_test_child", args, options);
}

}  // namespace testchild
