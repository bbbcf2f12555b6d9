#pragma once
// The clock of recordings: milliseconds of the high-resolution counter, wrapping at 32 bits.
// Recorders, writers and coders take it as a function so that tests can drive time themselves.
#include <cstdint>
#include <functional>

using RecorderClock = std::function<uint32_t()>;

// Milliseconds of the monotonic clock, truncated to 32 bits.
uint32_t RecorderClockNow();

// RecorderClockNow as a RecorderClock.
RecorderClock DefaultRecorderClock();
