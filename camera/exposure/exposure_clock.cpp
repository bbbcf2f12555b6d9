/*
 * Supplies the platform's tick count as exposure time through one shared instance.
 */
#include "camera/exposure/exposure_clock.h"

#include "platform/ticks.h"

uint32_t CSystemExposureClock::NowMs() const { return platform::tickCount(); }

CSystemExposureClock& CSystemExposureClock::Instance() {
    static CSystemExposureClock clock;
    return clock;
}
