// The inverted device class in this process against its simulated microscope over a
// pseudo-terminal: the nosepiece variant of the Tarn frame, which has no export.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "microscope/comm/tests/comm_test_support.h"
#include "microscope/qir/yul_qir.h"
#include "sim/microscope/sim_server.h"

namespace {

constexpr int kPort = 29;
using msproto::kFocusAxis;
using msproto::kScale;

class QirTarn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.MapPort(kPort));
        int32_t settings[12] = {512, 512, 1000000, 3000000, kPort, 1, 9600, 0, 0, 0, 8, 0};
        ASSERT_EQ(device.Initialize(12, settings), 0);
        ASSERT_EQ(device.SetRemoteStatus(0, 0, 1), 0);
    }
    void TearDown() override {
        device.Exit();
        server.Stop();
    }
    size_t Mark() { return server.Instrument().Snapshot().received.size(); }
    std::vector<std::string> Since(size_t from) {
        auto received = server.Instrument().Snapshot().received;
        return {received.begin() + static_cast<long>(std::min(from, received.size())), received.end()};
    }

    // An instrument whose nosepiece has one hole fewer than its unit line tells the plug-in, so
    // that it refuses position 6.
    static zephsim::InstrumentConfig Config() {
        zephsim::InstrumentConfig config = zephsim::DefaultConfig(zephsim::Series::Inverted);
        config.holes = 5;
        return config;
    }
    zephsim::CSimServer server{Config()};
    CYulQir device{YUL_OBJECT_RS232C};
};

bool IsMove(const std::string& line) { return line.rfind("2MOV", 0) == 0; }

TEST_F(QirTarn, TheFocusEscapesAroundTheChangeAndComesBack) {
    ASSERT_EQ(device.SetSamplePosition(0, kFocusAxis, 200000 * kScale), 0);
    ASSERT_EQ(device.SetSampleEscapeDistance(kFocusAxis, 0, 50000 * kScale), 0);
    ASSERT_EQ(device.SetSampleEscapeStatus(kFocusAxis, 1), 0);

    size_t mark = Mark();
    ASSERT_EQ(device.SetRevolverPosition_Tarn(0, 3), 0);
    auto lines = Since(mark);
    const auto ob = std::find(lines.begin(), lines.end(), "1OB 3");
    ASSERT_NE(ob, lines.end());
    // Down by the escape distance before the change, back to the old position after it: one
    // move each side.
    EXPECT_EQ(std::count_if(lines.begin(), ob, IsMove), 1);
    EXPECT_EQ(std::count_if(ob, lines.end(), IsMove), 1);
    EXPECT_EQ(server.Instrument().Snapshot().nosepiece, 3);
    EXPECT_EQ(server.Instrument().Snapshot().focus, 200000);

    // The same position again: no escape.
    mark = Mark();
    ASSERT_EQ(device.SetRevolverPosition_Tarn(0, 3), 0);
    lines = Since(mark);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsMove), 0);

    // Beyond the holes: 8 and nothing sent; a position below 1 is refused.
    mark = Mark();
    EXPECT_EQ(device.SetRevolverPosition_Tarn(0, 7), 8);
    EXPECT_EQ(device.SetRevolverPosition_Tarn(0, 0), 3);
    EXPECT_TRUE(Since(mark).empty());
    int32_t position = 0;
    ASSERT_EQ(device.GetRevolverPosition(&position), 0);
    EXPECT_EQ(position, 3);
}

TEST_F(QirTarn, AFailedChangeIsReportedAndTheFocusStillComesBack) {
    ASSERT_EQ(device.SetSamplePosition(0, kFocusAxis, 200000 * kScale), 0);
    ASSERT_EQ(device.SetSampleEscapeDistance(kFocusAxis, 0, 1000 * kScale), 0);
    ASSERT_EQ(device.SetSampleEscapeStatus(kFocusAxis, 1), 0);
    const tagYULRESULT result = device.SetRevolverPosition_Tarn(0, 6);
    EXPECT_NE(result, 0) << "a nosepiece that did not move was reported as moved";
    const auto snapshot = server.Instrument().Snapshot();
    EXPECT_EQ(snapshot.nosepiece, 1);
    EXPECT_EQ(snapshot.focus, 200000);
}

// A device whose first polling pass reads the task, then waits to be released before using it.
class HeldPassQir : public CYulQir {
public:
    using CYulQir::CYulQir;
    void PollingFunc(void*) override {
        std::unique_lock lock(m_mutex);
        if (m_entered) return;
        CTaskComm* task = Task();
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_released; });
        m_taskStayed = task && Task() == task;
        if (task) task->GetNumberOfRcvQue();  // the pass goes on with the task it read
        m_ended = true;
    }
    void HoldPolling() {
        SetPollingStopBound(50);
        SetPollingInterval(10);
        StartPolling();
    }
    bool WaitEntered() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_entered; });
    }
    void LetThePassGoOn() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool Ended() {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }
    bool TaskStayed() {
        std::lock_guard lock(m_mutex);
        return m_taskStayed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    bool m_ended = false;
    bool m_taskStayed = false;
};

TEST(QirExit, APollingPassHeldPastItsStopBoundEndsBeforeTheTaskGoes) {
    zephsim::CSimServer server{zephsim::DefaultConfig(zephsim::Series::Inverted)};
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.MapPort(kPort));
    HeldPassQir device{YUL_OBJECT_RS232C};
    int32_t settings[12] = {512, 512, 1000000, 3000000, kPort, 1, 9600, 0, 0, 0, 8, 0};
    ASSERT_EQ(device.Initialize(12, settings), 0);
    device.HoldPolling();
    ASSERT_TRUE(device.WaitEntered());

    std::promise<tagYULRESULT> exited;
    std::future<tagYULRESULT> result = exited.get_future();
    std::thread exiting([&] { exited.set_value(device.Exit()); });
    // Well past the polling thread's stop bound, the exit still waits for the pass.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    device.LetThePassGoOn();
    exiting.join();
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(device.Ended());
    EXPECT_TRUE(device.TaskStayed()) << "the task went while a polling pass still used it";
    server.Stop();
}

}  // namespace
