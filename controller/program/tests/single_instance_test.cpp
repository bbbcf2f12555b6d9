// One controller per user: a second claim finds the first and asks it to come to the front; a
// socket left behind by a controller that died does not block the next start.
#include <gtest/gtest.h>


#include <atomic>
#include <fstream>
#include <thread>

#include "controller/program/single_instance.h"
#include "controller/program/tests/program_test_support.h"
#include "platform/paths.h"

namespace controller::program {
namespace {

TEST(SingleInstance, SecondStartRaisesTheFirst) {
    programtest::application();
    SingleInstance first("single-instance-test");
    ASSERT_EQ(SingleInstance::Result::First, first.claim()) << first.errorText().toStdString();
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });
    // The second start, as another process would, while the first one runs its event loop.
    std::atomic<int> result{-1};
    std::thread other([&] {
        SingleInstance second("single-instance-test");
        result = int(second.claim());
    });
    EXPECT_TRUE(programtest::processEventsUntil([&] { return raised == 1 && result != -1; }, 5000));
    other.join();
    EXPECT_EQ(int(SingleInstance::Result::RaisedRunning), result.load());
}

TEST(SingleInstance, StaleSocketIsTakenOver) {
    programtest::application();
    const std::string path = platform::runtimeFolder() + "/single-instance-stale";
    std::ofstream(path) << "";  // a file where the socket was: nobody answers there
    SingleInstance start("single-instance-stale");
    EXPECT_EQ(SingleInstance::Result::First, start.claim()) << start.errorText().toStdString();
}

}  // namespace
}  // namespace controller::program
