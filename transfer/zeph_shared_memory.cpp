/*
 * Carries out one program's calls on the shared block by passing them to the free functions for
 * blocks, handles and header fields, and reports them as 1 or 0. Field and data copies check that
 * the block is whole, then run inside handles_.guarded, so a block cut short during the copy gives
 * 0. Apart from the flag changes, these copies take no mutex here: a caller that needs several of
 * them to belong together holds Lock around them and ends with Unlock or Signal.
 */
#include "transfer/zeph_shared_memory.h"

#include <cstring>

namespace transfer {

// The flag is cleared first, so a failed call does not leave the answer of an earlier Create
// behind.
int CZephSharedMemory::Create(uint32_t dataSize) {
    createdNew_ = false;
    return CreateSharedBlock(dataSize == 0 ? kDefaultDataSize : dataSize, kSharedBlockName, handles_, &createdNew_);
}

int CZephSharedMemory::Open() {
    createdNew_ = false;
    return OpenSharedBlock(kSharedBlockName, handles_);
}

int CZephSharedMemory::Close() { return CloseSharedBlock(handles_); }

// An index outside 0 to kEventCount - 1 gives null, which Wait and ResetEvent turn into 0. A 0
// from Wait therefore does not tell a time-out from a bad index.
platform::Event* CZephSharedMemory::EventHandle(int eventIndex) {
    return eventIndex >= 0 && eventIndex < kEventCount ? handles_.events[eventIndex].get() : nullptr;
}

int CZephSharedMemory::Wait(uint32_t timeoutMs, int eventIndex) {
    platform::Event* event = EventHandle(eventIndex);
    return event ? WaitForHandle(event, timeoutMs) : 0;
}

int CZephSharedMemory::ResetEvent(int eventIndex) {
    platform::Event* event = EventHandle(eventIndex);
    return event && event->reset() ? 1 : 0;
}

// The mutex goes first, so that a program woken by the event can lock the block without waiting
// for this one. EndTwainTransfer relies on this to end its hold on the mutex.
int CZephSharedMemory::Signal(int eventIndex) {
    ReleaseMutexIfHeld(handles_.mutex.get());
    return SignalHandle(EventHandle(eventIndex));
}

int CZephSharedMemory::Lock(uint32_t timeoutMs) { return WaitForHandle(handles_.mutex.get(), timeoutMs); }

int CZephSharedMemory::Unlock() { return ReleaseMutexIfHeld(handles_.mutex.get()); }

int CZephSharedMemory::GetField(int field, void* destination) const {
    int result = 0;
    // The result is kept apart from the guard's answer: if the access was interrupted, whatever
    // the lambda stored is dropped and the caller gets 0.
    const bool whole =
        Intact() && handles_.guarded([&] { result = GetSharedHeaderField(field, destination, handles_.header); });
    return whole ? result : 0;
}

int CZephSharedMemory::GetFieldRaw(int field, void* destination) const {
    return Intact() ? GetSharedHeaderFieldRaw(field, destination, handles_.header) : 0;
}

int CZephSharedMemory::SetField(int field, const void* source) {
    int result = 0;
    const bool whole =
        Intact() && handles_.guarded([&] { result = SetSharedHeaderField(field, source, handles_.header); });
    return whole ? result : 0;
}

int CZephSharedMemory::TakeCommand(uint8_t& command) {
    int result = 0;
    const bool whole = Intact() && handles_.guarded([&] { result = TakeSharedCommand(command, handles_.header); });
    return whole ? result : 0;
}

int CZephSharedMemory::ReadData(size_t offset, void* destination, size_t bytes) const {
    const size_t size = DataSize();
    // Comparing with size - offset avoids a sum that could wrap around. With size 100 and offset
    // 90, 10 bytes pass and 11 fail; the test of offset before it keeps the subtraction from going
    // below zero.
    if (!handles_.header || !destination || offset > size || bytes > size - offset) return 0;
    const uint8_t* from = handles_.header + kHeaderSize + offset;
    return handles_.guarded([&] { std::memcpy(destination, from, bytes); }) ? 1 : 0;
}

int CZephSharedMemory::WriteData(size_t offset, const void* source, size_t bytes) {
    const size_t size = DataSize();
    if (!handles_.header || !source || offset > size || bytes > size - offset) return 0;
    uint8_t* to = handles_.header + kHeaderSize + offset;
    // A copy interrupted partway is not undone, so after a 0 the data area may hold the first part
    // of the source.
    return handles_.guarded([&] { std::memcpy(to, source, bytes); }) ? 1 : 0;
}

int CZephSharedMemory::SetFlags(uint8_t bits) { return changeFlags(bits, 0); }

int CZephSharedMemory::ClearFlags(uint8_t bits) { return changeFlags(0, bits); }

int CZephSharedMemory::changeFlags(uint8_t set, uint8_t clear) {
    // The mutex is recursive, so a caller that already holds it may call this too.
    if (!Lock(kFlagsLockTimeoutMs)) return 0;
    uint8_t flags = 0;
    int ok = GetField(kFieldFlags, &flags);
    if (ok) {
        flags = static_cast<uint8_t>((flags | set) & ~clear);
        ok = SetField(kFieldFlags, &flags);
    }
    // Runs whether or not the field access worked, and gives back just the one level taken above,
    // so a caller that already held the mutex still holds it.
    Unlock();
    return ok;
}

uint8_t* CZephSharedMemory::GetDataPointer() { return Intact() ? GetSharedDataPointer(handles_.header) : nullptr; }

}  // namespace transfer
