/*
 * Shares start-up and shut-down bodies, a last-error pair and text conversions among the device
 * classes. Initialize ignores its arguments and goes through InitializeTaskBase, which fills a
 * default parameter block before the base class starts. The text helpers keep no state between
 * calls; bounded copies cut text that is too long and still terminate it.
 */
#include "microscope/core/yul_microscope_core.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The bodies of the pure operations, for the device classes to call.
tagYULRESULT CYulMicroscopeCore::Initialize(int32_t, int32_t*) { return InitializeTaskBase(); }
tagYULRESULT CYulMicroscopeCore::Exit() { return ExitBaseClass(); }
uint32_t CYulMicroscopeCore::AddRef() { return 0; }
// Nothing is counted or freed here; a device class that overrides this has to do its own clean-up.
uint32_t CYulMicroscopeCore::Release(int32_t, int32_t*) { return 0; }

tagYULRESULT CYulMicroscopeCore::InitializeTaskBase() {
    tagYUL_TASKCORE_BASE_PARAM parameters{};
    GetDefaultMTBP(&parameters);
    return InitializeBaseClass(&parameters);
}

// Either pointer may be null, and reading leaves the stored pair unchanged.
int32_t CYulMicroscopeCore::GetLastYulErr(uint32_t* code, int32_t* detail) {
    if (code) *code = static_cast<uint32_t>(m_lastErrorCode);
    if (detail) *detail = m_lastErrorDetail;
    return 0;
}

void CYulMicroscopeCore::SetLastYulErr(int32_t code, int32_t detail) {
    m_lastErrorCode = code;
    m_lastErrorDetail = detail;
}

namespace {

void CopyBounded(char* destination, size_t size, const char* text, size_t length) {
    if (!destination || size == 0) return;
    // One byte is kept for the terminator: size 4 and length 5 copy 3 characters. The zero-size
    // return above keeps size - 1 from wrapping.
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(destination, text, n);
    destination[n] = '\0';
}

}  // namespace

const char* CYulMicroscopeCore::ExchangeEnumToString(int32_t id, const tagID_DISPATCH_TABLE* table, int32_t endId,
                                                     char* destination, size_t size) {
    if (!table) return nullptr;
    // The end row is known by its id alone, so a table must contain one, and asking for endId
    // itself gives null.
    for (const tagID_DISPATCH_TABLE* row = table; row->id != endId; ++row) {
        if (row->id != id) continue;
        const char* text = row->text ? row->text : "";
        CopyBounded(destination, size, text, std::strlen(text));
        return text;
    }
    return nullptr;
}

int32_t CYulMicroscopeCore::ExchangeStringToEnum(const char* text, const tagID_DISPATCH_TABLE* table, int32_t endId,
                                                 int32_t* id) {
    int32_t found = endId;
    if (text && table) {
        for (const tagID_DISPATCH_TABLE* row = table; row->id != endId; ++row) {
            // Just the row's own length is compared, so "AB1" matches a row "AB", but a row "A"
            // placed earlier would win.
            if (row->text && std::strncmp(text, row->text, std::strlen(row->text)) == 0) {
                found = row->id;
                break;
            }
        }
    }
    if (id) *id = found;
    return found;
}

const char* CYulMicroscopeCore::GetStringToTarget(const char* text, const char* pattern, char* destination,
                                                  size_t size) {
    if (!text) {
        CopyBounded(destination, size, "", 0);
        return nullptr;
    }
    // An empty pattern counts as not found, since strstr would match it at the very start.
    const char* at = pattern && *pattern ? std::strstr(text, pattern) : nullptr;
    if (!at) {
        CopyBounded(destination, size, text, std::strlen(text));
        return nullptr;
    }
    CopyBounded(destination, size, text, static_cast<size_t>(at - text));
    // Splitting "12,34" at "," copies "12" and returns "34", a pointer into the caller's text.
    return at + std::strlen(pattern);
}

char* CYulMicroscopeCore::LongLongToA(int64_t value, char* buffer, size_t size) {
    if (buffer && size) std::snprintf(buffer, size, "%" PRId64, value);
    return buffer;
}

int64_t CYulMicroscopeCore::AToLongLong(const char* text) {
    if (!text) return 0;
    // strncpy adds no terminator after 19 characters; the zeroed twentieth byte supplies it. A
    // sign uses up one of the 19.
    char digits[20] = {};
    std::strncpy(digits, text, 19);
    return std::strtoll(digits, nullptr, 10);
}

int64_t CYulMicroscopeCore::AToLongLong(const char* text, int64_t* value) {
    const int64_t result = AToLongLong(text);
    if (value) *value = result;
    return result;
}

namespace {

// Lower-case letters give -1 and so end the number in ParseHex.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int64_t ParseHex(const char* text, size_t limit) {
    int64_t value = 0;
    for (size_t i = 0; text && i < limit && text[i]; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) break;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

int64_t CYulMicroscopeCore::AToHex(const char* text) { return ParseHex(text, 10); }

int64_t CYulMicroscopeCore::TToHex(const char* text) {
    if (!text) return 0;
    const size_t length = std::strlen(text);
    // "1FA" is read as 1F, which is 31; the length test keeps 0 - 1 from wrapping.
    return length ? ParseHex(text, length - 1) : 0;
}

char* CYulMicroscopeCore::LongToHexString(int32_t value, char* buffer, size_t size) {
    // The unsigned cast prints -1 as FFFFFFFF, which AToHex reads back as 4294967295.
    if (buffer && size) std::snprintf(buffer, size, "%X", static_cast<uint32_t>(value));
    return buffer;
}

int32_t CYulMicroscopeCore::_bittest(const int64_t* value, int32_t n) {
    if (!value || n < 0 || n > 63) return 0;
    // Shifting the unsigned form keeps bit 63 free of sign extension.
    return (static_cast<uint64_t>(*value) >> n) & 1u ? 1 : 0;
}
