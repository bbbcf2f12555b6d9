/*
 * Recognises a test double by walking a file's ELF section headers and comparing section names
 * with one marker. The checks run from file header to section table to name table, each guarding
 * the offsets and sizes that the next step uses. A short read or a value out of range answers
 * false.
 */
#include "platform/tests/support/test_doubles.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace testenv {
namespace {

constexpr char kSectionName[] = ".zeph_test_double";

template <typename T>
bool readAt(std::ifstream& file, uint64_t offset, T* out, size_t count = 1) {
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(sizeof(T) * count));
    return static_cast<size_t>(file.gcount()) == sizeof(T) * count;
}

}  // namespace

std::string testDoubleFolder() { return ZEPH_TEST_DOUBLE_DIR; }

bool isTestDouble(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file || !readAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        header.e_shstrndx >= header.e_shnum || header.e_shnum > 4096) {
        return false;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(file, header.e_shoff, sections.data(), sections.size())) return false;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_size == 0 || names.sh_size > (1u << 20)) return false;
    // One zero byte more than is read ends the last name, so strcmp stays inside the table for an
    // sh_name below sh_size.
    std::vector<char> table(names.sh_size + 1, '\0');
    if (!readAt(file, names.sh_offset, table.data(), names.sh_size)) return false;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name < names.sh_size && std::strcmp(table.data() + section.sh_name, kSectionName) == 0) return true;
    }
    return false;
}

}  // namespace testenv
