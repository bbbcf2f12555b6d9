#pragma once
// Monotonic time: tick counts, sleeps and the high-resolution counter.
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the original's tick count.
uint32_t tickCount();
uint64_t tickCount64();

// Sleeps at least `ms` milliseconds on the monotonic clock.
void sleepMs(uint32_t ms);

// High-resolution counter and its frequency (counts per second, never 0).
int64_t performanceCounter();
int64_t performanceFrequency();

}  // namespace platform
