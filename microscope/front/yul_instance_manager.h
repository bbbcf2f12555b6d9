#pragma once
// CYulInstanceManager: the process-wide registry of devices made through yulCreateEx, so that
// several parts of one program can share one microscope. Its creation is guarded by the named
// mutex "-+-+-CYulInstanceManager_Mutex-+-+-"; its entry list by a lock of its own.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel_objects.h"

class CYulInstanceManager {
public:
    struct Entry {
        void* device = nullptr;
        int32_t shared = 0;
        int32_t initialised = 0;
        int16_t references = 1;
    };
    static constexpr int16_t kMaxReferences = 10000;

    std::vector<Entry> entries;
    int32_t objectType = 0;
    std::unique_ptr<platform::Mutex> creationMutex;

    // The first entry made for sharing, or null.
    Entry* SharedEntry();
    Entry* Find(void* device);
    void Remove(void* device);
};
