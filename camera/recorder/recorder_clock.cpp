#include "camera/recorder/recorder_clock.h"

#include "platform/ticks.h"

// The tick count runs on the same monotonic clock as the high-resolution counter and wraps at
// 32 bits for every user alike.
uint32_t RecorderClockNow() { return platform::tickCount(); }

RecorderClock DefaultRecorderClock() { return &RecorderClockNow; }
