// The report log's handler swap: the live loops free what their handler writes into as soon as
// they take the handler away, so a swap must outlast the call still running on the report thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "camera/models/tests/camera_test_support.h"

namespace camtest {
namespace {

void Deliver(ReportLog& log, tagCAM_CALLBACK_ID id) {
    ReportLog::Callback(nullptr, id, 0, 0, CAM_ERROR_NONE, &log);
}

TEST(ReportLog, TakingTheHandlerAwayWaitsForTheCallInFlight) {
    ReportLog log;
    std::mutex mutex;
    std::condition_variable enteredSignal;
    bool entered = false;
    std::atomic<bool> handlerEnded{false};
    log.OnReport([&](const Report&) {
        {
            std::lock_guard lock(mutex);
            entered = true;
        }
        enteredSignal.notify_all();
        // The call goes on until the replacement below is waiting for it.
        EXPECT_TRUE(log.WaitForReplacement());
        handlerEnded = true;
    });
    std::thread reportThread([&] { Deliver(log, CAM_CB_LV_FRAME_READY); });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(enteredSignal.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return entered; }));
    }
    log.OnReport(nullptr);
    const bool endedFirst = handlerEnded.load();
    reportThread.join();
    EXPECT_TRUE(endedFirst) << "the handler still ran after it was taken away";
    EXPECT_EQ(log.Count(CAM_CB_LV_FRAME_READY), 1u);
}

TEST(ReportLog, AHandlerMayReplaceItselfAndLaterReportsTakeTheNewOne) {
    ReportLog log;
    std::atomic<int> first{0}, second{0};
    log.OnReport([&](const Report&) {
        ++first;
        log.OnReport([&](const Report&) { ++second; });
    });
    std::thread reportThread([&] {
        Deliver(log, CAM_CB_LV_FRAME_READY);
        Deliver(log, CAM_CB_LV_FRAME_READY);
    });
    reportThread.join();
    log.OnReport(nullptr);
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(log.Count(CAM_CB_LV_FRAME_READY), 2u);
}

}  // namespace
}  // namespace camtest
