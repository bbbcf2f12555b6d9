#pragma once
// File format codes the image manager keeps as the kind of every file, and the decoders and
// encoders of our own bitmap class behind them.
#include <cstdint>
#include <string>
#include <vector>

#include "manager/image/bitmap.h"

namespace manager {

enum FileFormatCode : int {
    kFormatNone = 0,
    kFormatTiff = 3,
    kFormatBmp = 6,
    kFormatJpeg = 10,
    kFormatPict = 56,
    kFormatAvi = 59,
    kFormatTiffExif = 96,
    kFormatExifOther = 97,
    kFormatJpegExif = 98,
    kFormatExifOther2 = 101,
    kFormatMpeg1 = 243,
};

inline bool IsExifFormat(int code) { return code == 96 || code == 97 || code == 98 || code == 101; }
inline bool IsMovieFormat(int code) { return code == kFormatAvi || code == kFormatMpeg1; }

// Largest image file the decoders read into memory.
inline constexpr size_t kMaxImageFileBytes = size_t(1) << 31;

// What a file holds, read from its header without decoding the pixels.
struct ImageFileInfo {
    int format = kFormatNone;
    int32_t width = 0;
    int32_t height = 0;
    int bitsPerPixel = 0;
    uint64_t sizeOnDisk = 0;
    uint64_t imageBytes = 0;  // uncompressed size
    int colorOrder = 0;       // 2 for grey
    int pageCount = 1;
    int32_t xResolution = 72;
    int32_t yResolution = 72;
};
inline constexpr int kColorOrderGrey = 2;
inline constexpr int kColorOrderRgb = 1;

// Reads the header of an image file of any format we read. false with a reason in `error`.
bool ProbeImageFile(const std::string& path, ImageFileInfo& info, std::string& error);

// Decodes a whole image file at its own depth (1, 4, 8 or 24 bits; deeper or other samples are
// brought to 24 bits, 16-bit grey to 8). false with a reason; `bitmap` is then unchanged.
bool DecodeImageFile(const std::string& path, Bitmap& bitmap, std::string& error);
bool DecodeImage(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error);

// Encodes a bitmap in a format (3, 6, 10, 56, 96, 98) at a depth (0 = the bitmap's own);
// quality is the JPEG quality factor of the image manager (2 best ... 255 smallest, 0 default).
bool EncodeImage(const Bitmap& bitmap, int format, int bitsPerPixel, int quality, std::vector<uint8_t>& out,
                 std::string& error);

// The bitmap at a depth (0 = its own): `bitmap` itself, or `converted` made from it; null with a
// reason when that depth cannot hold it.
const Bitmap* BitmapAtDepth(const Bitmap& bitmap, int bitsPerPixel, Bitmap& converted, std::string& error);

// Per-codec entry points.
bool DecodeBmp(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error);
bool EncodeBmp(const Bitmap& bitmap, std::vector<uint8_t>& out, std::string& error);
bool DecodeJpeg(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error);
bool EncodeJpeg(const Bitmap& bitmap, int quality, std::vector<uint8_t>& out, std::string& error);
bool DecodeTiff(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error);
// libtiff reads the file itself, with its own bounds, instead of a copy in memory.
bool DecodeTiffFile(const std::string& path, Bitmap& bitmap, std::string& error);
bool EncodeTiff(const Bitmap& bitmap, std::vector<uint8_t>& out, std::string& error);
// Writes the TIFF file straight into the open file `fd` (from its start), without a copy of the
// whole file in memory; `fd` stays open. false with a reason (errno kept from a failed write).
bool EncodeTiffFile(const Bitmap& bitmap, int fd, std::string& error);
bool DecodePict(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error);
bool EncodePict(const Bitmap& bitmap, std::vector<uint8_t>& out, std::string& error);
bool DecodePng(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error);

// The libjpeg quality of a quality factor.
int JpegQualityOf(int qualityFactor);

// Dots per inch of a resolution that a file gives per inch, centimetre or metre: per inch as
// whole dots (truncated), the others rounded to the nearest whole dot per inch. 72 for a value
// that is not a positive number of sensible size.
enum class ResolutionUnit { kInch, kCentimetre, kMetre };
int32_t DpiOf(double value, ResolutionUnit unit);

}  // namespace manager
