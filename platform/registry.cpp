/*
 * Stores strings and 32-bit numbers as tagged text, one file per root, and finds them by key path
 * and value name. Each call first splits its path into parts. Reads then load and parse the whole
 * file afresh without taking the lock, while changes go through editRegistry, which reads, edits
 * and replaces the file under the lock of updateFile. No parsed state is kept between calls, so
 * another process's change shows at the next call. Parent keys need no section of their own: a key
 * exists as soon as some stored path begins with it.
 */
#include "platform/registry.h"

// Each root is one INI-style text file: a section per key path, a line per value:
//   [Software\ArventoMicro\Zeph]
//   ZephCameraName=sz:Vorn:1
//   Count=dword:0000000A
// "@" names the key's default (unnamed) value. Names and texts escape "\" as "\\" and control
// characters, "=" and blanks at either end as "\xHH", so every value reads back exactly.

#include <cstdio>
#include <string_view>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/profile_document.h"
#include "platform/profile_file.h"

namespace platform {
namespace {

using profile_detail::equalsIgnoringCase;
using profile_detail::ProfileDocument;
using profile_detail::trimmed;

constexpr const char* kRegistryFileName = "registry.ini";
constexpr std::string_view kStringTag = "sz:";
constexpr std::string_view kDwordTag = "dword:";
// Starting text when the root has no file yet. The leading ";" makes it a comment line, so the "="
// in it does not define a value.
constexpr const char* kNewFileHeader = "; Zeph registry: [key path], then name=sz:text or name=dword:hex\n";

// Both roots use the same file name; only the folder tells them apart.
std::string registryPath(RegistryRoot root) {
    const std::string folder = root == RegistryRoot::CurrentUser ? userConfigFolder() : machineConfigFolder();
    return folder + "/" + kRegistryFileName;
}

// Takes an unsigned char because bytes from 0x80 up could be negative as plain char and would then
// pass the "< 0x20" test. This way UTF-8 text is stored unescaped.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Five chars hold the backslash, "x", two digits and the terminator; an unsigned char never needs
// a third digit. A tab gives "\x09".
std::string hexEscape(unsigned char c) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

// `name` also escapes what would change how the line parses as a key.
std::string escape(std::string_view text, bool name) {
    // Finds the middle part [lead, trail) that has no blanks at its ends. For " a b " that is 1 to
    // 4, so the result is "\x20a b\x20" with the inner blank kept. In a text of blanks only, lead
    // reaches the end and every blank is escaped. Without this, trimming on reading would lose
    // them.
    size_t lead = 0;
    while (lead < text.size() && isBlank(text[lead])) ++lead;
    size_t trail = text.size();
    while (trail > lead && isBlank(text[trail - 1])) --trail;

    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool edgeBlank = i < lead || i >= trail;
        // "[" and ";" matter only as the first character, where the line would read as a section
        // or a comment. "@" matters only as the whole name, where it would mean the default value.
        const bool special = name && (c == '=' || (i == 0 && (c == '[' || c == ';' || (c == '@' && text.size() == 1))));
        if (c == '\\') {
            out += "\\\\";
        } else if (isControl(c) || edgeBlank || special) {
            out += hexEscape(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Gives -1 for anything that is no hex digit, so callers must test the sign before using the
// result.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes escape in one pass from the left. A double backslash is consumed as a pair first, so an
// escaped backslash followed by "x41" gives back the text "\x41" and not "A". A backslash that
// starts no complete escape is copied as it is, so hand-edited text still reads.
std::string unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
                   hexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A value really named "@" becomes "\x40" here, so it cannot collide with the default value;
// valueNameOf reverses both cases.
std::string valueKey(const std::string& valueName) { return valueName.empty() ? std::string("@") : escape(valueName, true); }

std::string valueNameOf(const std::string& key) { return key == "@" ? std::string() : unescape(key); }

// "Software\ArventoMicro\\Zeph\" → {Software, ArventoMicro, Zeph}; nullopt when a part could
// not be stored as a section name.
std::optional<std::vector<std::string>> keyParts(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // "<=" lets the loop take the empty part after a trailing backslash, and run once for an empty
    // path. Empty parts are dropped, so both "" and "\" give an empty list, which stands for the
    // root itself.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = trimmed(path.substr(start, end - start));
        for (const char c : part) {
            if (isControl(static_cast<unsigned char>(c))) return std::nullopt;
        }
        if (!part.empty()) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (i) path += '\\';
        path += parts[i];
    }
    return path;
}

// Compares whole parts, so "Soft" is no prefix of "Software". A path counts as a prefix of itself,
// and an empty prefix matches every path.
bool startsWithParts(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
    if (parts.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (!equalsIgnoringCase(parts[i], prefix[i])) return false;
    }
    return true;
}

// Keys come in file order; sections whose names keyParts rejects are left out.
std::vector<std::vector<std::string>> storedKeys(const ProfileDocument& document) {
    std::vector<std::vector<std::string>> keys;
    for (const std::string& section : document.sectionNames()) {
        if (auto parts = keyParts(section)) keys.push_back(std::move(*parts));
    }
    return keys;
}

// The section name of a key, each part spelled as it was when first created.
std::string sectionName(const ProfileDocument& document, std::vector<std::string> parts) {
    const auto keys = storedKeys(document);
    // Settles the spelling level by level, taking it from the first stored key that shares the
    // path so far. With "Software\Zeph\A" stored, "software\zeph\B" becomes "Software\Zeph\B".
    // key[i] is in range because a match has at least i + 1 parts.
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::vector<std::string> prefix(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        for (const auto& key : keys) {
            if (startsWithParts(key, prefix)) {
                parts[i] = key[i];
                break;
            }
        }
    }
    return joined(parts, parts.size());
}

// A file that is missing or cannot be read acts as an empty one, so lookups find nothing. No lock
// is needed, as writers rename a finished file into place.
ProfileDocument load(RegistryRoot root) {
    const std::optional<std::string> text = profile_detail::readWholeFile(registryPath(root));
    return ProfileDocument(text ? *text : std::string(), "\n");
}

// Looks up the path as the caller spelled it; sections and keys match without regard to case, so
// sectionName is needed only for writing.
std::optional<std::string> storedValue(RegistryRoot root, const std::string& key, const std::string& value) {
    const auto parts = keyParts(key);
    if (!parts) return std::nullopt;
    return load(root).value(joined(*parts, parts->size()), valueKey(value));
}

bool hasTag(std::string_view text, std::string_view tag) {
    return text.size() >= tag.size() && equalsIgnoringCase(text.substr(0, tag.size()), tag);
}

bool invalidParameter() {
    setLastError(kErrorInvalidParameter);
    return false;
}

bool notFound() {
    setLastError(kErrorFileNotFound);
    return false;
}

// Runs one edit of the root's file; `edit` returns false when it has nothing to change.
template <typename Edit>
bool editRegistry(RegistryRoot root, Edit edit) {
    // Starts as true because updateFile can fail before it runs the edit; the error it set must
    // then stand. An edit with nothing to change makes updateFile succeed without writing, and
    // only `found` turns that into kErrorFileNotFound.
    bool found = true;
    const bool written = profile_detail::updateFile(
        registryPath(root), [&](const std::optional<std::string>& current) -> std::optional<std::string> {
            ProfileDocument document(current ? *current : std::string(kNewFileHeader), "\n");
            found = edit(document);
            if (!found) return std::nullopt;
            return document.text();
        });
    return written && (found || notFound());
}

bool setValue(RegistryRoot root, const std::string& key, const std::string& value, const std::string& stored) {
    const auto parts = keyParts(key);
    if (!parts) return invalidParameter();
    return editRegistry(root, [&](ProfileDocument& document) {
        // The spelling is looked up inside the edit, so it comes from the text read under the
        // lock. The result of document.setValue is ignored: storing the value already there is a
        // success, not a "not found".
        document.setValue(sectionName(document, *parts), valueKey(value), stored);
        return true;
    });
}

}  // namespace

std::optional<std::string> registryGetString(RegistryRoot root, const std::string& key, const std::string& value) {
    const std::optional<std::string> stored = storedValue(root, key, value);
    // A value stored with the other tag counts as absent; no conversion is tried.
    if (!stored || !hasTag(*stored, kStringTag)) return std::nullopt;
    return unescape(std::string_view(*stored).substr(kStringTag.size()));
}

std::optional<uint32_t> registryGetDword(RegistryRoot root, const std::string& key, const std::string& value) {
    const std::optional<std::string> stored = storedValue(root, key, value);
    if (!stored || !hasTag(*stored, kDwordTag)) return std::nullopt;
    const std::string_view digits = std::string_view(*stored).substr(kDwordTag.size());
    // Eight hex digits fill 32 bits, so this limit keeps the sum below from overflowing. Shorter
    // numbers are accepted: "1F" gives 1 * 16 + 15 = 31.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t number = 0;
    for (const char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        number = number * 16u + static_cast<uint32_t>(digit);
    }
    return number;
}

bool registrySetString(RegistryRoot root, const std::string& key, const std::string& value, const std::string& data) {
    return setValue(root, key, value, std::string(kStringTag) + escape(data, false));
}

bool registrySetDword(RegistryRoot root, const std::string& key, const std::string& value, uint32_t data) {
    // Eight digits and the terminator; 10 is written as "0000000A".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", data);
    return setValue(root, key, value, std::string(kDwordTag) + hex);
}

bool registryDeleteValue(RegistryRoot root, const std::string& key, const std::string& value) {
    const auto parts = keyParts(key);
    if (!parts) return invalidParameter();
    return editRegistry(root, [&](ProfileDocument& document) {
        return document.removeKey(joined(*parts, parts->size()), valueKey(value));
    });
}

bool registryDeleteKey(RegistryRoot root, const std::string& key) {
    const auto parts = keyParts(key);
    if (!parts || parts->empty()) return invalidParameter();  // the root itself stays
    return editRegistry(root, [&](ProfileDocument& document) {
        bool removed = false;
        // sectionNames returns a copy, so removing sections does not disturb the loop. Deleting
        // "Software\A" also takes "Software\A\B", but not "Software\AB".
        for (const std::string& section : document.sectionNames()) {
            const auto stored = keyParts(section);
            // removeSection stands before "||" so that it still runs once `removed` is true.
            if (stored && startsWithParts(*stored, *parts)) removed = document.removeSection(section) || removed;
        }
        return removed;
    });
}

bool registryKeyExists(RegistryRoot root, const std::string& key) {
    const auto parts = keyParts(key);
    if (!parts) return false;
    // The root exists even when its file does not.
    if (parts->empty()) return true;
    for (const auto& stored : storedKeys(load(root))) {
        if (startsWithParts(stored, *parts)) return true;
    }
    return false;
}

std::vector<std::string> registrySubkeys(RegistryRoot root, const std::string& key) {
    std::vector<std::string> names;
    const auto parts = keyParts(key);
    if (!parts) return names;
    for (const auto& stored : storedKeys(load(root))) {
        // Skips the key itself and everything outside it, which also makes the index below valid.
        // Only the next part is taken: with "Software\A\B" and "Software\a\C" stored, "Software"
        // lists "A" once, in the spelling met first.
        if (stored.size() <= parts->size() || !startsWithParts(stored, *parts)) continue;
        const std::string& name = stored[parts->size()];
        bool seen = false;
        for (const std::string& known : names) seen = seen || equalsIgnoringCase(known, name);
        if (!seen) names.push_back(name);
    }
    return names;
}

std::vector<std::string> registryValueNames(RegistryRoot root, const std::string& key) {
    std::vector<std::string> names;
    const auto parts = keyParts(key);
    if (!parts) return names;
    for (const std::string& stored : load(root).keyNames(joined(*parts, parts->size()))) {
        // The default value appears in the list as an empty name.
        names.push_back(valueNameOf(stored));
    }
    return names;
}

}  // namespace platform
