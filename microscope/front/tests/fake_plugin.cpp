// A stand-in device plug-in for the front library's tests, built once per object type
// (FAKE_OBJECT_TYPE): its devices keep a revolver position and tell their type.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "microscope/front/tests/fake_plugin_gate.h"

namespace {

constexpr int32_t kMagic = 0x59554C46;

struct FakeDevice {
    int32_t magic = kMagic;
    int32_t type = FAKE_OBJECT_TYPE;  // the second 32-bit word, as the plug-ins keep it
    int32_t revolver = 1;
    int32_t initialised = 0;
};

FakeDevice* Device(void* handle) {
    auto* device = static_cast<FakeDevice*>(handle);
    return device && device->magic == kMagic && device->type == FAKE_OBJECT_TYPE ? device : nullptr;
}

// The gate of the call inside a device now, if any.
std::atomic<FakePluginGate*> g_gate{nullptr};

// Marks the call inside and waits until the test opens the gate: false when 5 s pass first.
bool WaitAtGate(FakePluginGate* gate) {
    g_gate = gate;
    gate->inside = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gate->open && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    return gate->open != 0;
}

void LeaveGate(FakePluginGate* gate) {
    gate->inside = 0;
    g_gate = nullptr;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

// A count of -1 passes a gate in place of the arguments: the call waits at it (7 when the test
// never opens it).
EXPORT int32_t yulCreate(void** out, int32_t type, int32_t count, int32_t* arguments) {
    if (!out) return 3;
    if (count == -1) {
        auto* gate = reinterpret_cast<FakePluginGate*>(arguments);
        const bool opened = WaitAtGate(gate);
        LeaveGate(gate);
        if (!opened) return 7;
    }
    if (type != FAKE_OBJECT_TYPE) {
        *out = nullptr;
        return 3;
    }
    *out = new (std::nothrow) FakeDevice();
    return *out ? 0 : 6;
}

EXPORT int32_t yulRelease(void* handle, int32_t, int32_t) {
    if (FakePluginGate* gate = g_gate.load(); gate && gate->inside) gate->releasedInside = 1;
    FakeDevice* device = Device(handle);
    if (!device) return 0;
    device->magic = 0;
    delete device;
    return 0;
}

EXPORT int32_t yulInitialize(void* handle, int32_t count, int32_t* arguments) {
    FakeDevice* device = Device(handle);
    if (!device) return 2;
    if (count == -1) {
        auto* gate = reinterpret_cast<FakePluginGate*>(arguments);
        const bool opened = WaitAtGate(gate);
        LeaveGate(gate);
        if (!opened) return 7;
    } else if (count < 12) {
        return 3;
    }
    ++device->initialised;
    return 0;
}

EXPORT int32_t yulExit(void* handle) {
    FakeDevice* device = Device(handle);
    if (!device) return 2;
    device->initialised = 0;
    return 0;
}

EXPORT int32_t yulSetRevolverPosition(void* handle, int32_t, int32_t position) {
    FakeDevice* device = Device(handle);
    if (!device) return 2;
    device->revolver = position;
    return 0;
}

EXPORT int32_t yulGetRevolverPosition(void* handle, int32_t* position) {
    FakeDevice* device = Device(handle);
    if (!device || !position) return 2;
    *position = device->revolver;
    return 0;
}

// The device's type and how often it was initialised.
EXPORT int32_t yulGetComponentStatus(void* handle, int32_t* status) {
    FakeDevice* device = Device(handle);
    if (!device || !status) return 2;
    *status = device->type * 100 + device->initialised;
    return 0;
}

// Six argument words arrive unchanged: the result is their checksum.
EXPORT int32_t yul2SetASLevel(void* handle, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    if (!Device(handle)) return 2;
    return a + 2 * b + 3 * c + 4 * d + 5 * e;
}

#if FAKE_OBJECT_TYPE != 11
EXPORT int32_t yulFreeCommand(void* handle, const char* command, int32_t size, char* reply) {
    if (!Device(handle) || !command || !reply || size <= 0) return 3;
    std::strncpy(reply, command, static_cast<size_t>(size) - 1);
    reply[size - 1] = '\0';
    return 0;
}
#endif

// Blocks inside the device until the test opens the gate (at most 5 s), then tells whether the
// device is still there: 0, or 99 for a device freed under the call.
EXPORT int32_t yulGetMicroscopeSensorStatus(void* handle, int32_t, int32_t, int32_t* gateWords) {
    auto* gate = reinterpret_cast<FakePluginGate*>(gateWords);
    if (!Device(handle) || !gate) return 2;
    WaitAtGate(gate);
    const int32_t result = Device(handle) ? 0 : 99;
    LeaveGate(gate);
    return result;
}
