/*
 * Writes a movie at chosen byte offsets into a replacement file that takes its final name only on
 * commit. create() opens the temporary file before it builds the object, so a failed start yields
 * no object at all. Later failures go through fail(), which keeps the error number and supplies
 * the false that the caller returns.
 */
#include "media/movie_file.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/paths.h"

namespace media {
namespace {

// The system limits how many buffers one pwritev call takes, so longer lists go in batches: 150
// parts as 64, 64 and 22.
constexpr size_t kMaxParts = 64;

}  // namespace

bool MovieFile::openTemporary(const std::string& path, platform::ReplacementFile& file, int& error) {
    const std::string native = platform::nativePath(path);
    if (native.empty() || native.back() == '/') {
        error = EINVAL;
        return false;
    }
    if (!file.create(native)) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

std::unique_ptr<MovieFile> MovieFile::create(const std::string& path, int& error) {
    platform::ReplacementFile file;
    if (!openTemporary(path, file, error)) return nullptr;
    return std::unique_ptr<MovieFile>(new MovieFile(std::move(file)));
}

MovieFile::MovieFile(platform::ReplacementFile file) : file_(std::move(file)) {}

MovieFile::~MovieFile() { MovieFile::close(); }

bool MovieFile::fail(int error) {
    // An error number of 0 would read as success in error(), so it is replaced with EIO.
    error_ = error != 0 ? error : EIO;
    return false;
}

bool MovieFile::write(uint64_t offset, const Part* parts, size_t count) {
    if (!file_.isOpen()) return fail(EBADF);
    // pwritev may stop early; go on from where it stopped.
    std::vector<iovec> vectors;
    vectors.reserve(count < kMaxParts ? count : kMaxParts);
    for (size_t i = 0; i < count; ++i) {
        // Empty parts are left out: a batch of nothing else would write 0 bytes and be taken for a
        // full disk below.
        if (parts[i].bytes != 0) vectors.push_back({const_cast<void*>(parts[i].data), parts[i].bytes});
    }
    size_t first = 0;
    while (first < vectors.size()) {
        const int batch = static_cast<int>(std::min(vectors.size() - first, kMaxParts));
        const ssize_t written = ::pwritev(file_.fd(), &vectors[first], batch, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (written == 0) return fail(ENOSPC);
        offset += static_cast<uint64_t>(written);
        size_t left = static_cast<size_t>(written);
        // Skips the buffers that were written whole. With parts of 10, 20 and 30 bytes and 15
        // written, the first is done and the second goes on 5 bytes in, with 15 left.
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
    if (!file_.isOpen()) return fail(EBADF);
    if (::ftruncate(file_.fd(), static_cast<off_t>(size)) != 0) return fail(errno);
    return true;
}

bool MovieFile::publish() {
    if (!file_.isOpen()) return fail(EBADF);
    if (!file_.commit()) return fail(errno);
    return true;
}

bool MovieFile::close() {
    if (!file_.isOpen()) return error_ == 0;
    // The error number is taken before discard(), whose own system calls could change it.
    const bool ok = file_.close() || fail(errno);
    file_.discard();
    return ok;
}

}  // namespace media
