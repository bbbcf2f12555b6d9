/*
 * Reads the platform's tick count through one process-wide instance, built on first use.
 */
#include "camera/balance/balance_clock.h"

#include "platform/ticks.h"

uint32_t CSystemBalanceClock::NowMs() const { return platform::tickCount(); }

CSystemBalanceClock& CSystemBalanceClock::Instance() {
    static CSystemBalanceClock clock;
    return clock;
}
