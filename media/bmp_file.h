#pragma once
// Device-independent bitmap records and a careful BMP file reader and writer.
//
// The records keep the byte layout of the file format. Only the file header needs packing; the
// others are laid out naturally (checked below) so that their fields can be used in place. The reader checks every size, depth and
// offset against the file's length before it touches pixel data and says what was wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    uint16_t bfType;       // "BM"
    uint32_t bfSize;       // whole file
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;    // pixel data, from the start of the file
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;      // positive: bottom row first; negative: top row first
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(offsetof(BITMAPFILEHEADER, bfOffBits) == 10);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
static_assert(sizeof(RGBQUAD) == 4);

inline constexpr uint16_t kBitmapFileType = 0x4D42;  // "BM" read little-endian
inline constexpr uint32_t kBitmapRgb = 0;            // uncompressed
inline constexpr uint32_t kBitmapRle8 = 1;
inline constexpr uint32_t kBitmapRle4 = 2;
inline constexpr uint32_t kBitmapBitFields = 3;      // uncompressed with channel masks

// Bytes of one stored row: width × bits rounded up to a multiple of 4 bytes; 0 when the width
// or depth is not positive or the row would not fit in 32 bits.
uint32_t dibRowBytes(int32_t width, uint32_t bitsPerPixel);

// Palette entries that go with a header: biClrUsed when set, else 2^bits for 8 bits or fewer,
// else none.
uint32_t dibPaletteEntries(const BITMAPINFOHEADER& header);

// A decoded bitmap: rows as stored in the file (padded to 4 bytes, bottom row first unless the
// header's height is negative).
struct BmpImage {
    BITMAPINFOHEADER info{};        // biSize 40, biSizeImage = padded data size
    std::vector<RGBQUAD> palette;   // for 8 bits or fewer
    uint32_t masks[3] = {};         // red, green, blue masks of a bit-field image
    std::vector<uint8_t> pixels;    // rowBytes × |height|
    uint32_t rowBytes = 0;

    int32_t width() const { return info.biWidth; }
    int32_t height() const { return info.biHeight < 0 ? -info.biHeight : info.biHeight; }
    bool topDown() const { return info.biHeight < 0; }
};

// Parses a whole BMP file held in memory. On failure returns false and `error` says why.
bool parseBmp(const uint8_t* data, size_t size, BmpImage& image, std::string& error);

// Reads and parses a BMP file.
bool readBmpFile(const std::string& path, BmpImage& image, std::string& error);

// Builds a BMP file in memory from a header, its palette and its stored rows. The header's
// width, height, depth and compression are used; sizes and offsets are worked out here.
bool encodeBmp(const BITMAPINFOHEADER& info, const RGBQUAD* palette, size_t paletteEntries,
               const uint8_t* pixels, size_t pixelBytes, std::vector<uint8_t>& file,
               std::string& error);

// Writes a BMP file (through a temporary file and a rename, so a reader never sees half).
bool writeBmpFile(const std::string& path, const BITMAPINFOHEADER& info, const RGBQUAD* palette,
                  size_t paletteEntries, const uint8_t* pixels, size_t pixelBytes,
                  std::string& error);

}  // namespace media
