#pragma once
// One program's attachment to the "ViewShared_Memory" block: the handles, the header and the
// events addressed by index. Results: 1 success, 0 failure.
#include <cstddef>
#include <cstdint>

#include "transfer/shared_block.h"

namespace transfer {

class CZephSharedMemory {
public:
    CZephSharedMemory() = default;
    virtual ~CZephSharedMemory() = default;
    CZephSharedMemory(const CZephSharedMemory&) = delete;
    CZephSharedMemory& operator=(const CZephSharedMemory&) = delete;

    // Creates the block with `dataSize` bytes of data (0: the default), or joins the block that
    // another program made first, keeping its contents.
    int Create(uint32_t dataSize);
    int Open();
    int Close();

    int Wait(uint32_t timeoutMs, int eventIndex);
    int ResetEvent(int eventIndex);
    // Releases the mutex once (nothing happens when the caller does not hold it), then sets the
    // event.
    int Signal(int eventIndex);
    int Lock(uint32_t timeoutMs);
    int Unlock();

    int GetField(int field, void* destination) const;
    int SetField(int field, const void* source);
    // Read-modify-write of the attachment flags under the mutex, so that bits set or cleared
    // by two programs at the same time are not lost.
    int SetFlags(uint8_t bits);
    int ClearFlags(uint8_t bits);

    uint8_t* GetDataPointer();
    // The command, leaving 0 in its place (the polling TWAIN source).
    int TakeCommand(uint8_t& command) { return TakeSharedCommand(command, handles_.header); }
    // The real size of the data area, as the mapping holds it (0 while detached).
    size_t DataSize() const { return handles_.dataSize(); }
    // Whether the last successful Create made the block rather than joining it.
    bool CreatedNew() const { return createdNew_; }
    bool IsAttached() const { return handles_.header != nullptr; }

    // The raw objects, for waits on several objects at once.
    platform::Event* EventHandle(int eventIndex);
    platform::Mutex* MutexHandle() { return handles_.mutex.get(); }

private:
    int changeFlags(uint8_t set, uint8_t clear);

    SharedBlockHandles handles_;
    bool createdNew_ = false;
};

}  // namespace transfer
