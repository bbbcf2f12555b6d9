/*
 * Keeps a picture as tightly packed 16-bit samples, grey or red-green-blue, together with an 8-bit
 * image that is used to show it. New sample buffers mostly enter through Adopt, which replaces the
 * old ones and rebuilds the display; Load instead leaves the display pending until Display first
 * needs it. Edits work on the samples and then rebuild the display, so the samples are the master
 * copy. Methods that take a picture row map it with StoredIndex, and rectangles are mapped with
 * ConvertRect, because rows may be stored bottom-up. Clipboard blocks and area copies are both
 * turned into images by CreateFromDib.
 */
#include "manager/image/tiff16_image.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/resize.h"
#include "manager/image/file_formats.h"
#include "manager/image/pixel_order.h"
#include "manager/image/save_support.h"
#include "manager/image/tiff_memory.h"

namespace manager {

namespace {

// Length of the BITMAPINFOHEADER at the start of a clipboard block; the pixel rows follow directly
// after it.
constexpr size_t kHeaderBytes = 40;

// Display bytes of 16-bit samples: the sample shifted down, at most 255 (samples above the
// significant range show as white rather than wrapping round to dark). Sixteen at a time.
void ReduceSamples(uint8_t* dst, const uint16_t* src, size_t count, int shift) {
    size_t i = 0;
#if defined(__x86_64__)
    // SSE2 belongs to every x86-64 processor, so this part needs no check at run time, unlike the
    // colour shuffle below.
    const __m128i bits = _mm_cvtsi32_si128(shift);
    const __m128i top = _mm_set1_epi16(255);
    for (; i + 16 <= count; i += 16) {
        __m128i a = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), bits);
        __m128i b = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8)), bits);
        a = _mm_sub_epi16(a, _mm_subs_epu16(a, top));  // min(a, 255) with SSE2 alone
        b = _mm_sub_epi16(b, _mm_subs_epu16(b, top));
        // The pack instruction reads its input as signed words. A sample such as 40000 with shift
        // 0 would count as negative and come out as 0, so the limit to 255 has to be applied
        // before this step.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
    }
#endif
    // Finishes the last 0 to 15 samples, or the whole row on other processors, with the same
    // result as the vector steps.
    for (; i < count; ++i) dst[i] = uint8_t(std::min<uint32_t>(uint32_t(src[i]) >> shift, 255u));
}

#if defined(__x86_64__)
// Byte shuffles that turn 16 pixels of red, green, blue bytes (three registers) into blue, green,
// red: output byte n comes from input byte 3 (n / 3) + 2 - n % 3, in whichever register holds it.
struct SwapMasks {
    // The alignment is required by the aligned loads that read these masks.
    alignas(16) int8_t from[3][3][16];  // [output register][input register][byte]
    SwapMasks() {
        for (int n = 0; n < 48; ++n) {
            // Byte 0 comes from byte 2, byte 1 from 1 and byte 2 from 0. Output byte 15 starts the
            // sixth pixel and comes from byte 3 * 5 + 2 = 17, which is byte 1 of the second
            // register.
            const int source = 3 * (n / 3) + 2 - n % 3;
            // A negative index makes the shuffle write zero. Each output byte is therefore nonzero
            // in at most one of the shuffled registers, and they can be joined with a plain OR.
            for (int q = 0; q < 3; ++q) from[n / 16][q][n % 16] = source / 16 == q ? int8_t(source % 16) : int8_t(-128);
        }
    }
};

// Sixteen colour pixels of 16-bit red, green, blue samples to display bytes in the bitmap's blue,
// green, red order in one pass; the rest of the row in the plain way.
__attribute__((target("ssse3"))) size_t ReduceColourShuffled(uint8_t* dst, const uint16_t* src, size_t pixels,
                                                             int shift) {
    // Built once, on the first call. The function is compiled for SSSE3, so callers must have
    // found that the processor supports it.
    static const SwapMasks masks;
    const auto mask = [](int r, int q) { return _mm_load_si128(reinterpret_cast<const __m128i*>(masks.from[r][q])); };
    // Two masks are left out because they would be all zero: the first output register needs
    // nothing from the third input, and the last output needs nothing from the first. The middle
    // one draws on all three.
    const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2),
                  m21 = mask(2, 1), m22 = mask(2, 2);
    const __m128i bits = _mm_cvtsi32_si128(shift);
    const __m128i top = _mm_set1_epi16(255);
    // Reduces 16 samples to 16 bytes in the same way as ReduceSamples, but keeps them in a
    // register so that they can be shuffled without a trip through memory.
    const auto bytes = [&](const uint16_t* at) {
        __m128i a = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), bits);
        __m128i b = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8)), bits);
        a = _mm_sub_epi16(a, _mm_subs_epu16(a, top));
        b = _mm_sub_epi16(b, _mm_subs_epu16(b, top));
        return _mm_packus_epi16(a, b);
    };
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        // Sixteen pixels are 48 samples, read as three groups of 16, and become 48 bytes in three
        // registers.
        const uint16_t* at = src + 3 * i;
        const __m128i x0 = bytes(at), x1 = bytes(at + 16), x2 = bytes(at + 32);
        __m128i* out = reinterpret_cast<__m128i*>(dst + 3 * i);
        _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(x0, m00), _mm_shuffle_epi8(x1, m01)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x0, m10), _mm_shuffle_epi8(x1, m11)),
                                               _mm_shuffle_epi8(x2, m12)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(x1, m21), _mm_shuffle_epi8(x2, m22)));
    }
    // The number of pixels done, a multiple of 16, so the caller knows where to go on: 32 for a
    // row of 37.
    return i;
}
#endif

}  // namespace

// Takes ownership of the samples and frees the previous buffer, so row pointers handed out earlier
// become invalid. A false result means that the display could not be built; the new samples and
// sizes are in place even then.
bool CTiff16Image::Adopt(int32_t width, int32_t height, bool topDown, bool grey, std::unique_ptr<uint8_t[]> samples) {
    samples_ = std::move(samples);
    width_ = width;
    height_ = height;
    topDown_ = topDown;
    grey_ = grey;
    return RebuildDisplayImage();
}

// Makes the image from a header and, if given, a buffer of packed rows. That buffer must come from
// new[], because on success it belongs to this image; on failure it stays with the caller. Without
// a buffer the picture starts out white.
bool CTiff16Image::CreateFromDib(const BITMAPINFOHEADER* header, uint8_t* bits) {
    // The smallest 32-bit height is refused because its sign cannot be turned without overflow in
    // the next step.
    if (!header || header->biWidth <= 0 || header->biWidth > kMaxDimension || header->biHeight == INT32_MIN ||
        (header->biBitCount != 16 && header->biBitCount != 48))
        return false;
    const int32_t height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (height == 0 || height > kMaxDimension) return false;
    const bool grey = header->biBitCount == 16;
    std::unique_ptr<uint8_t[]> samples;
    if (bits) {
        samples.reset(bits);
    } else {
        // Rows are packed with no padding to four bytes: 5 pixels of 48 bits take 30 bytes. The
        // multiplication is done in 64 bits so that large sizes do not wrap round.
        samples.reset(AllocateBuffer(uint64_t(header->biWidth) * uint64_t(height) * header->biBitCount / 8));
        if (!samples) return false;
        // All bytes 0xFF make each sample 65535, which is white in grey and in colour.
        std::memset(samples.get(), 0xFF, size_t(uint64_t(header->biWidth) * uint64_t(height) * header->biBitCount / 8));
    }
    // A header with no resolution gets 72, which is also what pasted clipboard blocks end up with.
    xdpi_ = header->biXPelsPerMeter ? header->biXPelsPerMeter : 72;
    ydpi_ = header->biYPelsPerMeter ? header->biYPelsPerMeter : 72;
    // The sign of the height carries the row order: negative means top-down, positive means
    // bottom-up.
    if (!Adopt(header->biWidth, height, header->biHeight <= 0, grey, std::move(samples))) {
        // The release has to come before the reset, which would otherwise free memory the caller
        // still owns. A buffer allocated here is not released and so is freed by the reset.
        if (bits) samples_.release();  // the caller keeps its buffer on failure
        samples_.reset();
        ReportOutOfMemory();
        return false;
    }
    return true;
}

// Reads the first picture of a strip TIFF. Everything goes into local variables until the last row
// is in, so a file that fails on the way leaves the present picture as it was.
bool CTiff16Image::Load(const std::string& path) {
    SilenceTiffMessages();
    TiffHandle tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) {
        lastError_ = "TIFF: the file cannot be opened";
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 0, photometric = 0;
    if (!ReadTiffSize(tiff.get(), width, height, lastError_)) return false;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    // Missing photometric information is a reason to refuse, since without it the samples cannot
    // be told apart as grey or colour.
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) ||
        (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB)) {
        lastError_ = "TIFF: only grey and RGB pictures are read";
        return false;
    }
    // The sample buffer holds 16-bit samples; any other depth would be read past its end.
    if (bps != 16 ||
        (photometric == PHOTOMETRIC_MINISBLACK ? spp != 1 : spp < 3) || TIFFIsTiled(tiff.get())) {
        lastError_ = "TIFF: not a 16-bit grey or RGB picture in strips";
        return false;
    }
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK;
    const int channels = grey ? 1 : 3;
    const tmsize_t lineBytes = TIFFScanlineSize(tiff.get());
    // This also turns away files that store each channel in a plane of its own. There a scanline
    // covers one channel: 100 pixels of RGB give 200 bytes, while 600 are needed.
    if (lineBytes < tmsize_t(width) * spp * 2) {
        lastError_ = "TIFF: the scanline size does not match the picture";
        return false;
    }
    const uint64_t rowBytes = uint64_t(width) * channels * 2;
    // Asked before the buffer is allocated, so that a small damaged file claiming huge dimensions
    // is refused without reserving memory for them.
    if (!TiffDataCanHold(tiff.get(), uint64_t(lineBytes) * height, lastError_)) return false;
    std::unique_ptr<uint8_t[]> samples(AllocateBuffer(rowBytes * height));
    if (!samples) return false;
    // When the file's rows are laid out exactly like the sample buffer, libtiff decodes straight
    // into it and no line buffer is allocated.
    const bool direct = spp == channels && uint64_t(lineBytes) == rowBytes;  // rows land in place
    std::vector<uint8_t> line(direct ? 0 : static_cast<size_t>(lineBytes));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* dst = samples.get() + rowBytes * y;
        if (TIFFReadScanline(tiff.get(), direct ? dst : line.data(), y, 0) < 0) {
            lastError_ = "TIFF: row " + std::to_string(y) + " cannot be read";
            return false;
        }
        if (!direct) {
            if (spp == channels) {
                std::memcpy(dst, line.data(), size_t(rowBytes));
            } else {
                // Grey files with extra channels were refused above, so this is colour with more
                // than three. With four channels a pixel takes 8 bytes in the line, of which the
                // first 6 are kept.
                for (uint32_t x = 0; x < width; ++x)
                    std::memcpy(dst + 6 * size_t(x), line.data() + size_t(x) * spp * 2, 6);
            }
        }
    }
    xdpi_ = TiffDpi(tiff.get(), TIFFTAG_XRESOLUTION);
    ydpi_ = TiffDpi(tiff.get(), TIFFTAG_YRESOLUTION);
    tiff.reset();
    samples_ = std::move(samples);
    width_ = int32_t(width);
    height_ = int32_t(height);
    // Scanlines are placed in the order of the file, from the top down.
    topDown_ = true;
    grey_ = grey;
    SetPathName(path);
    // The old display belongs to the previous picture and must go. The new one is left until it is
    // asked for, so a file that is loaded but not shown costs no conversion.
    display_.reset();
    displayPending_ = true;
    return true;
}

// Writes an uncompressed TIFF with the image's own depth; the depth passed in is checked and used
// for the estimate of space. The resolution comes from the image, and the EXIF data is not used.
bool CTiff16Image::Save(const std::string& path, int format, int bitsPerPixel, int, const transfer::tagEXIFINFO*) {
    if (format != kFormatTiff || (bitsPerPixel != 16 && bitsPerPixel != 48) || !samples_) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    // The pixel bytes plus an allowance for header and tags: a grey picture of 101 by 50 needs
    // 10100 + 2048 = 12148 bytes.
    const uint64_t needed = uint64_t(height_) * uint64_t(width_) * uint64_t(bitsPerPixel) / 8 + 2048;
    if (!HasRoomAtLeast(FreeBytesForPath(path), ExistingFileSize(path), needed)) {
        SetSaveError(kSaveErrorDiskFull, path);
        return false;
    }
    // The file is put together in memory first, so an error from libtiff leaves the file on disk
    // untouched. The buffer is declared before the handle because it has to outlive it.
    TiffMemory memory;
    TiffHandle tiff(OpenTiffMemory(memory, "w"));
    if (!tiff) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    TIFF* t = tiff.get();
    const int bits = GetBitsPerPixel();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width_));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height_));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bits == 48 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bits / 16));
    const uint32_t rowBytes = uint32_t(bits / 8) * uint32_t(width_);
    // As many rows as fit in 8192 bytes, within the height of the picture. Grey rows of 202 bytes
    // give 40. A row longer than 8192 bytes divides to 0, which is raised to 1.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(1, std::min<uint32_t>(uint32_t(height_), 8192 / rowBytes)));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(xdpi_));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(ydpi_));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (int32_t y = 0; y < height_; ++y) {
        // Rows go out from the top of the picture whatever their stored order, so the file needs
        // no orientation tag.
        if (TIFFWriteScanline(t, StoredRow(StoredIndex(y)), uint32_t(y), 0) < 0) {
            SetSaveError(kSaveErrorCannotSave, path);
            return false;
        }
    }
    if (!TIFFWriteDirectory(t) || memory.writeFailed) {
        SetSaveError(kSaveErrorCannotSave, path);
        return false;
    }
    // The handle is closed before the bytes are used, so that anything libtiff still has to write
    // reaches the memory buffer.
    tiff.reset();
    return WriteFileReplacing(path, memory.bytes);
}

bool CTiff16Image::Draw(QPainter* painter, const RECT* source, const RECT* sourceClip, const RECT* destination,
                        const RECT* destinationClip) {
    // Display comes first because it builds a display that is still pending after Load; display_
    // on its own could be null.
    return Display() && display_->Draw(painter, source, sourceClip, destination, destinationClip);
}

// The pending flag is cleared along with the display, so a later Draw finds nothing to build.
// Resolution, path and significant bits are kept.
void CTiff16Image::Free() {
    display_.reset();
    displayPending_ = false;
    samples_.reset();
    width_ = height_ = 0;
}

bool CTiff16Image::CreateDisplayBitmap(Bitmap& bitmap, int32_t width, int32_t height, bool topDown,
                                       bool grey) const {
    // The display keeps the sample row order; its rows are built in place.
    return bitmap.Create(width, height, grey ? 8 : 24, topDown, InitialPixels::kPaddingOnly);
}

// Turns one stored row into display bytes. The shift brings the highest significant bit to the top
// of a byte: 12 bits give 4, 16 give 8, and 8 give 0.
void CTiff16Image::MakeDisplayRow(uint8_t* dst, const uint16_t* src, int32_t width, bool grey) const {
    const int shift = std::max(significantBits_ - 8, 0);
    if (grey) {
        ReduceSamples(dst, src, size_t(width), shift);
        return;
    }
    size_t done = 0;
#if defined(__x86_64__)
    // The processor is asked once and the answer kept, since this runs for each row.
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles) done = ReduceColourShuffled(dst, src, size_t(width), shift);
#endif
    const size_t rest = size_t(width) - done;
    // The pixels left over from the shuffle, or all of them without it. With 37 pixels and 32
    // done, 15 samples remain, starting at sample 96.
    ReduceSamples(dst + 3 * done, src + 3 * done, 3 * rest, shift);
    // Limited to the tail, because the shuffled part already has blue first and swapping it again
    // would undo that.
    SwapRedBlue24(dst + 3 * done, dst + 3 * done, rest);  // red, green, blue to the bitmap's order
}

// An existing display object is given the new bitmap instead of being replaced, so pointers to it
// stay valid across a successful rebuild.
void CTiff16Image::InstallDisplay(Bitmap&& bitmap) const {
    bitmap.SetResolution(xdpi_ ? xdpi_ : 72, ydpi_ ? ydpi_ : 72);
    if (!display_) display_ = std::make_unique<CLeadImage>();
    display_->AssignBitmap(std::move(bitmap));
    display_->SetPathName(path_);
}

bool CTiff16Image::RebuildDisplayImage() { return BuildDisplay(); }

// The flag is cleared before the attempt, so a display that cannot be allocated is not tried again
// on each draw.
bool CTiff16Image::BuildDisplay() const {
    displayPending_ = false;
    if (!samples_) return false;
    Bitmap bitmap;
    if (!CreateDisplayBitmap(bitmap, width_, height_, topDown_, grey_)) {
        // An older display would no longer match the samples, so after a failure there is none at
        // all.
        display_.reset();
        return false;
    }
    // Samples and bitmap share one row order, so stored row y goes to stored row y without any
    // mapping.
    for (int32_t y = 0; y < height_; ++y) MakeDisplayRow(bitmap.StoredRow(y), StoredRow(y), width_, grey_);
    InstallDisplay(std::move(bitmap));
    return true;
}

// Gives the display, building it first if Load left it pending. The result is null when there is
// no picture or no memory for the bitmap.
CLeadImage* CTiff16Image::Display() const {
    if (displayPending_ && !BuildDisplay()) ReportOutOfMemory();
    return display_.get();
}

// A false result covers an image that is already grey as well as one without samples, so it does
// not have to mean an error.
bool CTiff16Image::ToGrayscale() {
    if (!samples_ || grey_) return false;
    const size_t pixels = size_t(width_) * size_t(height_);
    std::unique_ptr<uint8_t[]> grey(AllocateBuffer(uint64_t(pixels) * 2));
    if (!grey) return false;
    const auto* src = reinterpret_cast<const uint16_t*>(samples_.get());
    auto* dst = reinterpret_cast<uint16_t*>(grey.get());
    // The weights 77, 150 and 29 add up to 256, so white stays at 65535. The largest sum, 65535 *
    // 256 = 16776960, fits easily in 32 bits.
    for (size_t i = 0; i < pixels; ++i)
        dst[i] = uint16_t((77u * src[3 * i] + 150u * src[3 * i + 1] + 29u * src[3 * i + 2]) >> 8);
    return Adopt(width_, height_, topDown_, true, std::move(grey));
}

bool CTiff16Image::ToRGB() {
    if (!samples_ || !grey_) return false;
    const size_t pixels = size_t(width_) * size_t(height_);
    std::unique_ptr<uint8_t[]> rgb(AllocateBuffer(uint64_t(pixels) * 6));
    if (!rgb) return false;
    const auto* src = reinterpret_cast<const uint16_t*>(samples_.get());
    auto* dst = reinterpret_cast<uint16_t*>(rgb.get());
    // Each grey sample is repeated for all three channels, so the colour picture looks the same as
    // before.
    for (size_t i = 0; i < pixels; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
    return Adopt(width_, height_, topDown_, false, std::move(rgb));
}

// Turns a rectangle in picture rows into one in stored rows, in place. With height 10, rows 2 to 5
// of a bottom-up image become 5 to 8. Applying it twice gives the first rectangle back, and
// top-down images leave it as it is.
bool CTiff16Image::ConvertRect(RECT* rect) {
    if (!rect) return false;
    if (!topDown_) {
        if (rect->left > rect->right) std::swap(rect->left, rect->right);
        const int32_t a = height_ - rect->bottom, b = height_ - rect->top;
        rect->top = std::min(a, b);
        rect->bottom = std::max(a, b);
    }
    return true;
}

// The rectangle is in stored rows and must lie inside the image, as nothing is checked here. The
// rows are packed one after another in the output, which must have room for all of them.
void CTiff16Image::CopyRectRows(const RECT& stored, uint8_t* out) const {
    const size_t pixelBytes = size_t(GetBitsPerPixel() / 8);
    const size_t bytes = size_t(stored.Width()) * pixelBytes;
    for (int32_t y = stored.top; y < stored.bottom; ++y)
        std::memcpy(out + size_t(y - stored.top) * bytes,
                    reinterpret_cast<const uint8_t*>(StoredRow(y)) + size_t(stored.left) * pixelBytes, bytes);
}

// Returns a new image that the caller owns, or null if the rectangle misses the picture. No
// rectangle means the whole picture.
CImage* CTiff16Image::CopyArea(const RECT* rect) {
    if (!samples_) return nullptr;
    RECT area{0, 0, width_, height_};
    // Clipping is done in picture rows, before the conversion to stored rows, and ensures what
    // CopyRectRows relies on.
    if (rect && !IntersectRect(area, *rect, area)) return nullptr;
    ConvertRect(&area);
    const uint64_t bytes = uint64_t(area.Width()) * uint64_t(area.Height()) * uint64_t(GetBitsPerPixel() / 8);
    std::unique_ptr<uint8_t[]> rows(AllocateBuffer(bytes));
    if (!rows) return nullptr;
    CopyRectRows(area, rows.get());
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = area.Width();
    // The rows were copied in stored order, so the sign of the height has to pass that order on to
    // the copy.
    header.biHeight = topDown_ ? -area.Height() : area.Height();
    header.biPlanes = 1;
    header.biBitCount = uint16_t(GetBitsPerPixel());
    auto copy = std::make_unique<CTiff16Image>();
    // Set before the samples go in, because CreateFromDib builds the display and its shift depends
    // on this value.
    copy->significantBits_ = significantBits_;
    if (!copy->CreateFromDib(&header, rows.get())) return nullptr;
    // The copy owns the rows from here on. Had CreateFromDib failed, they would still belong to
    // this function and be freed on return.
    rows.release();
    copy->SetPathName(path_);
    if (copy->display_) copy->display_->SetPathName(path_);
    return copy.release();
}

// Gives the raw samples with the number of significant bits. A bit count of 0 means there is no
// picture, while a point outside the picture still reports the depth but sets no channels.
tagPIXELVALUE CTiff16Image::GetPixelValue(int x, int y) {
    tagPIXELVALUE value;
    value.bitsPerChannel = significantBits_;
    if (!samples_) {
        value.bitsPerChannel = 0;
        return value;
    }
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return value;
    const uint16_t* row = StoredRow(StoredIndex(y));
    if (grey_) {
        value.red = value.green = value.blue = row[x];
    } else {
        value.red = row[3 * x];
        value.green = row[3 * x + 1];
        value.blue = row[3 * x + 2];
    }
    return value;
}

// The buffer must have room for GetBytesPerLine bytes. The row counts from the top of the picture
// and is copied as raw samples.
bool CTiff16Image::GetRow(int row, uint8_t* buffer) {
    if (!samples_ || !buffer || row < 0 || row >= height_) return false;
    std::memcpy(buffer, StoredRow(StoredIndex(row)), size_t(GetBytesPerLine()));
    return true;
}

// Writing through this pointer changes the samples but not the display, so RebuildDisplayImage has
// to follow. The pointer is valid until the samples are replaced, for example by a resize or a
// conversion.
uint8_t* CTiff16Image::GetRowPointer(int row) {
    if (!samples_ || row < 0 || row >= height_) return nullptr;
    return reinterpret_cast<uint8_t*>(StoredRow(StoredIndex(row)));
}

// Copies another 16-bit image of the same depth to the given place. Parts that hang over the edges
// are cut off, and no overlap at all counts as failure.
bool CTiff16Image::PasteImage(int x, int y, CImage* source) {
    auto* other = dynamic_cast<CTiff16Image*>(source);
    if (!samples_ || !other || !other->samples_ || other->GetBitsPerPixel() != GetBitsPerPixel()) return false;
    RECT placed{x, y, x + other->width_, y + other->height_}, area;
    if (!IntersectRect(area, placed, RECT{0, 0, width_, height_})) return false;
    const size_t pixelBytes = size_t(GetBitsPerPixel() / 8);
    for (int32_t row = area.top; row < area.bottom; ++row) {
        // Each image maps the row by its own order, so a bottom-up picture can be pasted into a
        // top-down one.
        const auto* src = reinterpret_cast<const uint8_t*>(other->StoredRow(other->StoredIndex(row - y)));
        auto* dst = reinterpret_cast<uint8_t*>(StoredRow(StoredIndex(row)));
        // With x = -2 the area starts at column 0 of this image and at column 0 - (-2) = 2 of the
        // source.
        std::memcpy(dst + size_t(area.left) * pixelBytes, src + size_t(area.left - x) * pixelBytes,
                    size_t(area.Width()) * pixelBytes);
    }
    RebuildDisplayImage();
    return true;
}

bool CTiff16Image::FillRect(const RECT* rect, COLORREF color) {
    if (!samples_ || !rect) return false;
    RECT area = *rect;
    ConvertRect(&area);
    if (!IntersectRect(area, area, RECT{0, 0, width_, height_})) return false;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint16_t* row = StoredRow(y);
        for (int32_t x = area.left; x < area.right; ++x) {
            if (grey_) {
                // Multiplying by 257 spreads a byte over the full range: 0 stays 0, 128 becomes
                // 32896 and 255 becomes 65535. A grey image takes the red part of the colour.
                row[x] = uint16_t(RedOf(color) * 257);
            } else {
                row[3 * x] = uint16_t(RedOf(color) * 257);
                row[3 * x + 1] = uint16_t(GreenOf(color) * 257);
                row[3 * x + 2] = uint16_t(BlueOf(color) * 257);
            }
        }
    }
    return RebuildDisplayImage();
}

// Method 0, nearest neighbour, is the one supported. The present samples are read until the new
// ones are complete, so a failed resize leaves the picture as it was.
bool CTiff16Image::Resize(int width, int height, int method) {
    if (!samples_ || method != 0 || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension)
        return false;
    const int channels = grey_ ? 1 : 3;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(channels) * 2;
    std::unique_ptr<uint8_t[]> resized(AllocateBuffer(bytes));
    if (!resized) return false;
    const IMAGE_BUFFER src{samples_.get(), width_, height_, channels, 2, GetBytesPerLine(),
                           uint64_t(GetBytesPerLine()) * uint64_t(height_)};
    const IMAGE_BUFFER dst{resized.get(), width, height, channels, 2, int32_t(width * channels * 2), bytes};
    if (!ResizeNearest(&dst, &src)) return false;
    // The rows were resized in stored order, so the row order of the image carries over unchanged.
    return Adopt(width, height, topDown_, grey_, std::move(resized));
}

// Changes how the samples are shown, not the samples themselves. The value is held between 8 and
// 16, so the display shift stays between 0 and 8.
void CTiff16Image::SetSignificantBits(int bits) {
    if (bits == significantBits_) return;
    significantBits_ = std::clamp(bits, 8, 16);
    RebuildDisplayImage();
}

// Widens an 8-bit image to 16 bits and keeps that image as the display, which saves building one.
// On success this object owns the image; on failure the caller still does. An object that already
// has a display, built or pending, refuses.
bool CTiff16Image::CreateFrom8Bit(CLeadImage* image) {
    if (display_ || displayPending_ || !image) return false;
    const int mode = image->GetColorMode();
    if (mode != kColorModeGrey && mode != kColorModeRgb) return false;
    const Bitmap& bitmap = image->GetBitmap();
    // A grey image of fewer than 8 bits is read through its palette, as a grey 8-bit one.
    const bool grey = mode == kColorModeGrey;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const int channels = grey ? 1 : 3;
    std::unique_ptr<uint8_t[]> samples(AllocateBuffer(uint64_t(w) * uint64_t(h) * uint64_t(channels) * 2));
    if (!samples) return false;
    auto* dst = reinterpret_cast<uint16_t*>(samples.get());
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = bitmap.StoredRow(y);
        // The output rows are packed, while the bitmap's rows may be padded, so both positions are
        // worked out anew for each row.
        uint16_t* out = dst + size_t(y) * size_t(w) * channels;
        for (int32_t x = 0; x < w; ++x) {
            if (grey) {
                out[x] = uint16_t(RedOf(bitmap.ColorAt(y, x)) * 257);
            } else if (bitmap.BitsPerPixel() == 24) {
                // The bitmap holds blue first and the samples hold red first, hence the crossed
                // indices.
                out[3 * x] = uint16_t(src[3 * x + 2] * 257);
                out[3 * x + 1] = uint16_t(src[3 * x + 1] * 257);
                out[3 * x + 2] = uint16_t(src[3 * x] * 257);
            } else {
                // Colour images of other depths are read pixel by pixel through ColorAt, which
                // gives the finished colour.
                const COLORREF c = bitmap.ColorAt(y, x);
                out[3 * x] = uint16_t(RedOf(c) * 257);
                out[3 * x + 1] = uint16_t(GreenOf(c) * 257);
                out[3 * x + 2] = uint16_t(BlueOf(c) * 257);
            }
        }
    }
    samples_ = std::move(samples);
    width_ = w;
    height_ = h;
    topDown_ = bitmap.TopDown();
    grey_ = grey;
    xdpi_ = image->GetXResolution();
    ydpi_ = image->GetYResolution();
    SetPathName(image->GetPathName());
    display_.reset(image);
    return true;
}

// Copies source pixels into the samples wherever the mask is not zero. Both images must have the
// same size, and either may be converted in place to the needed colour mode, a change the caller
// will see.
bool CTiff16Image::StampMasked(int x, int y, CLeadImage* source, CLeadImage* mask) {
    if (!samples_ || !source || !mask || source->GetWidth() != mask->GetWidth() ||
        source->GetHeight() != mask->GetHeight())
        return false;
    RECT area;
    // Tested before any conversion, so a stamp that misses the picture leaves source and mask as
    // they were.
    if (!IntersectRect(area, RECT{x, y, x + source->GetWidth(), y + source->GetHeight()}, RECT{0, 0, width_, height_}))
        return false;
    if (mask->GetColorMode() != kColorModeGrey) mask->ToGrayscale();
    if (grey_ && source->GetColorMode() != kColorModeGrey) source->ToGrayscale();
    if (!grey_ && source->GetColorMode() != kColorModeRgb) source->ToRGB();
    if (!source->LockBits() || !mask->LockBits()) {
        source->UnlockBits();
        mask->UnlockBits();
        return false;
    }
    for (int32_t py = area.top; py < area.bottom; ++py) {
        // Source, mask and picture are all addressed by picture row, so their stored orders may
        // differ.
        const uint8_t* s = source->GetRowPointer(py - y);
        const uint8_t* m = mask->GetRowPointer(py - y);
        uint16_t* row = StoredRow(StoredIndex(py));
        for (int32_t px = area.left; px < area.right; ++px) {
            const int32_t sx = px - x;
            if (m[sx] == 0) continue;
            if (grey_) {
                // The byte goes into the upper half and the lower half stays zero: 255 gives
                // 65280, where FillRect would give 65535.
                row[px] = uint16_t(s[sx] << 8);
            } else {
                row[3 * px] = uint16_t(s[3 * sx + 2] << 8);
                row[3 * px + 1] = uint16_t(s[3 * sx + 1] << 8);
                row[3 * px + 2] = uint16_t(s[3 * sx] << 8);
            }
        }
    }
    source->UnlockBits();
    mask->UnlockBits();
    return RebuildDisplayImage();
}

// Builds a header followed by packed rows for the rectangle, or for the whole picture without one.
// The rectangle is not cut to the picture: the block has its full size, and parts outside stay
// zero. An empty result means no picture or too many bytes.
std::vector<uint8_t> CTiff16Image::MakeClipboardBlock(const RECT* rect) {
    if (!samples_) return {};
    RECT area{0, 0, width_, height_};
    if (rect) area = *rect;
    ConvertRect(&area);
    const int bits = GetBitsPerPixel();
    const uint64_t rowBytes = uint64_t(std::max(area.Width(), 0)) * uint64_t(bits) / 8;
    const uint64_t rows = uint64_t(std::max(area.Height(), 0));
    if (rowBytes * rows > kMaxPixelBytes) return {};
    std::vector<uint8_t> block(kHeaderBytes + size_t(rowBytes * rows), 0);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = area.Width();
    // The rows are copied in stored order, and the sign tells the receiver which order that is.
    header.biHeight = topDown_ ? -area.Height() : area.Height();
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bits);
    std::memcpy(block.data(), &header, sizeof header);
    RECT inside;
    if (IntersectRect(inside, area, RECT{0, 0, width_, height_})) {
        const size_t pixelBytes = size_t(bits / 8);
        // The position in the block counts from the requested rectangle and the position in the
        // samples from the picture. If the rectangle starts two columns left of the picture, each
        // row begins with two zero pixels.
        for (int32_t y = inside.top; y < inside.bottom; ++y)
            std::memcpy(block.data() + kHeaderBytes + size_t(y - area.top) * rowBytes + size_t(inside.left - area.left) * pixelBytes,
                        reinterpret_cast<const uint8_t*>(StoredRow(y)) + size_t(inside.left) * pixelBytes,
                        size_t(inside.Width()) * pixelBytes);
    }
    return block;
}

// Replaces the picture with the one in the block, after checking the header against the block's
// size. The block is copied and stays with the caller.
bool CTiff16Image::CreateFromClipboardBlock(const uint8_t* block, size_t size) {
    if (!block || size < kHeaderBytes) return false;
    BITMAPINFOHEADER header;
    // Copied out rather than read in place, since the bytes need not be aligned for the header's
    // fields.
    std::memcpy(&header, block, sizeof header);
    // The block comes from another process: its sizes must fit the bytes it holds.
    if (header.biSize < kHeaderBytes || (header.biBitCount != 16 && header.biBitCount != 48) || header.biWidth <= 0 ||
        header.biHeight == 0 || header.biHeight == INT32_MIN || header.biWidth > kMaxDimension)
        return false;
    // The sign is turned in 64 bits, where no 32-bit height can overflow.
    const uint64_t height = header.biHeight < 0 ? uint64_t(-int64_t(header.biHeight)) : uint64_t(header.biHeight);
    if (height > uint64_t(kMaxDimension)) return false;
    const uint64_t bytes = uint64_t(header.biBitCount) * uint64_t(header.biWidth) * height / 8;
    // The size was checked above to cover the header, so the subtraction cannot wrap round. A
    // block with more bytes than needed is accepted and the surplus ignored.
    if (bytes > size - kHeaderBytes) return false;
    // The sender's resolution is dropped, so CreateFromDib falls back to 72.
    header.biXPelsPerMeter = header.biYPelsPerMeter = 0;
    std::unique_ptr<uint8_t[]> rows(AllocateBuffer(bytes));
    if (!rows) return false;
    std::memcpy(rows.get(), block + kHeaderBytes, size_t(bytes));
    if (!CreateFromDib(&header, rows.get())) return false;
    // CreateFromDib has taken the rows over; without the release they would be freed here while
    // still in use.
    rows.release();
    return true;
}

bool CTiff16Image::CopyToClipboard(const RECT* rect) {
    // Without an application object there is no clipboard to ask for, and the copy fails instead
    // of reaching into Qt.
    QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    std::vector<uint8_t> block = MakeClipboardBlock(rect);
    if (!clipboard || block.empty()) return false;
    // Created after the last check that can fail, because ownership passes to the clipboard in
    // setMimeData and nothing here would free it otherwise.
    auto* data = new QMimeData;
    data->setData(kBitmap16MimeType, QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size())));
    clipboard->setMimeData(data);
    return true;
}

bool CTiff16Image::PasteFromClipboard() {
    const QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // Only the 16-bit format is taken, so 8-bit pictures or text on the clipboard leave this image
    // unchanged.
    if (!data || !data->hasFormat(kBitmap16MimeType)) return false;
    const QByteArray block = data->data(kBitmap16MimeType);
    return CreateFromClipboardBlock(reinterpret_cast<const uint8_t*>(block.constData()), size_t(block.size()));
}

// Tells whether the 16-bit format is on offer, without reading the block; a damaged block can
// still be refused when it is pasted.
bool IsClipboard16Available() {
    const QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasFormat(kBitmap16MimeType);
}

}  // namespace manager
