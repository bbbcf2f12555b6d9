#include "camera/recorder/recorder_clock.h"

#include "platform/ticks.h"

namespace {

int64_t counterFrequency() {
    static const int64_t frequency = [] {
        const int64_t f = platform::performanceFrequency();
        return f > 0 ? f : 1;
    }();
    return frequency;
}

}  // namespace

uint32_t RecorderClockNow() {
    const auto counter = static_cast<uint64_t>(platform::performanceCounter());
    const auto frequency = static_cast<uint64_t>(counterFrequency());
    // Split so that counter x 1000 cannot overflow however long the machine has run.
    const uint64_t ms = counter / frequency * 1000 + counter % frequency * 1000 / frequency;
    return static_cast<uint32_t>(ms);
}

RecorderClock DefaultRecorderClock() { return &RecorderClockNow; }
