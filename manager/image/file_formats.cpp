/*
 * Tells what kind of picture some data is by its first bytes, not by a file name, and hands it to
 * the codec for that kind. Decoding and probing both branch on KindOf, while encoding goes by the
 * caller's format code, after BitmapAtDepth has brought the bitmap to the wanted depth. A failure
 * comes back as false or null with a reason in `error`.
 */
#include "manager/image/file_formats.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/file_replace.h"

namespace manager {

bool ProbeJpeg(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error);
bool ProbeTiff(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error);

namespace {

enum class Kind { kUnknown, kBmp, kJpeg, kTiff, kPict, kPng };

// Every test checks the size before it looks at a byte, so short or empty data ends as kUnknown.
Kind KindOf(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Kind::kBmp;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Kind::kJpeg;
    // Both byte orders, each as classic TIFF (42) and BigTIFF (43).
    if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42) ||
                      (data[0] == 'I' && data[1] == 'I' && data[2] == 43 && data[3] == 0) ||
                      (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 43)))
        return Kind::kTiff;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::kPng;
    // A PICT file normally has 512 bytes before the picture, but the picture may also come without
    // them, so both starts are tried. The version mark follows a 2-byte size and an 8-byte frame,
    // hence offset 522 or 10.
    for (size_t start : {size_t(512), size_t(0)})
        if (size >= start + 14 && data[start + 10] == 0x00 && data[start + 11] == 0x11 && data[start + 12] == 0x02 &&
            data[start + 13] == 0xFF)
            return Kind::kPict;
    return Kind::kUnknown;
}

bool ReadWhole(const std::string& path, std::string& content, std::string& error) {
    switch (platform::readBoundedFile(path, kMaxImageFileBytes, content)) {
    case platform::FileRead::kRead: return true;
    case platform::FileRead::kTooLarge: error = "the file is too large"; return false;
    case platform::FileRead::kNotAFile: error = "not a regular file"; return false;
    default: error = std::string("cannot read the file: ") + std::strerror(errno); return false;
    }
}

}  // namespace

int32_t DpiOf(double value, ResolutionUnit unit) {
    // Written as a negation so that NaN is refused too.
    if (!(value > 0) || !std::isfinite(value)) return 72;
    double dpi = value;
    // 28.35 dots per centimetre give 72.009, so 72; 2835 per metre give the same. A value per inch
    // skips both steps and is cut by the final cast: 300.9 becomes 300.
    if (unit == ResolutionUnit::kCentimetre) dpi = std::round(value * 2.54);
    if (unit == ResolutionUnit::kMetre) dpi = std::round(value * 0.0254);
    // Tested after rounding: 10 dots per metre round to 0 and fall back to 72. The upper bound
    // keeps the cast within 32 bits.
    if (!(dpi >= 1) || dpi >= 1e6) return 72;
    return int32_t(dpi);
}

bool DecodeImage(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error) {
    switch (KindOf(data, size)) {
    case Kind::kBmp: return DecodeBmp(data, size, bitmap, error);
    case Kind::kJpeg: return DecodeJpeg(data, size, bitmap, error);
    case Kind::kTiff: return DecodeTiff(data, size, bitmap, error);
    case Kind::kPict: return DecodePict(data, size, bitmap, error);
    case Kind::kPng: return DecodePng(data, size, bitmap, error);
    default: error = "the file is not a picture of a known format"; return false;
    }
}

bool DecodeImageFile(const std::string& path, Bitmap& bitmap, std::string& error) {
    // Four bytes are enough to know a TIFF file, the one kind that is not read into memory here.
    // If the file cannot be opened, ReadWhole reports why.
    uint8_t head[4] = {};
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        const size_t got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
        if (KindOf(head, got) == Kind::kTiff) return DecodeTiffFile(path, bitmap, error);
    }
    std::string content;
    if (!ReadWhole(path, content, error)) return false;
    return DecodeImage(reinterpret_cast<const uint8_t*>(content.data()), content.size(), bitmap, error);
}

bool ProbeImageFile(const std::string& path, ImageFileInfo& info, std::string& error) {
    std::string content;
    if (!ReadWhole(path, content, error)) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(content.data());
    ImageFileInfo out;
    out.sizeOnDisk = content.size();
    const Kind kind = KindOf(data, content.size());
    if (kind == Kind::kJpeg) {
        if (!ProbeJpeg(data, content.size(), out, error)) return false;
    } else if (kind == Kind::kTiff) {
        if (!ProbeTiff(data, content.size(), out, error)) return false;
    } else {
        // The other kinds are decoded in full to learn their size and depth. PNG has no format
        // code here and is reported as kFormatNone.
        Bitmap bitmap;
        if (!DecodeImage(data, content.size(), bitmap, error)) return false;
        out.format = kind == Kind::kBmp ? kFormatBmp : kind == Kind::kPict ? kFormatPict : kFormatNone;
        out.width = bitmap.Width();
        out.height = bitmap.Height();
        out.bitsPerPixel = bitmap.BitsPerPixel();
        out.colorOrder = bitmap.BitsPerPixel() == 24 || !bitmap.HasGreyPalette() ? kColorOrderRgb : kColorOrderGrey;
        out.imageBytes = bitmap.Bits().size();
        out.xResolution = bitmap.XResolution();
        out.yResolution = bitmap.YResolution();
    }
    info = out;
    return true;
}

// The result points to one of the two bitmaps passed in, so both must outlive its use. `converted`
// is not touched when the depth already fits.
const Bitmap* BitmapAtDepth(const Bitmap& bitmap, int bitsPerPixel, Bitmap& converted, std::string& error) {
    if (bitmap.Empty()) {
        error = "the image is empty";
        return nullptr;
    }
    if (bitsPerPixel == 0 || bitsPerPixel == bitmap.BitsPerPixel()) return &bitmap;
    converted = bitmap;
    bool done = false;
    if (bitsPerPixel == 24) done = converted.To24();
    else if (bitsPerPixel == 8 && bitmap.BitsPerPixel() == 24) done = converted.ToOptimizedPalette8();
    else if (bitsPerPixel == 8 || bitsPerPixel == 4 || bitsPerPixel == 1) {
        // Grey stays grey, and other bitmaps keep their palette if it fits: 10 colours go into 4
        // bits as they are, while 200 exceed the 16 places and give way to a grey palette.
        auto palette = bitmap.HasGreyPalette() ? GreyPalette(bitsPerPixel) : bitmap.Palette();
        if (palette.size() > (size_t(1) << bitsPerPixel)) palette = GreyPalette(bitsPerPixel);
        done = converted.ToPalette(palette, bitsPerPixel);
    }
    if (!done) {
        error = "the image cannot be saved with " + std::to_string(bitsPerPixel) + " bits per pixel";
        return nullptr;
    }
    return &converted;
}

bool EncodeImage(const Bitmap& bitmap, int format, int bitsPerPixel, int quality, std::vector<uint8_t>& out,
                 std::string& error) {
    // Declared here because `source` may point to it until the encoder returns.
    Bitmap converted;
    const Bitmap* source = BitmapAtDepth(bitmap, bitsPerPixel, converted, error);
    if (!source) return false;
    switch (format) {
    case kFormatBmp: return EncodeBmp(*source, out, error);
    // The EXIF codes give the same bytes as the plain ones; the fields are not added here.
    case kFormatJpeg: case kFormatJpegExif: return EncodeJpeg(*source, quality, out, error);
    case kFormatTiff: case kFormatTiffExif: return EncodeTiff(*source, out, error);
    case kFormatPict: return EncodePict(*source, out, error);
    default: error = "format " + std::to_string(format) + " cannot be written"; return false;
    }
}

}  // namespace manager
