#pragma once
// The image manager's own bitmap: 1, 4, 8 or 24 bits per pixel, rows padded to 4 bytes, a
// palette for 8 bits or fewer, a row order and a resolution. It carries the conversions the
// image classes need (grey, palette reduction, 24-bit expansion, copy, combine, resize, fill) and
// never holds a pointer into anyone else's memory.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/bmp_file.h"

namespace manager {

using COLORREF = uint32_t;  // red | green << 8 | blue << 16
inline constexpr COLORREF RGBColor(uint8_t r, uint8_t g, uint8_t b) {
    return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}
inline constexpr uint8_t RedOf(COLORREF c) { return uint8_t(c); }
inline constexpr uint8_t GreenOf(COLORREF c) { return uint8_t(c >> 8); }
inline constexpr uint8_t BlueOf(COLORREF c) { return uint8_t(c >> 16); }
inline constexpr COLORREF kPixelError = 0x80000000u;

// Largest picture the codecs accept: keeps every size product far inside 64 bits and every
// row inside 32 bits.
inline constexpr int64_t kMaxDimension = 1 << 20;
inline constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 32;

enum class ResizeMethod { kNearest = 0, kBilinear = 1, kBicubic = 2 };

// Pixel storage that a decoder fills row by row: new bytes are not zeroed first.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// Whether a new bitmap starts zeroed, or only its row padding is (the caller writes every pixel).
enum class InitialPixels { kZero, kPaddingOnly };

class Bitmap {
public:
    // Stored bytes of one row: bits × width / 8 rounded up to 4; 0 for a size out of range.
    static uint32_t RowBytes(int32_t width, int bitsPerPixel);

    // A zero-filled bitmap; 8 bits or fewer get a grey ramp palette. false for a size or depth
    // that cannot be held.
    bool Create(int32_t width, int32_t height, int bitsPerPixel, bool topDown,
                InitialPixels initial = InitialPixels::kZero);
    void Clear();
    bool Empty() const { return width_ == 0; }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int BitsPerPixel() const { return bits_; }
    uint32_t Stride() const { return stride_; }
    bool TopDown() const { return topDown_; }
    void SetTopDown(bool topDown) { topDown_ = topDown; }
    int32_t XResolution() const { return xdpi_; }
    int32_t YResolution() const { return ydpi_; }
    void SetResolution(int32_t x, int32_t y) { xdpi_ = x; ydpi_ = y; }

    std::vector<media::RGBQUAD>& Palette() { return palette_; }
    const std::vector<media::RGBQUAD>& Palette() const { return palette_; }
    PixelBytes& Bits() { return bits_data_; }
    const PixelBytes& Bits() const { return bits_data_; }
    uint8_t* StoredRow(int32_t row) { return bits_data_.data() + size_t(row) * stride_; }
    const uint8_t* StoredRow(int32_t row) const { return bits_data_.data() + size_t(row) * stride_; }
    // Stored row of a picture row (0 = top of the picture).
    int32_t StoredIndex(int32_t pictureRow) const { return topDown_ ? pictureRow : height_ - 1 - pictureRow; }

    // Colour of a pixel by stored row and column, or kPixelError outside the bitmap.
    COLORREF ColorAt(int32_t storedRow, int32_t column) const;
    // Palette index of a pixel of 8 bits or fewer.
    uint8_t IndexAt(const uint8_t* row, int32_t column) const;
    void SetIndex(uint8_t* row, int32_t column, uint8_t index);
    // Nearest palette entry to a colour.
    uint8_t NearestIndex(COLORREF color) const;

    void Fill(COLORREF color);
    // Whether the palette is a grey ramp of its full size (the conventional grey bitmap).
    bool HasGreyPalette() const;

    // Conversions in place; false leaves the bitmap as it was.
    bool ToGrey8();
    bool To24();
    // Reduces to 8 bits with a palette fitted to the colours (white kept at entry 0).
    bool ToOptimizedPalette8();
    // Reduces to 8 bits (or the given depth of 1, 4 or 8) with `palette` as it stands.
    bool ToPalette(const std::vector<media::RGBQUAD>& palette, int bits = 8);

    // A new bitmap of a part given in stored rows (x, storedTop, width, height).
    bool CopyStoredRect(int32_t x, int32_t storedTop, int32_t width, int32_t height, Bitmap& out) const;
    // Copies `source` into this bitmap with its top-left corner at picture point (x, y),
    // clipped, converting colours to this bitmap's form. false when they do not meet.
    bool Combine(int32_t x, int32_t y, const Bitmap& source);
    bool Resize(int32_t width, int32_t height, ResizeMethod method);

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int bits_ = 0;
    uint32_t stride_ = 0;
    bool topDown_ = false;
    int32_t xdpi_ = 72;
    int32_t ydpi_ = 72;
    std::vector<media::RGBQUAD> palette_;
    PixelBytes bits_data_;
};

std::vector<media::RGBQUAD> GreyPalette(int bits);

}  // namespace manager
