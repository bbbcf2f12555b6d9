/*
 * Gives access to one settings section in two ways: ReadText and Write handle a single key through
 * the profile functions, while Read parses the file once into a Snapshot whose lookups no longer
 * touch it. Values stay text until ParseSettingInteger converts them, and CSettingComplaints keeps
 * the last reported text of each key.
 */
#include "board/sim/sim_settings.h"

#include <strings.h>

#include <cctype>
#include <limits>
#include <optional>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/profile_document.h"
#include "platform/profile_file.h"

namespace {

// Strips one pair of quotes at most; the size check stops a lone quote from counting as both ends.
std::string WithoutQuotes(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string CSimulatorSettings::ReadText(const char* key, const char* defaultValue) const {
    return platform::profileString(kSimulatorSection, key, defaultValue, m_file);
}

bool CSimulatorSettings::Write(const char* key, const std::string& value) const {
    return platform::writeProfileString(kSimulatorSection, key, value.c_str(), m_file);
}

bool CSimulatorSettings::Snapshot::LessIgnoringCase::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string CSimulatorSettings::Snapshot::Text(const char* key, const char* defaultValue) const {
    const auto it = m_values.find(key);
    return it == m_values.end() ? std::string(defaultValue) : it->second;
}

CSimulatorSettings::Snapshot CSimulatorSettings::Read() const {
    Snapshot snapshot;
    const std::optional<std::string> text = platform::profile_detail::readWholeFile(platform::nativePath(m_file));
    // An unreadable file gives an empty snapshot, so each lookup falls back to its default.
    if (!text) return snapshot;
    const platform::profile_detail::ProfileDocument document(*text);
    for (const auto& [key, value] : document.entries(kSimulatorSection)) {
        // The first of duplicate keys wins, as for single reads.
        snapshot.m_values.emplace(key, WithoutQuotes(value));
    }
    return snapshot;
}

// Text after the digits is ignored, so " -12ms" gives -12, while "-" and "abc" fail. On failure
// value is left untouched.
bool ParseSettingInteger(std::string_view text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    int64_t magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // One more than the maximum must pass here because -2147483648 has that magnitude; the
        // positive case is refused below. Checking at each digit keeps the 64-bit sum from
        // overflowing on long input.
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

// Only the latest text is remembered, so a value going from a to b and back to a is reported three
// times.
bool CSettingComplaints::FirstTime(const std::string& key, const std::string& text) {
    const auto it = m_reported.find(key);
    if (it != m_reported.end() && it->second == text) return false;
    m_reported[key] = text;
    return true;
}

void CSettingComplaints::Forget(const std::string& key) { m_reported.erase(key); }
