#pragma once
// The memory behind a kernel object: a named POSIX shared-memory segment that other processes
// open by name, or an anonymous mapping for unnamed objects.
//
// Every segment starts with a header carrying the object's type, so that a name taken by one
// kind of object cannot be opened as another. A named segment lives while some handle holds it:
// each handle keeps a shared OFD lock on the segment's first byte, which the kernel drops when
// the handle closes or its process dies. Create, open and close serialise on a write lock of the
// second byte; under it an exclusive try on the first byte tells whether anyone else holds the
// object (open file description locks convert atomically, unlike flock).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::detail {

enum class ObjectType : uint32_t { Event = 1, Mutex = 2, FileMapping = 3 };

struct SegmentRequest {
    ObjectType type;
    size_t payloadSize;    // for a new segment; an existing one keeps its own
    bool mayCreate;        // false: open only
    std::function<void(void* payload)> initialise;  // runs on a new (zeroed) payload only
};

class SharedSegment {
public:
    // Creates or opens a named segment. `created` tells whether this call made it. Null with the
    // last error set: kErrorFileNotFound (open of a missing object), kErrorInvalidHandle (the name
    // belongs to another kind of object), kErrorAccessDenied, kErrorNotEnoughMemory.
    static std::unique_ptr<SharedSegment> openNamed(const char* name, const SegmentRequest& request,
                                                    bool* created);
    static std::unique_ptr<SharedSegment> makeUnnamed(const SegmentRequest& request);

    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    void* payload() const { return payload_; }
    size_t payloadSize() const { return payloadSize_; }
    bool named() const { return fd_ >= 0; }
    // False once the shared-memory object is smaller than the mapping, as when another process
    // of the user cut it down: touching the part beyond its end would raise SIGBUS.
    bool backingWhole() const;

    // Leaves the mapping in place when the segment is closed: a robust mutex still owned by a
    // thread of this process is linked into that thread's robust list by address.
    void keepMappingAfterClose() { keepMapping_ = true; }

private:
    SharedSegment() = default;

    std::string shmName_;
    int fd_ = -1;
    void* base_ = nullptr;
    size_t mappedSize_ = 0;
    void* payload_ = nullptr;
    size_t payloadSize_ = 0;
    bool keepMapping_ = false;
};

// Offset of the payload for each type: small for synchronisation objects, a page for mappings
// so that their data is page-aligned.
size_t payloadOffset(ObjectType type);

}  // namespace platform::detail
