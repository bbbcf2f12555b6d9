/*
 * Creates, opens and removes the memory segments that hold kernel objects, named ones in POSIX
 * shared memory and unnamed ones in anonymous memory. Each segment starts with a header, and the
 * payload follows at an offset set by its type. For a named segment, two locked bytes of the file
 * stand in for a reference count: a handle keeps a read lock on the holder byte, and whoever can
 * lock that byte exclusively knows that no other handle exists. Opening and closing both make that
 * test under the guard byte, so a segment is never initialised or removed while another handle is
 * being opened.
 */
#include "platform/detail/kernel_objects_segment.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/kernel_objects.h"

namespace platform {
namespace detail {
namespace {

// Lies at the start of the mapping and is read by other processes, so its layout must stay fixed;
// openNamed() compares it before accepting an existing segment.
struct SegmentHeader {
    uint32_t magic;
    uint32_t type;
    uint32_t payloadOffset;
    uint32_t reserved;
};
static_assert(sizeof(SegmentHeader) == 16);

constexpr uint32_t kSegmentMagic = 0x314F4B5Au;  // "ZKO1"
constexpr size_t kSyncPayloadOffset = 64;
constexpr size_t kMappingPayloadOffset = 4096;

// Byte 0: every open handle holds a read lock on it. Byte 1: create, open and close serialise on it.
constexpr off_t kHolderByte = 0;
constexpr off_t kGuardByte = 1;

// A segment unlinked between our open and our guard lock is retried; a handful suffices.
constexpr int kOpenAttempts = 64;

// Open-file-description locks belong to the open file, not to the process. Two handles in one
// process therefore exclude each other like handles in two, closing one leaves the other's locks
// alone, and the kernel drops them when a process dies. Without `wait`, a lock held elsewhere
// gives false at once.
bool ofdLock(int fd, short type, off_t byte, bool wait) {
    // Zeroed because these lock commands require l_pid to be 0.
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno == EINTR && wait) continue;
        return false;
    }
}

void ofdUnlock(int fd, off_t byte) { ofdLock(fd, F_UNLCK, byte, false); }

uint32_t errorFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return kErrorFileNotFound;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case ENAMETOOLONG:
        case EINVAL:
            return kErrorInvalidParameter;
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOSPC:
        case EFBIG:
            return kErrorNotEnoughMemory;
        default:
            return kErrorGenFailure;
    }
}

// Turns the characters a shared-memory name cannot carry, and '%' itself, into hex escapes: "a/b"
// becomes "a%2Fb" and "%" becomes "%25". Escaping '%' keeps a name that already contains "%2F"
// distinct from one with a slash.
void appendEscaped(std::string& out, const char* text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c == '/' || c == '\\' || c == '%') {
            out += '%';
            out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
}

// The result becomes part of a name that separate processes must agree on, so it has to be the
// same in every program; std::hash does not promise that.
uint64_t fnv1a64(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Closes the descriptor on every early return; release() hands it over once the segment is
// complete.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) close(fd_);
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

size_t payloadOffset(ObjectType type) {
    return type == ObjectType::FileMapping ? kMappingPayloadOffset : kSyncPayloadOffset;
}

namespace {

bool sizeFits(const SegmentRequest& request) {
    // Keeps offset plus payload within a signed 64-bit file size, whichever offset the type uses.
    constexpr size_t kLargest = static_cast<size_t>(INT64_MAX) - kMappingPayloadOffset;
    if (request.payloadSize <= kLargest) return true;
    setLastError(kErrorNotEnoughMemory);
    return false;
}

}  // namespace

std::unique_ptr<SharedSegment> SharedSegment::openNamed(const char* name, const SegmentRequest& request,
                                                        bool* created) {
    if (!sizeFits(request)) return nullptr;
    const std::string shmName = sharedObjectName(name);
    const size_t offset = payloadOffset(request.type);

    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const int fd = shm_open(shmName.c_str(), O_RDWR | (request.mayCreate ? O_CREAT : 0), 0600);
        if (fd < 0) {
            setLastError(errorFromErrno(errno));
            return nullptr;
        }
        FdCloser closer(fd);  // closing the descriptor also drops every lock taken below

        struct stat info{};
        if (fstat(fd, &info) != 0) {
            setLastError(errorFromErrno(errno));
            return nullptr;
        }
        // The name carries the user id, but another user could still have created a segment under
        // it.
        if (info.st_uid != geteuid()) {
            setLastError(kErrorAccessDenied);
            return nullptr;
        }
        if (!ofdLock(fd, F_WRLCK, kGuardByte, true)) {
            setLastError(errorFromErrno(errno));
            return nullptr;
        }
        // The last holder may have removed the name between our open and our guard lock.
        if (fstat(fd, &info) != 0) {
            setLastError(errorFromErrno(errno));
            return nullptr;
        }
        // This descriptor now refers to a nameless segment that nobody else can reach. The next
        // attempt opens the name again and finds a new segment, creates one, or fails with
        // kErrorFileNotFound.
        if (info.st_nlink == 0) continue;

        // fd_ stays unset until success, so on a failed path the destructor only unmaps and leaves
        // the name alone.
        std::unique_ptr<SharedSegment> segment(new SharedSegment());
        segment->shmName_ = shmName;
        bool fresh = false;

        if (ofdLock(fd, F_WRLCK, kHolderByte, false)) {
            // Nobody holds the object: it is new, or left over from holders that died.
            if (!request.mayCreate) {
                // A leftover of dead holders counts as no object, so it is removed and reported as
                // not found.
                shm_unlink(shmName.c_str());
                setLastError(kErrorFileNotFound);
                return nullptr;
            }
            const size_t total = offset + request.payloadSize;
            // Cutting to zero first discards what dead holders left; growing again yields
            // zero-filled bytes.
            if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(total)) != 0) {
                setLastError(errorFromErrno(errno));
                shm_unlink(shmName.c_str());
                return nullptr;
            }
            void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (base == MAP_FAILED) {
                setLastError(errorFromErrno(errno));
                shm_unlink(shmName.c_str());
                return nullptr;
            }
            segment->base_ = base;
            segment->mappedSize_ = total;
            segment->payload_ = static_cast<char*>(base) + offset;
            segment->payloadSize_ = request.payloadSize;
            // Runs under the guard lock, so no other opener sees the payload half built.
            if (request.initialise) request.initialise(segment->payload_);
            auto* header = static_cast<SegmentHeader*>(base);
            header->type = static_cast<uint32_t>(request.type);
            header->payloadOffset = static_cast<uint32_t>(offset);
            header->magic = kSegmentMagic;
            // Becoming one holder among others; the conversion is atomic for OFD locks.
            ofdLock(fd, F_RDLCK, kHolderByte, false);
            fresh = true;
        } else {
            // The exclusive try failed because other handles hold read locks, and a read lock can
            // join those. The guard keeps the last of them from removing the name meanwhile.
            if (!ofdLock(fd, F_RDLCK, kHolderByte, false)) {
                setLastError(errorFromErrno(errno));
                return nullptr;
            }
            if (fstat(fd, &info) != 0) {
                setLastError(errorFromErrno(errno));
                return nullptr;
            }
            const size_t total = static_cast<size_t>(info.st_size);
            // The header lies within the first `offset` bytes, so a shorter file could not be read
            // as a segment.
            if (total < offset) {
                setLastError(kErrorInvalidHandle);
                return nullptr;
            }
            void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (base == MAP_FAILED) {
                setLastError(errorFromErrno(errno));
                return nullptr;
            }
            segment->base_ = base;
            segment->mappedSize_ = total;
            const auto* header = static_cast<const SegmentHeader*>(base);
            // A file mapping may differ in size from the request, and the opener gets the existing
            // size: a file of 14096 bytes has a payload of 14096 - 4096 = 10000. Other types must
            // have room for the whole requested payload.
            const bool sameKind = header->magic == kSegmentMagic &&
                                  header->type == static_cast<uint32_t>(request.type) &&
                                  header->payloadOffset == offset &&
                                  (request.type == ObjectType::FileMapping || total >= offset + request.payloadSize);
            if (!sameKind) {
                ofdUnlock(fd, kHolderByte);
                setLastError(kErrorInvalidHandle);
                return nullptr;  // the destructor unmaps; the descriptor closes with `closer`
            }
            segment->payload_ = static_cast<char*>(base) + offset;
            segment->payloadSize_ = total - offset;
        }

        ofdUnlock(fd, kGuardByte);
        segment->fd_ = closer.release();
        if (created) *created = fresh;
        return segment;
    }
    setLastError(kErrorGenFailure);
    return nullptr;
}

// Needs no locks or descriptor, as no other opener can find it; fd_ stays unset and the destructor
// has only to unmap.
std::unique_ptr<SharedSegment> SharedSegment::makeUnnamed(const SegmentRequest& request) {
    if (!sizeFits(request)) return nullptr;
    const size_t offset = payloadOffset(request.type);
    const size_t total = offset + request.payloadSize;
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        setLastError(errorFromErrno(errno));
        return nullptr;
    }
    std::unique_ptr<SharedSegment> segment(new SharedSegment());
    segment->base_ = base;
    segment->mappedSize_ = total;
    segment->payload_ = static_cast<char*>(base) + offset;
    segment->payloadSize_ = request.payloadSize;
    auto* header = static_cast<SegmentHeader*>(base);
    header->magic = kSegmentMagic;
    header->type = static_cast<uint32_t>(request.type);
    header->payloadOffset = static_cast<uint32_t>(offset);
    if (request.initialise) request.initialise(segment->payload_);
    return segment;
}

// Touching mapped pages beyond the end of a file that has shrunk raises SIGBUS; this compares the
// file's present size with the mapping. Anonymous memory has no file to shrink.
bool SharedSegment::backingWhole() const {
    if (fd_ < 0) return true;
    struct stat info{};
    return fstat(fd_, &info) == 0 && static_cast<uint64_t>(info.st_size) >= mappedSize_;
}

// Under the guard, tries to turn this handle's read lock into an exclusive one. With two handles
// left, the first to close fails and leaves the name; the second succeeds and unlinks it. The
// guard is held until the descriptor closes, so an opener waiting for it then sees a link count of
// 0 and retries.
SharedSegment::~SharedSegment() {
    if (fd_ >= 0 && ofdLock(fd_, F_WRLCK, kGuardByte, true)) {
        // An exclusive hold on the holder byte means no other handle, in any process, remains.
        struct stat info{};
        if (ofdLock(fd_, F_WRLCK, kHolderByte, false) && fstat(fd_, &info) == 0 && info.st_nlink > 0) {
            shm_unlink(shmName_.c_str());
        }
    }
    // With keepMapping_ set the memory stays mapped after the handle is gone, though the name and
    // descriptor are still given up.
    if (base_ && !keepMapping_) munmap(base_, mappedSize_);
    if (fd_ >= 0) close(fd_);
}

}  // namespace detail

// For user 1000, prefix "t" and name "a/b" the result is "/zeph-1000-t%-a%2Fb". Processes meet
// only when user id, prefix and name all agree.
std::string sharedObjectName(const char* name) {
    if (!name) return {};
    std::string shm = "zeph-" + std::to_string(geteuid()) + "-";
    if (const char* prefix = std::getenv("ZEPH_OBJECT_PREFIX")) {
        // In escaped text every '%' starts a "%XX" escape, so "%-" can only be this separator:
        // no two pairs of prefix and name give the same name.
        detail::appendEscaped(shm, prefix);
        shm += "%-";
    }
    detail::appendEscaped(shm, name);
    if (shm.size() > NAME_MAX) {
        // Keep the readable head; the hash of the whole name keeps long names apart.
        char tail[18];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(detail::fnv1a64(shm)));
        shm.resize(NAME_MAX - 17);
        shm += tail;
    }
    return "/" + shm;
}

}  // namespace platform
