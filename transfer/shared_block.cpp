#include "transfer/shared_block.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/errors.h"

namespace transfer {
namespace {

constexpr const char* kEventSuffixes[kEventCount] = {".Event", ".Ack", ".EndEvent", ".StartAck", ".TwainEvent"};

std::string objectName(const char* baseName, const char* suffix) { return std::string(baseName) + suffix; }

SharedBlockHeader* asHeader(uint8_t* header) { return reinterpret_cast<SharedBlockHeader*>(header); }

// Single-byte fields are polled by other processes without the mutex (the TWAIN source reads the
// command every 100 ms), so they are read and written as atomic bytes.
uint8_t loadByte(const uint8_t* header, size_t offset) {
    std::atomic_ref<uint8_t> byte(*const_cast<uint8_t*>(header + offset));
    return byte.load(std::memory_order_acquire);
}

void storeByte(uint8_t* header, size_t offset, uint8_t value) {
    std::atomic_ref<uint8_t> byte(header[offset]);
    byte.store(value, std::memory_order_release);
}

size_t byteFieldOffset(int field) {
    switch (field) {
    case kFieldFlags: return offsetof(SharedBlockHeader, flags);
    case kFieldReaderStatus: return offsetof(SharedBlockHeader, readerStatus);
    case kFieldCommand: return offsetof(SharedBlockHeader, command);
    case kFieldAutoLevel: return offsetof(SharedBlockHeader, autoLevel);
    case kFieldMovieFormat: return offsetof(SharedBlockHeader, movieFormat);
    default: return 0;
    }
}

void clearAddressSlots(AVICOMPRESSOPTIONS& options) {
    options.formatAddress = 0;
    options.formatSize = 0;
    options.parametersAddress = 0;
    options.parametersSize = 0;
}

template <class Handle>
void closeSlot(Handle& slot) {
    slot.reset();
}

}  // namespace

const char* sharedEventSuffix(int eventIndex) {
    return eventIndex >= 0 && eventIndex < kEventCount ? kEventSuffixes[eventIndex] : nullptr;
}

int MapSharedBlock(size_t size, const char* name, std::unique_ptr<platform::FileMapping>& mapping, uint8_t*& view,
                   bool* createdNew) {
    mapping.reset();
    view = nullptr;
    platform::setLastError(platform::kErrorSuccess);
    auto made = platform::FileMapping::create(size, name);
    if (!made) return 0;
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

int CreateSharedBlock(uint32_t dataSize, const char* baseName, SharedBlockHandles& out, bool* createdNew) {
    CloseSharedBlock(out);
    if (!baseName) return 0;
    SharedBlockHandles made;
    bool fresh = false;
    // A fresh mapping comes zeroed; one that another program made first keeps its contents, so
    // the flags it already set survive.
    bool ok = MapSharedBlock(size_t{kHeaderSize} + dataSize, baseName, made.mapping, made.header, &fresh) == 1 &&
              made.mapping->size() >= kHeaderSize;
    ok = ok && CreateNamedMutex(objectName(baseName, kMutexSuffix).c_str(), made.mutex) == 1;
    for (int i = 0; ok && i < kEventCount; ++i) {
        ok = CreateAutoResetEvent(objectName(baseName, kEventSuffixes[i]).c_str(), made.events[i]) == 1;
    }
    if (!ok) {
        CloseSharedBlock(made);
        return 0;
    }
    made.dataSize = made.mapping->size() - kHeaderSize;
    if (createdNew) *createdNew = fresh;
    out = std::move(made);
    return 1;
}

int OpenSharedBlock(const char* baseName, SharedBlockHandles& out) {
    CloseSharedBlock(out);
    if (!baseName) return 0;
    SharedBlockHandles made;
    bool ok = OpenMappedSharedBlock(baseName, made.mapping, made.header) == 1 && made.mapping->size() >= kHeaderSize;
    ok = ok && OpenNamedMutex(objectName(baseName, kMutexSuffix).c_str(), made.mutex) == 1;
    for (int i = 0; ok && i < kEventCount; ++i) {
        ok = OpenNamedEvent(objectName(baseName, kEventSuffixes[i]).c_str(), made.events[i]) == 1;
    }
    if (!ok) {
        CloseSharedBlock(made);
        return 0;
    }
    made.dataSize = made.mapping->size() - kHeaderSize;
    out = std::move(made);
    return 1;
}

int CloseSharedBlock(SharedBlockHandles& handles) {
    for (int i = kEventCount - 1; i >= 0; --i) closeSlot(handles.events[i]);
    handles.header = nullptr;
    closeSlot(handles.mapping);
    closeSlot(handles.mutex);
    handles.dataSize = 0;
    return 1;
}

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
    switch (field) {
    case kFieldCaptureTime: return sizeof(int64_t);
    case kFieldFlags:
    case kFieldReaderStatus:
    case kFieldCommand:
    case kFieldAutoLevel:
    case kFieldMovieFormat: return 1;
    case kFieldReservedValue: return sizeof(int32_t);
    case kFieldStreamInfo: return sizeof(AVISTREAMINFOA);
    case kFieldCompressOptions: return sizeof(AVICOMPRESSOPTIONS);
    case kFieldImageInfo: return sizeof(tagEXIFINFO);
    case kFieldBitmapInfo: return sizeof(SharedBitmapInfoHeader);
    case kFieldMoviePath: return kMoviePathSize;
    default: return 0;
    }
}

int GetSharedHeaderField(int field, void* destination, const uint8_t* header) {
    if (!header || !destination) return 0;
    const auto* h = reinterpret_cast<const SharedBlockHeader*>(header);
    switch (field) {
    case kFieldCaptureTime: std::memcpy(destination, &h->captureTime, sizeof h->captureTime); return 1;
    case kFieldFlags:
    case kFieldReaderStatus:
    case kFieldCommand:
    case kFieldAutoLevel:
    case kFieldMovieFormat:
        *static_cast<uint8_t*>(destination) = loadByte(header, byteFieldOffset(field));
        return 1;
    case kFieldReservedValue: std::memcpy(destination, &h->reservedValue, sizeof h->reservedValue); return 1;
    case kFieldStreamInfo: {
        AVISTREAMINFOA info;
        std::memcpy(&info, &h->streamInfo, sizeof info);
        info.name[sizeof info.name - 1] = '\0';
        std::memcpy(destination, &info, sizeof info);
        return 1;
    }
    case kFieldCompressOptions: {
        AVICOMPRESSOPTIONS options;
        std::memcpy(&options, &h->compressOptions, sizeof options);
        clearAddressSlots(options);
        std::memcpy(destination, &options, sizeof options);
        return 1;
    }
    case kFieldImageInfo: {
        tagEXIFINFO info;
        std::memcpy(&info, &h->imageInfo, sizeof info);
        TerminateExifTexts(info);
        std::memcpy(destination, &info, sizeof info);
        return 1;
    }
    case kFieldBitmapInfo: std::memcpy(destination, &h->bitmapInfo, sizeof h->bitmapInfo); return 1;
    case kFieldMoviePath: {
        // Written by another process: take at most 259 characters and always terminate.
        char* out = static_cast<char*>(destination);
        const size_t length = strnlen(h->moviePath, kMoviePathSize - 1);
        std::memcpy(out, h->moviePath, length);
        out[length] = '\0';
        return 1;
    }
    default: return 0;
    }
}

int SetSharedHeaderField(int field, const void* source, uint8_t* header) {
    if (!header || !source) return 0;
    SharedBlockHeader* h = asHeader(header);
    switch (field) {
    case kFieldFlags:
    case kFieldReaderStatus:
    case kFieldCommand:
    case kFieldAutoLevel:
    case kFieldMovieFormat:
        storeByte(header, byteFieldOffset(field), *static_cast<const uint8_t*>(source));
        return 1;
    case kFieldReservedValue: std::memcpy(&h->reservedValue, source, sizeof h->reservedValue); return 1;
    case kFieldStreamInfo: std::memcpy(&h->streamInfo, source, sizeof h->streamInfo); return 1;
    case kFieldCompressOptions: {
        AVICOMPRESSOPTIONS options;
        std::memcpy(&options, source, sizeof options);
        clearAddressSlots(options);
        std::memcpy(&h->compressOptions, &options, sizeof options);
        return 1;
    }
    case kFieldImageInfo: std::memcpy(&h->imageInfo, source, sizeof h->imageInfo); return 1;
    case kFieldBitmapInfo: {
        std::memcpy(&h->bitmapInfo, source, sizeof h->bitmapInfo);
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        std::memcpy(&h->captureTime, &now, sizeof now);
        return 1;
    }
    case kFieldMoviePath: {
        const char* text = static_cast<const char*>(source);
        const size_t length = strnlen(text, kMoviePathSize);
        if (length >= kMoviePathSize) return 0;
        std::memcpy(h->moviePath, text, length);
        std::memset(h->moviePath + length, 0, kMoviePathSize - length);
        return 1;
    }
    default: return 0;  // field 1 is only ever written with field 9
    }
}

uint8_t* GetSharedDataPointer(uint8_t* header) { return header ? header + kHeaderSize : nullptr; }

int TakeSharedCommand(uint8_t& command, uint8_t* header) {
    if (!header) return 0;
    std::atomic_ref<uint8_t> byte(header[offsetof(SharedBlockHeader, command)]);
    command = byte.exchange(kCommandNone, std::memory_order_acq_rel);
    return 1;
}

}  // namespace transfer
