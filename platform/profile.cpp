/*
 * Reads and writes INI settings files for callers using either C++ strings or fixed character
 * buffers. A read resolves the file name, loads the whole file into a ProfileDocument and looks
 * the answer up there; only ProfileSnapshot keeps that document for further lookups. A write first
 * checks that its text cannot change the file's structure, then passes an edit to editFile(),
 * which parses the current contents and hands back the new text for replacement. The buffer forms
 * turn null pointers into list, default or removal requests and share the same helpers. Refusals
 * are reported through the last error, except in the batch write, which returns its code.
 */
#include "platform/profile.h"

#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/profile_document.h"
#include "platform/profile_file.h"

namespace platform {
namespace {

using profile_detail::ProfileDocument;

// A bare name lives in the user's settings folder, as the original's lived in its system folder.
std::string profilePath(const std::string& file) {
    // A backslash counts as a separator as well, so ".\app.ini" is not a bare name and stays
    // relative to the working directory. For a bare name even a read creates the user's settings
    // folder, through userConfigFolder().
    if (file.find_first_of("/\\") == std::string::npos) return nativePath(userConfigFolder() + "/" + file);
    return nativePath(file);
}

ProfileDocument load(const std::string& file) {
    // An empty name must stop here: profilePath() would take it for a bare name and give the
    // settings folder itself.
    if (file.empty()) return ProfileDocument("");
    const std::optional<std::string> text = profile_detail::readWholeFile(profilePath(file));
    // When no text comes back, the document is empty, so every later lookup falls to its default.
    return ProfileDocument(text ? *text : std::string());
}

// Takes off one pair of double quotes at most. The size test leaves a lone quote character alone,
// while a value of just two quotes becomes empty.
std::string withoutQuotes(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

// Optional sign, then digits up to the first other character; wraps like the original's
// unsigned arithmetic.
uint32_t leadingNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    uint32_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        number = number * 10u + static_cast<uint32_t>(c - '0');
    }
    return negative ? 0u - number : number;
}

// Line breaks would let a value or name write lines of its own into the file.
bool singleLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool validSection(std::string_view section) { return singleLine(section); }

// Refuses keys that parseLine() would read back as something else: "a=b" would become key "a", a
// leading "[" could make a section header, and a leading ";" a comment. The tests use the trimmed
// key because that is the form setValue() writes.
bool validKey(std::string_view key) {
    // Line breaks are refused before trimming, which would take a trailing one away.
    if (!singleLine(key)) return false;
    key = profile_detail::trimmed(key);
    return !key.empty() && key.find('=') == std::string_view::npos && key.front() != '[' &&
           key.front() != ';';
}

// Comments, blank lines and lines without "=" are allowed, but a line starting with "[" after
// trimming is not, since it could open another section in the middle of this one.
bool validSectionLine(std::string_view line) {
    const std::string_view body = profile_detail::trimmed(line);
    return singleLine(line) && (body.empty() || body.front() != '[');
}

// Returns false so that a caller can set the error and leave in a single statement.
bool invalidParameter() {
    setLastError(kErrorInvalidParameter);
    return false;
}

// Runs `edit` on the parsed contents of the file. The edit returns whether it changed anything; on
// false the callback gives updateFile() no new text. Without current contents the edit starts from
// an empty document, which is how a new file gets its first lines.
template <typename Edit>
bool editFile(const std::string& file, Edit edit) {
    if (file.empty()) return invalidParameter();
    return profile_detail::updateFile(profilePath(file),
                                      [&](const std::optional<std::string>& current) -> std::optional<std::string> {
                                          ProfileDocument document(current ? *current : std::string());
                                          if (!edit(document)) return std::nullopt;
                                          return document.text();
                                      });
}

uint32_t copyText(const std::string& text, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    // One byte is kept for the terminator: five characters into a buffer of size 5 copy four and
    // return 4.
    const size_t copied = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
    return static_cast<uint32_t>(copied);
}

// "a\0b\0\0"; when it does not fit, the last string is cut and followed by two terminators
// and the result is size - 2.
uint32_t copyList(const std::vector<std::string>& items, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    std::string joined;
    for (const std::string& item : items) {
        if (item.empty()) continue;  // an empty string would end the list early
        joined += item;
        joined += '\0';
    }
    // The final terminator needs one byte beyond the joined strings. "a" and "b" join to 4 bytes,
    // so size 5 fits and returns 4; size 4 does not, and the code below copies 2 bytes, adds two
    // terminators and returns 2.
    if (joined.size() + 1 <= size) {
        std::memcpy(out, joined.data(), joined.size());
        out[joined.size()] = '\0';
        // An empty list has no string terminator of its own, so the second one is written here if
        // there is room.
        if (joined.empty() && size >= 2) out[1] = '\0';
        return static_cast<uint32_t>(joined.size());
    }
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, joined.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

std::vector<std::string> sectionLines(const ProfileDocument& document, const std::string& section) {
    std::vector<std::string> lines;
    // Values keep their quotes here, unlike in textOr(), so the lines can be written back
    // unchanged.
    for (const auto& [key, value] : document.entries(section)) lines.push_back(key + "=" + value);
    return lines;
}

std::string orEmpty(const char* text) { return text ? std::string(text) : std::string(); }

std::string textOr(const ProfileDocument& document, const std::string& section, const std::string& key,
                   const std::string& defaultValue) {
    const std::optional<std::string> value = document.value(section, key);
    // Quotes are removed only from a stored value; the default is returned exactly as given.
    return value ? withoutQuotes(*value) : defaultValue;
}

uint32_t integerOr(const ProfileDocument& document, std::string_view section, std::string_view key,
                   int32_t defaultValue) {
    const std::optional<std::string> value = document.value(section, key);
    // An empty value counts as missing, as it did in the original.
    if (!value) return static_cast<uint32_t>(defaultValue);
    const std::string text = withoutQuotes(*value);
    // Tested after the quotes are gone, so a value of just two quotes also gives the default.
    if (text.empty()) return static_cast<uint32_t>(defaultValue);
    return leadingNumber(text);
}

}  // namespace

std::string profileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                          const std::string& file) {
    return textOr(load(file), section, key, defaultValue);
}

int32_t profileInt(const std::string& section, const std::string& key, int32_t defaultValue,
                   const std::string& file) {
    return static_cast<int32_t>(getPrivateProfileInt(section.c_str(), key.c_str(), defaultValue, file.c_str()));
}

std::vector<std::string> profileSection(const std::string& section, const std::string& file) {
    return sectionLines(load(file), section);
}

std::vector<std::string> profileSectionNames(const std::string& file) { return load(file).sectionNames(); }

std::vector<std::string> profileKeyNames(const std::string& section, const std::string& file) {
    return load(file).keyNames(section);
}

// Later changes to the file are not seen. The document is owned through a pointer, so a snapshot
// that has been moved from holds none and must not be queried.
ProfileSnapshot::ProfileSnapshot(const std::string& file) : document_(std::make_unique<ProfileDocument>(load(file))) {}
// Defined here, where ProfileDocument is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
ProfileSnapshot::~ProfileSnapshot() = default;
ProfileSnapshot::ProfileSnapshot(ProfileSnapshot&&) noexcept = default;
ProfileSnapshot& ProfileSnapshot::operator=(ProfileSnapshot&&) noexcept = default;

std::string ProfileSnapshot::string(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const {
    return textOr(*document_, section, key, defaultValue);
}

int32_t ProfileSnapshot::integer(const std::string& section, const std::string& key, int32_t defaultValue) const {
    return static_cast<int32_t>(integerOr(*document_, section, key, defaultValue));
}

uint32_t writeProfileStrings(const std::vector<ProfileWrite>& writes, const std::string& file) {
    if (file.empty()) return kErrorInvalidParameter;
    uint32_t refused = 0;
    // Clears any older error, so that the code read after a failed edit is not left over from an
    // earlier call.
    setLastError(kErrorSuccess);
    const bool replaced = editFile(file, [&](ProfileDocument& document) {
        bool changed = false;
        for (const ProfileWrite& write : writes) {
            if (!validSection(write.section) || !validKey(write.key) || !singleLine(write.value)) {
                if (refused == 0) refused = kErrorInvalidParameter;
                continue;
            }
            // setValue() stands first on purpose: with `changed` in front, the || would skip every
            // write after the first one that changed something.
            changed = document.setValue(write.section, write.key, write.value) || changed;
        }
        return changed;
    });
    if (!replaced) {
        const uint32_t error = lastError();
        // 0 means success to the caller, so a failure that set no error still needs a nonzero
        // code.
        return error != kErrorSuccess ? error : kErrorGenFailure;
    }
    return refused;
}

bool writeProfileString(const char* section, const char* key, const char* value, const std::string& file) {
    if (!section) {
        // All null only asks to flush the original's cache; there is none.
        return (!key && !value) ? true : invalidParameter();
    }
    if (!validSection(section)) return invalidParameter();
    // A null key takes the whole section, and any value passed along with it is ignored.
    if (!key) return editFile(file, [&](ProfileDocument& document) { return document.removeSection(section); });
    if (!validKey(key)) return invalidParameter();
    if (!value) return editFile(file, [&](ProfileDocument& document) { return document.removeKey(section, key); });
    if (!singleLine(value)) return invalidParameter();
    return editFile(file, [&](ProfileDocument& document) { return document.setValue(section, key, value); });
}

bool writeProfileStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values,
                         const std::string& file) {
    // All or nothing: every key is checked before the one write.
    if (!validSection(section)) return invalidParameter();
    std::vector<ProfileWrite> writes;
    writes.reserve(values.size());
    for (const auto& [key, value] : values) {
        if (!validKey(key) || !singleLine(value)) return invalidParameter();
        writes.push_back({section, key, value});
    }
    const uint32_t error = writeProfileStrings(writes, file);
    // The batch form returns its code and may leave the last error unset, so it is stored here for
    // callers of this bool form.
    if (error != 0) setLastError(error);
    return error == 0;
}

bool writeProfileSection(const std::string& section, const std::vector<std::string>& lines, const std::string& file) {
    if (!validSection(section)) return invalidParameter();
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (!validSectionLine(line)) return invalidParameter();
        // Empty strings are dropped, but a line of spaces is kept. A refused line returns before
        // editFile() is reached, so the file is not touched.
        if (!line.empty()) kept.push_back(line);
    }
    return editFile(file, [&](ProfileDocument& document) { return document.replaceSection(section, kept); });
}

uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                 uint32_t size, const char* file) {
    const ProfileDocument document = load(orEmpty(file));
    // A null section is tested first, so the key is then ignored. A null file becomes an empty
    // name, which load() answers with an empty document.
    if (!section) return copyList(document.sectionNames(), out, size);
    if (!key) return copyList(document.keyNames(section), out, size);
    const std::optional<std::string> value = document.value(section, key);
    return copyText(value ? withoutQuotes(*value) : orEmpty(defaultValue), out, size);
}

uint32_t getPrivateProfileInt(const char* section, const char* key, int32_t defaultValue, const char* file) {
    if (!section || !key) return static_cast<uint32_t>(defaultValue);
    return integerOr(load(orEmpty(file)), section, key, defaultValue);
}

uint32_t getPrivateProfileSection(const char* section, char* out, uint32_t size, const char* file) {
    // Still writes an empty, terminated list, so the caller's buffer can be read if it has room
    // for it.
    if (!section) return copyList({}, out, size);
    return copyList(sectionLines(load(orEmpty(file)), section), out, size);
}

bool writePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
    // Must come before the call below, because building a std::string from a null pointer is
    // undefined.
    if (!file) return invalidParameter();
    return writeProfileString(section, key, value, file);
}

bool writePrivateProfileSection(const char* section, const char* data, const char* file) {
    if (!section || !file) return invalidParameter();
    // Null data removes the section with its header, whereas data that is just an empty string
    // keeps the header and empties the section.
    if (!data) return writeProfileString(section, nullptr, nullptr, file);
    std::vector<std::string> lines;
    // Each step moves past one string and its terminator. The loop stops at the first empty
    // string, so `data` must end with two terminators or the scan runs past it.
    for (const char* line = data; *line; line += std::strlen(line) + 1) lines.emplace_back(line);
    return writeProfileSection(section, lines, file);
}

}  // namespace platform
