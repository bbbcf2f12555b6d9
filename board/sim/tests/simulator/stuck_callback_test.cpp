// A board whose thread is stuck in the camera's callback when it stops: the thread is let go and
// the board may be destroyed before the callback returns.
#include <chrono>
#include <thread>
#include <type_traits>

#include "board/sim/tests/simulator/simulator_test_support.h"
#include "platform/kernel_objects.h"

namespace {

using namespace simtest;

// A simulator that shortens its stop bound and keeps the state of every thread it let go.
template <typename Board>
class LettingGoBoard : public Board {
public:
    using Board::Board;
    using Board::SetThreadStopBound;

    std::vector<std::weak_ptr<const void>> ThreadsLetGo() {
        std::lock_guard lock(m_mutex);
        return m_letGo;
    }

protected:
    void ReportThreadLetGo(const char*, const std::weak_ptr<const void>& threadState) override {
        std::lock_guard lock(m_mutex);
        m_letGo.push_back(threadState);
    }

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<const void>> m_letGo;
};

// The camera's callback, held until the test lets it return.
struct Gate {
    std::unique_ptr<platform::Event> entered = platform::Event::create(true, false);
    std::unique_ptr<platform::Event> release = platform::Event::create(true, false);

    static tagYULRESULT Callback(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
        auto* gate = static_cast<Gate*>(user);
        gate->entered->set();
        platform::waitForSingleObject(*gate->release, kWaitMs);
        return YUL_SUCCESS;
    }
};

// Waits, with a bound, until every thread in `states` has ended and dropped its state.
bool Ended(const std::vector<std::weak_ptr<const void>>& states) {
    for (int i = 0; i < 1000; ++i) {
        bool ended = true;
        for (const auto& state : states) ended = ended && state.expired();
        if (ended) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class SimulatorStuckCallback : public SimulatorTest {
protected:
    // A gate outlives the test's own scopes, so that a failed step never leaves a thread waiting
    // on a freed gate.
    void TearDown() override {
        for (const auto& gate : m_gates) gate->release->set();
        SimulatorTest::TearDown();
    }

    template <typename Board>
    void BoardGoesAwayWhileItsThreadIsInTheCallback() {
        Gate& gate = *m_gates.emplace_back(std::make_unique<Gate>());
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
            letGo = board->ThreadsLetGo();
        }
        ASSERT_EQ(letGo.size(), 1u) << "the translate thread, stuck in the callback";
        EXPECT_FALSE(letGo[0].expired());
        // The callback returns after its board is gone: the thread ends without touching it (the
        // address sanitizer watches).
        gate.release->set();
        EXPECT_TRUE(Ended(letGo));
    }

    std::vector<std::unique_ptr<Gate>> m_gates;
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
