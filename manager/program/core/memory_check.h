#pragma once
// The free-memory check made before every large allocation, folder refresh and file open. Free
// virtual memory is the address space this process may still take (its limit less what it has
// mapped, or all the memory that is available when it has no limit); the free page file is the
// memory the system can still hand out (available memory and free swap).
#include <cstdint>
#include <optional>
#include <string>

namespace manager::app {

struct MemoryFigures {
    uint64_t freeVirtualMb = 0;
    uint64_t freePageFileMb = 0;
};

// Figures from the texts of /proc/meminfo and /proc/self/status and the address-space limit
// (0 for none). Nothing when meminfo does not say how much memory is available.
std::optional<MemoryFigures> MemoryFiguresFrom(const std::string& meminfo, const std::string& status,
                                               uint64_t addressSpaceLimitBytes);
// The system's figures now; nothing when they cannot be read.
std::optional<MemoryFigures> ReadMemoryFigures();

enum class MemoryShortage { None, VirtualMemory, PageFile };

// Which limit (megabytes, [Debug] LimitVirtualMemory and LimitOSMemory) is not met, virtual
// memory first. Figures that cannot be read count as enough: the allocation itself then decides.
MemoryShortage CheckMemory(const std::optional<MemoryFigures>& figures, int virtualLimitMb, int pageFileLimitMb);

}  // namespace manager::app
