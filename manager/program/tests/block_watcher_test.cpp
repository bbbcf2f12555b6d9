// The watcher thread against a controller's side of a real shared block: what the controller is
// told for contents it must not trust, for commands the windows answer in time or not, and that
// the thread ends within its bound whatever it waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "manager/program/core/block_watcher.h"
#include "manager/program/core/manager_log.h"
#include "manager/program/tests/support/manager_test_support.h"
#include "platform/tests/support/test_env.h"
#include "transfer/command_link.h"
#include "transfer/image_layout.h"

namespace {

using namespace manager::app;
using Clock = std::chrono::steady_clock;

// 1,048,576 bytes, far less than the 37,601,280 that a picture of 4080 by 3072 pixels needs at
// three bytes each.
constexpr uint32_t kSmallBlock = 1 << 20;

// Opens the same shared block twice: the test acts as the controller through one handle, while the
// watcher's thread serves the other. Commands go out through Send, and results are read from the
// status field, the log file or the last command handed over.
class Watcher : public testing::Test {
protected:
    void SetUp() override {
        // The block has to be created before the manager's side can open it.
        ASSERT_TRUE(controller.Create(kSmallBlock));
        ASSERT_TRUE(manager.Open());
        home = testenv::makeTempFolder("watcher");
        managerLog().Open(home + "/log.txt", home + "/none.ini");
    }
    // The watcher goes first, since its thread works on the manager's handle. Tests that have
    // already reset it skip the Stop check.
    void TearDown() override {
        if (watcher) {
            EXPECT_TRUE(watcher->Stop());
        }
        watcher.reset();
        manager.Close();
        controller.Close();
    }
    // Starts the watcher; each command it hands over is answered by `answer` (or not at all).
    void Start(std::function<void(std::shared_ptr<PendingCommand>)> answer, uint32_t budgetMs = 5000) {
        BlockWatcher::Options options;
        options.answerBudgetMs = budgetMs;
        options.memory = {0, 0};
        // A second call in the same test replaces the watcher: the old one is destroyed by the
        // assignment, before the new thread is started. The dispatched count carries on across
        // both.
        watcher = std::make_unique<BlockWatcher>(
            manager,
            [this, answer](std::shared_ptr<PendingCommand> command) {
                ++dispatched;
                last = command;
                if (answer) answer(command);
            },
            options);
        ASSERT_TRUE(watcher->Start());
    }
    // Returns once the command is acknowledged, with the status the manager's side wrote.
    uint8_t Send(uint8_t command, uint32_t timeoutMs = 5000) {
        EXPECT_EQ(transfer::SendReaderCommand(controller, command, false, timeoutMs), transfer::SendResult::Acknowledged);
        // Preset to a value the tests do not expect, so a field that could not be read is not
        // mistaken for success.
        uint8_t status = 0xFF;
        controller.GetField(transfer::kFieldReaderStatus, &status);
        return status;
    }
    std::string Log() {
        const auto bytes = managertest::ReadBytes(home + "/log.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    // The header lies directly in front of the data, so stepping back by its size reaches fields
    // that a test wants to fill with raw bytes.
    uint8_t* Header() { return controller.GetDataPointer() - transfer::kHeaderSize; }

    transfer::CZephSharedMemory controller, manager;
    std::unique_ptr<BlockWatcher> watcher;
    std::atomic<int> dispatched{0};
    std::shared_ptr<PendingCommand> last;
    std::string home;
};

TEST_F(Watcher, ContentsItMustNotTrustAreRefusedWithStatusTwoAndALogLine) {
    // The windows would answer 0, so a failed status can only come from the watcher itself.
    Start([](std::shared_ptr<PendingCommand> c) { c->Answer(0); });
    struct Case {
        const char* what;
        std::function<void()> prepare;
        uint8_t command;
        const char* logged;
    };
    // Each case writes bad contents and then sends the command that reads them; the last two need
    // none, because the command number itself is wrong.
    const Case cases[] = {
        {"an image larger than the block",
         [&] {
             transfer::SharedBitmapInfoHeader h = managertest::MakeBlockImage(1, 1).header;
             // The three values agree with each other, so only the comparison with the block's
             // size can refuse them. The negative height marks rows stored from the top down.
             h.biWidth = 4080, h.biHeight = -3072, h.biSizeImage = 4080u * 3072u * 3u;
             controller.SetField(transfer::kFieldBitmapInfo, &h);
         },
         3, "does not describe an image"},
        {"an image size field beyond the block",
         [&] {
             // The 16 by 16 picture itself would fit; just the size field is too large, by a
             // single byte.
             transfer::SharedBitmapInfoHeader h = managertest::MakeBlockImage(16, 16).header;
             h.biSizeImage = kSmallBlock + 1;
             controller.SetField(transfer::kFieldBitmapInfo, &h);
         },
         4, "does not describe an image"},
        {"no image header at all", [&] {
             transfer::SharedBitmapInfoHeader h{};
             controller.SetField(transfer::kFieldBitmapInfo, &h);
         }, 2, "does not describe an image"},
        {"a movie path without its terminator",
         [&] { std::memset(Header() + offsetof(transfer::SharedBlockHeader, moviePath), 'a', transfer::kMoviePathSize); }, 9,
         "no terminator"},
        {"a movie frame larger than the block",
         [&] {
             transfer::AVISTREAMINFOA info{};
             // The frame is consistent in itself and fails only for needing more room than the
             // block has.
             info.frame.right = 4080, info.frame.bottom = 3072, info.sampleSize = 4080u * 3072u * 3u;
             controller.SetField(transfer::kFieldStreamInfo, &info);
         },
         6, "does not fit"},
        {"an unknown command", [] {}, 42, "unknown command 42"},
        {"no command", [] {}, 0, "unknown command 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        EXPECT_EQ(Send(c.command), transfer::kStatusManagerFailed);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
    // Nothing of it reached the windows.
    EXPECT_EQ(dispatched, 0);
}

TEST_F(Watcher, AnImageIsCopiedOutAndItsAnswerGoesToTheController) {
    // Answers from another thread, after the callback may have returned, to show that the watcher
    // waits for the answer and not for the callback. The captured pointer keeps the command alive
    // until then. Answer 0 also confirms that an image came along.
    Start([](std::shared_ptr<PendingCommand> c) {
        std::thread([c] { c->Answer(c->Request().image ? 0 : 2); }).detach();
    });
    const auto image = managertest::MakeBlockImage(100, 20);
    ASSERT_TRUE(transfer::WriteImage(controller, image.header, image.pixels.data()));
    const auto info = managertest::SampleImageInfo();
    controller.SetField(transfer::kFieldImageInfo, &info);
    EXPECT_EQ(Send(3), 0);
    ASSERT_EQ(dispatched, 1);
    ASSERT_NE(last->Request().image, nullptr);
    // Compares pixel rows, so the copy may be stored differently from the block.
    EXPECT_EQ(managertest::PictureRows(*last->Request().image), managertest::PictureRows(image));
    EXPECT_STREQ(last->Request().imageInfo.model, "Xalo");
    // The block may change now: the copy is the manager's own.
    std::memset(controller.GetDataPointer(), 0, image.pixels.size());
    EXPECT_EQ(managertest::PictureRows(*last->Request().image), managertest::PictureRows(image));
    // A failure of the windows reaches the controller as it is.
    Start([](std::shared_ptr<PendingCommand> c) { c->Answer(2); });
    EXPECT_EQ(Send(4), 2);
}

TEST_F(Watcher, ACommandStillBeingHandledIsAcknowledgedAsTakenOverWithinTheBudget) {
    // No answer is ever given, so the 300 ms budget alone decides when the controller hears back.
    Start(nullptr, 300);
    const auto start = Clock::now();
    EXPECT_EQ(Send(8, 5000), 0);
    // Well below the sender's own 5 second limit, so the acknowledgement came from the budget and
    // not from a timeout.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(Log().find("acknowledged as taken over"), std::string::npos);
    // Its late answer changes nothing for the next command.
    last->Answer(2);
    Start([](std::shared_ptr<PendingCommand> c) { c->Answer(0); });
    EXPECT_EQ(Send(8), 0);
}

TEST_F(Watcher, StopEndsTheThreadWhileItWaitsForAnAnswer) {
    // With a budget of a minute, only Stop can end the wait within the times checked here.
    Start(nullptr, 60'000);
    // Sending blocks until there is an acknowledgement or a timeout, so it needs a thread of its
    // own while the test calls Stop.
    std::thread sender([&] { transfer::SendReaderCommand(controller, 1 + 7, false, 10'000); });
    // Waits up to 5 seconds for the command to arrive; stopping sooner would test an idle watcher
    // instead of a waiting one.
    for (int i = 0; i < 500 && dispatched == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(dispatched, 1);
    auto start = Clock::now();
    EXPECT_TRUE(watcher->Stop(3000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    // The sender uses the controller's handle, which TearDown closes, so it has to finish first.
    sender.join();
    watcher.reset();
}

TEST_F(Watcher, StopDoesNotWaitForAPeerHoldingTheMutex) {
    Start([](std::shared_ptr<PendingCommand> c) { c->Answer(0); });
    std::atomic<bool> locked{false}, release{false};
    // A separate thread with its own handle holds the mutex, so that neither the test nor the
    // watcher owns it.
    std::thread holder([&] {
        transfer::CZephSharedMemory peer;
        if (peer.Open() && peer.Lock(1000)) {
            locked = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            peer.Unlock();
        }
        peer.Close();
    });
    for (int i = 0; i < 500 && !locked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(locked);
    // The request comes from this thread, which does not hold the mutex.
    controller.Signal(transfer::kEventRequest);
    // Gives the watcher time to wake up and run into the held mutex before it is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    EXPECT_TRUE(watcher->Stop(3000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    // Let go only after Stop has returned, so the measured time cannot have been helped by the
    // mutex becoming free.
    release = true;
    holder.join();
    watcher.reset();
}

}  // namespace
