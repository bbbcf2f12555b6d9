// The live-view thread's hand-over: a frame is acknowledged once the user-interface side has
// taken it, a side that does not take it in time does not stall the camera, a stopped live view
// is neither drawn nor left waiting, and the thread ends within its bound.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "controller/program/live_view_thread.h"
#include "platform/kernel_objects.h"

namespace controller::program {
namespace {

struct PostedFrames {
    std::mutex lock;
    std::deque<std::pair<QImage, uint64_t>> frames;
    int stopped = 0;
};

class LiveViewThreadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, events.Create());
        side.liveStopped = 0;
        side.liveWidth = 4;
        side.liveHeight = 2;
        uint8_t* pixels = side.Buffer(1);
        for (int i = 0; i < 8; ++i) {
            pixels[i * 4 + 0] = uint8_t(i);        // blue
            pixels[i * 4 + 1] = uint8_t(10 * i);   // green
            pixels[i * 4 + 2] = uint8_t(20 * i);   // red
        }
    }
    void TearDown() override { events.Close(); }

    std::unique_ptr<LiveViewThread> makeThread(uint32_t handOverMs) {
        LiveViewThread::Callbacks callbacks;
        callbacks.bufferIndex = [] { return 1; };
        callbacks.postFrame = [this](QImage frame, uint64_t sequence) {
            std::lock_guard guard(posted.lock);
            posted.frames.emplace_back(std::move(frame), sequence);
        };
        callbacks.postStopped = [this] {
            std::lock_guard guard(posted.lock);
            ++posted.stopped;
        };
        LiveViewThread::Timeouts timeouts;
        timeouts.pollMs = 10;
        timeouts.handOverMs = handOverMs;
        timeouts.joinMs = 2000;
        return std::make_unique<LiveViewThread>(events, side, std::move(callbacks), timeouts);
    }

    // The user-interface side: takes the next posted frame within the bound.
    std::optional<std::pair<QImage, uint64_t>> take(LiveViewThread& thread, int boundMs = 2000) {
        for (int waited = 0; waited < boundMs; waited += 5) {
            {
                std::lock_guard guard(posted.lock);
                if (!posted.frames.empty()) {
                    auto frame = posted.frames.front();
                    posted.frames.pop_front();
                    thread.FrameTaken(frame.second);
                    return frame;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    CLiveEvent events;
    CZephControllerView side;
    PostedFrames posted;
};

TEST_F(LiveViewThreadTest, FrameIsCopiedHandedOverAndAcknowledgedOnceTaken) {
    auto thread = makeThread(2000);
    thread->Start();
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    EXPECT_EQ(0, events.Wait(50, kLiveFrameAck)) << "acknowledged before the window took the frame";
    const auto frame = take(*thread);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(1, events.Wait(2000, kLiveFrameAck));
    EXPECT_EQ(QSize(4, 2), frame->first.size());
    EXPECT_EQ(qRgb(20 * 5, 10 * 5, 5), frame->first.pixel(1, 1));
    EXPECT_EQ(1, side.drawnOk.load());
    EXPECT_EQ(1u, thread->FramesShown());
    EXPECT_TRUE(thread->Stop());
    EXPECT_FALSE(thread->IsRunning());
}

TEST_F(LiveViewThreadTest, AWindowThatDoesNotTakeTheFrameDoesNotStallTheCamera) {
    auto thread = makeThread(100);
    thread->Start();
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    // Nobody takes the frame: the thread still acknowledges, well within the camera's 5000 ms.
    EXPECT_EQ(1, events.Wait(2000, kLiveFrameAck));
    EXPECT_EQ(1u, thread->FramesMissed());
    // The late take of the old frame does not count for the next one.
    ASSERT_TRUE(take(*thread).has_value());
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    EXPECT_EQ(0, events.Wait(50, kLiveFrameAck));
    ASSERT_TRUE(take(*thread).has_value());
    EXPECT_EQ(1, events.Wait(2000, kLiveFrameAck));
    EXPECT_TRUE(thread->Stop());
}

TEST_F(LiveViewThreadTest, PausedHandOverAcknowledgesWithoutTheWindow) {
    auto thread = makeThread(60000);
    thread->Start();
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    for (int i = 0; i < 200 && side.drawing == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The window is about to stop live view itself: the frame in flight is acknowledged at once.
    thread->SetPaused(true);
    EXPECT_EQ(1, events.Wait(2000, kLiveFrameAck));
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    EXPECT_EQ(1, events.Wait(2000, kLiveFrameAck));
    EXPECT_EQ(1u, thread->FramesMissed());  // the second frame was not even offered
    EXPECT_EQ(0u, thread->FramesShown());
    EXPECT_TRUE(thread->Stop());
}

TEST_F(LiveViewThreadTest, StoppedLiveViewIsAcknowledgedWithoutDrawingAndReportsTheStop) {
    auto thread = makeThread(2000);
    thread->Start();
    side.liveStopped = 1;
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    EXPECT_EQ(1, events.Wait(2000, kLiveFrameAck));
    ASSERT_EQ(1, events.Signal(kLiveStop));
    for (int i = 0; i < 200; ++i) {
        std::lock_guard guard(posted.lock);
        if (posted.stopped == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard guard(posted.lock);
    EXPECT_TRUE(posted.frames.empty());
    EXPECT_EQ(1, posted.stopped);
    EXPECT_EQ(0, side.framePending.load());
}

TEST_F(LiveViewThreadTest, StopWhileAFrameWaitsForTheWindowEndsWithinTheBound) {
    auto thread = makeThread(60000);
    thread->Start();
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    for (int i = 0; i < 200 && side.drawing == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(thread->Stop());
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(0, side.drawing.load());
}

TEST_F(LiveViewThreadTest, AThreadStuckInAHandOverIsLetGoAndOutlivesItsOwnerSafely) {
    // The window's post blocks (as a user-interface call that hangs would): the thread misses its
    // stop bound. Everything the blocking call uses is held by the call itself.
    struct Stuck {
        std::unique_ptr<platform::Event> entered = platform::Event::create(true, false);
        std::unique_ptr<platform::Event> release = platform::Event::create(true, false);
    };
    auto stuck = std::make_shared<Stuck>();
    const std::weak_ptr<Stuck> heldByThread = stuck;
    LiveViewThread::Callbacks callbacks;
    callbacks.bufferIndex = [] { return 1; };
    callbacks.postFrame = [stuck](QImage, uint64_t) {
        stuck->entered->set();
        platform::waitForSingleObject(*stuck->release, 10000);
    };
    LiveViewThread::Timeouts timeouts;
    timeouts.pollMs = 10;
    timeouts.joinMs = 100;
    auto thread = std::make_unique<LiveViewThread>(events, side, std::move(callbacks), timeouts);
    Stuck* raw = stuck.get();
    stuck.reset();
    thread->Start();
    side.drawnOk = 0;
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    ASSERT_EQ(platform::waitForSingleObject(*raw->entered, 2000), platform::kWaitObject0);

    EXPECT_FALSE(thread->Stop()) << "the stuck thread missed its bound";
    thread.reset();  // the owner goes while the thread is still in the window's call
    ASSERT_FALSE(heldByThread.expired()) << "the thread keeps its own state";
    raw->release->set();
    for (int i = 0; i < 500 && !heldByThread.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(heldByThread.expired()) << "the thread ended and dropped its state";
    EXPECT_EQ(1, events.Wait(2000, kLiveFrameAck)) << "the camera is not left waiting for the frame it offered";
    EXPECT_EQ(side.drawing.load(), 0);
    EXPECT_EQ(side.drawnOk.load(), 1);
}

TEST_F(LiveViewThreadTest, StartsAgainAfterAStop) {
    auto thread = makeThread(2000);
    thread->Start();
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_TRUE(thread->Stop());
    EXPECT_FALSE(thread->IsRunning());
    thread->Start();
    ASSERT_EQ(1, events.Signal(kLiveFrameReady));
    ASSERT_TRUE(take(*thread).has_value());
    EXPECT_EQ(1, events.Wait(2000, kLiveFrameAck));
    EXPECT_TRUE(thread->Stop());
}

}  // namespace
}  // namespace controller::program
