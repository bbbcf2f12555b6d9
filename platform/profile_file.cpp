#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"
#include "platform/file_replace.h"

namespace platform::profile_detail {
namespace {

// Long enough for any honest writer (a write is one small file), short enough to never hang.
constexpr auto kLockWaitLimit = std::chrono::seconds(20);
// Settings files hold a few kilobytes; a stray huge file must not exhaust memory.
constexpr size_t kLargestSettingsFile = size_t{64} << 20;

std::mutex g_hookMutex;
std::function<bool()> g_partialWriteHook;

uint32_t errorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kErrorAccessDenied;
    default:
        return kErrorGenFailure;
    }
}

bool failWithErrno() {
    setLastError(errorFromErrno(errno));
    return false;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A write goes to the file a symbolic link points at, not over the link.
std::string writeTarget(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return path;
}

bool lockExclusively(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWaitLimit;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return failWithErrno();
        if (std::chrono::steady_clock::now() >= deadline) {
            setLastError(kErrorTimeout);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

// Leftovers of killed writers: the folder is scanned once per settings file and process; later
// writes only look again at the files of writers that still ran then, as those may die since.
void sweepLeftovers(const std::string& path) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::vector<WriterFile>> watched;
    std::lock_guard lock(mutex);
    const auto [found, first] = watched.try_emplace(path);
    std::vector<WriterFile>& stillWriting = found->second;
    if (first) {
        removeDeadWritersFiles(path, &stillWriting);
    } else {
        std::erase_if(stillWriting, removeIfWriterGone);
    }
}

bool partialWriteAllowed() {
    std::lock_guard lock(g_hookMutex);
    return !g_partialWriteHook || g_partialWriteHook();
}

bool replaceFile(const std::string& path, const std::string& text) {
    ReplacementFile file;
    if (!file.create(path)) return failWithErrno();
    const size_t half = text.size() / 2;
    if (!file.writeAll(text.data(), half)) return failWithErrno();
    if (!partialWriteAllowed()) {
        errno = ENOSPC;
        return failWithErrno();
    }
    if (!file.writeAll(text.data() + half, text.size() - half)) return failWithErrno();

    struct stat old {};
    if (stat(path.c_str(), &old) == 0) fchmod(file.fd(), old.st_mode & 07777);
    if (!file.commit(ReplacementFile::Durability::kSynced)) return failWithErrno();
    return true;  // an uncommitted file is removed as `file` goes
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path) {
    std::string text;
    if (readBoundedFile(path, kLargestSettingsFile, text) != FileRead::kRead) return std::nullopt;
    return text;
}

bool updateFile(const std::string& requestedPath, const FileEdit& edit) {
    const std::string path = writeTarget(requestedPath);
    const std::string lockPath = folderOf(path) + "/." + nameOf(path) + ".lock";
    FileDescriptor lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!lock.valid()) return failWithErrno();
    if (!lockExclusively(lock.get())) return false;
    // A writer killed in the middle of its write left its temporary file behind.
    sweepLeftovers(path);

    std::optional<std::string> current = readWholeFile(path);
    if (!current) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) {
            // There but unreadable (or not a file): never replace what could not be read.
            setLastError(S_ISREG(info.st_mode) ? kErrorAccessDenied : kErrorInvalidParameter);
            return false;
        }
    }
    const std::optional<std::string> replacement = edit(current);
    if (!replacement) return true;
    return replaceFile(path, *replacement);  // the lock goes when `lock` closes
}

void setPartialWriteHook(std::function<bool()> hook) {
    std::lock_guard lock(g_hookMutex);
    g_partialWriteHook = std::move(hook);
}

}  // namespace platform::profile_detail
