#pragma once
// Free space on a file system, as a user without special rights may use it.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes that may still be written on the file system holding `path` (a file or a folder that
// exists); nothing when the system cannot tell.
std::optional<uint64_t> freeDiskBytes(const std::string& path);

}  // namespace platform
