#include "microscope/front/yul_instance_manager.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "microscope/core/microscope_types.h"
#include "microscope/front/yul_microscope.h"

namespace {

// How long a call waits for another call's input and output on the same entry.
constexpr auto kEntryWait = std::chrono::seconds(60);

std::mutex g_registryLock;
std::condition_variable g_entryIdle;
std::unique_ptr<CYulInstanceManager> g_registry;

using Entry = CYulInstanceManager::Entry;
using Lock = std::unique_lock<std::mutex>;

// Waits until `find` gives no entry or an idle one; false when the wait ran out. The registry
// may be freed meanwhile: `find` looks it up again each time.
template <class Find>
bool WaitIdle(Lock& lock, Find find) {
    return g_entryIdle.wait_for(lock, kEntryWait, [&] {
        const Entry* entry = find();
        return !entry || !entry->busy;
    });
}

Entry* SharedEntry() { return g_registry ? g_registry->SharedEntry() : nullptr; }
Entry* EntryOf(void* device) { return g_registry ? g_registry->Find(device) : nullptr; }

// With the shared flag, the shared entry must exist and be the caller's device.
Entry* SharedEntryOf(void* device) {
    Entry* entry = SharedEntry();
    return entry && entry->device == device ? entry : nullptr;
}

// Runs a device's input and output with the lock let go and the entry marked busy.
template <class Call>
tagYULRESULT OutsideTheLock(Lock& lock, Entry* entry, Call call) {
    entry->busy = true;
    lock.unlock();
    const tagYULRESULT result = call();
    lock.lock();
    entry->busy = false;
    g_entryIdle.notify_all();
    return result;
}

}  // namespace

CYulInstanceManager::Entry* CYulInstanceManager::SharedEntry() {
    for (Entry& e : entries) {
        if (e.shared == 1) return &e;
    }
    return nullptr;
}

CYulInstanceManager::Entry* CYulInstanceManager::Find(void* device) {
    for (Entry& e : entries) {
        if (e.device == device) return &e;
    }
    return nullptr;
}

void CYulInstanceManager::Remove(const Entry* entry) {
    entries.remove_if([&](const Entry& e) { return &e == entry; });
}

extern "C" {

tagYULRESULT yulCreateEx(YUL_HANDLE* device, int32_t objectType, int32_t count, int32_t* arguments, int32_t shared) {
    Lock lock(g_registryLock);
    // A shared device being made or used by another call is waited for, then joined.
    if (shared && !WaitIdle(lock, [] { return SharedEntry(); })) return YUL_TIMEOUT;
    if (!g_registry) g_registry = std::make_unique<CYulInstanceManager>();
    if (!g_registry->entries.empty() && objectType != g_registry->objectType) return YUL_INVALID_ARG;
    if (shared) {
        if (Entry* entry = g_registry->SharedEntry()) {
            if (device) *device = entry->device;
            if (entry->references >= CYulInstanceManager::kMaxReferences) return YUL_NO_RESOURCES;
            ++entry->references;
            return YUL_SUCCESS;
        }
    }
    // The entry stands (busy, without its device) while the plug-in makes the device, so that a
    // sharer coming meanwhile waits for it rather than making a second one.
    g_registry->objectType = objectType;
    g_registry->entries.push_back({nullptr, shared ? 1 : 0, 0, 1, false});
    Entry* entry = &g_registry->entries.back();
    YUL_HANDLE made = device ? *device : nullptr;
    const tagYULRESULT result =
        OutsideTheLock(lock, entry, [&] { return yulCreate(device ? &made : nullptr, objectType, count, arguments); });
    if (device) *device = made;
    if (result != YUL_SUCCESS) {
        g_registry->Remove(entry);
        return result;
    }
    entry->device = made;
    return YUL_SUCCESS;
}

tagYULRESULT yulInitializeEx(YUL_HANDLE device, int32_t count, int32_t* arguments, int32_t shared) {
    Lock lock(g_registryLock);
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    if (!device) return YUL_FAILED;
    if (!WaitIdle(lock, [device] { return EntryOf(device); })) return YUL_TIMEOUT;
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    if (shared) {
        Entry* entry = SharedEntryOf(device);
        if (!entry) return YUL_FAILED;
        if (entry->initialised) return YUL_SUCCESS;
    }
    Entry* entry = g_registry->Find(device);
    if (!entry) return YUL_FAILED;
    const tagYULRESULT result = OutsideTheLock(lock, entry, [&] { return yulInitialize(device, count, arguments); });
    if (result == YUL_SUCCESS) entry->initialised = 1;
    return result;
}

tagYULRESULT yulExitEx(YUL_HANDLE device, int32_t shared) {
    Lock lock(g_registryLock);
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    if (!device) return YUL_FAILED;
    if (!WaitIdle(lock, [device] { return EntryOf(device); })) return YUL_TIMEOUT;
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    if (shared) {
        Entry* entry = SharedEntryOf(device);
        if (!entry) return YUL_FAILED;
        if (entry->references != 1) return YUL_SUCCESS;  // other users remain
    }
    Entry* entry = g_registry->Find(device);
    if (!entry) return YUL_FAILED;
    const tagYULRESULT result = OutsideTheLock(lock, entry, [&] { return yulExit(device); });
    if (result == YUL_SUCCESS) entry->initialised = 0;
    return result;
}

tagYULRESULT yulReleaseEx(YUL_HANDLE device, int32_t argument1, int32_t argument2, int32_t shared) {
    Lock lock(g_registryLock);
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    if (!device) return YUL_FAILED;
    if (!WaitIdle(lock, [device] { return EntryOf(device); })) return YUL_TIMEOUT;
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    tagYULRESULT result = YUL_SUCCESS;
    bool release = true;
    if (shared) {
        Entry* entry = SharedEntryOf(device);
        if (!entry) {
            result = YUL_FAILED;
            release = false;
        } else if (entry->references > 1) {
            --entry->references;
            release = false;
        }
    }
    if (release) {
        Entry* entry = g_registry->Find(device);
        if (!entry) {
            result = YUL_FAILED;
        } else {
            result = OutsideTheLock(lock, entry, [&] { return yulRelease(device, argument1, argument2); });
            if (result == YUL_SUCCESS) g_registry->Remove(entry);
        }
    }
    if (g_registry->entries.empty()) g_registry.reset();
    return result;
}

tagYULRESULT yulGetSingletonRefCounter(YUL_HANDLE, int16_t* count) {
    std::lock_guard lock(g_registryLock);
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    Entry* entry = g_registry->SharedEntry();
    if (!entry) return YUL_FAILED;
    if (count) *count = entry->references;
    return YUL_SUCCESS;
}

}  // extern "C"
