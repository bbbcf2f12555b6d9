#pragma once
// A gate the front tests hand to the stand-in plug-in's yulGetMicroscopeSensorStatus (in place
// of its value pointer): the call marks itself inside, waits until the test opens the gate, then
// uses its device. A yulRelease that comes while a call is inside marks `releasedInside`.
#include <atomic>
#include <cstdint>

struct FakePluginGate {
    std::atomic<int32_t> inside{0};
    std::atomic<int32_t> open{0};
    std::atomic<int32_t> releasedInside{0};
};
