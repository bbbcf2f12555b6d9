// Scaling a region of a file's picture into the frame, one tile of a multi-part capture per call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "board/sim/test_pattern.h"
#include "imaging/cpu/band_workers.h"
#include "imaging/cpu/simd_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The least bytes of frame a band draws: below it, handing a band to a worker costs more than the
// copy it saves.
constexpr int64_t kBytesPerBand = 256 * 1024;

struct Tiling {
    int32_t down;    // parts stacked from the first stored row on
    int32_t across;  // parts side by side
};

Tiling tilingFor(int32_t parts) {
    switch (parts) {
        case 2: return {2, 1};
        case 3: return {1, 3};
        case 6: return {2, 3};
        case 12: return {4, 3};
        case 15: return {5, 3};
        default: return {1, 1};
    }
}

// One frame row from a source row through the column table. Four bytes are read from every
// source pixel (the source keeps slack after its last one) and the fourth is replaced.
void sampleRow(const uint8_t* in, const uint32_t* columns, uint8_t* out, int32_t width,
               int32_t bytesPerPixel, uint8_t fourth) {
    if (bytesPerPixel == 4) {
        const uint32_t fourthByte = static_cast<uint32_t>(fourth) << 24;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, in + columns[x], 4);
            pixel = (pixel & 0x00FFFFFFu) | fourthByte;
            std::memcpy(out + 4 * x, &pixel, 4);
        }
    } else {
        for (int32_t x = 0; x < width; ++x) out[x] = in[columns[x]];
    }
}

// One frame row from consecutive source pixels of `Step` bytes, at four bytes per pixel: the
// first three bytes of each, the fourth replaced. Reads run up to five bytes past the last
// pixel, which the source keeps as slack.
template <uint32_t Step>
void consecutiveRowFourBytes(const uint8_t* in, uint8_t* out, int32_t width, uint8_t fourth) {
    const uint32_t fourthByte = static_cast<uint32_t>(fourth) << 24;
    int32_t x = 0;
    if constexpr (Step == 3) {
        // Three-byte pixels do not vectorise; two at a time through one 8-byte load and store
        // halve the work of the plain loop.
        const uint64_t fourthBytes = uint64_t{fourthByte} | uint64_t{fourthByte} << 32;
        for (; x + 1 < width; x += 2) {
            uint64_t pair;
            std::memcpy(&pair, in + 3 * static_cast<size_t>(x), 8);
            pair = (pair & 0xFFFFFFu) | (pair & 0xFFFFFF000000u) << 8 | fourthBytes;
            std::memcpy(out + 4 * static_cast<size_t>(x), &pair, 8);
        }
    }
    for (; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, in + Step * static_cast<size_t>(x), 4);
        pixel = (pixel & 0x00FFFFFFu) | fourthByte;
        std::memcpy(out + 4 * static_cast<size_t>(x), &pixel, 4);
    }
}

// The same at one byte per pixel: the first byte of each source pixel.
template <uint32_t Step>
inline __attribute__((always_inline)) void consecutiveRowOneByte(const uint8_t* in, uint8_t* out,
                                                                 int32_t width) {
    for (int32_t x = 0; x < width; ++x) out[x] = in[Step * static_cast<size_t>(x)];
}

// Picking every second or third byte needs byte shuffles to vectorise. With AVX2 the vectorised
// loop is several times faster than a scalar one; with SSE2 alone the vectoriser's emulation is
// slower than scalar code, so that case stays scalar.
template <uint32_t Step>
__attribute__((target("avx2"))) void consecutiveRowOneByteShuffled(const uint8_t* in,
                                                                   uint8_t* out, int32_t width) {
    consecutiveRowOneByte<Step>(in, out, width);
}

#if defined(__x86_64__)
// Sixteen bytes from each of two places, in the low and high halves of a register.
__attribute__((target("avx2"))) inline __m256i halves(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Every third byte, 32 at a time: each half of a register takes 16 from 48 consecutive bytes,
// three shuffles picking the bytes that fall in each 16-byte load. The vectoriser's own loop for
// this reads the pixels piecemeal and costs several times more. Reads stop at the last pixel.
__attribute__((target("avx2"))) void everyThirdByteAvx2(const uint8_t* in, uint8_t* out, int32_t width) {
    const __m256i fromFirst = _mm256_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                               0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i fromSecond = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1,  //
                                                -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m256i fromThird = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13,  //
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* at = in + 3 * static_cast<size_t>(x);
        const __m256i a = halves(at, at + 48);
        const __m256i b = halves(at + 16, at + 64);
        const __m256i c = halves(at + 32, at + 80);
        const __m256i picked = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(a, fromFirst), _mm256_shuffle_epi8(b, fromSecond)),
            _mm256_shuffle_epi8(c, fromThird));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), picked);
    }
    for (; x < width; ++x) out[x] = in[3 * static_cast<size_t>(x)];
}
#endif

template <uint32_t Step>
__attribute__((optimize("no-tree-vectorize"))) void consecutiveRowOneByteScalar(const uint8_t* in,
                                                                                uint8_t* out,
                                                                                int32_t width) {
    consecutiveRowOneByte<Step>(in, out, width);
}

// Every third byte without byte shuffles: eight at a time, taken from three 8-byte loads into one
// 8-byte store instead of eight single-byte ones. Reads stop at the last pixel.
void everyThirdByteWords(const uint8_t* in, uint8_t* out, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint8_t* at = in + 3 * static_cast<size_t>(x);
        uint64_t a, b, c;
        std::memcpy(&a, at, 8);       // output bytes 0, 1, 2 are its bytes 0, 3, 6
        std::memcpy(&b, at + 8, 8);   // 3, 4, 5 are its bytes 1, 4, 7
        std::memcpy(&c, at + 16, 8);  // 6, 7 are its bytes 2, 5
        const uint64_t picked = (a & 0xFF) | (a >> 16 & 0xFF00) | (a >> 32 & 0xFF0000) |
                                (b << 16 & 0xFF000000) | (b & 0xFF00000000) | (b >> 56 << 40) |
                                (c << 32 & 0xFF000000000000) | (c << 16 & 0xFF00000000000000);
        std::memcpy(out + x, &picked, 8);
    }
    for (; x < width; ++x) out[x] = in[3 * static_cast<size_t>(x)];
}

bool haveByteShuffles() { return imaging::simdLevel() >= imaging::SimdLevel::Avx2; }

template <uint32_t Step>
void copyRowOf(const uint8_t* in, uint8_t* out, int32_t width, int32_t bytesPerPixel,
               uint8_t fourth) {
    if (bytesPerPixel == 4) {
        consecutiveRowFourBytes<Step>(in, out, width, fourth);
    } else if (Step == 1) {
        std::memcpy(out, in, static_cast<size_t>(width));
    } else if (Step == 4) {
        consecutiveRowOneByte<Step>(in, out, width);
#if defined(__x86_64__)
    } else if (Step == 3 && haveByteShuffles()) {
        everyThirdByteAvx2(in, out, width);
#endif
    } else if (haveByteShuffles()) {
        consecutiveRowOneByteShuffled<Step>(in, out, width);
    } else if (Step == 3) {
        everyThirdByteWords(in, out, width);
    } else {
        consecutiveRowOneByteScalar<Step>(in, out, width);
    }
}

void copyRow(const uint8_t* in, uint32_t pixelBytes, uint8_t* out, int32_t width,
             int32_t bytesPerPixel, uint8_t fourth) {
    switch (pixelBytes) {
        case 1: copyRowOf<1>(in, out, width, bytesPerPixel, fourth); break;
        case 2: copyRowOf<2>(in, out, width, bytesPerPixel, fourth); break;
        case 3: copyRowOf<3>(in, out, width, bytesPerPixel, fourth); break;
        default: copyRowOf<4>(in, out, width, bytesPerPixel, fourth); break;
    }
}

// Zoom offsets are fractions of the source; anything else (NaN included) is brought into 0..1.
double fraction(double value) {
    if (!(value >= 0.0)) return 0.0;
    return std::min(value, 1.0);
}

}  // namespace

const uint8_t* CTestPattern::FirstBytePlane(const SourceImage& source) {
    const auto width = static_cast<size_t>(source.width);
    const auto height = static_cast<size_t>(source.height);
    if (m_firstBytes.empty() || m_firstBytes.size() != width * height) {
        try {
            m_firstBytes.resize(width * height);
        } catch (const std::bad_alloc&) {
            m_firstBytes = std::vector<uint8_t>{};
            return nullptr;
        }
        const uint32_t pixelBytes = source.bitsPerPixel / 8;
        for (size_t row = 0; row < height; ++row) {
            copyRow(source.pixels + row * source.rowBytes, pixelBytes, m_firstBytes.data() + row * width,
                    source.width, 1, 0);
        }
    }
    return m_firstBytes.empty() ? nullptr : m_firstBytes.data();
}

void CTestPattern::SampleRegion(const SourceImage& source, int32_t bytesPerPixel, uint8_t* frame,
                                int32_t width, int32_t height, double zoomX, double zoomY,
                                int32_t zoomFactor, int32_t parts) {
    const Tiling tiling = tilingFor(parts);
    const int32_t zoom = zoomFactor <= 0 ? 1 : zoomFactor;
    const int32_t regionWidth = std::max(1, source.width / zoom);
    const int32_t regionHeight = std::max(1, source.height / zoom);

    if (parts == 1 || parts != m_previousParts || regionWidth != m_previousRegionWidth ||
        regionHeight != m_previousRegionHeight) {
        m_partCounter = 0;
    }
    m_previousParts = parts;
    m_previousRegionWidth = regionWidth;
    m_previousRegionHeight = regionHeight;
    const int32_t part = m_partCounter;

    const uint64_t bits = source.bitsPerPixel;
    const uint64_t pixelBytes = std::max<uint64_t>(1, bits / 8);
    const uint64_t stride = source.rowBytes;  // stored rows are padded: always step by them

    // The zoom window, kept inside the picture.
    const auto startColumn = std::min<int64_t>(
        static_cast<int64_t>(std::floor(source.width * fraction(zoomX))), source.width - regionWidth);
    const auto startRow = std::min<int64_t>(
        static_cast<int64_t>(std::floor(source.height * fraction(zoomY))), source.height - regionHeight);

    // This part's tile inside the window.
    const int32_t tileWidth = regionWidth / tiling.across;
    const int32_t tileHeight = regionHeight / tiling.down;
    const uint64_t regionRowBytes = static_cast<uint64_t>(regionWidth) * bits / 8;
    uint64_t tileColumnBytes =
        static_cast<uint64_t>(part / tiling.down) * regionRowBytes / static_cast<uint64_t>(tiling.across);
    tileColumnBytes = (tileColumnBytes + pixelBytes - 1) / pixelBytes * pixelBytes;
    const int64_t firstRow = startRow + static_cast<int64_t>(part % tiling.down) * tileHeight;
    const uint64_t firstColumnBytes = static_cast<uint64_t>(startColumn) * bits / 8 + tileColumnBytes;

    // Source byte offset of every frame column, never past the row's last whole pixel.
    const uint64_t lastColumnByte = stride - pixelBytes;
    m_sampleColumns.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        const uint64_t sourceX = static_cast<uint64_t>(x) * static_cast<uint64_t>(tileWidth) /
                                 static_cast<uint64_t>(width);
        m_sampleColumns[static_cast<size_t>(x)] =
            static_cast<uint32_t>(std::min(firstColumnBytes + sourceX * bits / 8, lastColumnByte));
    }

    // One-byte frames of an unchanging picture read its plane of first bytes, when every column
    // falls on a whole pixel of the row (it always does but for a few degenerate tilings).
    const uint8_t* plane = nullptr;
    if (bytesPerPixel == 1 && source.unchanging && bits % 8 == 0 && pixelBytes > 1) {
        m_planeColumns.resize(static_cast<size_t>(width));
        bool onPixels = true;
        for (int32_t x = 0; x < width && onPixels; ++x) {
            const uint32_t column = m_sampleColumns[static_cast<size_t>(x)];
            onPixels = column % pixelBytes == 0 && column / pixelBytes < static_cast<uint64_t>(source.width);
            m_planeColumns[static_cast<size_t>(x)] = static_cast<uint32_t>(column / pixelBytes);
        }
        if (onPixels) plane = FirstBytePlane(source);
    }

    const uint8_t fourth = part % parts != 0 ? 128 : 0;
    // Unscaled across (the usual still and live case): columns are whole pixels in a row.
    const bool unscaledAcross =
        tileWidth == width && bits % 8 == 0 &&
        firstColumnBytes + static_cast<uint64_t>(width - 1) * pixelBytes <= lastColumnByte;
    const size_t frameRowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    // Rows depend on nothing drawn before them but a repeated row, which a band draws again at its
    // start: large frames are drawn in bands of rows on the band workers, the same bytes as one pass.
    const int64_t bands = imaging::bandsFor(height, int64_t{width} * height * bytesPerPixel, kBytesPerBand);
    imaging::forRowBands(height, bands, [&](int64_t, int64_t firstY, int64_t endY) {
        int64_t previousRow = -1;
        uint8_t* out = frame + static_cast<size_t>(firstY) * frameRowBytes;
        for (int64_t y = firstY; y < endY; ++y, out += frameRowBytes) {
            const int64_t sourceY = static_cast<int64_t>(static_cast<uint64_t>(y) *
                                                         static_cast<uint64_t>(tileHeight) /
                                                         static_cast<uint64_t>(height));
            const int64_t row = std::min<int64_t>(firstRow + sourceY, source.height - 1);
            if (row == previousRow) {
                // Scaled up: this frame row repeats the one above.
                std::memcpy(out, out - frameRowBytes, frameRowBytes);
                continue;
            }
            previousRow = row;
            if (plane != nullptr) {
                const uint8_t* in = plane + static_cast<uint64_t>(row) * static_cast<uint64_t>(source.width);
                if (unscaledAcross) {
                    std::memcpy(out, in + firstColumnBytes / pixelBytes, static_cast<size_t>(width));
                } else {
                    for (int32_t x = 0; x < width; ++x) out[x] = in[m_planeColumns[static_cast<size_t>(x)]];
                }
                continue;
            }
            const uint8_t* in = source.pixels + static_cast<uint64_t>(row) * stride;
            if (unscaledAcross) {
                copyRow(in + firstColumnBytes, static_cast<uint32_t>(pixelBytes), out, width,
                        bytesPerPixel, fourth);
            } else {
                sampleRow(in, m_sampleColumns.data(), out, width, bytesPerPixel, fourth);
            }
        }
    });

    if (parts >= 2) m_partCounter = (m_partCounter + 1) % parts;
}
