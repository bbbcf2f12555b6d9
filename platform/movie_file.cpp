/*
 * Writes a file under a temporary name beside its final path and renames it into place on request.
 * A caller creates the object, writes at explicit offsets in whatever order it needs, publishes
 * and then closes. Closing without publishing deletes the temporary file, and the destructor
 * closes too, so an abandoned write does not replace an existing file. Failures are recorded as
 * errno values.
 */
#include "platform/movie_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/paths.h"

namespace platform {
namespace {

constexpr int kNameAttempts = 16;
// Upper bound for one pwritev() call, which refuses more vectors than the system's limit.
constexpr size_t kMaxParts = 64;

std::string temporaryNameFor(const std::string& path) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char suffix[32];
    // The suffix takes 22 characters (a dot, 16 hex digits and ".part") plus the terminator, which
    // fits into 32.
    std::snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(generator()));
    return path + suffix;
}

}  // namespace

bool MovieFile::openTemporary(const std::string& path, int& fd, std::string& native, std::string& temporary,
                              int& error) {
    fd = -1;
    native = nativePath(path);
    // A path ending in a slash names a folder; adding the suffix would create a stray file inside
    // it.
    if (native.empty() || native.back() == '/') {
        error = EINVAL;
        return false;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = temporaryNameFor(native);
        // O_EXCL makes a name that is already in use fail instead of overwriting another writer's
        // file. Staying in the same folder keeps the later rename() on one file system.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            error = 0;
            return true;
        }
        // Only a name clash is worth another attempt with a new random name; a missing folder or
        // denied access would fail again.
        if (errno != EEXIST) break;
    }
    error = errno;
    return false;
}

std::unique_ptr<MovieFile> MovieFile::create(const std::string& path, int& error) {
    int fd = -1;
    std::string native;
    std::string temporary;
    if (!openTemporary(path, fd, native, temporary, error)) return nullptr;
    return std::unique_ptr<MovieFile>(new MovieFile(fd, std::move(native), std::move(temporary)));
}

MovieFile::MovieFile(int fd, std::string nativePath, std::string temporaryPath)
    : fd_(fd), path_(std::move(nativePath)), temporaryPath_(std::move(temporaryPath)) {}

// The result is lost here, so a caller that needs to know about a failed close must call close()
// itself.
MovieFile::~MovieFile() { MovieFile::close(); }

bool MovieFile::fail(int error) {
    // Replaces 0 by EIO, so that error_ is nonzero after each failure.
    error_ = error != 0 ? error : EIO;
    return false;
}

bool MovieFile::write(uint64_t offset, const Part* parts, size_t count) {
    if (fd_ < 0) return fail(EBADF);
    // pwritev may stop early; go on from where it stopped.
    std::vector<iovec> vectors;
    vectors.reserve(count < kMaxParts ? count : kMaxParts);
    for (size_t i = 0; i < count; ++i) {
        // Empty parts are left out, so a write that returns 0 below means no progress and cannot
        // be an empty request.
        if (parts[i].bytes != 0) vectors.push_back({const_cast<void*>(parts[i].data), parts[i].bytes});
    }
    size_t first = 0;
    while (first < vectors.size()) {
        const int batch = static_cast<int>(std::min(vectors.size() - first, kMaxParts));
        const ssize_t written = ::pwritev(fd_, &vectors[first], batch, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (written == 0) return fail(ENOSPC);
        offset += static_cast<uint64_t>(written);
        size_t left = static_cast<size_t>(written);
        // Skips what is finished and trims the part that was cut. With parts of 100, 50 and 200
        // bytes and 120 written, the first is done and the second goes on 20 bytes in with 30
        // left, at an offset raised by 120.
        while (first < vectors.size() && left >= vectors[first].iov_len) {
            left -= vectors[first].iov_len;
            ++first;
        }
        if (left > 0) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return true;
}

bool MovieFile::write(uint64_t offset, const void* data, size_t bytes) {
    const Part part{data, bytes};
    return write(offset, &part, 1);
}

bool MovieFile::truncate(uint64_t size) {
    if (fd_ < 0) return fail(EBADF);
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail(errno);
    return true;
}

bool MovieFile::publish() {
    if (fd_ < 0) return fail(EBADF);
    if (published_) return true;
    // rename() replaces an existing file in one step. The descriptor stays open and refers to the
    // same file, so later writes go to the published one.
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) return fail(errno);
    published_ = true;
    return true;
}

bool MovieFile::close() {
    if (fd_ < 0) return error_ == 0;
    bool ok = true;
    if (::close(fd_) != 0) ok = fail(errno);
    // Cleared even when closing failed, since Linux has released the number by then and a second
    // attempt could close someone else's file.
    fd_ = -1;
    if (!published_) ::unlink(temporaryPath_.c_str());
    return ok;
}

}  // namespace platform
