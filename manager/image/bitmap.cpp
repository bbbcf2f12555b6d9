/*
 * Holds pixels, palette, row order and resolution together and converts between 1, 4, 8 and 24
 * bits. Create sets the depth, stride and a default palette, so a caller's own palette must be
 * assigned after it. Grey, 24-bit, palette and resize conversions fill a second bitmap and move it
 * over this one at the end, while Fill and Combine write into the existing rows. Pixels below 24
 * bits are reached through IndexAt and SetIndex, and colours pass between different palettes as
 * COLORREF values matched by NearestIndex. Rows are addressed in stored order; Combine alone
 * translates from picture rows.
 */
#include "manager/image/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace manager {

using media::RGBQUAD;

std::vector<RGBQUAD> GreyPalette(int bits) {
    const int entries = 1 << bits;
    std::vector<RGBQUAD> palette(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        // Spreads the entries evenly from 0 to 255: with 4 bits, entry 5 is 5 * 255 / 15 = 85.
        // HasGreyPalette repeats this formula, so the two must change together.
        const uint8_t v = uint8_t(i * 255 / (entries - 1));
        palette[size_t(i)] = RGBQUAD{v, v, v, 0};
    }
    return palette;
}

namespace {

uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b) {
    // The weights add up to 256, so the shift by 8 restores the range: white gives 255 * 256 >> 8
    // = 255, and an already grey colour keeps its value exactly.
    return uint8_t((77u * r + 150u * g + 29u * b) >> 8);
}

COLORREF ColorOf(const RGBQUAD& q) { return RGBColor(q.rgbRed, q.rgbGreen, q.rgbBlue); }

bool ValidDepth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

}  // namespace

uint32_t Bitmap::RowBytes(int32_t width, int bitsPerPixel) {
    if (width <= 0 || width > kMaxDimension || bitsPerPixel <= 0 || bitsPerPixel > 64) return 0;
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 = 4 words, so 16 bytes, of which 15 hold pixels.
    const uint64_t bytes = (uint64_t(width) * uint64_t(bitsPerPixel) + 31) / 32 * 4;
    return bytes > 0xFFFFFFFFu ? 0 : uint32_t(bytes);
}

// Members are touched only after the size checks and the allocation have succeeded, so a failed
// call leaves the earlier picture intact. The resolution is not reset; callers that build a copy
// set it themselves.
bool Bitmap::Create(int32_t width, int32_t height, int bitsPerPixel, bool topDown, InitialPixels initial) {
    if (!ValidDepth(bitsPerPixel) || height <= 0 || height > kMaxDimension) return false;
    const uint32_t stride = RowBytes(width, bitsPerPixel);
    if (stride == 0 || uint64_t(stride) * uint64_t(height) > kMaxPixelBytes) return false;
    PixelBytes data;
    try {
        data.resize(size_t(stride) * size_t(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t used = (size_t(width) * size_t(bitsPerPixel) + 7) / 8;
    // Below 8 bits the whole buffer is zeroed even for kPaddingOnly, because SetIndex reads a byte
    // back to merge a pixel into it and would otherwise read uninitialised memory.
    if (initial == InitialPixels::kZero || bitsPerPixel < 8) {
        std::memset(data.data(), 0, data.size());
    } else if (used < stride) {
        // Clears just the bytes after the last pixel of each row. The pixels stay uninitialised,
        // so the caller has to write them all before anything reads them.
        for (int32_t y = 0; y < height; ++y) std::memset(data.data() + size_t(y) * stride + used, 0, stride - used);
    }
    bits_data_ = std::move(data);
    width_ = width;
    height_ = height;
    bits_ = bitsPerPixel;
    stride_ = stride;
    topDown_ = topDown;
    palette_ = bitsPerPixel <= 8 ? GreyPalette(bitsPerPixel) : std::vector<RGBQUAD>{};
    return true;
}

void Bitmap::Clear() {
    // A width of 0 is what Empty tests. Row order and resolution survive a Clear.
    width_ = height_ = bits_ = 0;
    stride_ = 0;
    palette_.clear();
    bits_data_.clear();
    bits_data_.shrink_to_fit();
}

// The leftmost pixel sits in the highest bits of its byte. At 4 bits, column 5 is the low half of
// byte 2; at 1 bit, column 10 is byte 1 shifted right by 5. The column is not checked here, so the
// caller keeps it within the row.
uint8_t Bitmap::IndexAt(const uint8_t* row, int32_t column) const {
    switch (bits_) {
    case 8: return row[column];
    case 4: return uint8_t((row[column >> 1] >> ((column & 1) ? 0 : 4)) & 0x0F);
    case 1: return uint8_t((row[column >> 3] >> (7 - (column & 7))) & 1);
    default: return 0;
    }
}

void Bitmap::SetIndex(uint8_t* row, int32_t column, uint8_t index) {
    switch (bits_) {
    case 8: row[column] = index; break;
    case 4: {
        const int shift = (column & 1) ? 0 : 4;
        // Clears the pixel's own half of the byte before setting it, which leaves its neighbour
        // alone. The index is masked to 4 bits so that a larger value cannot spill over.
        row[column >> 1] = uint8_t((row[column >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
        break;
    }
    case 1: {
        const int shift = 7 - (column & 7);
        row[column >> 3] = uint8_t((row[column >> 3] & ~(1 << shift)) | ((index & 1) << shift));
        break;
    }
    default: break;
    }
}

COLORREF Bitmap::ColorAt(int32_t storedRow, int32_t column) const {
    // kPixelError has bit 31 set, which RGBColor never produces, so it cannot be mistaken for a
    // real colour.
    if (Empty() || storedRow < 0 || storedRow >= height_ || column < 0 || column >= width_) return kPixelError;
    const uint8_t* row = StoredRow(storedRow);
    if (bits_ == 24) return RGBColor(row[3 * column + 2], row[3 * column + 1], row[3 * column]);
    const uint8_t index = IndexAt(row, column);
    // An index beyond the end of a short palette reads as black.
    return index < palette_.size() ? ColorOf(palette_[index]) : 0;
}

uint8_t Bitmap::NearestIndex(COLORREF color) const {
    int best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < palette_.size(); ++i) {
        const int dr = int(palette_[i].rgbRed) - RedOf(color);
        const int dg = int(palette_[i].rgbGreen) - GreenOf(color);
        const int db = int(palette_[i].rgbBlue) - BlueOf(color);
        const int distance = dr * dr + dg * dg + db * db;
        // Compares squared distances, at most 3 * 255 * 255 = 195075 and so below the starting
        // value. The strict comparison keeps the first of equal entries, which ToOptimizedPalette8
        // relies on for white. An empty palette gives 0.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
            if (distance == 0) break;
        }
    }
    return uint8_t(best);
}

void Bitmap::Fill(COLORREF color) {
    if (Empty()) return;
    if (bits_ == 24) {
        for (int32_t y = 0; y < height_; ++y) {
            uint8_t* row = StoredRow(y);
            for (int32_t x = 0; x < width_; ++x) {
                row[3 * x] = BlueOf(color);
                row[3 * x + 1] = GreenOf(color);
                row[3 * x + 2] = RedOf(color);
            }
        }
        return;
    }
    // The palette is searched once for the whole fill; an indexed bitmap gets the closest colour
    // it has, not necessarily the one asked for.
    const uint8_t index = NearestIndex(color);
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* row = StoredRow(y);
        for (int32_t x = 0; x < width_; ++x) SetIndex(row, x, index);
    }
}

bool Bitmap::HasGreyPalette() const {
    if (bits_ > 8 || palette_.empty()) return false;
    const size_t entries = palette_.size();
    if (entries < 2) return false;
    for (size_t i = 0; i < entries; ++i) {
        // An inverted or reordered ramp fails here, since its indices do not rise with brightness.
        // The reserved byte is not compared.
        const uint8_t v = uint8_t(i * 255 / (entries - 1));
        if (palette_[i].rgbRed != v || palette_[i].rgbGreen != v || palette_[i].rgbBlue != v) return false;
    }
    return true;
}

bool Bitmap::ToGrey8() {
    if (Empty()) return false;
    Bitmap grey;
    // Working in a separate bitmap keeps this one unchanged on failure and lets source and target
    // rows have different strides. Keeping the row order means stored row y maps to stored row y.
    if (!grey.Create(width_, height_, 8, topDown_, InitialPixels::kPaddingOnly)) return false;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* src = StoredRow(y);
        uint8_t* dst = grey.StoredRow(y);
        if (bits_ == 24) {
            for (int32_t x = 0; x < width_; ++x) dst[x] = GreyOf(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        } else {
            for (int32_t x = 0; x < width_; ++x) {
                const uint8_t i = IndexAt(src, x);
                // Indices past the palette count as black, as in ColorAt.
                const RGBQUAD q = i < palette_.size() ? palette_[i] : RGBQUAD{0, 0, 0, 0};
                dst[x] = GreyOf(q.rgbRed, q.rgbGreen, q.rgbBlue);
            }
        }
    }
    // The new bitmap starts at the default 72 dpi, so the resolution has to be carried over before
    // the move.
    grey.SetResolution(xdpi_, ydpi_);
    *this = std::move(grey);
    return true;
}

bool Bitmap::To24() {
    if (Empty()) return false;
    if (bits_ == 24) return true;
    Bitmap rgb;
    if (!rgb.Create(width_, height_, 24, topDown_, InitialPixels::kPaddingOnly)) return false;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* src = StoredRow(y);
        uint8_t* dst = rgb.StoredRow(y);
        for (int32_t x = 0; x < width_; ++x) {
            const uint8_t i = IndexAt(src, x);
            const RGBQUAD q = i < palette_.size() ? palette_[i] : RGBQUAD{0, 0, 0, 0};
            // 24-bit pixels are stored blue, green, red.
            dst[3 * x] = q.rgbBlue;
            dst[3 * x + 1] = q.rgbGreen;
            dst[3 * x + 2] = q.rgbRed;
        }
    }
    rgb.SetResolution(xdpi_, ydpi_);
    *this = std::move(rgb);
    return true;
}

bool Bitmap::ToPalette(const std::vector<RGBQUAD>& palette, int bits) {
    // The palette may be shorter than the depth allows but not longer: 16 entries fit 4 bits, 17
    // do not.
    if (Empty() || palette.empty() || palette.size() > 256 || (bits != 1 && bits != 4 && bits != 8) ||
        palette.size() > (size_t(1) << bits))
        return false;
    Bitmap out;
    if (!out.Create(width_, height_, bits, topDown_)) return false;
    // Replaces the grey ramp from Create before the first NearestIndex call, which searches this
    // palette. It is a copy, so the caller may pass this bitmap's own palette.
    out.palette_ = palette;
    std::map<COLORREF, uint8_t> cache;
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* dst = out.StoredRow(y);
        for (int32_t x = 0; x < width_; ++x) {
            const COLORREF c = ColorAt(y, x);
            auto found = cache.find(c);
            // Each distinct colour is searched for once and then looked up, which saves up to 256
            // comparisons for every repeated pixel.
            if (found == cache.end()) found = cache.emplace(c, out.NearestIndex(c)).first;
            out.SetIndex(dst, x, found->second);
        }
    }
    out.SetResolution(xdpi_, ydpi_);
    *this = std::move(out);
    return true;
}

bool Bitmap::ToOptimizedPalette8() {
    if (Empty()) return false;
    // White stays at entry 0; the other entries take the picture's colours when there are few
    // enough of them, else an even colour cube.
    std::vector<RGBQUAD> palette{RGBQUAD{255, 255, 255, 0}};
    std::map<COLORREF, bool> seen;
    bool few = true;
    for (int32_t y = 0; y < height_ && few; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            const COLORREF c = ColorAt(y, x);
            if (c == RGBColor(255, 255, 255) || seen.count(c)) continue;
            seen[c] = true;
            // White already holds one of the 256 entries, so 255 other colours still fit and the
            // 256th ends the scan; the outer loop stops on the same flag.
            if (seen.size() > 255) {
                few = false;
                break;
            }
        }
    }
    if (few) {
        // Every colour gets an entry of its own, so ToPalette finds exact matches and the
        // reduction loses nothing.
        for (const auto& entry : seen) palette.push_back(RGBQUAD{BlueOf(entry.first), GreenOf(entry.first), RedOf(entry.first), 0});
    } else {
        // 6 * 7 * 6 = 252 colours plus white make 253 entries, within the 256 limit. Green gets
        // the extra step. The cube ends in a second white, but NearestIndex picks the first match,
        // so white pixels still map to entry 0.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back(RGBQUAD{uint8_t(b * 51), uint8_t(g * 255 / 6), uint8_t(r * 51), 0});
    }
    return ToPalette(palette, 8);
}

bool Bitmap::CopyStoredRect(int32_t x, int32_t storedTop, int32_t width, int32_t height, Bitmap& out) const {
    // The sums are made in 64 bits because x + width could overflow 32 bits and slip past the
    // check.
    if (Empty() || width <= 0 || height <= 0 || x < 0 || storedTop < 0 || int64_t(x) + width > width_ ||
        int64_t(storedTop) + height > height_)
        return false;
    Bitmap copy;
    if (!copy.Create(width, height, bits_, topDown_, InitialPixels::kPaddingOnly)) return false;
    copy.palette_ = palette_;
    copy.SetResolution(xdpi_, ydpi_);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = StoredRow(storedTop + y);
        uint8_t* dst = copy.StoredRow(y);
        if (bits_ == 24 || bits_ == 8) {
            const int bytes = bits_ / 8;
            // Whole-byte pixels can be copied as a block; smaller ones may start in the middle of
            // a byte and are moved one at a time below.
            std::memcpy(dst, src + size_t(x) * bytes, size_t(width) * bytes);
        } else {
            for (int32_t i = 0; i < width; ++i) copy.SetIndex(dst, i, IndexAt(src, x + i));
        }
    }
    // Assigned last, so out is untouched on failure and may be this bitmap itself.
    out = std::move(copy);
    return true;
}

bool Bitmap::Combine(int32_t x, int32_t y, const Bitmap& source) {
    if (Empty() || source.Empty()) return false;
    // Clips in picture coordinates. With x = -3, a source 10 wide and a target 5 wide, left is 0
    // and right is min(7, 5) = 5, so source columns 3 to 7 are used.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + source.width_, width_);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + source.height_, height_);
    if (left >= right || top >= bottom) return false;
    // When depth and palette agree, indices mean the same colours on both sides and can be copied
    // without matching. Only the three colour bytes of an entry are compared, not the reserved
    // one.
    const bool samePixels = bits_ == source.bits_ && (bits_ == 24 || (palette_.size() == source.palette_.size() &&
                                                                        std::equal(palette_.begin(), palette_.end(), source.palette_.begin(),
                                                                                   [](const RGBQUAD& a, const RGBQUAD& b) {
                                                                                       return std::memcmp(&a, &b, 3) == 0;
                                                                                   })));
    std::map<COLORREF, uint8_t> cache;
    for (int64_t py = top; py < bottom; ++py) {
        uint8_t* dst = StoredRow(StoredIndex(int32_t(py)));
        // Each bitmap translates the picture row by its own row order, so a top-down source lands
        // upright in a bottom-up target.
        const int32_t sourceStored = source.StoredIndex(int32_t(py - y));
        const uint8_t* src = source.StoredRow(sourceStored);
        if (samePixels && bits_ >= 8) {
            const int bytes = bits_ / 8;
            std::memcpy(dst + left * bytes, src + (left - x) * bytes, size_t(right - left) * bytes);
            continue;
        }
        for (int64_t px = left; px < right; ++px) {
            const int32_t sx = int32_t(px - x);
            if (samePixels) {
                SetIndex(dst, int32_t(px), source.IndexAt(src, sx));
                continue;
            }
            const COLORREF c = source.ColorAt(sourceStored, sx);
            if (bits_ == 24) {
                dst[3 * px] = BlueOf(c);
                dst[3 * px + 1] = GreenOf(c);
                dst[3 * px + 2] = RedOf(c);
            } else {
                auto found = cache.find(c);
                if (found == cache.end()) found = cache.emplace(c, NearestIndex(c)).first;
                SetIndex(dst, int32_t(px), found->second);
            }
        }
    }
    return true;
}

namespace {

double CubicWeight(double t) {
    // Catmull-Rom spline.
    t = std::fabs(t);
    // The weight is 1 at distance 0 and 0 at 1 and 2, so a sample point that falls on a pixel
    // returns that pixel. Between 1 and 2 it is negative: 1.5 gives -0.0625.
    if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

}  // namespace

bool Bitmap::Resize(int32_t width, int32_t height, ResizeMethod method) {
    if (Empty()) return false;
    Bitmap out;
    if (!out.Create(width, height, bits_, topDown_, InitialPixels::kPaddingOnly)) return false;
    out.palette_ = palette_;
    out.SetResolution(xdpi_, ydpi_);
    // Interpolation needs samples that mean brightness: 24-bit or grey 8-bit.
    const bool interpolate = method != ResizeMethod::kNearest && (bits_ == 24 || (bits_ == 8 && HasGreyPalette()));
    const int channels = bits_ == 24 ? 3 : 1;
    const double sx = double(width_) / width, sy = double(height_) / height;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* dst = out.StoredRow(y);
        if (!interpolate) {
            // Scales by integer division in 64 bits, as the product can exceed 32. Doubling 2 rows
            // to 4 takes source rows 0, 0, 1, 1.
            const int32_t srcY = std::min<int32_t>(int32_t(int64_t(y) * height_ / height), height_ - 1);
            const uint8_t* src = StoredRow(srcY);
            for (int32_t x = 0; x < width; ++x) {
                const int32_t srcX = std::min<int32_t>(int32_t(int64_t(x) * width_ / width), width_ - 1);
                if (bits_ == 24) std::memcpy(dst + 3 * x, src + 3 * srcX, 3);
                else out.SetIndex(dst, x, IndexAt(src, srcX));
            }
            continue;
        }
        // Maps pixel centres rather than corners, which keeps the picture from shifting. Halving 4
        // rows to 2 puts row 0 at 0.5 * 2 - 0.5 = 0.5, midway between source rows 0 and 1.
        const double fy = (y + 0.5) * sy - 0.5;
        for (int32_t x = 0; x < width; ++x) {
            const double fx = (x + 0.5) * sx - 0.5;
            for (int c = 0; c < channels; ++c) {
                double value = 0, weights = 0;
                // Bilinear takes 2 samples per axis and bicubic 4. For fy = 0.5 the bicubic rows
                // run from -1 to 2.
                const int reach = method == ResizeMethod::kBilinear ? 1 : 2;
                const int32_t x0 = int32_t(std::floor(fx)), y0 = int32_t(std::floor(fy));
                for (int32_t j = y0 - reach + 1; j <= y0 + reach; ++j) {
                    const double wy = method == ResizeMethod::kBilinear ? std::max(0.0, 1 - std::fabs(fy - j)) : CubicWeight(fy - j);
                    if (wy == 0) continue;
                    // Rows beyond the edge repeat the edge row, so border pixels need no special
                    // case; columns are clamped the same way below.
                    const uint8_t* src = StoredRow(std::clamp(j, 0, height_ - 1));
                    for (int32_t i = x0 - reach + 1; i <= x0 + reach; ++i) {
                        const double wx = method == ResizeMethod::kBilinear ? std::max(0.0, 1 - std::fabs(fx - i)) : CubicWeight(fx - i);
                        if (wx == 0) continue;
                        value += wx * wy * src[std::clamp(i, 0, width_ - 1) * channels + c];
                        weights += wx * wy;
                    }
                }
                const double v = weights != 0 ? value / weights : 0;
                // The negative cubic weights can push a value below 0 or above 255 beside a sharp
                // edge, and without the clamp it would wrap around in the byte.
                dst[x * channels + c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    *this = std::move(out);
    return true;
}

}  // namespace manager
