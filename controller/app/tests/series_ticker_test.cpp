// The ticking thread of a series: it ends with the schedule, and one that is stuck in a camera
// call past its stop bound is let go with its own schedule, so the ticker may go away.
#include "controller/app/series_ticker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace controller::app {
namespace {

constexpr uint32_t kBoundMs = 5000;

// A camera whose capture start can be held, as a camera call that hangs would.
struct HeldSide : ISeriesSide {
    std::unique_ptr<platform::Event> entered = platform::Event::create(true, false);
    std::unique_ptr<platform::Event> release = platform::Event::create(true, true);
    std::atomic<int> calls{0};
    std::atomic<int> starts{0};
    bool IsCapturing() override { return ++calls, false; }
    bool StopRequested() override { return ++calls, false; }
    void RequestStop() override { ++calls; }
    bool StartCapture(int) override {
        ++calls;
        ++starts;
        entered->set();
        platform::waitForSingleObject(*release, kBoundMs);
        return true;
    }
    void SetExcitationShutter(int) override { ++calls; }
    void StopLiveView() override { ++calls; }
};

bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(SeriesTicker, ARecordingThatStartedEndsTheThreadAndRunningSaysSo) {
    HeldSide side;
    SeriesTicker ticker(side);
    SeriesPlan plan;
    plan.mode = kSeriesRecording;
    ASSERT_TRUE(ticker.Start(plan));
    EXPECT_TRUE(WaitUntil([&] { return !ticker.Running(); })) << "the thread ended with the schedule";
    EXPECT_EQ(side.starts.load(), 1);
    EXPECT_TRUE(ticker.Stop());
}

TEST(SeriesTicker, AThreadStuckInACameraCallIsLetGoAndNeverComesBack) {
    // The side outlives the let-go thread: it stands for the camera manager, not for the ticker.
    static HeldSide side;
    side.release->reset();
    auto ticker = std::make_unique<SeriesTicker>(side, 100);
    SeriesPlan plan;
    plan.mode = kSeriesTimeLapse;
    plan.totalCount = 3;
    plan.intervalMs = 10.0;
    ASSERT_TRUE(ticker->Start(plan));
    ASSERT_EQ(platform::waitForSingleObject(*side.entered, kBoundMs), platform::kWaitObject0);

    EXPECT_FALSE(ticker->Stop()) << "the stuck thread missed its bound";
    EXPECT_FALSE(ticker->Running()) << "the ticker no longer runs a thread";
    EXPECT_EQ(ticker->With([](const TimeLapseSchedule& s) { return s.CountDone(); }), 0)
        << "a fresh schedule, readable while the old thread still hangs";
    EXPECT_FALSE(ticker->WaitForLetGoEnd(20)) << "the let-go thread is still in the camera call";
    const std::weak_ptr<const void> letGo = ticker->LetGoLifetime();
    ticker.reset();  // gone while the thread is still in the camera call
    const int callsBefore = side.calls.load();
    side.release->set();
    ASSERT_TRUE(WaitUntil([&] { return letGo.expired(); })) << "the thread let go ended";
    EXPECT_EQ(side.calls.load(), callsBefore) << "the thread let go made no further call";
    EXPECT_EQ(side.starts.load(), 1);
}

TEST(SeriesTicker, AThreadLetGoIsWaitedForUntilItsCameraCallReturns) {
    static HeldSide side;  // outlives the let-go thread, as the camera manager does
    side.release->reset();
    SeriesTicker ticker(side, 20);
    EXPECT_TRUE(ticker.WaitForLetGoEnd(0)) << "none was let go";
    SeriesPlan plan;
    plan.mode = kSeriesTimeLapse;
    plan.totalCount = 3;
    plan.intervalMs = 10.0;
    ASSERT_TRUE(ticker.Start(plan));
    ASSERT_EQ(platform::waitForSingleObject(*side.entered, kBoundMs), platform::kWaitObject0);
    ASSERT_FALSE(ticker.Stop());
    auto releaser = platform::Thread::start([] {
        side.release->set();
        return 0u;
    });
    ASSERT_TRUE(releaser);
    EXPECT_TRUE(ticker.WaitForLetGoEnd(kBoundMs)) << "the camera call returned and the thread ended";
    EXPECT_TRUE(ticker.LetGoLifetime().expired());
    EXPECT_TRUE(releaser->join(kBoundMs));
}

}  // namespace
}  // namespace controller::app
