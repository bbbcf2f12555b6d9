#include "board/sim/builtin_patterns.h"

#include "imaging/cpu/simd_level.h"

namespace testpattern {

namespace {

// In column-by-column order the running value before byte (i, j) is P + i × height + j, and
// every sum is taken modulo 256, so each byte is a column term plus a row term.

// Kind 0: P + i·H + j + ⌊i·j / 2⌋. The product term only needs i·j modulo 512, so it is
// carried in 16 bits; both running terms are plain inductions the compiler can vectorise.
inline __attribute__((always_inline)) void kind0Rows(uint8_t* frame, size_t rowBytes, size_t height,
                                                     uint8_t phase) {
    const size_t columns = rowBytes - 1;
    const auto columnStep = static_cast<uint8_t>(height);
    for (size_t j = 0; j < height; ++j) {
        uint8_t* row = frame + j * rowBytes;
        const auto productStep = static_cast<uint16_t>(j);
        uint8_t value = static_cast<uint8_t>(phase + j);
        uint16_t product = 0;
        for (size_t i = 0; i < columns; ++i) {
            row[i] = static_cast<uint8_t>(value + (product >> 1));
            value = static_cast<uint8_t>(value + columnStep);
            product = static_cast<uint16_t>(product + productStep);
        }
    }
}

// The same loops compiled for AVX2 run twice as many bytes per step; the build's baseline
// keeps to SSE2.
__attribute__((target("avx2"))) void kind0Avx2(uint8_t* frame, size_t rowBytes, size_t height, uint8_t phase) {
    kind0Rows(frame, rowBytes, height, phase);
}

void kind0Baseline(uint8_t* frame, size_t rowBytes, size_t height, uint8_t phase) {
    kind0Rows(frame, rowBytes, height, phase);
}

bool haveAvx2() { return imaging::simdLevel() >= imaging::SimdLevel::Avx2; }

void kind0(uint8_t* frame, size_t rowBytes, size_t height, uint8_t phase) {
    if (haveAvx2()) {
        kind0Avx2(frame, rowBytes, height, phase);
    } else {
        kind0Baseline(frame, rowBytes, height, phase);
    }
}

// Adds a row term to a table of column terms, row by row.
void addRowTerms(uint8_t* frame, size_t rowBytes, size_t height, const uint8_t* columnTerms,
                 uint8_t firstRowTerm, uint8_t rowStep) {
    const size_t columns = rowBytes - 1;
    auto rowTerm = firstRowTerm;
    for (size_t j = 0; j < height; ++j) {
        uint8_t* row = frame + j * rowBytes;
        for (size_t i = 0; i < columns; ++i) row[i] = static_cast<uint8_t>(columnTerms[i] + rowTerm);
        rowTerm = static_cast<uint8_t>(rowTerm + rowStep);
    }
}

// Kind 1: ⌊i / 2⌋ + (P + i·H + j) + j.
void kind1(uint8_t* frame, size_t rowBytes, size_t height, uint8_t phase,
           std::vector<uint8_t>& terms) {
    terms.resize(rowBytes);
    for (size_t i = 0; i + 1 < rowBytes; ++i) terms[i] = static_cast<uint8_t>(i * height + i / 2);
    addRowTerms(frame, rowBytes, height, terms.data(), phase, 2);
}

// Kind 2: the phase moves by 3 per row, so e = P + 3(i·H + j) and d = P + 3·i·H. By i mod 4:
// 0: ⌊i/2⌋ + j + e; 1: d + i + 4j; 2: ⌊i/3⌋ + j + e; 3: zero. Every non-zero column is a
// column term plus P + 4j; the zero columns are masked out.
void kind2(uint8_t* frame, size_t rowBytes, size_t height, uint8_t phase,
           std::vector<uint8_t>& scratch) {
    const size_t columns = rowBytes - 1;
    scratch.resize(2 * rowBytes);
    uint8_t* terms = scratch.data();
    uint8_t* masks = scratch.data() + rowBytes;
    for (size_t i = 0; i < columns; ++i) {
        const size_t base = 3 * i * height;
        size_t extra = 0;
        switch (i % 4) {
            case 0: extra = i / 2; break;
            case 1: extra = i; break;
            case 2: extra = i / 3; break;
            default: break;
        }
        terms[i] = static_cast<uint8_t>(base + extra);
        masks[i] = i % 4 == 3 ? 0x00 : 0xFF;
    }
    auto rowTerm = phase;
    for (size_t j = 0; j < height; ++j) {
        uint8_t* row = frame + j * rowBytes;
        for (size_t i = 0; i < columns; ++i) {
            row[i] = static_cast<uint8_t>((terms[i] + rowTerm) & masks[i]);
        }
        rowTerm = static_cast<uint8_t>(rowTerm + 4);
    }
}

}  // namespace

bool drawBuiltinPattern(int32_t kind, uint8_t* frame, size_t rowBytes, size_t height,
                        uint8_t& phase, std::vector<uint8_t>& scratch) {
    if (kind < 0 || kind > 2) return false;
    const size_t written = rowBytes > 0 ? (rowBytes - 1) * height : 0;
    if (written > 0) {
        switch (kind) {
            case 0: kind0(frame, rowBytes, height, phase); break;
            case 1: kind1(frame, rowBytes, height, phase, scratch); break;
            default: kind2(frame, rowBytes, height, phase, scratch); break;
        }
    }
    // The phase ends where the column-by-column walk leaves it, plus 4.
    const size_t moved = kind == 2 ? 3 * written : written;
    phase = static_cast<uint8_t>(phase + moved + 4);
    return true;
}

}  // namespace testpattern
