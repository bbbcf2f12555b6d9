#include "microscope/front/yul_instance_manager.h"

#include <algorithm>
#include <mutex>

#include "microscope/core/microscope_types.h"
#include "microscope/front/yul_microscope.h"

namespace {

constexpr char kCreationMutexName[] = "-+-+-CYulInstanceManager_Mutex-+-+-";
constexpr uint32_t kCreationWaitMs = 5000;

// Every Ex function runs under this lock, so the entry list never changes under another thread.
std::mutex g_registryLock;
std::unique_ptr<CYulInstanceManager> g_registry;

bool CreateRegistry() {
    auto mutex = platform::Mutex::create(false, kCreationMutexName);
    if (!mutex) return false;
    const uint32_t wait = platform::waitForSingleObject(*mutex, kCreationWaitMs);
    if (wait != platform::kWaitObject0 && wait != platform::kWaitAbandoned0) return false;
    if (!g_registry) {
        g_registry = std::make_unique<CYulInstanceManager>();
        mutex->release();
        g_registry->creationMutex = std::move(mutex);
        return true;
    }
    mutex->release();
    return true;
}

// With the shared flag, the shared entry must exist and be the caller's device.
CYulInstanceManager::Entry* SharedEntryOf(YUL_HANDLE device) {
    CYulInstanceManager::Entry* entry = g_registry->SharedEntry();
    return entry && entry->device == device ? entry : nullptr;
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

void CYulInstanceManager::Remove(void* device) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.device == device; }),
                  entries.end());
}

extern "C" {

tagYULRESULT yulCreateEx(YUL_HANDLE* device, int32_t objectType, int32_t count, int32_t* arguments, int32_t shared) {
    std::lock_guard lock(g_registryLock);
    if (!g_registry && !CreateRegistry()) return YUL_NO_RESOURCES;
    if (!g_registry->entries.empty() && objectType != g_registry->objectType) return YUL_INVALID_ARG;
    if (shared) {
        if (CYulInstanceManager::Entry* entry = g_registry->SharedEntry()) {
            if (device) *device = entry->device;
            if (entry->references >= CYulInstanceManager::kMaxReferences) return YUL_NO_RESOURCES;
            ++entry->references;
            return YUL_SUCCESS;
        }
    }
    const tagYULRESULT result = yulCreate(device, objectType, count, arguments);
    if (result != YUL_SUCCESS) return result;
    g_registry->objectType = objectType;
    g_registry->entries.push_back({device ? *device : nullptr, shared ? 1 : 0, 0, 1});
    return YUL_SUCCESS;
}

tagYULRESULT yulInitializeEx(YUL_HANDLE device, int32_t count, int32_t* arguments, int32_t shared) {
    std::lock_guard lock(g_registryLock);
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    if (!device) return YUL_FAILED;
    if (shared) {
        CYulInstanceManager::Entry* entry = SharedEntryOf(device);
        if (!entry) return YUL_FAILED;
        if (entry->initialised) return YUL_SUCCESS;
    }
    CYulInstanceManager::Entry* entry = g_registry->Find(device);
    if (!entry) return YUL_FAILED;
    const tagYULRESULT result = yulInitialize(device, count, arguments);
    if (result != YUL_SUCCESS) return result;
    entry->initialised = 1;
    return YUL_SUCCESS;
}

tagYULRESULT yulExitEx(YUL_HANDLE device, int32_t shared) {
    std::lock_guard lock(g_registryLock);
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    if (!device) return YUL_FAILED;
    if (shared) {
        CYulInstanceManager::Entry* entry = SharedEntryOf(device);
        if (!entry) return YUL_FAILED;
        if (entry->references != 1) return YUL_SUCCESS;  // other users remain
    }
    CYulInstanceManager::Entry* entry = g_registry->Find(device);
    if (!entry) return YUL_FAILED;
    const tagYULRESULT result = yulExit(device);
    if (result != YUL_SUCCESS) return result;
    entry->initialised = 0;
    return YUL_SUCCESS;
}

tagYULRESULT yulReleaseEx(YUL_HANDLE device, int32_t argument1, int32_t argument2, int32_t shared) {
    std::lock_guard lock(g_registryLock);
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    if (!device) return YUL_FAILED;
    tagYULRESULT result = YUL_SUCCESS;
    bool release = true;
    if (shared) {
        CYulInstanceManager::Entry* entry = SharedEntryOf(device);
        if (!entry) {
            result = YUL_FAILED;
            release = false;
        } else if (entry->references > 1) {
            --entry->references;
            release = false;
        }
    }
    if (release) {
        if (!g_registry->Find(device)) {
            result = YUL_FAILED;
        } else {
            result = yulRelease(device, argument1, argument2);
            if (result == YUL_SUCCESS) g_registry->Remove(device);
        }
    }
    if (g_registry->entries.empty()) g_registry.reset();
    return result;
}

tagYULRESULT yulGetSingletonRefCounter(YUL_HANDLE, int16_t* count) {
    std::lock_guard lock(g_registryLock);
    if (!g_registry) return static_cast<tagYULRESULT>(YUL_MS_NO_REGISTRY);
    CYulInstanceManager::Entry* entry = g_registry->SharedEntry();
    if (!entry) return YUL_FAILED;
    if (count) *count = entry->references;
    return YUL_SUCCESS;
}

}  // extern "C"
