/*
 * Turns the kernel's text reports into two megabyte figures and compares them with limits.
 * ReadMemoryFigures collects the live texts and the address-space limit, MemoryFiguresFrom does
 * the arithmetic on its arguments alone, and CheckMemory decides. A missing amount of available
 * memory travels between them as an empty optional.
 */
#include "manager/program/core/memory_check.h"

#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace manager::app {
namespace {

// The value of "Key:   1234 kB" in bytes.
std::optional<uint64_t> kiloByteField(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The colon is part of the comparison, so a longer field name that merely begins with the
        // key does not match.
        if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
        std::istringstream value(line.substr(key.size() + 1));
        uint64_t kb = 0;
        if (!(value >> kb)) return std::nullopt;
        return kb * 1024;
    }
    return std::nullopt;
}

std::string readWhole(const char* path) {
    std::ifstream in(path);
    // A file that cannot be opened gives an empty text, in which no field is found.
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::optional<MemoryFigures> MemoryFiguresFrom(const std::string& meminfo, const std::string& status,
                                               uint64_t addressSpaceLimitBytes) {
    const auto available = kiloByteField(meminfo, "MemAvailable");
    if (!available) return std::nullopt;
    const uint64_t swapFree = kiloByteField(meminfo, "SwapFree").value_or(0);
    MemoryFigures figures;
    figures.freePageFileMb = (*available + swapFree) >> 20;
    uint64_t freeVirtual = *available + swapFree;
    if (addressSpaceLimitBytes != 0) {
        const uint64_t mapped = kiloByteField(status, "VmSize").value_or(0);
        // The comparison keeps the unsigned subtraction from wrapping. With a limit of 4096 MB and
        // 1024 MB mapped, room is 3072 MB, which caps a larger system figure.
        const uint64_t room = addressSpaceLimitBytes > mapped ? addressSpaceLimitBytes - mapped : 0;
        freeVirtual = std::min(freeVirtual, room);
    }
    figures.freeVirtualMb = freeVirtual >> 20;
    return figures;
}

std::optional<MemoryFigures> ReadMemoryFigures() {
    rlimit limit{};
    uint64_t addressLimit = 0;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) addressLimit = limit.rlim_cur;
    return MemoryFiguresFrom(readWhole("/proc/meminfo"), readWhole("/proc/self/status"), addressLimit);
}

MemoryShortage CheckMemory(const std::optional<MemoryFigures>& figures, int virtualLimitMb, int pageFileLimitMb) {
    if (!figures) return MemoryShortage::None;
    // A limit of zero or less switches its check off, which also keeps a negative number out of
    // the unsigned cast.
    if (virtualLimitMb > 0 && figures->freeVirtualMb < uint64_t(virtualLimitMb)) return MemoryShortage::VirtualMemory;
    if (pageFileLimitMb > 0 && figures->freePageFileMb < uint64_t(pageFileLimitMb)) return MemoryShortage::PageFile;
    return MemoryShortage::None;
}

}  // namespace manager::app
