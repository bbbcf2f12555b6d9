#pragma once
// The millisecond clock of a camera's part objects: pauses, time-outs and wait counts read it,
// so tests can drive time without sleeping.
#include <cstdint>

class CPartClock {
public:
    virtual ~CPartClock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t NowMs() const = 0;
};

// The process's tick count.
class CSystemPartClock : public CPartClock {
public:
    uint32_t NowMs() const override;
    static CSystemPartClock& Instance();
};

// The clock a part was given, or the system clock when it was given none.
inline const CPartClock& PartClockOr(const CPartClock* clock) {
    return clock ? *clock : CSystemPartClock::Instance();
}
