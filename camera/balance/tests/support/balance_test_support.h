#pragma once
// Test rig of the balancers and the focus indicator: a scene board (or a plain fake board whose
// answers the test sets), the camera's converters and a test clock.
#include <atomic>
#include <cstdint>
#include <thread>

#include "camera/balance/balance_types.h"
#include "camera/balance/tests/support/scene_board.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/core/tests/support/part_test_support.h"

namespace balance_test {

using camera_test::LastError;
using camera_test::TestClock;

template <typename Board>
struct BasicRig {
    BasicRig() {
        environment.clock = &clock;
        environment.waitSliceMs = 1;
    }
    tagBALANCE_PARTS Parts() { return {&board, &converter, &errors}; }

    Board board;
    CCoordinatesConverterVorn converter;
    CErrorConverterZeph errors{&board};
    TestClock clock;
    BalanceEnvironment environment;
};

using SceneRig = BasicRig<SceneBoard>;
using Rig = BasicRig<camera_test::FakeBoard>;

// The camera's side of a calibration: one live frame after another until the part reports the
// calibration done, then the completion signal. Gives up after `frames` frames.
template <typename Part>
class LiveFrames {
public:
    LiveFrames(Part& part, int frames) {
        m_thread = std::thread([&part, frames, this] {
            for (int n = 0; n < frames && !m_stop; ++n) {
                part.NotifyCalibrationRequestAcceptance();
                int done = 0;
                part.ExecCalibrationProcess(&done);
                if (done) {
                    part.SignalCalibrationEnd();
                    ++m_ended;
                    return;
                }
                std::this_thread::yield();
            }
        });
    }
    ~LiveFrames() {
        m_stop = true;
        m_thread.join();
    }
    int Ended() const { return m_ended; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_ended{0};
    std::thread m_thread;
};

}  // namespace balance_test
