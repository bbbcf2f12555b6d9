#pragma once
// The millisecond clock of the balancers and the focus indicator: calibration time-outs, the
// bound of a synchronous calibration and the focus indicator's watch all read it, so tests can
// drive time without sleeping.
#include <cstdint>

class CBalanceClock {
public:
    virtual ~CBalanceClock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t NowMs() const = 0;
};

// The process's tick count.
class CSystemBalanceClock : public CBalanceClock {
public:
    uint32_t NowMs() const override;
    static CSystemBalanceClock& Instance();
};
