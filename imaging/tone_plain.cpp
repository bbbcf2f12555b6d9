// The tone tables' loops for the levels without a vector kernel of their own. A table look-up per
// value is the cost here: each loop reads several pixels in one word, does all their look-ups
// before it writes anything back, and keeps its twelve- and ten-bit tables small enough for the
// first-level cache. Large runs trade that for fewer look-ups or none of the arithmetic around
// them, through 64K-entry tables each thread keeps while the tables stay the same.
#include "imaging/internal/tone_plain.h"

#include <array>
#include <cstring>
#include <memory>

#include "imaging/cpu/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace imaging {
namespace {

inline uint64_t loadWord(const void* at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
}

inline void storeWord(void* at, uint64_t v) { std::memcpy(at, &v, 8); }

// Four 16-bit pixels of one word.
inline uint64_t mono16Word(uint64_t v, const uint16_t* shifted) {
    return (v & 0x000F000F000F000Full) | shifted[(v >> 4) & 0xFFF] |
           static_cast<uint64_t>(shifted[(v >> 20) & 0xFFF]) << 16 |
           static_cast<uint64_t>(shifted[(v >> 36) & 0xFFF]) << 32 | static_cast<uint64_t>(shifted[v >> 52]) << 48;
}

#if defined(__x86_64__)

// The same loops with each table index taken out of its word by one bit-field extract instead of a
// shift and a mask: the look-ups leave the arithmetic units little else to do, so that saves a
// tenth to a quarter of the time. Every processor with AVX2 has the extract; it is checked all the same.
bool useExtracts() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi") != 0;
    }();
    return has && simdLevel() >= SimdLevel::Avx2;
}

__attribute__((target("bmi"))) inline uint64_t mono16WordExtracted(uint64_t v, const uint16_t* shifted) {
    return (v & 0x000F000F000F000Full) | shifted[_bextr_u64(v, 4, 12)] |
           static_cast<uint64_t>(shifted[_bextr_u64(v, 20, 12)]) << 16 |
           static_cast<uint64_t>(shifted[_bextr_u64(v, 36, 12)]) << 32 | static_cast<uint64_t>(shifted[v >> 52]) << 48;
}

__attribute__((target("bmi"))) size_t mono16Extracted(uint16_t* pixels, size_t count, const uint16_t* shifted) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint64_t a = mono16WordExtracted(loadWord(pixels + i), shifted);
        const uint64_t b = mono16WordExtracted(loadWord(pixels + i + 4), shifted);
        storeWord(pixels + i, a);
        storeWord(pixels + i + 4, b);
    }
    return i;
}

__attribute__((target("bmi"))) inline uint32_t packed30PixelExtracted(uint32_t v, const Packed30Fields& t) {
    return t.field0[v & 0x3FF] | t.field1[_bextr_u32(v, 10, 10)] | t.field2[_bextr_u32(v, 20, 10)];
}

__attribute__((target("bmi"))) size_t packed30Extracted(uint32_t* pixels, size_t count, const Packed30Fields& t) {
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const uint32_t a = packed30PixelExtracted(pixels[i], t);
        const uint32_t b = packed30PixelExtracted(pixels[i + 1], t);
        pixels[i] = a;
        pixels[i + 1] = b;
    }
    return i;
}

#else

bool useExtracts() { return false; }
size_t mono16Extracted(uint16_t*, size_t, const uint16_t*) { return 0; }
size_t packed30Extracted(uint32_t*, size_t, const Packed30Fields&) { return 0; }

#endif

// The last table of a kind a thread made, remade only when the bytes it is made from changed: live
// view applies the same tables frame after frame. Null when there is no memory for it.
template <class Table>
const Table* keptTable(const typename Table::Source& source) {
    thread_local std::unique_ptr<Table> kept;
    if (!kept) {
        kept.reset(new (std::nothrow) Table);
        if (!kept) {
            return nullptr;
        }
    }
    Table& t = *kept;
    if (!t.made || t.source != source) {
        t.source = source;
        t.make();
        t.made = true;
    }
    return &t;
}

// The blue-green pair table: 64K entries, one look-up for two channels.
struct PairTable {
    using Source = std::array<uint8_t, 512>;  // the blue table, then the green one
    Source source;
    uint16_t entry[65536];
    bool made = false;

    void make() {
        for (unsigned g = 0; g < 256; ++g) {
            const auto high = static_cast<uint16_t>(source[256 + g] << 8);
            uint16_t* row = entry + 256 * g;
            for (unsigned b = 0; b < 256; ++b) {
                row[b] = static_cast<uint16_t>(high | source[b]);
            }
        }
    }
};

const uint16_t* pairTable(const uint8_t* lutG, const uint8_t* lutB) {
    PairTable::Source source;
    std::memcpy(source.data(), lutB, 256);
    std::memcpy(source.data() + 256, lutG, 256);
    const PairTable* t = keptTable<PairTable>(source);
    return t != nullptr ? t->entry : nullptr;
}

// Every 16-bit value's result: a load a pixel and nothing to compute, where the twelve-bit table
// costs a shift, a mask and a merge of the low four bits besides.
struct Mono16Table {
    using Source = std::array<uint16_t, 4096>;  // the shifted twelve-bit table
    Source source;
    uint16_t entry[65536];
    bool made = false;

    void make() {
        for (unsigned high = 0; high < 4096; ++high) {
            uint16_t* run = entry + 16 * high;
            for (unsigned low = 0; low < 16; ++low) {
                run[low] = static_cast<uint16_t>(source[high] | low);
            }
        }
    }
};

}  // namespace

const uint16_t* mono16FullTable(const uint16_t* shifted) {
    Mono16Table::Source source;
    std::memcpy(source.data(), shifted, sizeof source);
    const Mono16Table* full = keptTable<Mono16Table>(source);
    return full != nullptr ? full->entry : nullptr;
}

void mono16Full(uint16_t* pixels, size_t count, const uint16_t* full) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint16_t a = full[pixels[i]], b = full[pixels[i + 1]];
        const uint16_t c = full[pixels[i + 2]], d = full[pixels[i + 3]];
        pixels[i] = a;
        pixels[i + 1] = b;
        pixels[i + 2] = c;
        pixels[i + 3] = d;
    }
    for (; i < count; ++i) {
        pixels[i] = full[pixels[i]];
    }
}

void mono16Plain(uint16_t* pixels, size_t count, const uint16_t* shifted) {
    size_t i = useExtracts() ? mono16Extracted(pixels, count, shifted) : 0;
    for (; i + 8 <= count; i += 8) {
        const uint64_t a = mono16Word(loadWord(pixels + i), shifted);
        const uint64_t b = mono16Word(loadWord(pixels + i + 4), shifted);
        storeWord(pixels + i, a);
        storeWord(pixels + i + 4, b);
    }
    for (; i < count; ++i) {
        pixels[i] = static_cast<uint16_t>(shifted[pixels[i] >> 4] | (pixels[i] & 0xFu));
    }
}

void packed30Plain(uint32_t* pixels, size_t count, const Packed30Fields& t) {
    size_t i = useExtracts() ? packed30Extracted(pixels, count, t) : 0;
    for (; i + 2 <= count; i += 2) {
        const uint32_t a = packed30Pixel(pixels[i], t);
        const uint32_t b = packed30Pixel(pixels[i + 1], t);
        pixels[i] = a;
        pixels[i + 1] = b;
    }
    if (i < count) {
        pixels[i] = packed30Pixel(pixels[i], t);
    }
}

void rgb32Plain(uint32_t* pixels, size_t count, const uint8_t* lutR, const uint8_t* lutG, const uint8_t* lutB) {
    const uint16_t* pairs = count >= kPairTableLeast ? pairTable(lutG, lutB) : nullptr;
    if (pairs == nullptr) {
        // Byte by byte: fewer instructions per pixel than assembling each word from three tables.
        auto* bytes = reinterpret_cast<uint8_t*>(pixels);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* px = bytes + 4 * i;
            px[0] = lutB[px[0]];
            px[1] = lutG[px[1]];
            px[2] = lutR[px[2]];
        }
        return;
    }
    uint32_t red[256];
    for (unsigned v = 0; v < 256; ++v) {
        red[v] = static_cast<uint32_t>(lutR[v]) << 16;
    }
    const auto one = [pairs, &red](uint32_t v) { return (v & 0xFF000000u) | pairs[v & 0xFFFF] | red[(v >> 16) & 0xFF]; };
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const uint32_t a = one(pixels[i]);
        const uint32_t b = one(pixels[i + 1]);
        pixels[i] = a;
        pixels[i + 1] = b;
    }
    if (i < count) {
        pixels[i] = one(pixels[i]);
    }
}

}  // namespace imaging
