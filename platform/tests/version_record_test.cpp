/*
 * Checks how a version record is read from an ELF file and how the user's language is picked from
 * the locale variables. Intact files must give their string tables, keyed by a language and code
 * page string. Then the good library is cut short or patched in memory, written to a temporary
 * folder and read again, and each such copy must be refused with the right error. The last error
 * is reset before each refused read, so the code checked afterwards comes from that read alone.
 */
#include "platform/version_record.h"

#include <elf.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/tests/settings_test_support.h"
#include "platform/tests/support/test_env.h"

namespace {

using settings_test::readFile;
using settings_test::writeBytes;

// The library whose bytes also serve as the base for the cut and the patched copies. The address
// of this function is used as well, to find the file of the running program.
std::string testLibrary() { return testenv::binFolder() + "/libPlatformTestLib.so"; }

TEST(VersionRecord, ReadsTheRecordOfALibrary) {
    const auto record = platform::readVersionRecord(testLibrary());
    ASSERT_TRUE(record);
    // Asserted first because at() throws for a missing key.
    ASSERT_EQ(record->stringTables.count("040904B0"), 1u);
    const auto& table = record->stringTables.at("040904B0");
    EXPECT_EQ(table.at("FileVersion"), "2, 3, 4, 5");
    EXPECT_EQ(table.at("ProductVersion"), "2, 3, 4, 5");
    EXPECT_EQ(table.at("PrivateBuild"), "7");
}

TEST(VersionRecord, ReadsTheLanguageGivenAndModuleNamesOfTheOriginal) {
    // "X.dll" is looked for where loading would find it, whatever the current folder.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(testenv::makeTempFolder("elsewhere"));
    const auto record = platform::readVersionRecord("PlatformTestPlugin.dll");
    // Restored before the assertions: a failed ASSERT returns at once and would leave the later
    // tests running in the temporary folder.
    std::filesystem::current_path(old);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->stringTables.count("041104B0"), 1u);
    EXPECT_EQ(record->stringTables.at("041104B0").at("FileVersion"), "9.8.7.6");
    // An entry the record does not have is absent from the table, not present with an empty value.
    EXPECT_EQ(record->stringTables.at("041104B0").count("PrivateBuild"), 0u);
}

TEST(VersionRecord, ReadsTheRecordOfTheRunningProgram) {
    // The function lies in the test program itself, so its address leads modulePath to the
    // program's own file.
    const auto record = platform::readVersionRecord(platform::modulePath(reinterpret_cast<const void*>(&testLibrary)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stringTables.at("040904B0").at("FileVersion"), "1, 0, 0, 1");
}

TEST(VersionRecord, FilesWithoutARecordAreRefused) {
    const std::string folder = testenv::makeTempFolder("norecord");
    writeBytes(folder + "/text.so", "just some text, certainly not an executable file");
    writeBytes(folder + "/empty.so", "");
    // Only a path that does not exist gives file-not-found. Whatever exists but holds no record, a
    // folder included, gives resource-type-not-found.
    struct Case {
        std::string file;
        uint32_t error;
    };
    const Case cases[] = {
        {folder + "/missing.so", platform::kErrorFileNotFound},
        {folder + "/text.so", platform::kErrorResourceTypeNotFound},
        {folder + "/empty.so", platform::kErrorResourceTypeNotFound},
        {folder, platform::kErrorResourceTypeNotFound},
        // The C library is a well-formed ELF file without a record.
        {platform::modulePath(reinterpret_cast<const void*>(&gnu_get_libc_version)), platform::kErrorResourceTypeNotFound},
    };
    for (const Case& c : cases) {
        platform::setLastError(platform::kErrorSuccess);
        EXPECT_FALSE(platform::readVersionRecord(c.file)) << c.file;
        EXPECT_EQ(platform::lastError(), c.error) << c.file;
    }
}

TEST(VersionRecord, TruncatedFilesAreRefused) {
    const std::string good = readFile(testLibrary());
    ASSERT_GT(good.size(), sizeof(Elf64_Ehdr));
    const std::string file = testenv::makeTempFolder("truncated") + "/cut.so";
    // Every cut in the headers, then cuts across the whole file; section headers come last.
    std::vector<size_t> cuts;
    // Elf64_Ehdr has 64 bytes, so these are the lengths 0 to 72: an empty file, every partial
    // header, and a whole header with up to 8 bytes after it.
    for (size_t cut = 0; cut <= sizeof(Elf64_Ehdr) + 8; ++cut) cuts.push_back(cut);
    // Samples the body at 97, 1094, 2091 and so on. The full length is left out, since that would
    // be the good file.
    for (size_t cut = 97; cut < good.size(); cut += 997) cuts.push_back(cut);
    // A section header has 64 bytes, so 130 bytes reach back over the last two of them and 2 bytes
    // more. Even a file short of a single byte must be refused.
    for (size_t back = 1; back <= 130; ++back) cuts.push_back(good.size() - back);
    for (const size_t cut : cuts) {
        writeBytes(file, good.substr(0, cut));
        platform::setLastError(platform::kErrorSuccess);
        EXPECT_FALSE(platform::readVersionRecord(file)) << "cut at " << cut;
        EXPECT_EQ(platform::lastError(), platform::kErrorResourceTypeNotFound) << "cut at " << cut;
    }
}

// Damaged headers and records: each a patch of the good library file.
TEST(VersionRecord, MalformedFilesAreRefused) {
    const std::string good = readFile(testLibrary());
    Elf64_Ehdr header{};
    std::memcpy(&header, good.data(), sizeof header);
    // Copies the header out with memcpy, since the bytes of a string need not be aligned for
    // Elf64_Shdr. The index is not checked, so it must be below e_shnum and the file must be the
    // undamaged one.
    auto sectionAt = [&](size_t index) {
        Elf64_Shdr section{};
        std::memcpy(&section, good.data() + header.e_shoff + index * sizeof section, sizeof section);
        return section;
    };
    const Elf64_Shdr names = sectionAt(header.e_shstrndx);
    // Section 0 is the reserved null section in ELF, so 0 can stand for "not found" here.
    size_t recordIndex = 0;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        // sh_name is an offset into the section name table, not a string of its own.
        if (std::strcmp(good.data() + names.sh_offset + sectionAt(i).sh_name, ".zeph_version") == 0) recordIndex = i;
    }
    ASSERT_NE(recordIndex, 0u);
    const Elf64_Shdr record = sectionAt(recordIndex);
    // File offsets of the two section headers that get patched; each patch adds the offset of one
    // field. With index 5, for example, the header starts 5 * 64 = 320 bytes after e_shoff.
    const size_t recordHeader = header.e_shoff + recordIndex * sizeof(Elf64_Shdr);
    const size_t namesHeader = header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr);

    // Writes as many bytes as the value's type has, so the type must match the width of the field.
    // A plain int written to the 16-bit e_shnum would also overwrite the field after it, hence the
    // explicit types in the patches.
    auto put = [](std::string& bytes, size_t offset, auto value) { std::memcpy(bytes.data() + offset, &value, sizeof value); };
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    // Some values sit where careless arithmetic would let them through. A record size of ~0 makes
    // offset + size wrap round to offset - 1, which looks well inside the file. Section headers
    // starting 10 bytes before the end have a valid start but no room for even one 64-byte header.
    const Case cases[] = {
        {"bad magic", [&](std::string& b) { b[1] = 'X'; }},
        {"32-bit class", [&](std::string& b) { b[EI_CLASS] = ELFCLASS32; }},
        {"big-endian", [&](std::string& b) { b[EI_DATA] = ELFDATA2MSB; }},
        {"section headers far away", [&](std::string& b) { put(b, offsetof(Elf64_Ehdr, e_shoff), uint64_t{1} << 62); }},
        {"section headers past the end", [&](std::string& b) { put(b, offsetof(Elf64_Ehdr, e_shoff), uint64_t(b.size() - 10)); }},
        {"huge section count", [&](std::string& b) { put(b, offsetof(Elf64_Ehdr, e_shnum), uint16_t{0xFFFE}); }},
        {"wrong header size", [&](std::string& b) { put(b, offsetof(Elf64_Ehdr, e_shentsize), uint16_t{32}); }},
        {"name table index out of range", [&](std::string& b) { put(b, offsetof(Elf64_Ehdr, e_shstrndx), uint16_t(header.e_shnum + 3)); }},
        {"name table too large", [&](std::string& b) { put(b, namesHeader + offsetof(Elf64_Shdr, sh_size), uint64_t{1} << 40); }},
        {"name offset out of range", [&](std::string& b) { put(b, recordHeader + offsetof(Elf64_Shdr, sh_name), uint32_t{0x7FFFFFFF}); }},
        {"record offset out of range", [&](std::string& b) { put(b, recordHeader + offsetof(Elf64_Shdr, sh_offset), uint64_t{1} << 50); }},
        {"record size out of range", [&](std::string& b) { put(b, recordHeader + offsetof(Elf64_Shdr, sh_size), ~uint64_t{0}); }},
        {"record without bytes", [&](std::string& b) { put(b, recordHeader + offsetof(Elf64_Shdr, sh_type), uint32_t{SHT_NOBITS}); }},
        {"record magic damaged", [&](std::string& b) { b[record.sh_offset] = 'X'; }},
        {"record strings unterminated", [&](std::string& b) { std::memset(b.data() + record.sh_offset, 'A', record.sh_size); }},
        {"record cut inside a table", [&](std::string& b) { put(b, recordHeader + offsetof(Elf64_Shdr, sh_size), uint64_t{20}); }},
    };
    const std::string file = testenv::makeTempFolder("malformed") + "/bad.so";
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the patches do not add up.
        std::string bytes = good;
        c.damage(bytes);
        writeBytes(file, bytes);
        platform::setLastError(platform::kErrorSuccess);
        EXPECT_FALSE(platform::readVersionRecord(file)) << c.name;
        EXPECT_EQ(platform::lastError(), platform::kErrorResourceTypeNotFound) << c.name;
    }
    // The unpatched copy reads, so each failure above is the patch's doing.
    writeBytes(file, good);
    EXPECT_TRUE(platform::readVersionRecord(file));
}

TEST(VersionRecord, UserLanguageFollowsTheLocale) {
    struct Case {
        std::optional<std::string> all;
        std::optional<std::string> messages;
        std::optional<std::string> lang;
        uint16_t expected;
    };
    // LC_ALL outranks LC_MESSAGES, which outranks LANG: in the fifth row LC_ALL gives 0x0409
    // although both others say Japanese. Territory and encoding do not matter for Japanese, as
    // ja_JP.eucJP and plain ja both give 0x0411. With nothing set, or a name too short to be a
    // language such as "j", the answer is 0x0409.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 0x0409},
        {std::nullopt, std::nullopt, "ja_JP.UTF-8", 0x0411},
        {std::nullopt, std::nullopt, "en_US.UTF-8", 0x0409},
        {std::nullopt, "ja_JP.UTF-8", "en_US.UTF-8", 0x0411},
        {"en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", 0x0409},
        {"ja_JP.eucJP", std::nullopt, "C", 0x0411},
        {"", std::nullopt, "ja", 0x0411},
        {std::nullopt, std::nullopt, "j", 0x0409},
    };
    for (const Case& c : cases) {
        settings_test::ScopedEnv all("LC_ALL", c.all);
        settings_test::ScopedEnv messages("LC_MESSAGES", c.messages);
        settings_test::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(platform::userDefaultLanguage(), c.expected)
            << c.all.value_or("-") << " " << c.messages.value_or("-") << " " << c.lang.value_or("-");
    }
}

}  // namespace
