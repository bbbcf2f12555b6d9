#pragma once
// The version record compiled into each library and program (the stand-in of a file version
// resource). A target gets one with zeph_version_record() in CMake; readVersionRecord() reads
// it back from the file on disk.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace platform {

// String tables keyed by "LLLLCCCC" (language and code page in upper-case hexadecimal, as
// "040904B0"), each mapping names ("FileVersion", "PrivateBuild", ...) to texts.
struct VersionRecord {
    std::map<std::string, std::map<std::string, std::string>> stringTables;
};

// Null with kErrorFileNotFound when the file is missing, kErrorResourceTypeNotFound when it
// carries no record.
std::optional<VersionRecord> readVersionRecord(const std::string& file);

// The user's default language id (0x0411 Japanese when the locale is Japanese, else 0x0409).
uint16_t userDefaultLanguage();

}  // namespace platform
