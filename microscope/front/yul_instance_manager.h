#pragma once
// CYulInstanceManager: the process-wide registry of devices made through yulCreateEx, so that
// several parts of one program can share one microscope. The registry and its entry list are
// guarded by one process-wide lock, which is never held while a device does input or output:
// an entry being created, initialised, exited or released is marked busy meanwhile, and other
// calls for that entry wait (bounded) until it is idle again.
#include <cstdint>
#include <list>

class CYulInstanceManager {
public:
    struct Entry {
        void* device = nullptr;
        int32_t shared = 0;
        int32_t initialised = 0;
        int16_t references = 1;
        bool busy = false;  // a life-cycle call for it runs now, outside the lock
    };
    static constexpr int16_t kMaxReferences = 10000;

    std::list<Entry> entries;  // a list, so that an entry stays put while the lock is let go
    int32_t objectType = 0;

    // The first entry made for sharing, or null.
    Entry* SharedEntry();
    Entry* Find(void* device);
    void Remove(const Entry* entry);
};
