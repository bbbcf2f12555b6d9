/*
 * Holds each register as a byte string that grows on demand: the indexed accessors take the lock,
 * let At create or extend the register, and then work on its bytes. The mutex is not recursive, so
 * a method that holds it may call At but no public method that locks. Methods that lock nothing
 * themselves, such as WriteText and ReadFraction, are built on the public ones.
 */
#include "board/sim/sim_register_map.h"

#include <cstring>

// The caller must hold m_mutex for as long as it uses the returned reference. A missing register
// is created here, and an existing one is never shortened.
std::vector<uint8_t>& CSimRegisterMap::At(uint16_t reg, size_t minimumSize) {
    std::vector<uint8_t>& bytes = m_registers[reg];
    if (bytes.size() < minimumSize) bytes.resize(minimumSize, 0);
    return bytes;
}

void CSimRegisterMap::Write(uint16_t reg, const void* bytes, size_t count) {
    std::lock_guard lock(m_mutex);
    std::vector<uint8_t>& target = m_registers[reg];
    target.assign(count, 0);
    // With null bytes the register keeps the zeros just assigned. A count of 0 leaves an empty
    // register that still exists, so Has(reg, 0) is true.
    if (count && bytes) std::memcpy(target.data(), bytes, count);
}

void CSimRegisterMap::WriteText(uint16_t reg, std::string_view text) { Write(reg, text.data(), text.size()); }

void CSimRegisterMap::Read(uint16_t reg, void* out, size_t count) {
    std::lock_guard lock(m_mutex);
    const std::vector<uint8_t>& bytes = At(reg, count);
    if (count && out) std::memcpy(out, bytes.data(), count);
}

// Returns a copy and, unlike Read, does not create or extend the register.
std::vector<uint8_t> CSimRegisterMap::Bytes(uint16_t reg) {
    std::lock_guard lock(m_mutex);
    const auto it = m_registers.find(reg);
    return it == m_registers.end() ? std::vector<uint8_t>{} : it->second;
}

bool CSimRegisterMap::Has(uint16_t reg, size_t count) {
    std::lock_guard lock(m_mutex);
    const auto it = m_registers.find(reg);
    return it != m_registers.end() && it->second.size() >= count;
}

uint8_t CSimRegisterMap::Byte(uint16_t reg, size_t index) {
    std::lock_guard lock(m_mutex);
    return At(reg, index + 1)[index];
}

void CSimRegisterMap::SetByte(uint16_t reg, size_t index, uint8_t value) {
    std::lock_guard lock(m_mutex);
    At(reg, index + 1)[index] = value;
}

void CSimRegisterMap::OrByte(uint16_t reg, size_t index, uint8_t bits) {
    std::lock_guard lock(m_mutex);
    At(reg, index + 1)[index] |= bits;
}

void CSimRegisterMap::AndByte(uint16_t reg, size_t index, uint8_t mask) {
    std::lock_guard lock(m_mutex);
    At(reg, index + 1)[index] &= mask;
}

uint16_t CSimRegisterMap::U16(uint16_t reg, size_t index) {
    std::lock_guard lock(m_mutex);
    const std::vector<uint8_t>& b = At(reg, index + 2);
    // Bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(b[index] | (b[index + 1] << 8));
}

uint32_t CSimRegisterMap::U32(uint16_t reg, size_t index) {
    std::lock_guard lock(m_mutex);
    const std::vector<uint8_t>& b = At(reg, index + 4);
    return uint32_t{b[index]} | (uint32_t{b[index + 1]} << 8) | (uint32_t{b[index + 2]} << 16) |
           (uint32_t{b[index + 3]} << 24);
}

void CSimRegisterMap::SetU32(uint16_t reg, size_t index, uint32_t value) {
    std::lock_guard lock(m_mutex);
    std::vector<uint8_t>& b = At(reg, index + 4);
    for (size_t k = 0; k < 4; ++k) b[index + k] = static_cast<uint8_t>(value >> (8 * k));
}

// Reading, adding and storing share one lock, so additions from two threads are both counted; U32
// followed by SetU32 would not ensure that. The sum wraps at 32 bits, and the new value is
// returned.
uint32_t CSimRegisterMap::AddU32(uint16_t reg, uint32_t delta) {
    std::lock_guard lock(m_mutex);
    std::vector<uint8_t>& b = At(reg, 4);
    uint32_t value = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    value += delta;
    for (size_t k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(value >> (8 * k));
    return value;
}

CSimRegisterMap::Fraction CSimRegisterMap::ReadFraction(uint16_t reg) {
    // The struct lists the numerator first but the register stores the denominator first, hence
    // index 2 before 0.
    return Fraction{U16(reg, 2), U16(reg, 0)};
}

std::optional<uint32_t> CSimRegisterMap::FractionMs(uint16_t reg) {
    const Fraction f = ReadFraction(reg);
    if (f.denominator == 0) return std::nullopt;
    // 1/60 gives 16.
    return static_cast<uint32_t>(uint64_t{f.numerator} * 1000u / f.denominator);
}
