/*
 * Implements the image interface on top of a Bitmap with up to 8 bits or 24 bits a pixel. Loading,
 * pasting and creating build a new Bitmap first and hand it to AssignBitmap, which also drops the
 * cached colour mode and the lock. The colour mode is worked out on demand, with 0 meaning
 * unknown, so code that changes pixels has to reset or set it. Painting goes through a separate
 * canvas that reaches the image only in ReleaseImageDC. Saving checks the disk space and then
 * replaces the target file.
 */
#include "manager/image/lead_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <cstring>

#include "manager/image/exif_io.h"
#include "manager/image/file_formats.h"
#include "manager/image/qt_bridge.h"
#include "manager/image/save_support.h"
#include "platform/file_replace.h"

namespace manager {

namespace {

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

CLeadImage::CLeadImage() = default;
CLeadImage::~CLeadImage() = default;

// Returns a painter on an RGB32 copy, because QPainter cannot draw on indexed images. Repeated
// calls share one painter, which this object owns, and the bitmap stays unchanged until
// ReleaseImageDC.
QPainter* CLeadImage::GetImageDC() {
    if (bitmap_.Empty()) return nullptr;
    if (!painter_) {
        canvas_ = BitmapToQImage(bitmap_).convertToFormat(QImage::Format_RGB32);
        painter_ = std::make_unique<QPainter>(&canvas_);
    }
    return painter_.get();
}

void CLeadImage::ReleaseImageDC() {
    if (!painter_) return;
    // The painter has to end and go before the canvas is read and, further down, replaced.
    painter_->end();
    painter_.reset();
    // If a conversion below fails, the drawing is dropped and the old bitmap stays.
    Bitmap drawn;
    if (BitmapFromQImage(canvas_, drawn)) {
        const int bits = bitmap_.BitsPerPixel();
        const auto palette = bitmap_.Palette();
        const bool grey = bitmap_.HasGreyPalette();
        bool ok = true;
        // Back to the image's own form and row order.
        if (bits == 24) ok = drawn.To24();
        else if (grey && bits == 8) ok = drawn.BitsPerPixel() == 8 || drawn.ToGrey8();
        else ok = drawn.ToPalette(palette, bits);
        if (ok && drawn.TopDown() != bitmap_.TopDown()) {
            Bitmap flipped;
            ok = flipped.Create(drawn.Width(), drawn.Height(), drawn.BitsPerPixel(), bitmap_.TopDown());
            if (ok) {
                flipped.Palette() = drawn.Palette();
                for (int32_t y = 0; y < drawn.Height(); ++y)
                    std::memcpy(flipped.StoredRow(flipped.StoredIndex(y)), drawn.StoredRow(drawn.StoredIndex(y)), drawn.Stride());
                drawn = std::move(flipped);
            }
        }
        if (ok) {
            drawn.SetResolution(bitmap_.XResolution(), bitmap_.YResolution());
            // AssignBitmap clears the mode. RGB is certain to hold still, but drawing may have
            // turned a grey image into a coloured one or the reverse, so other modes are worked
            // out again.
            const int mode = colorMode_;
            AssignBitmap(std::move(drawn));
            colorMode_ = mode == kColorModeRgb ? mode : 0;
        }
    }
    canvas_ = QImage();
}

int CLeadImage::GetViewPerspective() const { return bitmap_.TopDown() ? kTopDown : kBottomUp; }

bool CLeadImage::IsGrayBitmap() const {
    if (bitmap_.Empty() || bitmap_.BitsPerPixel() > 8) return false;
    if (bitmap_.BitsPerPixel() == 8) {
        // An 8-bit image that is entirely black or entirely white counts as grey whatever its
        // palette holds. One differing pixel ends the scan and leaves the decision to the palette.
        const COLORREF first = bitmap_.ColorAt(0, 0);
        if (first == RGBColor(0, 0, 0) || first == RGBColor(255, 255, 255)) {
            bool uniform = true;
            for (int32_t y = 0; y < bitmap_.Height() && uniform; ++y)
                for (int32_t x = 0; x < bitmap_.Width(); ++x)
                    if (bitmap_.ColorAt(y, x) != first) {
                        uniform = false;
                        break;
                    }
            if (uniform) return true;
        }
    }
    return bitmap_.HasGreyPalette();
}

int CLeadImage::GetColorMode() {
    if (colorMode_ != 0) return colorMode_;
    if (bitmap_.Empty()) return 0;
    colorMode_ = bitmap_.BitsPerPixel() <= 8 ? (IsGrayBitmap() ? kColorModeGrey : kColorModeIndex) : kColorModeRgb;
    return colorMode_;
}

void CLeadImage::AssignBitmap(Bitmap bitmap) {
    bitmap_ = std::move(bitmap);
    colorMode_ = 0;
    locked_ = false;
}

// Takes `bits` over only on success: each failing return comes before the delete[], so the caller
// still owns the rows then. A null `bits` gives a white image.
bool CLeadImage::CreateFromDib(const BITMAPINFOHEADER* header, uint8_t* bits) {
    if (!header) return false;
    const bool topDown = header->biHeight <= 0;
    // Widened before negating, since the lowest 32-bit value has no positive counterpart.
    const int64_t height = header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight;
    // 32-bit rows (blue, green, red and an unused byte) are kept as 24-bit pixels.
    const bool wide = header->biBitCount == 32;
    const int depth = wide ? 24 : header->biBitCount;
    Bitmap bitmap;
    if (height > kMaxDimension || !bitmap.Create(header->biWidth, int32_t(height), depth, topDown)) {
        // Only a request above 4 GB is reported as a memory problem; other refusals, such as an
        // unsupported depth, just return false.
        if (height * int64_t(std::max(header->biWidth, 0)) * std::max<int>(depth, 1) / 8 > (int64_t(1) << 32))
            ReportOutOfMemory();
        return false;
    }
    if (bits && wide) {
        for (int32_t y = 0; y < bitmap.Height(); ++y) {
            // Source rows of 4 bytes a pixel need no padding, while the 24-bit target rows may, so
            // each row is located on its own. Both sides are in stored order and no row is
            // flipped.
            const uint8_t* src = bits + size_t(y) * size_t(bitmap.Width()) * 4;
            uint8_t* dst = bitmap.StoredRow(y);
            for (int32_t x = 0; x < bitmap.Width(); ++x) std::memcpy(dst + 3 * size_t(x), src + 4 * size_t(x), 3);
        }
    } else if (bits) {
        const uint64_t dataSize = header->biSizeImage ? header->biSizeImage : uint64_t(bitmap.Stride()) * uint64_t(height);
        // The copy is limited to the bitmap's own buffer, so a larger biSizeImage cannot write
        // past its end.
        std::memcpy(bitmap.Bits().data(), bits, size_t(std::min<uint64_t>(dataSize, bitmap.Bits().size())));
    } else {
        bitmap.Fill(RGBColor(255, 255, 255));
    }
    bitmap.SetResolution(header->biXPelsPerMeter ? header->biXPelsPerMeter : 72,
                         header->biYPelsPerMeter ? header->biYPelsPerMeter : 72);
    AssignBitmap(std::move(bitmap));
    path_.clear();
    delete[] bits;  // the image owns the caller's rows from here on; ours are a copy
    return true;
}

bool CLeadImage::Load(const std::string& path) {
    if (path.empty()) return false;
    Bitmap bitmap;
    if (!DecodeImageFile(path, bitmap, lastError_)) {
        // A failed load also discards the image held before; the reason remains in lastError_.
        Free();
        return false;
    }
    AssignBitmap(std::move(bitmap));
    SetPathName(path);
    return true;
}

bool CLeadImage::PasteFromClipboard() {
    const QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    Bitmap bitmap;
    if (!clipboard || !BitmapFromQImage(clipboard->image(), bitmap)) {
        Free();
        return false;
    }
    AssignBitmap(std::move(bitmap));
    return true;
}

bool IsClipboardImageAvailable() {
    const QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    return clipboard && !clipboard->image().isNull();
}

void CLeadImage::Free() {
    bitmap_.Clear();
    colorMode_ = 0;
    locked_ = false;
}

bool CLeadImage::Save(const std::string& path, int format, int bitsPerPixel, int quality,
                      const transfer::tagEXIFINFO* exif) {
    if (bitmap_.Empty()) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    const uint64_t freeBytes = FreeBytesForPath(path);
    const uint64_t oldSize = ExistingFileSize(path);
    // Size of the raw pixels without row padding: 1000 x 1000 at 24 bits needs 3,000,000 bytes.
    const uint64_t needed = uint64_t(bitmap_.Height()) * uint64_t(bitmap_.Width()) * uint64_t(std::max(bitsPerPixel, 0)) / 8;
    const bool roomForRaw = HasRoomStrict(freeBytes, oldSize, needed);
    // JPEG usually ends up far smaller than the raw pixels, so a lack of room for those does not
    // refuse it yet. Its real size is checked after encoding.
    const bool compressed = format == kFormatJpeg || format == kFormatJpegExif;
    if (!roomForRaw && !compressed) {
        SetSaveError(kSaveErrorDiskFull, path);
        return false;
    }
    if (format == kFormatTiff || format == kFormatTiffExif) {
        // Uncompressed: written straight into the new file, never whole in memory.
        Bitmap converted;
        // The result points either to bitmap_ or to `converted`, so `converted` has to live until
        // the file is written.
        const Bitmap* source = BitmapAtDepth(bitmap_, bitsPerPixel, converted, lastError_);
        if (!source) {
            SetSaveError(kSaveErrorCannotSave, path);
            return false;
        }
        const bool withExif = exif && format == kFormatTiffExif;
        return WriteFileReplacingWith(path, [&](platform::ReplacementFile& file) {
            if (!EncodeTiffFile(*source, file.fd(), lastError_)) return false;
            if (!withExif) return true;
            // Embedding reads the TIFF just written through a second descriptor while it writes
            // through the first. A failed open counts as a failed save.
            const int reader = ::open(file.temporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
            const bool added = reader >= 0 && EmbedExifInTiffFile(file.fd(), reader, *exif, lastError_);
            // close() may overwrite errno, so the value left by the embedding step is put back.
            const int saved = errno;
            if (reader >= 0) ::close(reader);
            errno = saved;
            return added;
        });
    }
    std::vector<uint8_t> bytes;
    if (!EncodeImage(bitmap_, format, bitsPerPixel, quality, bytes, lastError_)) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    if (exif && IsExifFormat(format) && !EmbedExif(bytes, format, *exif, lastError_)) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    // Only a JPEG that failed the raw estimate gets here with roomForRaw false; now the encoded
    // size, EXIF data included, decides.
    if (!roomForRaw && !HasRoomAtLeast(freeBytes, oldSize, bytes.size())) {
        SetSaveError(kSaveErrorDiskFull, path);
        return false;
    }
    return WriteFileReplacing(path, bytes);
}

bool CLeadImage::Draw(QPainter* painter, const RECT* source, const RECT* sourceClip, const RECT* destination,
                      const RECT* destinationClip) {
    if (bitmap_.Empty() || !painter) return false;
    // Ends a lock still held, which also makes a cached grey or index mode be worked out again.
    UnlockBits();
    const QImage image = BitmapToQImage(bitmap_);
    if (image.isNull()) return false;
    RECT src = source ? *source : RECT{0, 0, GetWidth(), GetHeight()};
    RECT dst = destination ? *destination : src;
    painter->save();
    if (destinationClip) painter->setClipRect(ToQRect(*destinationClip), Qt::IntersectClip);
    // Nothing visible is not an error: the painter is restored and the call succeeds.
    if (sourceClip && !IntersectRect(src, src, *sourceClip)) {
        painter->restore();
        return true;
    }
    painter->drawImage(ToQRect(dst), image, ToQRect(src));
    painter->restore();
    return true;
}

bool CLeadImage::ToGrayscale() {
    // Returns false for an image that is already grey as well as for a failed conversion, so false
    // does not by itself mean an error. ToIndexColor and ToRGB do likewise.
    if (GetColorMode() == kColorModeGrey || !bitmap_.ToGrey8()) return false;
    colorMode_ = kColorModeGrey;
    return true;
}

bool CLeadImage::ToIndexColor() {
    if (GetColorMode() == kColorModeIndex || !bitmap_.ToOptimizedPalette8()) return false;
    colorMode_ = kColorModeIndex;
    return true;
}

bool CLeadImage::ToRGB() {
    if (GetColorMode() == kColorModeRgb) return false;
    return ConvertTo24Bit();
}

bool CLeadImage::ConvertTo24Bit() {
    if (!bitmap_.To24()) return false;
    colorMode_ = kColorModeRgb;
    return true;
}

// Maps this image to the other one's palette at 8 bits. An image without a palette, such as a
// 24-bit one, cannot serve as the model.
bool CLeadImage::ConvertToPaletteOf(CLeadImage* other) {
    if (!other || other->bitmap_.Empty() || other->bitmap_.Palette().empty() ||
        !bitmap_.ToPalette(other->bitmap_.Palette(), 8))
        return false;
    colorMode_ = kColorModeIndex;
    return true;
}

bool CLeadImage::CopyToClipboard(const RECT* rect) {
    std::unique_ptr<CImage> part(CopyArea(rect));
    QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!part || !clipboard) return false;
    // The cast holds because CopyArea creates a CLeadImage.
    clipboard->setImage(BitmapToQImage(static_cast<CLeadImage*>(part.get())->bitmap_));
    return true;
}

bool CLeadImage::PasteImage(int x, int y, CImage* source) {
    auto* lead = dynamic_cast<CLeadImage*>(source);
    if (!lead || lead->bitmap_.Empty()) return false;
    // The real result of the combine: false when the source lies wholly outside.
    const bool combined = bitmap_.Combine(x, y, lead->bitmap_);
    // Pasted pixels can change whether a palette image counts as grey, so the mode is worked out
    // again on the next request.
    if (combined && GetColorMode() != 0 && bitmap_.BitsPerPixel() <= 8) colorMode_ = 0;
    return combined;
}

bool CLeadImage::FillRect(const RECT* rect, COLORREF color) {
    if (!rect || bitmap_.Empty() || rect->IsEmpty()) return false;
    Bitmap patch;
    if (!patch.Create(rect->Width(), rect->Height(), 24, false)) return false;
    patch.Fill(color);
    // The patch is brought to the image's own colour form before it is combined, so in an index
    // image the colour becomes one its palette offers.
    const int mode = GetColorMode();
    bool ready = true;
    if (mode == kColorModeGrey) ready = patch.ToGrey8();
    else if (mode == kColorModeIndex) ready = patch.ToPalette(bitmap_.Palette(), bitmap_.BitsPerPixel());
    if (!ready) return false;
    return bitmap_.Combine(rect->left, rect->top, patch);
}

// Returns a new image the caller must delete, or null when the rectangle misses the picture. A
// null `rect` copies everything.
CImage* CLeadImage::CopyArea(const RECT* rect) {
    if (bitmap_.Empty()) return nullptr;
    RECT area{0, 0, GetWidth(), GetHeight()};
    if (rect && !IntersectRect(area, *rect, area)) return nullptr;
    // CopyStoredRect counts rows as they lie in memory, so the clipped area is converted first.
    ConvertRect(&area);
    Bitmap part;
    if (!bitmap_.CopyStoredRect(area.left, area.top, area.Width(), area.Height(), part)) return nullptr;
    auto* copy = new CLeadImage;
    copy->AssignBitmap(std::move(part));
    // Keeps the mode of the whole image; judged alone, a plain black or white part of an index
    // image would count as grey.
    copy->colorMode_ = colorMode_;
    copy->SetPathName(path_);
    return copy;
}

bool CLeadImage::ConvertRect(RECT* rect) {
    if (!rect || bitmap_.Empty()) return false;
    if (!bitmap_.TopDown()) {
        // Mirrors the rows of a bottom-up image: with a height of 100, top 10 and bottom 30 become
        // 70 and 90. `top` is saved because rect->top is overwritten first. Applying it twice
        // restores the rectangle.
        const int32_t h = bitmap_.Height(), top = rect->top;
        rect->top = h - rect->bottom;
        rect->bottom = h - top;
    }
    return true;
}

tagPIXELVALUE CLeadImage::GetPixelValue(int x, int y) {
    tagPIXELVALUE value;
    value.bitsPerChannel = 8;
    if (bitmap_.Empty()) return value;
    const COLORREF c = bitmap_.ColorAt(bitmap_.TopDown() ? y : bitmap_.Height() - 1 - y, x);
    // A position the bitmap refuses leaves all three channels at 0.
    if (c != kPixelError) {
        value.red = RedOf(c);
        value.green = GreenOf(c);
        value.blue = BlueOf(c);
    }
    return value;
}

bool CLeadImage::GetRow(int row, uint8_t* buffer) {
    if (bitmap_.Empty() || !buffer || row < 0 || row >= bitmap_.Height()) return false;
    // Copies a whole stored row, padding included, so the buffer needs GetBytesPerLine-style room
    // of one full stride.
    std::memcpy(buffer, bitmap_.StoredRow(bitmap_.StoredIndex(row)), bitmap_.Stride());
    return true;
}

uint8_t* CLeadImage::GetRowPointer(int row) {
    // Row pointers are handed out only between LockBits and UnlockBits; assigning or freeing the
    // bitmap also ends the lock.
    if (!locked_ || row < 0 || row >= bitmap_.Height()) return nullptr;
    return bitmap_.StoredRow(bitmap_.StoredIndex(row));
}

uint8_t* CLeadImage::LockBits() {
    if (bitmap_.Empty()) return nullptr;
    locked_ = true;
    // Points at the first stored row, which for a bottom-up image is the lowest one of the
    // picture.
    return bitmap_.Bits().data();
}

void CLeadImage::UnlockBits() {
    if (locked_) colorMode_ = colorMode_ == kColorModeRgb ? colorMode_ : 0;  // pixels may have changed
    locked_ = false;
}

bool CLeadImage::Resize(int width, int height, int method) {
    if (method < 0 || method > 2 || bitmap_.Empty()) return false;
    // Counts at least 8 bits a pixel, so a 1-bit image is measured as if it had one byte each.
    if (int64_t(width) * height * std::max(bitmap_.BitsPerPixel(), 8) / 8 > int64_t(kMaxPixelBytes)) {
        ReportOutOfMemory();
        return false;
    }
    return bitmap_.Resize(width, height, ResizeMethod(method));
}

// Shrinks the box to the picture's proportions and returns the size used through both parameters.
// A 400 x 200 image in a 100 x 100 box has factors 0.25 and 0.5; the smaller one wins and gives
// 100 x 50.
bool CLeadImage::ResizeToFit(int& boxWidth, int& boxHeight, int method) {
    if (bitmap_.Empty()) return false;
    const float sx = float(boxWidth) / float(GetWidth()), sy = float(boxHeight) / float(GetHeight());
    if (sy <= sx) boxWidth = int(float(GetWidth()) * sy);
    else boxHeight = int(float(GetHeight()) * sx);
    // Very narrow pictures can round down to 0, so each side keeps at least one pixel.
    boxWidth = std::max(boxWidth, 1);
    boxHeight = std::max(boxHeight, 1);
    return Resize(boxWidth, boxHeight, method);
}

}  // namespace manager
