// The stand-in plug-in manager library. It accepts every call, keeps a record of it and, for a
// hook with an image record, reads the whole image once (so a bad address shows at once).
#include <cstddef>
#include <mutex>
#include <vector>

#include "sim/plugvault/plugvault_sim.h"

// The test side looks these functions up by plain name in the loaded library, so they need
// unmangled names and must stay visible even when a build hides symbols by default.
#define PLUGVAULT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kMaxCalls = 4096;

std::mutex g_mutex;
std::vector<PLUGVAULT_CALL> g_calls;

// Folds stride times height bytes, row padding included, into one value. Null pixels, or a stride
// or height of zero or less, read nothing and yield the start value.
uint64_t Checksum(const PLUGIN_IMAGE& image) {
    uint64_t hash = 1469598103934665603ull;
    if (!image.pixels || image.stride <= 0 || image.height <= 0) return hash;
    const auto* bytes = static_cast<const uint8_t*>(image.pixels);
    const size_t size = static_cast<size_t>(image.stride) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

int32_t Record(int32_t entry, PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) {
    PLUGVAULT_CALL call{};
    call.entry = entry;
    call.args[0] = a;
    call.args[1] = b;
    call.args[2] = c;
    call.args[3] = d;
    if (entry == PLUGVAULT_HOOK && (a == PLUGIN_HOOK_LIVE || a == PLUGIN_HOOK_STILL) && b != 0) {
        call.hasImage = 1;
        // Copies the image record only: its pixels pointer still leads to the caller's memory,
        // which may be gone when a test looks. The checksum is therefore taken now, and before the
        // lock, so a long read does not hold up other callers.
        call.image = *reinterpret_cast<const PLUGIN_IMAGE*>(b);
        call.pixelChecksum = Checksum(call.image);
    }
    std::lock_guard lock(g_mutex);
    // A full list drops the new call, yet the caller still gets 1. Kept calls hold their index
    // until a reset.
    if (g_calls.size() < kMaxCalls) g_calls.push_back(call);
    return 1;
}

}  // namespace

PLUGVAULT_EXPORT int32_t PluginConfig(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) {
    return Record(PLUGVAULT_CONFIG, a, b, c, d);
}
PLUGVAULT_EXPORT int32_t PluginSet(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) {
    return Record(PLUGVAULT_SET, a, b, c, d);
}
#ifndef PLUGVAULT_WITHOUT_GET
PLUGVAULT_EXPORT int32_t PluginGet(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) {
    return Record(PLUGVAULT_GET, a, b, c, d);
}
#endif
PLUGVAULT_EXPORT int32_t PluginHook(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) {
    return Record(PLUGVAULT_HOOK, a, b, c, d);
}
PLUGVAULT_EXPORT int32_t PluginInit(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) {
    return Record(PLUGVAULT_INIT, a, b, c, d);
}
PLUGVAULT_EXPORT int32_t PluginExit(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) {
    return Record(PLUGVAULT_EXIT, a, b, c, d);
}

PLUGVAULT_EXPORT int32_t PlugvaultSimCallCount(void) {
    std::lock_guard lock(g_mutex);
    return static_cast<int32_t>(g_calls.size());
}

PLUGVAULT_EXPORT int32_t PlugvaultSimGetCall(int32_t index, PLUGVAULT_CALL* out) {
    std::lock_guard lock(g_mutex);
    // The range check and the copy share one lock, so a reset on another thread cannot empty the
    // list between them.
    if (!out || index < 0 || static_cast<size_t>(index) >= g_calls.size()) return 0;
    *out = g_calls[static_cast<size_t>(index)];
    return 1;
}

PLUGVAULT_EXPORT void PlugvaultSimReset(void) {
    std::lock_guard lock(g_mutex);
    g_calls.clear();
}
