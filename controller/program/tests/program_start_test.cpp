// Starts of the real program that end before any window: one controller per user cannot be made
// sure of (a non-zero exit with a message, not a silent success).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/tests/support/child_process.h"
#include "platform/tests/support/test_env.h"

namespace {

TEST(ProgramStart, InstanceThatCannotBeClaimedEndsWithAnError) {
    // A runtime folder that others may write into is refused, so the instance socket cannot be made.
    const std::string runtime = testenv::makeTempFolder("open-runtime");
    ASSERT_EQ(0, chmod(runtime.c_str(), 0777));
    const std::string home = testenv::makeTempFolder("home");
    const std::string errors = home + "/errors.txt";
    testenv::ChildProcess::Options options;
    options.environment = {"XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen", "ZEPH_HOME=" + home};
    auto controller = testenv::ChildProcess::start(
        "/bin/sh", {"-c", "exec '" + testenv::binFolder() + "/ZephController' 2>'" + errors + "'"}, options);
    ASSERT_NE(nullptr, controller);
    EXPECT_EQ(1, controller->wait(20000));
    std::ifstream in(errors);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(std::string::npos, text.find("cannot make sure that only one controller runs")) << text;
}

}  // namespace
