#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/errors.h"

namespace platform::profile_detail {
namespace {

// Long enough for any honest writer (a write is one small file), short enough to never hang.
constexpr auto kLockWaitLimit = std::chrono::seconds(20);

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

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool partialWriteAllowed() {
    std::lock_guard lock(g_hookMutex);
    return !g_partialWriteHook || g_partialWriteHook();
}

// Creates a fresh temporary file beside `path`; its mode follows the umask like a new file's.
int createTemporary(const std::string& path, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = folderOf(path) + "/." + nameOf(path) + ".tmp" + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = stem + std::to_string(counter++);
        const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool replaceFile(const std::string& path, const std::string& text) {
    std::string temporaryPath;
    FileDescriptor temporary(createTemporary(path, temporaryPath));
    if (!temporary.valid()) return failWithErrno();

    auto fail = [&](int error) {
        unlink(temporaryPath.c_str());
        setLastError(errorFromErrno(error));
        return false;
    };
    const size_t half = text.size() / 2;
    if (!writeAll(temporary.get(), text.data(), half)) return fail(errno);
    if (!partialWriteAllowed()) return fail(ENOSPC);
    if (!writeAll(temporary.get(), text.data() + half, text.size() - half)) return fail(errno);

    struct stat old {};
    if (stat(path.c_str(), &old) == 0) fchmod(temporary.get(), old.st_mode & 07777);
    if (fsync(temporary.get()) != 0) return fail(errno);
    if (rename(temporaryPath.c_str(), path.c_str()) != 0) return fail(errno);

    // Make the rename itself durable.
    FileDescriptor folder(open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) fsync(folder.get());
    return true;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path) {
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string text;
    text.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

bool updateFile(const std::string& requestedPath, const FileEdit& edit) {
    const std::string path = writeTarget(requestedPath);
    const std::string lockPath = folderOf(path) + "/." + nameOf(path) + ".lock";
    FileDescriptor lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!lock.valid()) return failWithErrno();
    if (!lockExclusively(lock.get())) return false;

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
