/*
 * Replaces a file by writing the new content to a hidden temporary file beside it and renaming
 * that over the target, so the target's name leads to either the old file or the new one. The
 * calls run create, writeAll, commit; discard removes a temporary file that was not committed.
 * Each temporary name carries its writer's process id, which lets the clean-up functions find
 * files left by processes that have ended. The bounded read at the end stands apart from this and
 * shares no state with it.
 */
#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Stale files of a crashed process with the same id may hold a few names; the next ones are free.
constexpr int kNameAttempts = 100;
// Growth step when a file is longer than it was when the read began.
constexpr size_t kReadChunk = 64 * 1024;

// Keeps the slash, so prefix plus name is a path again: "dir/a.txt" gives "dir/", and "a.txt"
// gives an empty prefix, which stands for the current folder.
std::string folderPrefixOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stem of every temporary file of `target`: ".<name>." in its folder, then "<pid>-<serial>.tmp".
std::string temporaryStem(const std::string& target) { return "." + nameOf(target) + "."; }

// The writer's process id from a temporary name below its stem; 0 when the name is no such file.
pid_t writerOf(const std::string& name, const std::string& stem) {
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() <= stem.size() + kSuffix.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return 0;
    }
    // For target "a.txt" the name ".a.txt.12-3.tmp" leaves "12-3" here, and the writer is 12.
    const std::string_view middle(name.data() + stem.size(), name.size() - stem.size() - kSuffix.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) return 0;
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // At most nine digits are accepted for the id, so stol cannot throw for range and the value
    // fits a 32-bit pid_t.
    if (!digits(middle.substr(0, dash)) || !digits(middle.substr(dash + 1)) || dash > 9) return 0;
    return static_cast<pid_t>(std::stol(std::string(middle.substr(0, dash))));
}

// Signal 0 only probes. A failure other than ESRCH, such as EPERM for another user's process,
// still means that the process exists.
bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

void closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

// The source is left with no descriptor and no temporary name, so its destructor closes and
// deletes nothing.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      committed_(other.committed_) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        // Drops this object's own unfinished file first; otherwise its descriptor and temporary
        // file would be left behind.
        discard();
        fd_ = std::exchange(other.fd_, -1);
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, std::string());
        committed_ = other.committed_;
    }
    return *this;
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::create(const std::string& target, mode_t mode) {
    discard();
    committed_ = false;
    target_ = target;
    // Hidden, and in the target's folder so that the rename never crosses file systems.
    static std::atomic<unsigned> serial{0};
    const std::string stem = folderPrefixOf(target) + temporaryStem(target) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The serial is shared by all threads and targets of the process. With process id 12 and
        // serial 3, "dir/a.txt" gets "dir/.a.txt.12-3.tmp".
        const std::string name = stem + std::to_string(serial.fetch_add(1)) + ".tmp";
        // O_EXCL makes an existing name fail with EEXIST instead of opening a file that belongs to
        // another write.
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            temporary_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;  // errno is still EEXIST
}

bool ReplacementFile::writeAll(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd_, at, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            // A write of zero bytes sets no errno and would loop forever, so it is reported as a
            // full disk.
            errno = ENOSPC;
            return false;
        }
        // A write may take only part: if 4 of 10 bytes went out, the next round sends the
        // remaining 6.
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReplacementFile::commit(Durability durability) {
    if (committed_) return true;
    if (temporary_.empty()) {
        errno = EBADF;
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content. This needs the descriptor, so a synced commit has to come before close.
    if (durability == Durability::kSynced && ::fsync(fd_) != 0) return false;
    // On failure the temporary name is kept, so discard can still delete the file.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
    committed_ = true;
    temporary_.clear();
    if (durability == Durability::kSynced) {
        // The rename is an entry in the folder: flush that too. It is done whatever the outcome.
        const std::string prefix = folderPrefixOf(target_);
        const int folder = ::open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return true;
}

bool ReplacementFile::close() {
    if (fd_ < 0) return true;
    // The member is cleared before closing, so a failed close is never repeated on a number that
    // another thread may have been given since.
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
}

// Keeps errno, so the cause of a failed write or commit survives the clean-up, including the one
// in the destructor.
void ReplacementFile::discard() {
    const int saved = errno;
    close();
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = saved;
}

namespace {
std::atomic<size_t> g_deadWriterScans{0};
}  // namespace

size_t removeDeadWritersFiles(const std::string& target, std::vector<WriterFile>* stillWriting) {
    const int saved = errno;
    const std::string prefix = folderPrefixOf(target);
    const std::string stem = temporaryStem(target);
    ++g_deadWriterScans;
    DIR* folder = ::opendir(prefix.empty() ? "." : prefix.c_str());
    if (!folder) {
        errno = saved;
        return 0;
    }
    // Names are collected first and deleted after the walk, so the folder is not changed by this
    // function while readdir goes through it.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        const pid_t writer = writerOf(name, stem);
        // This process's own files are skipped, since another ReplacementFile here may still be
        // writing one.
        if (writer <= 0 || writer == ::getpid()) continue;
        if (!processRuns(writer)) {
            stale.push_back(name);
        } else if (stillWriting) {
            stillWriting->push_back({prefix + name, writer});
        }
    }
    ::closedir(folder);
    size_t removed = 0;
    for (const std::string& name : stale) {
        // Counts only files this call deleted; another process may have removed one first.
        if (::unlink((prefix + name).c_str()) == 0) ++removed;
    }
    errno = saved;
    return removed;
}

bool removeIfWriterGone(const WriterFile& file) {
    if (processRuns(file.writer)) return false;
    const int saved = errno;
    ::unlink(file.path.c_str());  // gone already when the writer finished its own write
    errno = saved;
    return true;
}

size_t deadWriterScans() { return g_deadWriterScans.load(); }

// Only kRead leaves the whole file in content; a failure during reading can leave a partly filled
// buffer.
FileRead readBoundedFile(const std::string& path, size_t limit, std::string& content) {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the file type is
    // checked below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileRead::kCannotOpen;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        closeKeepingErrno(fd);
        return FileRead::kCannotRead;
    }
    if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > limit) {
        ::close(fd);
        return S_ISREG(info.st_mode) ? FileRead::kTooLarge : FileRead::kNotAFile;
    }
    // One byte more than the file's size, so that the end shows without growing the buffer.
    content.resize(static_cast<size_t>(info.st_size) + 1);
    size_t done = 0;
    for (;;) {
        if (done == content.size()) {
            // The file grew while it was read; go on, but never past the limit.
            const size_t room = limit - std::min(done, limit);
            // Near the limit the buffer gets just one byte beyond it. With limit 100 and 100 bytes
            // read, it grows to 101, and filling that byte proves the file too large.
            content.resize(done + (room < kReadChunk ? room + 1 : kReadChunk));
        }
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            closeKeepingErrno(fd);
            return FileRead::kCannotRead;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
        if (done > limit) {
            ::close(fd);
            return FileRead::kTooLarge;
        }
    }
    ::close(fd);
    // Cuts off the spare space, and also fits the result to a file that shrank meanwhile.
    content.resize(done);
    return FileRead::kRead;
}

}  // namespace platform
