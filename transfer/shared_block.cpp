/*
 * Attaches a process to a named memory block shared with other programs and moves typed fields in
 * and out of its header. Creating and opening both gather handles in a local set, which reaches
 * the caller once the mapping, the mutex and the five events all exist. Field access starts from
 * one table that turns a field number into an offset and a size; one-byte fields then go through
 * atomics, larger ones through plain copies. The copy functions do not take the mutex, so a caller
 * that needs a larger field whole must hold it around the call.
 */
#include "transfer/shared_block.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/errors.h"

namespace transfer {
namespace {

// Order must match the SharedEvent indices, because attachObjects stores the event with suffix i
// in events[i]: index 1 pairs kEventAck with "ViewShared_Memory.Ack".
constexpr const char* kEventSuffixes[kEventCount] = {".Event", ".Ack", ".EndEvent", ".StartAck", ".TwainEvent"};

std::string objectName(const char* baseName, const char* suffix) { return std::string(baseName) + suffix; }

SharedBlockHeader* asHeader(uint8_t* header) { return reinterpret_cast<SharedBlockHeader*>(header); }

// Single-byte fields are polled by other processes without the mutex (the TWAIN source reads the
// command every 100 ms), so they are read and written as atomic bytes.
uint8_t loadByte(const uint8_t* at) {
    // atomic_ref needs a non-const object here; the cast is followed by a load alone, so the byte
    // is not changed.
    std::atomic_ref<uint8_t> byte(*const_cast<uint8_t*>(at));
    // Acquire pairs with the release in storeByte: whoever sees the new byte also sees what its
    // writer stored before it.
    return byte.load(std::memory_order_acquire);
}

void storeByte(uint8_t* at, uint8_t value) {
    std::atomic_ref<uint8_t> byte(*at);
    byte.store(value, std::memory_order_release);
}

// Where each field lives in the header and how many bytes its copy takes.
struct FieldPlace {
    size_t offset = 0;
    size_t size = 0;
};

// Field numbers do not follow the layout: field 9 sits last, at offset 2552, after field 10 at
// 2288. An unknown number gives nullopt, which the copy functions turn into 0 before touching
// memory.
std::optional<FieldPlace> fieldPlace(int field) {
    switch (field) {
    case kFieldCaptureTime: return FieldPlace{offsetof(SharedBlockHeader, captureTime), sizeof(int64_t)};
    case kFieldFlags: return FieldPlace{offsetof(SharedBlockHeader, flags), 1};
    case kFieldReaderStatus: return FieldPlace{offsetof(SharedBlockHeader, readerStatus), 1};
    case kFieldCommand: return FieldPlace{offsetof(SharedBlockHeader, command), 1};
    case kFieldReservedValue: return FieldPlace{offsetof(SharedBlockHeader, reservedValue), sizeof(int32_t)};
    case kFieldStreamInfo: return FieldPlace{offsetof(SharedBlockHeader, streamInfo), sizeof(AVISTREAMINFOA)};
    case kFieldCompressOptions:
        return FieldPlace{offsetof(SharedBlockHeader, compressOptions), sizeof(AVICOMPRESSOPTIONS)};
    case kFieldImageInfo: return FieldPlace{offsetof(SharedBlockHeader, imageInfo), sizeof(tagEXIFINFO)};
    case kFieldBitmapInfo: return FieldPlace{offsetof(SharedBlockHeader, bitmapInfo), sizeof(SharedBitmapInfoHeader)};
    case kFieldMoviePath: return FieldPlace{offsetof(SharedBlockHeader, moviePath), kMoviePathSize};
    case kFieldAutoLevel: return FieldPlace{offsetof(SharedBlockHeader, autoLevel), 1};
    case kFieldMovieFormat: return FieldPlace{offsetof(SharedBlockHeader, movieFormat), 1};
    default: return std::nullopt;
    }
}

// An address has meaning just in the process that wrote it, so both pointers and their sizes are
// zeroed together.
void clearAddressSlots(AVICOMPRESSOPTIONS& options) {
    options.formatAddress = 0;
    options.formatSize = 0;
    options.parametersAddress = 0;
    options.parametersSize = 0;
}

using MutexStep = int (*)(const char*, std::unique_ptr<platform::Mutex>&);
using EventStep = int (*)(const char*, std::unique_ptr<platform::Event>&);

// The steps after the mapping, shared by Create and Open: the mutex, then the events in index
// order; all or nothing.
int attachObjects(const char* baseName, bool mapped, MutexStep mutexStep, EventStep eventStep,
                  SharedBlockHandles& made, SharedBlockHandles& out) {
    // The size test comes before the header is used, and dataSize() relies on it: its unsigned
    // subtraction would wrap for a mapping under 2592 bytes. When mapped is false the && stops
    // before the null mapping is dereferenced.
    bool ok = mapped && made.mapping->size() >= kHeaderSize;
    ok = ok && mutexStep(objectName(baseName, kMutexSuffix).c_str(), made.mutex) == 1;
    for (int i = 0; ok && i < kEventCount; ++i) {
        ok = eventStep(objectName(baseName, kEventSuffixes[i]).c_str(), made.events[i]) == 1;
    }
    if (!ok) {
        // Drops whatever was attached before the failing step; out was already emptied by the
        // caller and stays so.
        CloseSharedBlock(made);
        return 0;
    }
    // The raw header pointer stays valid after the move, since the mapping object changes owner
    // but not place.
    out = std::move(made);
    return 1;
}

}  // namespace

int MapSharedBlock(size_t size, const char* name, std::unique_ptr<platform::FileMapping>& mapping, uint8_t*& view,
                   bool* createdNew) {
    mapping.reset();
    view = nullptr;
    // Cleared first, so that an "already exists" left by an earlier call is not taken for this
    // one.
    platform::setLastError(platform::kErrorSuccess);
    auto made = platform::FileMapping::create(size, name);
    if (!made) return 0;
    // Read right after create, before another platform call can replace the error code.
    const bool existed = platform::lastError() == platform::kErrorAlreadyExists;
    if (!made->data()) return 0;
    if (createdNew) *createdNew = !existed;
    view = static_cast<uint8_t*>(made->data());
    mapping = std::move(made);
    return 1;
}

int CreateNamedMutex(const char* name, std::unique_ptr<platform::Mutex>& mutex) {
    mutex = platform::Mutex::create(false, name);
    return mutex ? 1 : 0;
}

int CreateAutoResetEvent(const char* name, std::unique_ptr<platform::Event>& event) {
    event = platform::Event::create(false, false, name);
    return event ? 1 : 0;
}

int OpenMappedSharedBlock(const char* name, std::unique_ptr<platform::FileMapping>& mapping, uint8_t*& view) {
    mapping.reset();
    view = nullptr;
    auto opened = platform::FileMapping::open(name);
    if (!opened || !opened->data()) return 0;
    view = static_cast<uint8_t*>(opened->data());
    mapping = std::move(opened);
    return 1;
}

int OpenNamedMutex(const char* name, std::unique_ptr<platform::Mutex>& mutex) {
    mutex = platform::Mutex::open(name);
    return mutex ? 1 : 0;
}

int OpenNamedEvent(const char* name, std::unique_ptr<platform::Event>& event) {
    event = platform::Event::open(name);
    return event ? 1 : 0;
}

// The total is computed in size_t, so on a 64-bit platform a large dataSize does not wrap: 8192
// data bytes need a mapping of 10784. When joining, the size asked for may differ from the real
// one, so callers should rely on dataSize(). On failure createdNew is left untouched.
int CreateSharedBlock(uint32_t dataSize, const char* baseName, SharedBlockHandles& out, bool* createdNew) {
    // Lets go of the old attachment before anything can fail, so a 0 result means out is detached.
    CloseSharedBlock(out);
    if (!baseName) return 0;
    SharedBlockHandles made;
    bool fresh = false;
    // A fresh mapping comes zeroed; one that another program made first keeps its contents, so
    // the flags it already set survive.
    const bool mapped =
        MapSharedBlock(size_t{kHeaderSize} + dataSize, baseName, made.mapping, made.header, &fresh) == 1;
    if (!attachObjects(baseName, mapped, CreateNamedMutex, CreateAutoResetEvent, made, out)) return 0;
    if (createdNew) *createdNew = fresh;
    return 1;
}

int OpenSharedBlock(const char* baseName, SharedBlockHandles& out) {
    CloseSharedBlock(out);
    if (!baseName) return 0;
    SharedBlockHandles made;
    const bool mapped = OpenMappedSharedBlock(baseName, made.mapping, made.header) == 1;
    return attachObjects(baseName, mapped, OpenNamedMutex, OpenNamedEvent, made, out);
}

int CloseSharedBlock(SharedBlockHandles& handles) {
    // Resetting an empty slot does nothing, which lets this run on a half-built set or a second
    // time.
    for (int i = kEventCount - 1; i >= 0; --i) handles.events[i].reset();
    handles.header = nullptr;
    handles.mapping.reset();
    handles.mutex.reset();
    return 1;
}

// A time-out of 0 just polls. Null handle, time-out and failed wait all give 0, so the caller
// cannot tell them apart.
int WaitForHandle(platform::Waitable* handle, uint32_t timeoutMs) {
    if (!handle) return 0;
    const uint32_t result = platform::waitForSingleObject(*handle, timeoutMs);
    return result == platform::kWaitObject0 || result == platform::kWaitAbandoned0 ? 1 : 0;
}

int SignalHandle(platform::Event* event) { return event && event->set() ? 1 : 0; }

int ReleaseMutexIfHeld(platform::Mutex* mutex) {
    if (!mutex) return 0;
    return mutex->release() ? 1 : 0;
}

size_t SharedFieldSize(int field) {
    const auto place = fieldPlace(field);
    return place ? place->size : 0;
}

// Copies first and repairs afterwards in the caller's copy, where the other processes cannot undo
// the repair. On 0 the destination is unchanged.
int GetSharedHeaderField(int field, void* destination, const uint8_t* header) {
    const auto place = fieldPlace(field);
    if (!header || !destination || !place) return 0;
    const uint8_t* from = header + place->offset;
    if (place->size == 1) {
        *static_cast<uint8_t*>(destination) = loadByte(from);
        return 1;
    }
    if (field == kFieldMoviePath) {
        // Written by another process: take at most 259 characters and always terminate.
        char* out = static_cast<char*>(destination);
        const size_t length = strnlen(reinterpret_cast<const char*>(from), kMoviePathSize - 1);
        std::memcpy(out, from, length);
        // Writes length + 1 bytes, so what follows the terminator in the destination keeps its old
        // content. With 260 non-zero bytes in the block, length is 259 and the last slot gets the
        // terminator.
        out[length] = '\0';
        return 1;
    }
    std::memcpy(destination, from, place->size);
    // The records are packed, so the caller's copy can be put right in place.
    switch (field) {
    case kFieldStreamInfo: {
        auto& info = *static_cast<AVISTREAMINFOA*>(destination);
        info.name[sizeof info.name - 1] = '\0';
        break;
    }
    // Applied on reading too, because another program may have written the record without clearing
    // them.
    case kFieldCompressOptions: clearAddressSlots(*static_cast<AVICOMPRESSOPTIONS*>(destination)); break;
    case kFieldImageInfo: TerminateExifTexts(*static_cast<tagEXIFINFO*>(destination)); break;
    default: break;
    }
    return 1;
}

// Shares the offsets and atomic bytes of the normal getter but skips the terminators and the
// address clearing, so the destination must hold SharedFieldSize bytes and its text may be
// unterminated.
int GetSharedHeaderFieldRaw(int field, void* destination, const uint8_t* header) {
    const auto place = fieldPlace(field);
    if (!header || !destination || !place) return 0;
    if (place->size == 1) *static_cast<uint8_t*>(destination) = loadByte(header + place->offset);
    else std::memcpy(destination, header + place->offset, place->size);
    return 1;
}

int SetSharedHeaderField(int field, const void* source, uint8_t* header) {
    const auto place = fieldPlace(field);
    // Field 1 is only ever written with field 9.
    if (!header || !source || !place || field == kFieldCaptureTime) return 0;
    uint8_t* to = header + place->offset;
    if (place->size == 1) {
        storeByte(to, *static_cast<const uint8_t*>(source));
        return 1;
    }
    if (field == kFieldMoviePath) {
        const char* text = static_cast<const char*>(source);
        const size_t length = strnlen(text, kMoviePathSize);
        // A length of 260 means no terminator was found in range; refusing here leaves the old
        // path in the block intact.
        if (length >= kMoviePathSize) return 0;
        std::memcpy(to, text, length);
        // Zeroes the whole tail, so no part of a longer earlier path remains: "abc" is followed by
        // 257 zero bytes.
        std::memset(to + length, 0, kMoviePathSize - length);
        return 1;
    }
    if (field == kFieldCompressOptions) {
        // The address slots never reach the block, not even for a moment.
        AVICOMPRESSOPTIONS options;
        std::memcpy(&options, source, sizeof options);
        clearAddressSlots(options);
        std::memcpy(to, &options, sizeof options);
        return 1;
    }
    std::memcpy(to, source, place->size);
    if (field == kFieldBitmapInfo) {
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        // The stamp follows the bitmap header as a separate copy, so a reader without the mutex
        // can see the new header with the old time.
        std::memcpy(&asHeader(header)->captureTime, &now, sizeof now);
    }
    return 1;
}

// Valid as long as the mapping behind header is; the caller bounds its access with dataSize().
uint8_t* GetSharedDataPointer(uint8_t* header) { return header ? header + kHeaderSize : nullptr; }

int TakeSharedCommand(uint8_t& command, uint8_t* header) {
    if (!header) return 0;
    std::atomic_ref<uint8_t> byte(header[offsetof(SharedBlockHeader, command)]);
    // The acquire half shows the taker what the sender stored before the command; a second taker
    // gets kCommandNone. With a null header, command is not written.
    command = byte.exchange(kCommandNone, std::memory_order_acq_rel);
    return 1;
}

}  // namespace transfer
