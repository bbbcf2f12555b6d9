#pragma once
// Save errors and the disk side of saving: the free-space rule and writing a file beside its
// target before it takes the target's name.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ReplacementFile;
}

namespace manager {

enum SaveErrorCode : uint32_t {
    kSaveErrorNone = 0,
    kSaveErrorCannotSave = 0x20000001,
    kSaveErrorReadOnly = 0x20000002,
    kSaveErrorDiskFull = 0x20000004,
    kSaveErrorWriteProtected = 0x20000008,
    kSaveErrorOutOfMemory = 0x20000010,
};

struct SaveError {
    uint32_t code = kSaveErrorNone;
    std::string path;
};

// The application's one save-error record, shown by its report routine. Safe from any thread.
// Without a path the recorded text stays as it was.
void SetSaveError(uint32_t code, const std::optional<std::string>& path);
SaveError GetSaveError();
// The record, which is cleared at the same time.
SaveError TakeSaveError();
void ClearSaveError();

// Bytes the user may still write in the folder of `path`; the largest value when the system
// cannot tell (the write itself then decides).
uint64_t FreeBytesForPath(const std::string& path);
// Replaces how free space is measured (tests stand in for a nearly full disk); null restores
// the file system's answer.
using FreeSpaceProbe = uint64_t (*)(const std::string& path);
void SetFreeSpaceProbe(FreeSpaceProbe probe);
// Size of an existing file, 0 when there is none.
uint64_t ExistingFileSize(const std::string& path);
// The free-space rule of the image classes: room when free + old size exceeds the need.
inline bool HasRoomStrict(uint64_t freeBytes, uint64_t oldSize, uint64_t needed) {
    const uint64_t room = freeBytes > UINT64_MAX - oldSize ? UINT64_MAX : freeBytes + oldSize;
    return room > needed;
}
inline bool HasRoomAtLeast(uint64_t freeBytes, uint64_t oldSize, uint64_t needed) {
    const uint64_t room = freeBytes > UINT64_MAX - oldSize ? UINT64_MAX : freeBytes + oldSize;
    return room >= needed;
}

// Writes `bytes` as the file `path`: beside it first, then renamed over it, so that a failed
// write leaves any earlier file intact. On failure records the save error (disk full for a full
// disk or quota, else cannot save) and returns false.
bool WriteFileReplacing(const std::string& path, const uint8_t* bytes, size_t size);
inline bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFileReplacing(path, bytes.data(), bytes.size());
}
// The same with the file's contents written by `write` into the new file beside the target (its
// descriptor open at the start); a false answer fails the save with the errno it left.
bool WriteFileReplacingWith(const std::string& path, const std::function<bool(platform::ReplacementFile&)>& write);

}  // namespace manager
