// The state machines of live view, still capture and recording on their own: the moves of a pause,
// a time-out that fires after it was armed again, the capture lock's bound, and the end of a
// recording taken once with its buffers alternating.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "camera/models/live_view_machine.h"
#include "camera/models/recording_machine.h"
#include "camera/models/still_capture_machine.h"
#include "camera/models/tests/camera_test_support.h"

namespace {

TEST(CameraStateMachines, LiveViewPausesFromWhereItIs) {
    struct Case {
        tagE_CAMSTATE_LV from;
        bool paused;
        tagE_CAMSTATE_LV to;
    };
    const Case cases[] = {
        {E_LV_REQUESTED, true, E_LV_PAUSED_REQUESTED}, {E_LV_COMPLETE, true, E_LV_PAUSED_REQUESTED},
        {E_LV_DELIVERED, true, E_LV_PAUSED_DELIVERED}, {E_LV_STOPPED, false, E_LV_STOPPED},
        {E_LV_PAUSED_REQUESTED, false, E_LV_PAUSED_REQUESTED},
    };
    for (const Case& c : cases) {
        CLiveViewMachine live;
        live.MoveTo(c.from);
        EXPECT_EQ(live.Pause(), c.paused) << c.from;
        EXPECT_EQ(live.State(), c.to) << c.from;
        EXPECT_EQ(live.Paused(), c.to == E_LV_PAUSED_REQUESTED || c.to == E_LV_PAUSED_DELIVERED) << c.from;
    }
}

// Only the time-out armed last is taken when it fires; one stopped or replaced is not.
TEST(CameraStateMachines, OnlyTheArmedTimeOutIsTaken) {
    camtest::ManualTimers timers;
    COneShotTimeout timeout;
    EXPECT_TRUE(timeout.Start(timers, 0, [](uint32_t) {}));
    EXPECT_EQ(timers.Armed(), 0u) << "no time-out of 0 ms";
    std::map<uint32_t, int> fired;
    const auto procedure = [&](uint32_t id) { fired[id] += timeout.Take(id) ? 1 : 0; };
    ASSERT_TRUE(timeout.Start(timers, 100, procedure));
    ASSERT_TRUE(timeout.Start(timers, 100, procedure));
    EXPECT_EQ(timers.Armed(), 1u) << "the first was replaced";
    timers.FireAll();
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_FALSE(timeout.Take(fired.begin()->first)) << "taken once";
    ASSERT_TRUE(timeout.Start(timers, 100, procedure));
    timeout.Stop(timers);
    EXPECT_EQ(timers.Armed(), 0u);
}

// A step stuck inside a capture holds its lock: the next step gives up after the bound.
TEST(CameraStateMachines, TheCaptureLockIsTakenWithinItsBound) {
    CStillCaptureMachine still(50);
    std::unique_lock<std::timed_mutex> held;
    ASSERT_TRUE(still.Lock(held));
    auto other = std::async(std::launch::async, [&] {
        std::unique_lock<std::timed_mutex> lock;
        return still.Lock(lock);
    });
    EXPECT_FALSE(other.get());
    held.unlock();
    std::unique_lock<std::timed_mutex> again;
    EXPECT_TRUE(still.Lock(again));
}

TEST(CameraStateMachines, ARecordingEndsOnceAndItsFramesAlternate) {
    CRecordingMachine recording;
    EXPECT_FALSE(recording.Finish()) << "nothing runs";
    ASSERT_TRUE(recording.MakeBuffers(64));
    uint8_t* const first = recording.FirstBuffer();
    uint8_t* const second = recording.OtherBuffer();
    EXPECT_NE(first, second);
    EXPECT_EQ(recording.OtherBuffer(), first);
    EXPECT_TRUE(recording.IsBuffer(second));
    uint8_t elsewhere = 0;
    EXPECT_FALSE(recording.IsBuffer(&elsewhere));
    EXPECT_FALSE(recording.IsBuffer(nullptr));
    recording.Begin();
    EXPECT_TRUE(recording.Active() && recording.HoldsView() && !recording.Ended());
    EXPECT_TRUE(recording.Finish());
    EXPECT_FALSE(recording.Finish());
    EXPECT_TRUE(recording.Ended() && recording.HoldsView() && !recording.Active());
    recording.Begin();
    EXPECT_FALSE(recording.Ended()) << "a new start lets the last recording's view go";
    recording.FreeBuffers();
    EXPECT_EQ(recording.HeldBytes(), 0u);
}

}  // namespace
