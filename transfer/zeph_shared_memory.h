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

    // Every access to the header or the data first checks that the block's object still holds
    // the whole mapping (see Intact) and fails, touching nothing, when it does not. Another
    // process of the user may still cut the object short while an access runs: the access then
    // fails too, and the process goes on (the fault is caught, see platform/fault_guard.h).
    int GetField(int field, void* destination) const;
    int SetField(int field, const void* source);
    // The field's bytes as another program left them, without the fix-ups of GetField.
    int GetFieldRaw(int field, void* destination) const;
    // Read-modify-write of the attachment flags under the mutex, so that bits set or cleared
    // by two programs at the same time are not lost.
    int SetFlags(uint8_t bits);
    int ClearFlags(uint8_t bits);

    // Null when detached or cut down. Bytes read or written through it are not guarded against
    // a cut during the access: readers copy with ReadData, writers with WriteData.
    uint8_t* GetDataPointer();
    // Copies `bytes` from or to the data area at `offset`; 0 when they do not lie within it, when
    // the block is missing or cut down, or when it was cut short during the copy.
    int ReadData(size_t offset, void* destination, size_t bytes) const;
    int WriteData(size_t offset, const void* source, size_t bytes);
    // The command, leaving 0 in its place (the polling TWAIN source).
    int TakeCommand(uint8_t& command);
    // The real size of the data area, as the mapping holds it (0 while detached or cut down).
    size_t DataSize() const { return Intact() ? handles_.dataSize() : 0; }
    // Attached, and the block's object still holds the whole mapping.
    bool Intact() const { return handles_.intact(); }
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
