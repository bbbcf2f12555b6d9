#pragma once
// Time for the wrapper's timed work (ramps, busy retries); tests hand in their own.
#include <cstdint>

#include "microscope/wrapper/mtl.h"

namespace ZephYul {

class IClock {
public:
    virtual ~IClock() = default;
    virtual uint32_t Now() = 0;  // milliseconds, wrapping
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Sleeps up to `milliseconds`, ending early when `wake` is signalled.
    virtual void SleepUnless(MTL::CEvent& wake, uint32_t milliseconds) = 0;
};

// The monotonic tick count.
IClock& SystemClock();

}  // namespace ZephYul
