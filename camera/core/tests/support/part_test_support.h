#pragma once
// What the tests of a camera's part objects share: a clock the test drives, and the error a
// part last stored.
#include <atomic>
#include <cstdint>

#include "camera/core/cam_error.h"
#include "camera/core/part_clock.h"

namespace camera_test {

// Time that moves only when the test says, or by a step at every reading.
class TestClock : public CPartClock {
public:
    uint32_t NowMs() const override { return m_now.fetch_add(m_step.load()) + m_step.load(); }
    void Advance(uint32_t ms) { m_now += ms; }
    void StepEveryReading(uint32_t ms) { m_step = ms; }

private:
    mutable std::atomic<uint32_t> m_now{100000};
    std::atomic<uint32_t> m_step{0};
};

template <typename Part>
int32_t LastError(Part& part) {
    tagCAM_ERROR error{}, detail{};
    part.GetDetailError(&error, &detail);
    return error;
}

}  // namespace camera_test
