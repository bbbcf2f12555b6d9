#pragma once
// A gate the front tests hand to the stand-in plug-in (in place of yulGetMicroscopeSensorStatus's
// value pointer, or of the arguments of yulCreate and yulInitialize with a count of -1): the call
// marks itself inside and waits until the test opens the gate. A yulRelease that comes while a
// call is inside marks `releasedInside`.
#include <atomic>
#include <cstdint>

struct FakePluginGate {
    std::atomic<int32_t> inside{0};
    std::atomic<int32_t> open{0};
    std::atomic<int32_t> releasedInside{0};
};
