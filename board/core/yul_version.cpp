/*
 * Turns the version text of a library or program file into one 64-bit number.
 * YulQueryFileVersion() finds the text in the file's version record and passes it to
 * YulPackFileVersion(), which parses and packs it without touching a file.
 */
#include "board/core/yul_version.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/version_record.h"

namespace {

// Null when the table or the key is missing. The result points into the record, so it is valid
// only while the record lives.
const std::string* findString(const platform::VersionRecord& record, const std::string& table,
                              const std::string& key) {
    auto t = record.stringTables.find(table);
    if (t == record.stringTables.end()) return nullptr;
    auto v = t->second.find(key);
    return v == t->second.end() ? nullptr : &v->second;
}

}  // namespace

tagYULRESULT YulQueryFileVersion(const char* file, uint64_t* out) {
    if (!out) return YUL_INVALID_ARG;
    *out = 0;
    if (!file) return YUL_INVALID_ARG;
    const auto record = platform::readVersionRecord(file);
    if (!record) return YUL_INVALID_ARG;

    char language[16];
    // Table names are the language in four hex digits plus 04B0, the Unicode code page: language
    // 0x0409 gives "040904B0".
    std::snprintf(language, sizeof language, "%04X04B0", platform::userDefaultLanguage());
    std::string table = language;
    const std::string* text = findString(*record, table, "FileVersion");
    if (!text) {
        table = "000004B0";
        text = findString(*record, table, "FileVersion");
    }
    if (!text) return YUL_FAILED;

    // Looked up in the table that supplied FileVersion, so the two values never come from
    // different languages.
    const std::string* build = findString(*record, table, "PrivateBuild");
    return YulPackFileVersion(text->c_str(), build ? build->c_str() : nullptr, out);
}

tagYULRESULT YulPackFileVersion(const char* fileVersion, const char* privateBuild, uint64_t* out) {
    if (!out) return YUL_INVALID_ARG;
    *out = 0;
    if (!fileVersion) return YUL_INVALID_ARG;
    const std::string text = fileVersion;
    // Up to four decimal numbers, each ended by "," or ".".
    uint32_t numbers[4] = {0, 0, 0, 0};
    int count = 0;
    size_t i = 0;
    while (count < 4 && i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        // A space may stand before a number but not before its separator: "5, 1, 2, 3" is read,
        // while "5 ,1,2,3" stops after one number and is refused.
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) break;
        uint32_t value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
        }
        numbers[count++] = value;
        if (i < text.size() && (text[i] == ',' || text[i] == '.')) ++i;
    }
    if (count < 4) return YUL_INVALID_ARG;

    // A missing build, or one without leading digits, counts as 0. Each of the four numbers keeps
    // its low 8 bits, so 300 is packed as 44.
    uint64_t build = privateBuild ? (std::strtoull(privateBuild, nullptr, 10) & 0xFFFFFFFFull) : 0;
    *out = (build << 32) | (static_cast<uint64_t>(numbers[0] & 0xFF) << 24) |
           (static_cast<uint64_t>(numbers[1] & 0xFF) << 16) | (static_cast<uint64_t>(numbers[2] & 0xFF) << 8) |
           static_cast<uint64_t>(numbers[3] & 0xFF);
    return YUL_SUCCESS;
}
