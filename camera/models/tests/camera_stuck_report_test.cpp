// A camera deleted while one of its threads outlasts the stop bound. Held in the application's
// callback, the report thread is let go and ends when the callback returns, without touching the
// camera that went away; held in the camera's own handler, the task thread is waited for.
#include <thread>

#include "camera/models/tests/camera_test_support.h"
#include "platform/kernel_objects.h"

namespace {

using namespace camtest;

// A camera whose threads get a short stop bound.
class QuickStoppingCamera : public CCameraXalo {
public:
    explicit QuickStoppingCamera(CameraZephEnvironment environment)
        : CCameraXalo(kTransferBufferBytes, std::move(environment)) {}
    using CYulCore::SetThreadStopBound;
};

// Set once the thread that holds it ends: a thread's own thread-local objects go last.
struct ThreadEndSignal {
    std::shared_ptr<platform::Event> ended;
    ~ThreadEndSignal() {
        if (ended) ended->set();
    }
};

class CameraStuckReport : public CameraTest {};

// The recorded-frame report is the one the camera goes on with after the application's callback
// (it hands the frame back to the recorder): the camera is deleted while the callback holds it.
TEST_F(CameraStuckReport, ARecordedFrameHeldPastTheStopBoundEndsWithoutTheDeletedCamera) {
    const auto entered = std::shared_ptr<platform::Event>(platform::Event::create(true, false));
    const auto release = std::shared_ptr<platform::Event>(platform::Event::create(true, false));
    const auto threadEnded = std::shared_ptr<platform::Event>(platform::Event::create(true, false));
    ASSERT_TRUE(entered && release && threadEnded);
    std::atomic<bool> held{false};
    m_reports.OnReport([&, entered, release, threadEnded](const Report& report) {
        if (report.id != CAM_CB_REC_FRAME || held.exchange(true)) return;
        thread_local ThreadEndSignal signal;
        signal.ended = threadEnded;
        entered->set();
        platform::waitForSingleObject(*release, kWaitMs);
    });

    auto camera = std::make_unique<QuickStoppingCamera>(Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    std::string file = testenv::makeTempFolder("stuck") + "/movie.avi";
    ASSERT_EQ(camera->StartRECRecord(0, 1, 60000, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, file.data(),
                                     static_cast<tagCAM_REC_FORMAT>(0), nullptr),
              1)
        << LastError(*camera);
    ASSERT_EQ(platform::waitForSingleObject(*entered, kWaitMs), platform::kWaitObject0);

    camera->SetThreadStopBound(50);
    camera.reset();  // lets the report thread go: it is still in the application's callback
    EXPECT_EQ(platform::waitForSingleObject(*threadEnded, 0), platform::kWaitTimeout)
        << "the report thread ended before its callback returned";

    // The callback returns into a camera that is gone (the address sanitizer watches).
    release->set();
    EXPECT_EQ(platform::waitForSingleObject(*threadEnded, kWaitMs), platform::kWaitObject0);
    m_reports.OnReport(nullptr);
    EXPECT_EQ(m_reports.Count(CAM_CB_REC_FRAME), 1u);
}

// Timers that never fire, and hold the first disarm made on one thread until the test lets it
// go on: that holds the camera's own handler that disarms a timer, on its task thread.
class HoldingTimers final : public CCameraTimerService {
public:
    std::shared_ptr<platform::Event> entered = platform::Event::create(true, false);
    std::shared_ptr<platform::Event> release = platform::Event::create(true, false);
    std::shared_ptr<platform::Event> stoppedElsewhere = platform::Event::create(true, false);
    std::atomic<platform::ThreadId> holdOn{0};

    uint32_t Start(uint32_t ms, Procedure procedure) override { return m_timers.Start(ms, std::move(procedure)); }
    void Stop(uint32_t id) override {
        const platform::ThreadId thread = platform::currentThreadId();
        if (thread == holdOn.load() && !m_held.exchange(true)) {
            entered->set();
            platform::waitForSingleObject(*release, kWaitMs);
        } else if (m_held.load()) {
            stoppedElsewhere->set();  // the camera's exit disarms its timers just before its threads stop
        }
        m_timers.Stop(id);
    }
    void Shutdown() override { m_timers.Shutdown(); }

private:
    ManualTimers m_timers;
    std::atomic<bool> m_held{false};
};

// The camera's handlers are its own code: a camera deleted while its initialisation handler
// outlasts the stop bound waits until the handler has left, instead of letting the task thread go
// on in a camera that is gone (the address sanitizer watches the handler's work after the hold).
TEST_F(CameraStuckReport, AHandlerHeldPastTheStopBoundFinishesBeforeTheCameraGoes) {
    const auto timers = std::make_shared<HoldingTimers>();
    const auto deleted = std::shared_ptr<platform::Event>(platform::Event::create(true, false));
    ASSERT_TRUE(timers->entered && timers->release && timers->stoppedElsewhere && deleted);
    auto camera = std::make_unique<QuickStoppingCamera>(Environment(timers));
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    timers->holdOn = camera->WaitEventsThreadId();
    ASSERT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})), 1) << LastError(*camera);
    ASSERT_EQ(platform::waitForSingleObject(*timers->entered, kWaitMs), platform::kWaitObject0)
        << "the initialisation handler disarms its time-out";

    camera->SetThreadStopBound(50);
    std::thread deleter([&] {
        camera.reset();
        deleted->set();
    });
    EXPECT_EQ(platform::waitForSingleObject(*timers->stoppedElsewhere, kWaitMs), platform::kWaitObject0);
    // A stop that lets the handler go deletes the camera 50 ms on; one that waits for the handler
    // cannot signal that it waits, so the test gives the deletion a short while.
    EXPECT_EQ(platform::waitForSingleObject(*deleted, 500), platform::kWaitTimeout)
        << "the camera was deleted while its handler still ran";
    timers->release->set();
    EXPECT_EQ(platform::waitForSingleObject(*deleted, kWaitMs), platform::kWaitObject0)
        << "the stop ends once the handler has left";
    deleter.join();
}

// A camera that counts its warm-ups and lets the test hand it a report as its report thread would.
class CountingWarmupCamera : public CCameraXalo {
public:
    explicit CountingWarmupCamera(CameraZephEnvironment environment)
        : CCameraXalo(kTransferBufferBytes, std::move(environment)) {}
    using CCameraZeph::OnReport;
    int WarmupDMA() override {
        ++warmups;
        return refuse ? 0 : 1;  // refused: nothing more of the defaults runs
    }
    std::atomic<int> warmups{0};
    std::atomic<bool> refuse{false};
};

// Once the camera exits its board is stopped: a report the report thread still handles must not
// start the camera's own follow-up work (it would run against a stopped board, and keep the exit
// waiting for it).
TEST_F(CameraStuckReport, AReportStillInFlightWhenTheCameraExitsAppliesNoDefaults) {
    auto camera = std::make_unique<CountingWarmupCamera>(Environment());
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_TRUE(Initialise(*camera)) << LastError(*camera);
    ASSERT_EQ(camera->warmups.load(), 1) << "the defaults were applied once, at initialisation";

    camera->refuse = true;
    EXPECT_EQ(camera->Exit(), YUL_SUCCESS);
    const size_t before = m_reports.Count(CAM_CB_INIT_COMPLETE);
    EXPECT_EQ(camera->OnReport(CAM_CB_INIT_COMPLETE, 0, CAM_ERROR_NONE, nullptr, camera.get()), YUL_SUCCESS);
    EXPECT_EQ(camera->warmups.load(), 1) << "the exiting camera applied its defaults again";
    EXPECT_EQ(m_reports.Count(CAM_CB_INIT_COMPLETE), before + 1) << "the report itself still reaches the application";
}

// Timers that tell when they are disarmed once the test watches them.
class WatchedTimers final : public CCameraTimerService {
public:
    std::shared_ptr<platform::Event> stopped = platform::Event::create(true, false);
    std::atomic<bool> watching{false};

    uint32_t Start(uint32_t ms, Procedure procedure) override { return m_timers.Start(ms, std::move(procedure)); }
    void Stop(uint32_t id) override {
        if (watching.load()) stopped->set();
        m_timers.Stop(id);
    }
    void Shutdown() override { m_timers.Shutdown(); }

private:
    ManualTimers m_timers;
};

// A camera whose warm-up, once asked to, holds the report thread until the test lets it go on.
class HeldWarmupCamera : public CCameraXalo {
public:
    explicit HeldWarmupCamera(CameraZephEnvironment environment)
        : CCameraXalo(kTransferBufferBytes, std::move(environment)) {}
    int WarmupDMA() override {
        entered->set();
        platform::waitForSingleObject(*release, kWaitMs);
        return 1;
    }
    std::shared_ptr<platform::Event> entered = platform::Event::create(true, false);
    std::shared_ptr<platform::Event> release = platform::Event::create(true, false);
};

// A report that read the flag just before the exit began goes on with the camera's own work: the
// exit waits for it before it stops the board and disarms the timers.
TEST_F(CameraStuckReport, AnExitWaitsForTheDefaultsAReportIsApplyingBeforeItStopsTheBoard) {
    const auto timers = std::make_shared<WatchedTimers>();
    const auto exited = std::shared_ptr<platform::Event>(platform::Event::create(true, false));
    ASSERT_TRUE(timers->stopped && exited);
    auto camera = std::make_unique<HeldWarmupCamera>(Environment(timers));
    ASSERT_TRUE(camera->entered && camera->release);
    ASSERT_EQ(camera->InitializeCamera(0, nullptr), 1) << LastError(*camera);
    ASSERT_EQ(camera->RegisterCallback(&ReportLog::Callback, &m_reports), 1);
    ASSERT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(intptr_t{1})), 1) << LastError(*camera);
    ASSERT_EQ(platform::waitForSingleObject(*camera->entered, kWaitMs), platform::kWaitObject0)
        << "the report of the finished initialisation warms up the transfer";

    timers->watching = true;
    std::thread exiting([&] {
        camera->Exit();
        exited->set();
    });
    // Nothing signals that the exit waits for the report thread: it is given a short while.
    EXPECT_EQ(platform::waitForSingleObject(*timers->stopped, 500), platform::kWaitTimeout)
        << "the timers were disarmed while the report thread still applied the defaults";
    camera->release->set();
    EXPECT_EQ(platform::waitForSingleObject(*exited, kWaitMs), platform::kWaitObject0);
    exiting.join();
    EXPECT_EQ(platform::waitForSingleObject(*timers->stopped, 0), platform::kWaitObject0)
        << "the exit disarms the timers once the report thread has stopped";
}

}  // namespace
