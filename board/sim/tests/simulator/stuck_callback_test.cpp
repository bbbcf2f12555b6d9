// A board whose thread is stuck in the camera's callback when it stops: the thread is let go and
// the board may be destroyed before the callback returns.
#include <string>
#include <type_traits>

#include "board/core/tests/stuck_thread_support.h"
#include "board/core/yul_log_task.h"
#include "board/sim/tests/simulator/simulator_test_support.h"
#include "platform/kernel_objects.h"

namespace {

using namespace simtest;

using stucktest::Gate;
using stucktest::letGoThreadsEnded;

// A simulator that shortens its stop bound and keeps the state of every thread it let go.
template <typename Board>
class LettingGoBoard : public stucktest::LetGoRecorder<Board> {
public:
    using stucktest::LetGoRecorder<Board>::LetGoRecorder;
    using Board::SetThreadStopBound;
};

// A share of the log task with lines from every thread but the object's own: deciding that reads
// the object, so a thread that logs after its board went away is caught in any build.
class LogShare {
public:
    explicit LogShare(const std::string& folder) {
        YulLogTask& task = YulLogTask::instance();
        task.setFileName(folder + "/stuck.log");
        task.setLevel(YUL_LOG_NOT_OWN_THREADS);
        m_held = task.acquire(10);
    }
    ~LogShare() {
        YulLogTask& task = YulLogTask::instance();
        if (m_held) task.release();
        task.restoreDefaults();
    }
    bool Running() const { return m_held && YulLogTask::instance().running(); }

private:
    bool m_held = false;
};

class SimulatorStuckCallback : public SimulatorTest {
protected:
    template <typename Board>
    void BoardGoesAwayWhileItsThreadIsInTheCallback() {
        LogShare log(Folder());
        ASSERT_TRUE(log.Running());
        Gate gate;  // declared before the board: a failed step releases it as the test returns
        std::vector<std::weak_ptr<const void>> letGo;
        {
            SetKey("Board", "Vorn");
            auto board = std::make_unique<LettingGoBoard<Board>>(Options());
            int32_t index = 0;
            ASSERT_EQ(board->Initialize(0, &index), YUL_SUCCESS);
            ASSERT_EQ(board->RegisterCallback(&Gate::Callback, &gate), YUL_SUCCESS);
            board->SetThreadStopBound(50);
            // Initialising the head raises its message on the translate thread.
            ASSERT_EQ(Write(*board, 0, {10}), YUL_SUCCESS);
            if constexpr (std::is_same_v<Board, CCameraBoardZephEmulator>) {
                ASSERT_TRUE(Clock().WaitForWaiterOf(100, kWaitMs));
                Clock().Advance(100);
            }
            ASSERT_EQ(platform::waitForSingleObject(*gate.entered, kWaitMs), platform::kWaitObject0);
            EXPECT_EQ(board->Exit(), YUL_SUCCESS);
            letGo = board->threadsLetGo();
        }
        ASSERT_EQ(letGo.size(), 1u) << "the translate thread, stuck in the callback";
        EXPECT_FALSE(letGo[0].expired());
        // The callback returns after its board is gone: the thread ends without touching it (the
        // address sanitizer watches; a log line from it would read the board).
        gate.release->set();
        EXPECT_TRUE(letGoThreadsEnded(letGo));
    }
};

TEST_F(SimulatorStuckCallback, TheThreadLetGoEndsWithoutTouchingTheBoardThatWentAway) {
    {
        SCOPED_TRACE("simulator");
        BoardGoesAwayWhileItsThreadIsInTheCallback<CCameraBoardZephSimulator>();
    }
    {
        SCOPED_TRACE("emulator");
        BoardGoesAwayWhileItsThreadIsInTheCallback<CCameraBoardZephEmulator>();
    }
}

}  // namespace
