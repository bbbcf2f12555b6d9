/*
 * Maps frames through look-up tables in place, for 32-bit RGB, three packed 10-bit fields and
 * 16-bit samples. Each Apply function first checks its pointers and that the image fits its
 * buffer, and returns 0 with the frame untouched if not. If the AVX-512 code is built in,
 * supported and switched on, it takes whole blocks from the start and returns how many pixels it
 * did; plain code finishes from that point. Both routes must give identical bytes. Rows are taken
 * as contiguous, without padding, so a frame is handled as one run of pixels.
 */
#include "camera/imageproc/tone_kernels.h"

#include <atomic>

#include "imaging/tone_tables.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Defined only for x86-64; elsewhere Supported() is false and all frames take the plain code.
#define ZEPH_TONE_VECTOR 1
#endif

namespace tone_kernels {
namespace {

// Relaxed access is enough because the flag guards no other data: a thread that sees a change late
// just uses the other path, with the same result.
std::atomic<bool> g_vectorOn{true};

// The processor is asked once, and the initialisation of the static is thread-safe. One answer
// covers all three kernels, so VBMI is required throughout although only the byte permutes in
// Lookup256 use it.
bool Supported() {
#if defined(ZEPH_TONE_VECTOR)
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return supported;
#else
    return false;
#endif
}

bool UseVector() { return g_vectorOn.load(std::memory_order_relaxed) && Supported(); }

// Pixel count of a width x height image of `unit`-byte pixels in `bytes`, or false.
bool Count(const void* pixels, size_t bytes, int32_t width, int32_t height, size_t unit, size_t* count) {
    // Negative sizes must go before the casts below, which would turn -1 into a huge count.
    if (!pixels || width < 0 || height < 0) return false;
    size_t n = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &n)) return false;
    // Dividing the buffer size avoids a multiplication that could overflow, and drops a partial
    // pixel: 255 bytes hold 63 four-byte pixels, so an 8 x 8 image is refused.
    if (n > bytes / unit) return false;
    *count = n;
    return true;
}

// Starts at `from` so that it can finish what the vector loop left. Entries of `shifted` must have
// their low four bits clear, since the sample's own low bits are ORed in.
void Mono16Scalar(uint16_t* pixels, size_t from, size_t count, const uint16_t* shifted) {
    for (size_t i = from; i < count; ++i) {
        const uint16_t v = pixels[i];
        pixels[i] = static_cast<uint16_t>(shifted[v >> 4] | (v & 0xF));
    }
}

#if defined(ZEPH_TONE_VECTOR)

// 256-entry byte look-up of 64 bytes: two 128-entry permutes, chosen by the index's top bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i Lookup256(const __m512i t[4], __m512i index,
                                                                                   __mmask64 high) {
    // The permute uses only the low seven bits of each index byte. Index 200 thus picks position
    // 72 in both halves, and its set top bit selects the upper one, where 128 + 72 = 200.
    const __m512i low = _mm512_permutex2var_epi8(t[0], index, t[1]);
    const __m512i top = _mm512_permutex2var_epi8(t[2], index, t[3]);
    return _mm512_mask_blend_epi8(high, low, top);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t RGB32Vector(uint32_t* pixels, size_t count,
                                                                           const uint8_t* lutR, const uint8_t* lutG,
                                                                           const uint8_t* lutB) {
    __m512i tb[4], tg[4], tr[4];
    for (int k = 0; k < 4; ++k) {
        tb[k] = _mm512_loadu_si512(lutB + 64 * k);
        tg[k] = _mm512_loadu_si512(lutG + 64 * k);
        tr[k] = _mm512_loadu_si512(lutR + 64 * k);
    }
    // One mask bit stands for one byte. Pixels are little-endian, so blue is byte 0 of each four,
    // green byte 1 and red byte 2. Byte 3 is in no mask and keeps its old value.
    constexpr __mmask64 kBlue = 0x1111111111111111ull;
    constexpr __mmask64 kGreen = kBlue << 1;
    constexpr __mmask64 kRed = kBlue << 2;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i v = _mm512_loadu_si512(pixels + i);
        const __mmask64 high = _mm512_movepi8_mask(v);
        // All three look-ups index with the original v, never with the partly mapped out.
        __m512i out = _mm512_mask_blend_epi8(kBlue, v, Lookup256(tb, v, high));
        out = _mm512_mask_blend_epi8(kGreen, out, Lookup256(tg, v, high));
        out = _mm512_mask_blend_epi8(kRed, out, Lookup256(tr, v, high));
        _mm512_storeu_si512(pixels + i, out);
    }
    return i;
}

// Every lane taken, written as the masked forms: the unmasked ones start from an undefined
// register, which the compiler warns about.
__attribute__((target("avx512f,avx512bw"))) inline __m512i Gather(__m512i index, const uint32_t* table) {
    // The scale of 4 turns entry numbers into byte offsets, so the table must have 32-bit entries.
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, index, table, 4);
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i ShiftRight(__m512i v, unsigned bits) {
    return _mm512_maskz_srli_epi32(0xFFFF, v, bits);
}

// The tables already hold their values at the final bit position, so a plain OR joins the fields.
// Bits 30 and 31 of the input are dropped.
inline uint32_t Packed30Pixel(uint32_t v, const uint32_t* field0, const uint32_t* field1, const uint32_t* field2) {
    return field0[v & 0x3FF] | field1[(v >> 10) & 0x3FF] | field2[(v >> 20) & 0x3FF];
}

// Three pre-shifted 32-bit tables of 1024 entries. Gathers and plain loads are served by
// different parts of the processor, so the first half of the frame goes through gathers while
// the second half goes through plain loads in the same loop.
__attribute__((target("avx512f,avx512bw"))) size_t Packed30Vector(uint32_t* pixels, size_t count,
                                                                  const uint32_t* field0, const uint32_t* field1,
                                                                  const uint32_t* field2) {
    const __m512i mask = _mm512_set1_epi32(0x3FF);
    // Rounds down so that both halves are equal multiples of sixteen: 100 pixels give 48 each, 96
    // are done and 4 are left to the caller.
    const size_t half = count / 32 * 16;
    uint32_t* second = pixels + half;
    for (size_t i = 0; i < half; i += 16) {
        const __m512i v = _mm512_loadu_si512(pixels + i);
        const __m512i a = Gather(_mm512_and_si512(v, mask), field0);
        const __m512i b = Gather(_mm512_and_si512(ShiftRight(v, 10), mask), field1);
        const __m512i c = Gather(_mm512_and_si512(ShiftRight(v, 20), mask), field2);
        _mm512_storeu_si512(pixels + i, _mm512_or_si512(_mm512_or_si512(a, b), c));
        // k counts from the start of the frame, and second[k] lies `half` pixels further on. The
        // halves do not overlap, so neither part reads what the other wrote.
        for (size_t k = i; k < i + 16; ++k) second[k] = Packed30Pixel(second[k], field0, field1, field2);
    }
    return 2 * half;
}

// The 16-bit table widened to 32-bit entries, gathered sixteen pixels at a time, four gathers
// in flight.
__attribute__((target("avx512f,avx512bw"))) size_t Mono16Vector(uint16_t* pixels, size_t count,
                                                                const uint32_t* shifted) {
    // Four groups of sixteen per round, so up to 63 pixels can remain.
    constexpr size_t kStep = 64;
    const __m512i low4 = _mm512_set1_epi32(0xF);
    size_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        __m512i v[4];
        __m512i mapped[4];
        for (int u = 0; u < 4; ++u) {
            const auto* at = reinterpret_cast<const __m256i*>(pixels + i + 16 * u);
            v[u] = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(at));
        }
        for (int u = 0; u < 4; ++u) mapped[u] = Gather(ShiftRight(v[u], 4), shifted);
        for (int u = 0; u < 4; ++u) {
            const __m512i out = _mm512_or_si512(mapped[u], _mm512_and_si512(v[u], low4));
            // Narrowing keeps the low sixteen bits and loses nothing, as an entry is at most
            // 0xFFF0 and the kept bits at most 0xF.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i + 16 * u), _mm512_maskz_cvtepi32_epi16(0xFFFF, out));
        }
    }
    return i;
}

#endif

}  // namespace

// Also false while the switch is off, so it tells about the processor only when the switch is on.
bool VectorPathsAvailable() { return UseVector(); }

// Returns the former setting so that a caller can restore it. Switching on has no effect where the
// processor lacks support.
bool SetVectorPaths(bool on) { return g_vectorOn.exchange(on); }

int ApplyRGB32(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, const uint8_t* lutR,
               const uint8_t* lutG, const uint8_t* lutB) {
    size_t count = 0;
    if (!lutR || !lutG || !lutB || !Count(pixels, bytes, width, height, 4, &count)) return 0;
#if defined(ZEPH_TONE_VECTOR)
    if (UseVector()) {
        const size_t done = RGB32Vector(pixels, count, lutR, lutG, lutB);
        // The rest (fewer than sixteen pixels) as one row.
        return ApplyLUTRGB32(pixels + done, (count - done) * 4, static_cast<int32_t>(count - done), 1, lutR, lutG,
                             lutB);
    }
#endif
    return ApplyLUTRGB32(pixels, bytes, width, height, lutR, lutG, lutB);
}

int ApplyPacked30(uint32_t* pixels, size_t bytes, int32_t width, int32_t height, const uint16_t* lut0,
                  const uint16_t* lut1, const uint16_t* lut2) {
    size_t count = 0;
    if (!lut0 || !lut1 || !lut2 || !Count(pixels, bytes, width, height, 4, &count)) return 0;
#if defined(ZEPH_TONE_VECTOR)
    if (UseVector()) {
        uint32_t field0[1024], field1[1024], field2[1024];
        for (int v = 0; v < 1024; ++v) {
            // Masking before the shift keeps stray high bits of an entry out of the neighbouring
            // field.
            field0[v] = lut0[v] & 0x3FFu;
            field1[v] = static_cast<uint32_t>(lut1[v] & 0x3FFu) << 10;
            field2[v] = static_cast<uint32_t>(lut2[v] & 0x3FFu) << 20;
        }
        const size_t done = Packed30Vector(pixels, count, field0, field1, field2);
        // The remaining pixels, at most 31, go through the caller's unshifted tables, not the
        // prepared copies.
        return ApplyLUT30(pixels + done, (count - done) * 4, static_cast<int32_t>(count - done), 1, lut0, lut1, lut2);
    }
#endif
    return ApplyLUT30(pixels, bytes, width, height, lut0, lut1, lut2);
}

int ApplyMono16(uint16_t* pixels, size_t bytes, int32_t width, int32_t height, const int16_t* table12) {
    size_t count = 0;
    if (!table12 || !Count(pixels, bytes, width, height, 2, &count)) return 0;
    uint16_t shifted[4096];
    // Only the low twelve bits of an entry count, so -1 becomes 0xFFF0. With 4096 entries, every
    // 16-bit sample shifted right by four has one.
    for (int v = 0; v < 4096; ++v) shifted[v] = static_cast<uint16_t>((table12[v] & 0xFFF) << 4);
    size_t done = 0;
#if defined(ZEPH_TONE_VECTOR)
    if (UseVector()) {
        alignas(64) uint32_t wide[4096];
        for (int v = 0; v < 4096; ++v) wide[v] = shifted[v];
        done = Mono16Vector(pixels, count, wide);
    }
#endif
    // Handles the whole frame when no vector path ran, since done is then still 0.
    Mono16Scalar(pixels, done, count, shifted);
    return 1;
}

}  // namespace tone_kernels
