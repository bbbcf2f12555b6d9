#pragma once
// Conversion between 32-bit blue-green-red pixels and packed 4:2:2 pairs (Y0, U, Y1, V).
//
// 32-bit rows are width × 4 bytes (blue, green, red, fourth byte); 4:2:2 rows are
// ⌈width / 2⌉ pairs of four bytes, without padding. Conversions to 32-bit pixels never write
// the fourth byte. With an odd width the row's last pixel is paired with itself, so nothing
// outside the row is read or written.
#include <cstdint>

class CColorFormat {
public:
    CColorFormat();
    virtual ~CColorFormat() = default;

    // 32-bit to 4:2:2, offset chroma: luma (B + G + R) / 3, chroma from the pair's averages.
    void RGB32ToYUV422Average(const uint8_t* source, int32_t width, int32_t height,
                              uint8_t* destination) const;
    // 32-bit to 4:2:2, offset chroma taken from the first pixel of each pair.
    void RGB32ToYUV422FirstPixel(const uint8_t* source, int32_t width, int32_t height,
                                 uint8_t* destination) const;
    // 32-bit to 4:2:2, weighted luma and signed chroma.
    void RGB32ToYUV422Weighted(const uint8_t* source, int32_t width, int32_t height,
                               uint8_t* destination) const;

    // The 4:2:2 to 32-bit conversions below may write over their source: `destination` may be
    // `source` when that buffer holds width × height × 4 bytes.
    // 4:2:2 with offset chroma to 32-bit, unit factors.
    void YUV422ToRGB32Fast(const uint8_t* source, int32_t width, int32_t height,
                           uint8_t* destination) const;
    // 4:2:2 with signed chroma to 32-bit, floating factors.
    void YUV422ToRGB32Float(const uint8_t* source, int32_t width, int32_t height,
                            uint8_t* destination) const;
    // 4:2:2 with offset chroma to 32-bit, floating factors.
    void YUV422ToRGB32FloatOffset(const uint8_t* source, int32_t width, int32_t height,
                                  uint8_t* destination) const;
    // 4:2:2 with signed chroma to 32-bit in one buffer through the tables. The 4:2:2 data sits
    // at the start of `buffer`, which holds width × height × 4 bytes; the work runs backwards so
    // that no input is overwritten before it is read.
    void YUV422ToRGB32InPlace(uint8_t* buffer, int32_t width, int32_t height) const;

    // The tables, exposed for the callers that convert single values.
    uint8_t Clamp(int32_t value) const;  // through the clamp table when in its range
    int32_t RedTable(uint8_t v) const { return m_red[v]; }
    int32_t BlueTable(uint8_t u) const { return m_blue[u]; }
    int32_t GreenTable(uint8_t v, uint8_t u) const { return m_green[v * 256 + u]; }

private:
    uint8_t m_clamp[512];       // value + 127 → 0..255 for values −127..384
    int32_t m_red[256];         // ⌊s(v) × 359 / 256⌋
    int32_t m_blue[256];        // ⌊s(u) × 227 / 128⌋
    int32_t m_green[65536];     // ⌊(s(v) × 1463 + s(u) × 705) / 2048⌋, index v × 256 + u
};
