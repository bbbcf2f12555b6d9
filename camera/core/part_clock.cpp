/*
 * Supplies the default clock: one shared instance, created on first use.
 */
#include "camera/core/part_clock.h"

#include "platform/ticks.h"

uint32_t CSystemPartClock::NowMs() const { return platform::tickCount(); }

CSystemPartClock& CSystemPartClock::Instance() {
    static CSystemPartClock clock;
    return clock;
}
