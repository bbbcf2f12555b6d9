/*
 * Asks statvfs for the blocks an unprivileged user may still take and turns them into bytes.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace platform {

std::optional<uint64_t> freeDiskBytes(const std::string& path) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    // The 128-bit product cannot wrap; larger results are capped.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(volume.f_bavail) * volume.f_frsize;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

}  // namespace platform
