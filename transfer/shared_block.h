#pragma once
// The function layer over the shared block: create, open and close the mapping with its mutex
// and five events, wait and signal, and copy typed header fields in and out.
// Results: 1 success, 0 failure.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/fault_guard.h"
#include "platform/file_mapping.h"
#include "platform/kernel_objects.h"
#include "transfer/shared_header.h"

namespace transfer {

// The eight handle slots of one attachment.
struct SharedBlockHandles {
    std::unique_ptr<platform::FileMapping> mapping;
    uint8_t* header = nullptr;
    std::unique_ptr<platform::Mutex> mutex;
    std::array<std::unique_ptr<platform::Event>, kEventCount> events;

    // What the mapping really holds, so an opener never assumes a size the creator did not pass
    // (0 while detached; an attached mapping always holds the whole header).
    size_t dataSize() const { return mapping ? mapping->size() - kHeaderSize : 0; }
    // False while detached, and once another process cut the block's object below the mapping:
    // a reader that touched it then would die of SIGBUS.
    bool intact() const { return mapping && header && mapping->intact(); }
    // Runs `access` on the mapping; false, instead of the process dying of SIGBUS, when another
    // process cut the block's object short while it ran. `access` must only copy memory.
    template <typename Access>
    bool guarded(Access&& access) const {
        return mapping && platform::guardedAccess(mapping->data(), mapping->size(), std::forward<Access>(access));
    }
};

inline constexpr const char* kMutexSuffix = ".Mutex";

int MapSharedBlock(size_t size, const char* name, std::unique_ptr<platform::FileMapping>& mapping,
                   uint8_t*& view, bool* createdNew = nullptr);
int CreateNamedMutex(const char* name, std::unique_ptr<platform::Mutex>& mutex);
int CreateAutoResetEvent(const char* name, std::unique_ptr<platform::Event>& event);
int OpenMappedSharedBlock(const char* name, std::unique_ptr<platform::FileMapping>& mapping, uint8_t*& view);
int OpenNamedMutex(const char* name, std::unique_ptr<platform::Mutex>& mutex);
int OpenNamedEvent(const char* name, std::unique_ptr<platform::Event>& event);

// Creates the block and its seven named objects, or joins them when another program was first:
// an existing block is never cleared (a fresh one starts zeroed). `createdNew` tells which.
int CreateSharedBlock(uint32_t dataSize, const char* baseName, SharedBlockHandles& out, bool* createdNew = nullptr);
// Opens an existing block and its seven named objects; all or nothing.
int OpenSharedBlock(const char* baseName, SharedBlockHandles& out);
// Closes events 4 to 0, the view and mapping, then the mutex. Always 1.
int CloseSharedBlock(SharedBlockHandles& handles);

// 1 when the wait ends with the object signalled. A mutex left behind by a thread or process
// that died counts as acquired: the platform hands it over consistent, and refusing it would
// leave the caller owning a mutex it believes it failed to take.
int WaitForHandle(platform::Waitable* handle, uint32_t timeoutMs);
int SignalHandle(platform::Event* event);
int ReleaseMutexIfHeld(platform::Mutex* mutex);

// Size in bytes of a field's copy (field 10: the 260-byte text buffer); 0 for unknown fields.
size_t SharedFieldSize(int field);
// Copies field 1 to 12 out of the header. Texts (field 10, the stream name, the texts of the
// image information) come out terminated within their fields; the address slots of field 7 come
// out zero.
int GetSharedHeaderField(int field, void* destination, const uint8_t* header);
// Copies a field's bytes exactly as they stand (SharedFieldSize bytes), for a reader that checks
// what another process wrote, such as whether field 10 holds its terminator.
int GetSharedHeaderFieldRaw(int field, void* destination, const uint8_t* header);
// Copies into field 2 to 12; field 9 also stamps field 1 with the current time. Field 10 takes a
// terminated text of at most 259 characters (a longer one fails rather than being cut).
int SetSharedHeaderField(int field, const void* source, uint8_t* header);
uint8_t* GetSharedDataPointer(uint8_t* header);
// Reads the command (field 4) and leaves 0 in its place in one atomic step, so that a poller
// never wipes a command written after the one it read.
int TakeSharedCommand(uint8_t& command, uint8_t* header);

}  // namespace transfer
