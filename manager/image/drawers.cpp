/*
 * Draws images either directly or after passing them through a lookup table built from the adjust
 * bar's black, white and gamma settings. The adjusting drawer does not alter the image: it builds
 * a temporary one holding just the visible part, already scaled to its drawn size, and draws that.
 * FillLevelParams supplies the table's parameters, and CreateAdjustedImage does the scaling and
 * lookup in a single pass.
 */
#include "manager/image/drawers.h"

#include <algorithm>
#include <memory>

#include "manager/image/multi_tiff_image.h"

namespace manager {

void FillLevelParams(const AdjustBarValues& bar, LEVEL_PARAM params[4]) {
    // The clamp keeps the shift below valid and the maximum between 1 and 65535; a depth of 12
    // gives 4095.
    const int depth = std::clamp(bar.GetBitDepth(), 1, 16);
    for (int k = 0; k < 4; ++k)
        params[k] = LEVEL_PARAM{int32_t(bar.GetBlackLevel(k)), int32_t(bar.GetWhiteLevel(k)), bar.GetGamma(k), 0,
                                (1 << depth) - 1};
}

bool CNormalImageDrawer::Draw(CImage* image, QPainter* painter, const RECT* source, const RECT* sourceClip,
                              const RECT* destination, const RECT* destinationClip) {
    return image && image->Draw(painter, source, sourceClip, destination, destinationClip);
}

// The source rectangles are ignored: the whole image is taken as stretched over `destination`.
bool CLevelAdjustingImageDrawer::Draw(CImage* image, QPainter* painter, const RECT*, const RECT*,
                                      const RECT* destination, const RECT* destinationClip) {
    if (!image || !destination) return false;
    RECT visible = *destination;
    if (destinationClip && !IntersectRect(visible, *destination, *destinationClip)) return false;
    if (visible.IsEmpty()) return false;
    // Level adjustment works on the pixels of a single page, so a multi-page image is replaced by
    // its page image first.
    if (image->GetImageKind() == kImageKindMultiTiff) image = static_cast<CMultiTiffImage*>(image)->GetPageImage();
    std::unique_ptr<CImage> adjusted(CreateAdjustedImage(image, destination, destinationClip));
    // The adjusted image has exactly the size of `visible`, so it is drawn there without further
    // clipping.
    return adjusted && adjusted->Draw(painter, nullptr, nullptr, &visible, nullptr);
}

// Returns a new image that the caller owns, or null on failure. Without a destination the image's
// own size is used and `clip` is ignored.
CImage* CLevelAdjustingImageDrawer::CreateAdjustedImage(CImage* image, const RECT* destination, const RECT* clip) {
    if (!bar_ || !image) return nullptr;
    const int kind = image->GetImageKind();
    if (kind != kImageKindLead && kind != kImageKind16) return nullptr;
    const int w = image->GetWidth(), h = image->GetHeight();
    const RECT D = destination ? *destination : RECT{0, 0, w, h};
    RECT V = D;
    if (destination && clip && !IntersectRect(V, D, *clip)) return nullptr;
    // Also guards the divisions by D's width and height below.
    if (V.IsEmpty() || D.IsEmpty() || w <= 0 || h <= 0) return nullptr;
    const int n = image->GetChannelCount();
    const int bits = image->GetBitsPerPixel();
    // Each channel must fill whole bytes: 24 or 48 bits for 3 channels pass, 16 bits for 3
    // channels do not.
    if (n <= 0 || bits % (8 * n) != 0) return nullptr;
    const int bytesPerChannel = bits / 8 / n;
    uint64_t rowSize = uint64_t(bits / 8) * uint64_t(V.Width());
    // Rows of this kind are padded to a multiple of 4 bytes, so 5 pixels of 3 bytes take 16
    // instead of 15. The other kind stays unpadded.
    if (kind == kImageKindLead) rowSize = (rowSize + 3) / 4 * 4;
    // From here on each way out must unlock the bits again.
    uint8_t* pixels = image->LockBits();
    if (!pixels) return nullptr;
    LEVEL_LUT* lut = CreateLevelLut(n, bytesPerChannel);
    if (!lut) {
        image->UnlockBits();
        return nullptr;
    }
    LEVEL_PARAM params[4];
    FillLevelParams(*bar_, params);
    BuildLevelLut(lut, params);
    // The part of the image behind the visible rectangle; at least one pixel when zoomed far in.
    const int32_t x0 = int32_t(int64_t(w) * (V.left - D.left) / D.Width());
    // With an image 1000 wide drawn 500 wide, and 100 columns visible from offset 50, x0 is 100
    // and the width 200.
    const int32_t width = std::max<int32_t>(1, int32_t(int64_t(V.Width()) * w / D.Width()));
    const int32_t s = std::max<int32_t>(1, int32_t(int64_t(V.Height()) * h / D.Height()));
    const int32_t y0 = int32_t(int64_t(h) * (V.top - D.top) / D.Height());
    // Both forms begin at the lowest visible row. For h = 100, y0 = 20 and s = 30, a top-down
    // image starts at stored row 49 and walks back through the negative height, while a bottom-up
    // one starts at stored row 50 and walks forward.
    const bool topDown = image->GetViewPerspective() == kTopDown;
    // The result is built bottom row first, so the source is walked from the bottom of the part.
    const IMAGE_RECT sourceRect = topDown ? IMAGE_RECT{x0, y0 + s - 1, width, -s} : IMAGE_RECT{x0, h - y0 - s, width, s};
    const uint64_t bytes = rowSize * uint64_t(V.Height());
    std::unique_ptr<uint8_t[]> buffer(CImage::AllocateBuffer(bytes));
    int copied = 0;
    if (buffer) {
        const IMAGE_BUFFER src{pixels, w, h, n, bytesPerChannel, image->GetBytesPerLine(),
                               uint64_t(image->GetBytesPerLine()) * uint64_t(h)};
        const IMAGE_BUFFER dst{buffer.get(), V.Width(), V.Height(), n, bytesPerChannel, int32_t(rowSize), bytes};
        const IMAGE_RECT dstRect{0, 0, V.Width(), V.Height()};
        copied = ApplyLutScaled(&dst, &dstRect, &src, &sourceRect, lut);
    }
    // Reached whether or not the allocation and the copy succeeded, so the table and the lock are
    // released before the result is tested.
    FreeLevelLut(lut);
    image->UnlockBits();
    if (!copied) return nullptr;
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = V.Width();
    header.biHeight = V.Height();
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bits);
    header.biSizeImage = uint32_t(bytes);
    std::unique_ptr<CImage> result;
    if (kind == kImageKindLead) result = std::make_unique<CLeadImage>();
    else result = std::make_unique<CTiff16Image>();
    result->SetSignificantBits(bar_->GetBitDepth());
    if (!result->CreateFromDib(&header, buffer.get())) return nullptr;
    // On success the new image keeps using the buffer, so ownership is given up here; on failure
    // the unique_ptr still frees it.
    buffer.release();
    return result.release();
}

}  // namespace manager
