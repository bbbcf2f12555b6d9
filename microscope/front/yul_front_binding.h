#pragma once
// The front library's per-handle bindings: each device handle keeps the plug-in library it was
// made by and that library's entry points.
#include <cstddef>
#include <cstdint>
#include <memory>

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
};

// The binding of a live device handle; null for a null, unknown or released handle.
std::shared_ptr<Binding> FindDevice(void* handle);
// Loads the plug-in of an object type and binds its entry points; null when the file or a
// required entry point is missing.
std::shared_ptr<Binding> LoadPlugin(int32_t objectType);
// Live device handles (for tests).
size_t DeviceCount();

}  // namespace yulfront
