#pragma once
// The millisecond clock of the exposure controller: pauses, one-time time-outs and wait counts
// all read it, so tests can drive time without sleeping.
#include <cstdint>

class CExposureClock {
public:
    virtual ~CExposureClock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t NowMs() const = 0;
};

// The process's tick count.
class CSystemExposureClock : public CExposureClock {
public:
    uint32_t NowMs() const override;
    static CSystemExposureClock& Instance();
};
