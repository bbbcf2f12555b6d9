#pragma once
// The front library's per-handle bindings: each device handle keeps the plug-in library it was
// made by and that library's entry points.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "platform/library.h"

namespace yulfront {

enum EntryIndex : int {
#define YUL_ENTRY(name, words, route, required) kEntry_##name,
#include "microscope/front/yul_entries.inc"
#undef YUL_ENTRY
    kEntryCount
};

struct Binding {
    ~Binding();
    int32_t objectType = 0;
    platform::LibraryHandle library = nullptr;
    void* entries[kEntryCount] = {};
    // Held shared by every call forwarded to the device, exclusively by its release.
    std::shared_timed_mutex calls;
    bool released = false;  // under `calls`
};

// The binding of a live device handle; null for a null, unknown or released handle.
std::shared_ptr<Binding> FindDevice(void* handle);
// Loads the plug-in of an object type and binds its entry points; null when the file or a
// required entry point is missing.
std::shared_ptr<Binding> LoadPlugin(int32_t objectType);
// Live device handles (for tests).
size_t DeviceCount();
// How long yulRelease waits for calls still inside the device before it gives up with 7 and
// leaves the device as it was (30 s unless set, for tests).
void SetReleaseWaitMs(uint32_t ms);

}  // namespace yulfront
