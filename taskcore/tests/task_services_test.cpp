// Reserved reports, indirect calls, polling, status sets and the message ring of the task core.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "board/core/tests/callback_recorder.h"
#include "taskcore/tests/test_task.h"

namespace {

// Adds the indirect-call thread to the default parameters. Tests that compare thread ids need it,
// because the defaults do not start that thread.
tagYUL_TASKCORE_BASE_PARAM withIndirect(int32_t polling = 0) {
    tagYUL_TASKCORE_BASE_PARAM p = TestTask::defaults();
    p.indirectCall = 1;
    p.polling = polling;
    return p;
}

TEST(ReservedReports, ASecondReservationIsRefusedAndTheFirstDeliveredAfterTheStateChange) {
    for (int indirect : {0, 1}) {
        SCOPED_TRACE(indirect ? "indirect reports" : "reports on the task thread");
        TestTask task(withIndirect());
        CallbackRecorder recorder;
        std::atomic<int32_t> secondResult{-1};
        std::atomic<int32_t> stateAtReport{-1};
        task.handlers[2] = [&](int32_t, int32_t, void*) {
            EXPECT_EQ(task.ReserveReportAbove(40, 1, 2, nullptr, nullptr, 0), YUL_SUCCESS);
            // The first report is still held while the handler runs, so this reservation has to
            // fail. The size check below then expects report 40 alone, without 41.
            secondResult = task.ReserveReportAbove(41, 0, 0, nullptr, nullptr, 0);
            return YULN_0;
        };
        ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
        // The indirect thread exists in both passes; this switch alone decides which thread
        // delivers the reports. It comes after Initialize because it fails when there is no such
        // thread.
        ASSERT_EQ(task.SetIndirectCallCallback(indirect), YUL_SUCCESS);
        task.RegisterCallback(&recordingCallback<1>, &recorder);
        // Two states of one event each: handler 2 moves state 0 to 1.
        const tagEVENT_TABLE table[] = {{2, {1, 1, 1}}, {2, {0, 0, 0}}};
        // Rows are grouped by state, so with one event per state row 0 belongs to state 0 and row
        // 1 to state 1. The handler's result YULN_0 picks column 0 of {1, 1, 1}, which gives state
        // 1.
        task.SetTaskTable(table, 2, 1);
        task.SendEvent(0, 0, nullptr);
        ASSERT_TRUE(recorder.waitFor(1));
        EXPECT_EQ(secondResult.load(), YUL_FAILED);
        const auto calls = recorder.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].message, 40u);
        EXPECT_EQ(calls[0].wparam, 1);
        EXPECT_EQ(calls[0].lparam, 2);
        EXPECT_EQ(calls[0].thread, indirect ? task.IndirectCallThreadId() : task.WaitEventsThreadId());
        EXPECT_EQ(task.state(), 1) << "the state changed before the report went out";
    }
}

TEST(ReservedReports, ImmediateReportsGoOutAtOnce) {
    for (int indirect : {0, 1}) {
        TestTask task(withIndirect());
        CallbackRecorder recorder;
        ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
        task.SetIndirectCallCallback(indirect);
        task.RegisterCallback(&recordingCallback<1>, &recorder);
        int p1 = 0, p2 = 0;
        // The last argument 1 sends the report without a handler having to finish first. The call
        // comes from the test's thread, but delivery must still happen on the task or indirect
        // thread. Message 0 checks that a zero id is not taken for "nothing reserved".
        EXPECT_EQ(task.ReserveReportAbove(0, 5, 6, &p1, &p2, 1), YUL_SUCCESS) << "report 0 is delivered too";
        EXPECT_EQ(task.ReserveReportAbove(3, 0, 0, nullptr, nullptr, 1), YUL_SUCCESS);
        ASSERT_TRUE(recorder.waitFor(2));
        const auto calls = recorder.calls();
        EXPECT_EQ(calls[0].message, 0u);
        EXPECT_EQ(calls[0].pointer1, &p1);
        EXPECT_EQ(calls[0].pointer2, &p2);
        EXPECT_EQ(calls[1].message, 3u);
        EXPECT_EQ(calls[0].thread, indirect ? task.IndirectCallThreadId() : task.WaitEventsThreadId());
    }
}

TEST(ForwardAll, EveryMessageRunsOnTheIndirectThreadInOrder) {
    tagYUL_TASKCORE_BASE_PARAM param = withIndirect();
    param.forwardAll = 1;
    TestTask task(param);
    CallbackRecorder recorder;
    task.handlers[2] = [&](int32_t, int32_t parameter, void*) {
        // Only one report can be held at a time, so success in all three runs means each report
        // has left before the next event's handler starts.
        EXPECT_EQ(task.ReserveReportAbove(40, parameter, 0, nullptr, nullptr, 0), YUL_SUCCESS);
        return YULN_0;
    };
    ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
    task.RegisterCallback(&recordingCallback<1>, &recorder);
    // Handler 2 toggles between two states.
    const tagEVENT_TABLE table[] = {{2, {1, 1, 1}}, {2, {0, 0, 0}}};
    task.SetTaskTable(table, 2, 1);
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(task.SendEvent(0, i, nullptr), YUL_SUCCESS);
    // Queued behind the three events, from outside any handler. Its report must therefore follow
    // the three 40s and come before the immediate report 42.
    ASSERT_EQ(task.RequestCallback(41, 7, 8, nullptr, nullptr, YUL_SELECT_ALL), YUL_SUCCESS);
    ASSERT_EQ(task.ReserveReportAbove(42, 0, 0, nullptr, nullptr, 1), YUL_SUCCESS);

    ASSERT_TRUE(task.waitCalls(3));
    // Handler calls and reports are recorded separately, so both need their own wait: three calls,
    // and five reports made up of three from the handler, one request and one immediate report.
    ASSERT_TRUE(recorder.waitFor(5));
    const auto calls = task.calls();
    ASSERT_EQ(calls.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].parameter, i);
        // The toggle starts in state 0, so the handlers see states 0, 1, 0 and the third one
        // leaves the task in state 1.
        EXPECT_EQ(calls[i].stateDuring, i % 2);
        EXPECT_EQ(calls[i].thread, task.IndirectCallThreadId());
    }
    EXPECT_EQ(task.state(), 1);
    const auto reports = recorder.calls();
    ASSERT_EQ(reports.size(), 5u);
    const uint32_t expected[] = {40, 40, 40, 41, 42};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reports[i].message, expected[i]) << i;
        EXPECT_EQ(reports[i].thread, task.IndirectCallThreadId()) << i;
    }
    EXPECT_EQ(reports[3].wparam, 7);
    EXPECT_EQ(reports[3].lparam, 8);
    // Every event record and callback request was freed: the leak checker watches this test.
}

TEST(ForwardAll, WithoutAnIndirectThreadTheTaskThreadRunsTheEvents) {
    tagYUL_TASKCORE_BASE_PARAM param = TestTask::defaults();
    // Forwarding is asked for but the indirect thread is not started, so the events must fall back
    // to the task thread instead of being lost or refused.
    param.forwardAll = 1;
    TestTask task(param);
    ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
    ASSERT_EQ(task.SendEvent(5, 6, nullptr), YUL_SUCCESS);
    ASSERT_TRUE(task.waitCalls(1));
    EXPECT_EQ(task.calls()[0].event, 5);
    EXPECT_EQ(task.calls()[0].thread, task.WaitEventsThreadId());
}

TEST(IndirectCalls, CallbackRecordsRunOnTheIndirectThread) {
    TestTask task(withIndirect());
    ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
    CallbackRecorder recorder;
    int p1 = 0;
    // The callback and its recorder travel with the call itself, so no RegisterCallback is needed.
    // Tag 7 comes from the template argument and shows that this very function ran.
    EXPECT_EQ(task.ThrowEventIndirectly(&recordingCallback<7>, 9, 1, 2, &p1, nullptr, &recorder), YUL_SUCCESS);
    ASSERT_TRUE(recorder.waitFor(1));
    const auto c = recorder.calls()[0];
    EXPECT_EQ(c.tag, 7);
    EXPECT_EQ(c.message, 9u);
    EXPECT_EQ(c.lparam, 2);
    EXPECT_EQ(c.pointer1, &p1);
    EXPECT_EQ(c.thread, task.IndirectCallThreadId());
}

TEST(IndirectCalls, WithoutTheThreadTheyFailAndFreeTheirRecord) {
    TestTask task;
    ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
    EXPECT_EQ(task.SetIndirectCallCallback(1), YUL_FAILED);
    // The caller gets back only a result and no record it could free, so the failing call has to
    // release the record itself.
    EXPECT_EQ(task.ThrowEventIndirectly(&recordingCallback<7>, 9, 0, 0, nullptr, nullptr, nullptr), YUL_FAILED);
}

TEST(Polling, NextWaitRule) {
    struct Case {
        uint32_t interval, run, wait;
    };
    // The expected wait is interval - run - 5, or the whole interval when that would be negative.
    // A run of 30 in 100 leaves 65 and a run of 95 leaves 0, while 96 would give -1 and so waits
    // the full 100.
    for (const Case& c : {Case{100, 30, 65}, Case{100, 120, 100}, Case{100, 95, 0}, Case{100, 96, 100},
                          Case{1000, 0, 995}}) {
        EXPECT_EQ(CYulTaskCore::NextPollingWait(c.interval, c.run), c.wait) << c.interval << "/" << c.run;
    }
}

TEST(Polling, RunsWhileStartedAndWaitStopPollingFromItselfReturnsAtOnce) {
    TestTask task(withIndirect(1));
    std::atomic<int> passes{0};
    std::atomic<int32_t> fromItself{-1};
    task.polling = [&] {
        // Called on the polling thread, inside the pass it would wait for. Waiting here could
        // never end, so the call must return success at once.
        fromItself = task.WaitStopPolling();
        ++passes;
    };
    task.SetPollingInterval(10);
    ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
    EXPECT_EQ(passes.load(), 0) << "polling starts disabled";
    task.StartPolling();
    // Gives up after 1000 sleeps of 5 ms, about five seconds, so a polling thread that never runs
    // fails the check below instead of hanging the test.
    for (int i = 0; i < 1000 && passes < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(passes.load(), 3);
    EXPECT_EQ(fromItself.load(), YUL_SUCCESS);
    task.StopPolling();
    EXPECT_EQ(task.WaitStopPolling(), YUL_SUCCESS);
    const int after = passes.load();
    // Five polling intervals of 10 ms: a loop that was still running would exceed the single extra
    // pass allowed below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(passes.load(), after + 1) << "at most the pass under way finishes";
    uint32_t interval = 0;
    task.GetPollingInterval(&interval);
    EXPECT_EQ(interval, 10u);
}

TEST(Polling, AnOverlongPassTimesOutWaitStopPolling) {
    TestTask task(withIndirect(1));
    std::atomic<bool> inside{false}, release{false};
    task.polling = [&] {
        inside = true;
        while (!release) std::this_thread::yield();
    };
    task.SetPollingInterval(5);
    ASSERT_EQ(task.Initialize(0, nullptr), YUL_SUCCESS);
    task.StartPolling();
    for (int i = 0; i < 1000 && !inside; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(inside.load());
    // The pass spins until release is set, so it cannot finish during this wait and the call has
    // to give up with a timeout.
    EXPECT_EQ(task.WaitStopPolling(), YUL_TIMEOUT);
    release = true;
}

TEST(StatusSets, BitOperations) {
    TestTask task;
    EXPECT_EQ(task.SetWishStatus(0b1010), 0b1010u);
    // Setting and clearing return the new value: 1010 with 0001 set is 1011, and clearing 0010
    // leaves 1001. The check after them returns only the masked bits, 1001 & 1100 = 1000, and
    // changes nothing.
    EXPECT_EQ(task.SetBitWishStatus(0b0001), 0b1011u);
    EXPECT_EQ(task.ClrBitWishStatus(0b0010), 0b1001u);
    EXPECT_EQ(task.ChkBitWishStatus(0b1100), 0b1000u);
    EXPECT_EQ(task.SetBitCompleteStatus(0b1001), 0b1001u);
    // Both sets hold 1001 here, so the status check gives 1. Clearing 1000 in the complete set
    // alone leaves 0001 against 1001 and turns it to 0.
    EXPECT_EQ(task.ChkStatus(), 1u);
    EXPECT_EQ(task.ClrBitCompleteStatus(0b1000), 0b0001u);
    EXPECT_EQ(task.ChkBitCompleteStatus(0b0011), 0b0001u);
    EXPECT_EQ(task.ChkStatus(), 0u);
    EXPECT_EQ(task.ClrStatus(), 0u);
    // ClrStatus emptied both sets, and two empty sets count as a match.
    EXPECT_EQ(task.ChkStatus(), 1u);
    EXPECT_EQ(task.GetWishStatus(), 0u);
    EXPECT_EQ(task.SetCompleteStatus(7), 7u);
    EXPECT_EQ(task.ClrCompleteStatus(), 0u);
    EXPECT_EQ(task.ClrWishStatus(), 0u);
}

TEST(MessageRing, FifoRefusesToOvertakeTheReader) {
    TestTask task;
    uint32_t message = 0;
    YUL_PARAM w = 0, l = 0;
    EXPECT_EQ(task.GetMessageQueue(&message, &w, &l), YUL_FAILED);
    // Fills all 32 places. The three values differ in pattern, for example 3, 6 and -3, so swapped
    // or mixed-up fields show when they are read back.
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(task.SetMessageQueue(i, i * 2, -static_cast<YUL_PARAM>(i)), YUL_SUCCESS);
    EXPECT_EQ(task.SetMessageQueue(99, 0, 0), YUL_FAILED) << "a full ring keeps its unread messages";
    EXPECT_EQ(task.RefusedRingWrites(), 1u);
    // Reading 0 to 31 in order shows that the refused message 99 did not overwrite the oldest
    // entry.
    for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(task.GetMessageQueue(&message, &w, &l), YUL_SUCCESS);
        EXPECT_EQ(message, i);
        EXPECT_EQ(w, static_cast<YUL_PARAM>(i * 2));
        EXPECT_EQ(l, -static_cast<YUL_PARAM>(i));
    }
    EXPECT_EQ(task.GetMessageQueue(&message, &w, &l), YUL_FAILED);
    // Another thread can use the ring after it read empty.
    std::thread other([&] { task.SetMessageQueue(5, 0, 0); });
    // If the failed read above had left a lock held, the writer would block and this join would
    // not return. Joining first also makes sure message 5 is in the ring before it is read.
    other.join();
    EXPECT_EQ(task.GetMessageQueue(&message, &w, &l), YUL_SUCCESS);
    EXPECT_EQ(message, 5u);
}

}  // namespace
