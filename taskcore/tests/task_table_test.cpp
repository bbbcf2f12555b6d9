// The state/event table: transitions, handlers without rows, sparse tables, events out of range.
#include <gtest/gtest.h>

#include "taskcore/tests/test_task.h"

namespace {

constexpr int32_t kStates = 3;
constexpr int32_t kEvents = 4;
constexpr int32_t kBarrier = 3;

// Every state has the same rows: event 0 runs handler 1 (result = parameter) with next states
// {1, previous, 2}; event 1 has no handler; event 2 runs handler 2 with {stay, 0, 1}; event 3 is
// the barrier.
std::vector<tagEVENT_TABLE> denseTable() {
    std::vector<tagEVENT_TABLE> rows;
    for (int s = 0; s < kStates; ++s) {
        rows.push_back({1, {1, YUL_STATE_PREVIOUS, 2}});
        rows.push_back({0, {0, 0, 0}});
        rows.push_back({2, {YUL_STATE_STAY, 0, 1}});
        rows.push_back({99, {YUL_STATE_STAY, YUL_STATE_STAY, YUL_STATE_STAY}});
    }
    return rows;
}

class TaskTable : public ::testing::Test {
protected:
    void SetUp() override {
        task.handlers[1] = [](int32_t, int32_t parameter, void*) { return parameter; };
        task.handlers[2] = [](int32_t, int32_t parameter, void*) { return parameter; };
        task.handlers[99] = [](int32_t, int32_t, void*) { return YULN_STAY; };
        ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
    }
    // Sends an event, then the barrier, and answers the state once both ran.
    int32_t stateAfter(int32_t event, int32_t parameter) {
        const size_t before = task.calls().size();
        EXPECT_EQ(task.SendEvent(event, parameter, nullptr), YUL_SUCCESS);
        EXPECT_EQ(task.SendEvent(kBarrier, 0, nullptr), YUL_SUCCESS);
        EXPECT_TRUE(task.waitCalls(before + 2));
        return task.state();
    }
    TestTask task;
};

TEST_F(TaskTable, HandlerResultsPickTheNextState) {
    const auto rows = denseTable();
    ASSERT_EQ(task.SetTaskTable(rows.data(), kStates, kEvents), YUL_SUCCESS);
    struct Step {
        int32_t event, parameter, state;
    };
    const Step steps[] = {
        {0, 0, 1},    // column 0 → 1 (previous 0)
        {0, 2, 2},    // column 2 → 2 (previous 1)
        {0, 1, 1},    // column 1 holds 999 → back to 1; 2 becomes the previous state
        {0, 1, 2},    // and back again to 2
        {2, 0, 2},    // 998 in the column: stay
        {0, 998, 2},  // result 998: stay
        {0, 5, 2},    // results outside 0..2 and 999 stay
        {0, -1, 2},
        {0, 999, 1},  // result 999: previous state
        {2, 1, 0},    // column 1 of event 2 → 0
    };
    for (const Step& s : steps) {
        EXPECT_EQ(stateAfter(s.event, s.parameter), s.state) << "event " << s.event << " parameter " << s.parameter;
    }
}

TEST_F(TaskTable, RowWithoutHandlerTerminatesAndKeepsTheState) {
    const auto rows = denseTable();
    task.SetTaskTable(rows.data(), kStates, kEvents);
    EXPECT_EQ(stateAfter(0, 0), 1);
    EXPECT_EQ(stateAfter(1, 7), 1);
    const auto calls = task.calls();
    const HandlerCall terminated = calls[calls.size() - 2];
    EXPECT_EQ(terminated.handler, -1);
    EXPECT_EQ(terminated.event, 1);
    EXPECT_EQ(terminated.parameter, 7);
}

TEST_F(TaskTable, EventsWithoutARowNeverReachOutsideTheTable) {
    const auto rows = denseTable();
    task.SetTaskTable(rows.data(), kStates, kEvents);
    for (int32_t event : {kEvents, 1000, -3}) {
        EXPECT_EQ(stateAfter(event, 0), 0);
        const auto calls = task.calls();
        EXPECT_EQ(calls[calls.size() - 2].handler, -1) << "event " << event << " is terminated";
    }
}

TEST_F(TaskTable, WithoutATableEveryEventRunsHandlerZero) {
    task.SendEvent(2, 11, nullptr);
    ASSERT_TRUE(task.waitCalls(1));
    const HandlerCall c = task.calls()[0];
    EXPECT_EQ(c.handler, 0);
    EXPECT_EQ(c.event, 2);
    EXPECT_EQ(c.parameter, 11);
}

TEST_F(TaskTable, SparseTableFillsNamedRowsOnly) {
    // State 0 names events 2 and 0 (then ends); state 1 names event 3 and one event out of range.
    const tagEVENT_TABLE2 sparse[] = {
        {2, 2, {YUL_STATE_STAY, 0, 1}}, {0, 1, {1, YUL_STATE_PREVIOUS, 2}}, {-1, 0, {0, 0, 0}}, {0, 0, {0, 0, 0}},
        {3, 99, {0, 0, 0}},            {9, 1, {2, 2, 2}},                   {-1, 0, {0, 0, 0}}, {0, 0, {0, 0, 0}},
        {-1, 0, {0, 0, 0}},            {0, 0, {0, 0, 0}},                   {0, 0, {0, 0, 0}},  {0, 0, {0, 0, 0}},
    };
    ASSERT_EQ(task.SetTaskTable(sparse, kStates, kEvents), YUL_SUCCESS);
    EXPECT_EQ(task.state(), 0);
    task.SendEvent(0, 0, nullptr);  // handler 1, column 0 → state 1
    task.SendEvent(0, 0, nullptr);  // state 1 has no row for event 0
    task.SendEvent(3, 0, nullptr);  // barrier in state 1
    ASSERT_TRUE(task.waitCalls(3));
    const auto calls = task.calls();
    EXPECT_EQ(calls[0].handler, 1);
    EXPECT_EQ(calls[1].handler, -1);
    EXPECT_EQ(calls[1].stateDuring, 1);
    EXPECT_EQ(calls[2].handler, 99);
}

TEST(TaskEvents, SendEventNeedsTheTaskThread) {
    TestTask task;
    EXPECT_EQ(task.SendEvent(0, 0, nullptr), YUL_FAILED);
}

TEST(TaskEvents, EventsStillQueuedAtStopAreFreed) {
    for (int forwardAll : {0, 1}) {
        SCOPED_TRACE(forwardAll ? "forwarded to the indirect-call thread" : "on the task thread");
        tagYUL_TASKCORE_BASE_PARAM param = TestTask::defaults();
        param.indirectCall = forwardAll;
        param.forwardAll = forwardAll;
        TestTask task(param);
        std::atomic<bool> release{false};
        std::atomic<int> runs{0};
        task.handlers[0] = [&](int32_t, int32_t, void*) {
            ++runs;
            while (!release) std::this_thread::yield();
            return YULN_STAY;
        };
        ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
        for (int i = 0; i < 51; ++i) ASSERT_EQ(task.SendEvent(0, i, nullptr), YUL_SUCCESS);
        // Immediate reports travel as marker events holding a report record; callback requests
        // hold a record of their own.
        for (int i = 0; i < 5; ++i) task.ReserveReportAbove(7, i, 0, nullptr, nullptr, 1);
        for (int i = 0; i < 5; ++i) task.RequestCallback(8, i, 0, nullptr, nullptr, YUL_SELECT_ALL);
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
        task.Exit();
        releaser.join();
        EXPECT_LE(runs.load(), 51);  // how many ran before the stop depends on timing
        // Records left in the queues were freed: the leak checker watches this test.
    }
}

}  // namespace
