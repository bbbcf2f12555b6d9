#pragma once
// The simulated camera's parameter registers: a 16-bit register number maps to a byte string.
// One map belongs to one simulator object, so a probe or a second simulator never sees or
// changes another's registers. Every access is locked: the camera's calls, the capture thread
// and the translate thread all use it. Multi-byte values are little-endian.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

class CSimRegisterMap {
public:
    // Replaces the register's bytes (the register is resized to `count`).
    void Write(uint16_t reg, const void* bytes, size_t count);
    void WriteText(uint16_t reg, std::string_view text);
    // Copies `count` bytes out; a register shorter than that is first extended with zeros.
    void Read(uint16_t reg, void* out, size_t count);
    std::vector<uint8_t> Bytes(uint16_t reg);
    // Whether the register exists with at least `count` bytes.
    bool Has(uint16_t reg, size_t count);

    // Single bytes and values; reads extend the register like Read.
    uint8_t Byte(uint16_t reg, size_t index);
    void SetByte(uint16_t reg, size_t index, uint8_t value);
    void OrByte(uint16_t reg, size_t index, uint8_t bits);
    void AndByte(uint16_t reg, size_t index, uint8_t mask);
    uint16_t U16(uint16_t reg, size_t index);
    uint32_t U32(uint16_t reg, size_t index);
    void SetU32(uint16_t reg, size_t index, uint32_t value);
    // Adds `delta` to the 32-bit value at byte 0 in one step.
    uint32_t AddU32(uint16_t reg, uint32_t delta);

    // An exposure-like fraction: bytes 0-1 the denominator, bytes 2-3 the numerator.
    struct Fraction {
        uint16_t numerator;
        uint16_t denominator;
    };
    Fraction ReadFraction(uint16_t reg);
    // The fraction in whole milliseconds, truncated; none when the denominator is 0.
    std::optional<uint32_t> FractionMs(uint16_t reg);

private:
    std::vector<uint8_t>& At(uint16_t reg, size_t minimumSize);

    std::mutex m_mutex;
    std::map<uint16_t, std::vector<uint8_t>> m_registers;
};
