#include "platform/version_record.h"

// The record lives in the ELF section ".zeph_version" (written by zeph_version_record() in
// cmake/Zeph.cmake) as NUL-terminated strings:
//   "ZEPHVER1", then per string table its key ("040904B0") and name/text pairs ending with an
//   empty name, then an empty key.
// Several records (a library linked into another module) may follow each other, with zero
// padding between them; an earlier table or name wins.
//
// The file is read, never loaded: programs are position-independent executables, which the
// dynamic loader refuses. Every offset and size read from the file is checked against the file
// before use, so a damaged file gives "no record", never a crash.

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/profile_document.h"

namespace platform {
namespace {

constexpr std::string_view kSectionName = ".zeph_version";
constexpr std::string_view kMagic = "ZEPHVER1";
// Bounds well above anything real, so a damaged header cannot make us read gigabytes.
constexpr uint64_t kMaxSectionHeaders = 65536;
constexpr uint64_t kMaxNameTable = 16u << 20;
constexpr uint64_t kMaxRecord = 1u << 20;

class ElfFile {
public:
    explicit ElfFile(int fd) : fd_(fd) {
        struct stat info {};
        if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<uint64_t>(info.st_size);
    }

    // Reads [offset, offset + length) when it lies wholly inside the file.
    bool read(uint64_t offset, uint64_t length, void* out) const {
        if (offset > size_ || length > size_ - offset) return false;
        auto* bytes = static_cast<char*>(out);
        while (length > 0) {
            const ssize_t got = pread(fd_, bytes, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes += got;
            offset += static_cast<uint64_t>(got);
            length -= static_cast<uint64_t>(got);
        }
        return true;
    }

    std::optional<std::string> recordSection() const {
        Elf64_Ehdr header{};
        if (!read(0, sizeof header, &header)) return std::nullopt;
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
            header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff == 0) {
            return std::nullopt;
        }
        uint64_t count = header.e_shnum;
        uint64_t namesIndex = header.e_shstrndx;
        if (count == 0 || namesIndex == SHN_XINDEX) {
            // Large counts live in the first section header.
            Elf64_Shdr first{};
            if (!read(header.e_shoff, sizeof first, &first)) return std::nullopt;
            if (count == 0) count = first.sh_size;
            if (namesIndex == SHN_XINDEX) namesIndex = first.sh_link;
        }
        if (count == 0 || count > kMaxSectionHeaders || namesIndex >= count) return std::nullopt;

        std::vector<Elf64_Shdr> sections(count);
        if (!read(header.e_shoff, count * sizeof(Elf64_Shdr), sections.data())) return std::nullopt;
        const std::optional<std::string> names = contents(sections[namesIndex], kMaxNameTable);
        if (!names) return std::nullopt;

        for (const Elf64_Shdr& section : sections) {
            if (section.sh_name >= names->size()) continue;
            const char* name = names->data() + section.sh_name;
            const size_t length = strnlen(name, names->size() - section.sh_name);
            if (std::string_view(name, length) == kSectionName) return contents(section, kMaxRecord);
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> contents(const Elf64_Shdr& section, uint64_t limit) const {
        if (section.sh_type == SHT_NOBITS || section.sh_size > limit) return std::nullopt;
        std::string bytes(section.sh_size, '\0');
        if (!read(section.sh_offset, section.sh_size, bytes.data())) return std::nullopt;
        return bytes;
    }

    int fd_;
    uint64_t size_ = 0;
};

// Reads NUL-terminated strings; fails on a string that runs off the end.
class StringReader {
public:
    explicit StringReader(std::string_view data) : data_(data) {}
    bool atEnd() const { return position_ >= data_.size(); }
    bool next(std::string_view& out) {
        const size_t end = data_.find('\0', position_);
        if (end == std::string_view::npos) return false;
        out = data_.substr(position_, end - position_);
        position_ = end + 1;
        return true;
    }
    void skipZeros() {
        while (position_ < data_.size() && data_[position_] == '\0') ++position_;
    }

private:
    std::string_view data_;
    size_t position_ = 0;
};

bool parseRecords(std::string_view data, VersionRecord& record) {
    StringReader reader(data);
    bool any = false;
    for (reader.skipZeros(); !reader.atEnd(); reader.skipZeros()) {
        std::string_view magic;
        if (!reader.next(magic) || magic != kMagic) return false;
        for (;;) {
            std::string_view key;
            if (!reader.next(key)) return false;
            if (key.empty()) break;
            auto& table = record.stringTables[std::string(key)];
            for (;;) {
                std::string_view name;
                std::string_view text;
                if (!reader.next(name)) return false;
                if (name.empty()) break;
                if (!reader.next(text)) return false;
                table.emplace(std::string(name), std::string(text));
            }
        }
        any = true;
    }
    return any;
}

std::optional<VersionRecord> notFound(uint32_t error) {
    setLastError(error);
    return std::nullopt;
}

// Module names as the original gave them ("YulQir.dll") are found where loadLibrary() would.
std::string recordFilePath(const std::string& file) {
    const std::string path = nativePath(file);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return path;
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && profile_detail::equalsIgnoringCase(std::string_view(file).substr(dot), ".dll")) {
        const std::string library = libraryFilePath(file);
        if (!library.empty()) return library;
    }
    return path;
}

}  // namespace

std::optional<VersionRecord> readVersionRecord(const std::string& file) {
    if (file.empty()) return notFound(kErrorFileNotFound);
    const int fd = open(recordFilePath(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return notFound((errno == EACCES || errno == EPERM) ? kErrorAccessDenied : kErrorFileNotFound);
    }
    const std::optional<std::string> section = ElfFile(fd).recordSection();
    close(fd);
    VersionRecord record;
    if (!section || !parseRecords(*section, record)) return notFound(kErrorResourceTypeNotFound);
    return record;
}

uint16_t userDefaultLanguage() {
    // The first of these that is set decides, as it does for the C library's messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        return (value[0] == 'j' && value[1] == 'a') ? 0x0411 : 0x0409;
    }
    return 0x0409;
}

}  // namespace platform
