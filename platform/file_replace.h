#pragma once
// Replacing a file whole, and reading one whole within a bound.
//
// A replacement is written under a fresh name in the target's folder and takes the target's name
// by a rename only once it is complete: readers see the old file or the new one, never a part,
// and a write that fails leaves the old file as it was. Failures leave the reason in errno.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

class ReplacementFile {
public:
    enum class Durability {
        kCached,  // the rename is atomic for readers; a crash may still lose the new content
        kSynced,  // the content reaches the disk before the rename, and the rename after it
    };

    ReplacementFile() = default;
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();  // discards a file that was never committed

    // Creates an empty file beside `target` under a name no other file has, with `mode` less the
    // umask, as any new file gets. false with errno set.
    bool create(const std::string& target, mode_t mode = 0666);

    // Writes all of `data` at the current offset, going on after short writes; a disk that takes
    // nothing more fails with ENOSPC.
    bool writeAll(const void* data, size_t size);

    // Gives the file the target's name, replacing any file of that name. The file stays open, so
    // writing may go on. kSynced needs the file open. On failure the file keeps its temporary name.
    bool commit(Durability durability = Durability::kCached);

    // Closes the file; false when the system reports that written data was lost.
    bool close();

    // Closes the file and removes it unless it was committed. errno is kept.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }
    bool committed() const { return committed_; }

private:
    int fd_ = -1;
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

// A temporary file beside a target and the process that writes it.
struct WriterFile {
    std::string path;
    pid_t writer;
};

// Removes the temporary files that writers of `target` which no longer run (killed in the middle
// of a replacement) left beside it, by a scan of its folder. Files of writers that still run are
// kept, and listed in `stillWriting` when given. Callers that serialise their writers call it
// under their lock. Returns the number removed.
size_t removeDeadWritersFiles(const std::string& target, std::vector<WriterFile>* stillWriting = nullptr);

// Removes `file` when its writer no longer runs. True when it need not be watched any more.
bool removeIfWriterGone(const WriterFile& file);

// Number of folder scans removeDeadWritersFiles made in this process (for tests).
size_t deadWriterScans();

enum class FileRead { kRead, kCannotOpen, kNotAFile, kTooLarge, kCannotRead };

// Reads a whole regular file of at most `limit` bytes into `content`. A pipe or device in the
// file's place is refused at once instead of waited on. On kCannotOpen and kCannotRead errno says
// why; `content` is then unspecified.
FileRead readBoundedFile(const std::string& path, size_t limit, std::string& content);

}  // namespace platform
