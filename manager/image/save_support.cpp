/*
 * Keeps the process-wide save error behind a mutex, measures disk space and file sizes, and writes
 * files through a ReplacementFile whose failures end up in that same error record.
 */
#include "manager/image/save_support.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/disk_space.h"
#include "platform/file_replace.h"

namespace manager {

namespace {

std::mutex g_saveErrorLock;
SaveError g_saveError;

// "a.tif" gives ".", "/a.tif" gives "/" and "/x/a.tif" gives "/x".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void SetSaveError(uint32_t code, const std::optional<std::string>& path) {
    std::lock_guard<std::mutex> lock(g_saveErrorLock);
    g_saveError.code = code;
    if (path) g_saveError.path = *path;
}

SaveError GetSaveError() {
    std::lock_guard<std::mutex> lock(g_saveErrorLock);
    return g_saveError;
}

// Reading and clearing happen under one lock, so an error set by another thread in between cannot
// be lost.
SaveError TakeSaveError() {
    std::lock_guard<std::mutex> lock(g_saveErrorLock);
    SaveError taken = std::move(g_saveError);
    g_saveError = SaveError{};
    return taken;
}

void ClearSaveError() { SetSaveError(kSaveErrorNone, std::string()); }

std::atomic<FreeSpaceProbe> g_freeSpaceProbe{nullptr};

void SetFreeSpaceProbe(FreeSpaceProbe probe) { g_freeSpaceProbe.store(probe); }

uint64_t FreeBytesForPath(const std::string& path) {
    // The pointer is loaded once, so a probe reset by another thread cannot turn null between the
    // test and the call.
    if (FreeSpaceProbe probe = g_freeSpaceProbe.load()) return probe(path);
    return platform::freeDiskBytes(FolderOf(path)).value_or(UINT64_MAX);
}

uint64_t ExistingFileSize(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return uint64_t(info.st_size);
}

bool WriteFileReplacing(const std::string& path, const uint8_t* bytes, size_t size) {
    return WriteFileReplacingWith(path, [&](platform::ReplacementFile& file) { return file.writeAll(bytes, size); });
}

bool WriteFileReplacingWith(const std::string& path, const std::function<bool(platform::ReplacementFile&)>& write) {
    platform::ReplacementFile file;
    // The error arrives as an argument, read before discard() can change errno.
    const auto fail = [&](int error) {
        const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
        file.discard();
        SetSaveError(full ? kSaveErrorDiskFull : error == EROFS ? kSaveErrorWriteProtected : kSaveErrorCannotSave, path);
        return false;
    };
    if (!file.create(path)) return fail(errno);
    // Clears a stale errno: a writer that returns false without setting one is then recorded as
    // cannot save, not as a full disk.
    errno = 0;
    if (!write(file)) return fail(errno);
    if (!file.commit(platform::ReplacementFile::Durability::kCached)) return fail(errno);
    // The file is already committed here, so a failed close is only recorded and nothing is
    // discarded.
    if (!file.close()) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    return true;
}

}  // namespace manager
