/*
 * Implements IClock on the platform's tick, sleep and event calls and shares one stateless
 * instance across the process.
 */
#include "microscope/wrapper/wrapper_clock.h"

#include "platform/ticks.h"

namespace ZephYul {
namespace {

class CSystemClock final : public IClock {
public:
    uint32_t Now() override { return platform::tickCount(); }
    void Sleep(uint32_t milliseconds) override { platform::sleepMs(milliseconds); }
    // The wait's result is dropped, so callers cannot tell a wake from a timeout.
    void SleepUnless(MTL::CEvent& wake, uint32_t milliseconds) override { wake.Wait(milliseconds); }
};

}  // namespace

IClock& SystemClock() {
    static CSystemClock clock;
    return clock;
}

}  // namespace ZephYul
