#pragma once
// Private-profile (INI) files with the behaviour callers of the original rely on:
// sections and keys match without regard to case, a missing file, section or key gives the
// default, integers parse their leading digits, a write keeps every other line as it was and
// creates the file when needed, and each write replaces the file atomically.
//
// File names are stored paths (nativePath() is applied); a bare name with no folder refers to
// userConfigFolder(), as the original looked in its system folder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---- C++ forms ----
std::string profileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                          const std::string& file);
// Leading optional sign and digits; a value with no digits gives 0, a missing key or an empty
// value the default.
int32_t profileInt(const std::string& section, const std::string& key, int32_t defaultValue, const std::string& file);
// "key=value" lines of a section in file order (comments and blank lines left out).
std::vector<std::string> profileSection(const std::string& section, const std::string& file);
std::vector<std::string> profileSectionNames(const std::string& file);
std::vector<std::string> profileKeyNames(const std::string& section, const std::string& file);

// Writes one key; a null value removes the key, a null key removes the whole section. Text
// that would add lines of its own (a line break anywhere, a key holding "=" or starting with
// "[" or ";") is refused with kErrorInvalidParameter; a missing folder gives kErrorPathNotFound.
bool writeProfileString(const char* section, const char* key, const char* value, const std::string& file);
// Writes several keys of one section in one replacement of the file, with the checks of
// writeProfileString; nothing is written when any key or value is refused.
bool writeProfileStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values,
                         const std::string& file);
// Replaces a section's contents with "key=value" lines.
bool writeProfileSection(const std::string& section, const std::vector<std::string>& lines, const std::string& file);

// ---- many keys at once ----
namespace profile_detail {
class ProfileDocument;
}

// A file read once, for callers that look up many keys: the same answers profileString and
// profileInt give for the file as it was when read.
class ProfileSnapshot {
public:
    explicit ProfileSnapshot(const std::string& file);
    ~ProfileSnapshot();
    ProfileSnapshot(ProfileSnapshot&&) noexcept;
    ProfileSnapshot& operator=(ProfileSnapshot&&) noexcept;

    std::string string(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    int32_t integer(const std::string& section, const std::string& key, int32_t defaultValue) const;

private:
    std::unique_ptr<profile_detail::ProfileDocument> document_;
};

struct ProfileWrite {
    std::string section, key, value;
};
// Sets many keys with one replacement of the file, in order, each as writeProfileString would.
// A write that writeProfileString would refuse is left out and the others are still made; the
// answer is 0, or the system error code of the first refused write or of the file's replacement.
uint32_t writeProfileStrings(const std::vector<ProfileWrite>& writes, const std::string& file);

// ---- forms with the original's buffer conventions ----
// Copies into `out` (size `size`), truncating; returns the characters copied without the
// terminator. Null section: the section names, each terminated, the list double-terminated;
// null key: the key names of the section, likewise.
uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                 uint32_t size, const char* file);
uint32_t getPrivateProfileInt(const char* section, const char* key, int32_t defaultValue, const char* file);
// "key=value\0key=value\0\0".
uint32_t getPrivateProfileSection(const char* section, char* out, uint32_t size, const char* file);
bool writePrivateProfileString(const char* section, const char* key, const char* value, const char* file);
// `data` is "key=value\0...\0\0".
bool writePrivateProfileSection(const char* section, const char* data, const char* file);

}  // namespace platform
