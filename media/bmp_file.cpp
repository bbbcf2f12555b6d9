#include "media/bmp_file.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_replace.h"

namespace media {

static_assert(std::endian::native == std::endian::little, "records are read as stored");

namespace {

constexpr size_t kFileHeaderBytes = sizeof(BITMAPFILEHEADER);
constexpr size_t kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr size_t kMaskBytes = 12;
// A BMP file records its own size in 32 bits.
constexpr uint64_t kLargestFile = 0xFFFFFFFFull;

std::string text(const char* format, unsigned long long a = 0, unsigned long long b = 0,
                 unsigned long long c = 0) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

bool supportedDepth(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool readWholeFile(const std::string& path, std::string& content, std::string& error) {
    switch (platform::readBoundedFile(path, kLargestFile, content)) {
    case platform::FileRead::kRead:
        return true;
    case platform::FileRead::kCannotOpen:
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    case platform::FileRead::kNotAFile:
        error = "\"" + path + "\" is not a file";
        return false;
    case platform::FileRead::kTooLarge:
        error = "\"" + path + "\" is larger than a bitmap file can be";
        return false;
    case platform::FileRead::kCannotRead:
        break;
    }
    error = "cannot read \"" + path + "\": " + std::strerror(errno);
    return false;
}

}  // namespace

uint32_t dibRowBytes(int32_t width, uint32_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel == 0) return 0;
    const uint64_t bytes = (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes);
}

uint32_t dibPaletteEntries(const BITMAPINFOHEADER& header) {
    if (header.biClrUsed != 0) return header.biClrUsed;
    if (header.biBitCount >= 1 && header.biBitCount <= 8) return 1u << header.biBitCount;
    return 0;
}

bool parseBmp(const uint8_t* data, size_t size, BmpImage& image, std::string& error) {
    image = BmpImage{};
    if (!data || size < kFileHeaderBytes + 4) {
        error = text("the file is %llu bytes long, too short for a bitmap file header", size);
        return false;
    }
    BITMAPFILEHEADER file;
    std::memcpy(&file, data, kFileHeaderBytes);
    if (file.bfType != kBitmapFileType) {
        error = "not a bitmap file: the \"BM\" signature is missing";
        return false;
    }
    uint32_t infoSize;
    std::memcpy(&infoSize, data + kFileHeaderBytes, 4);
    if (infoSize == 12) {
        error = "bitmaps with the 12-byte core header are not supported";
        return false;
    }
    if (infoSize < kInfoHeaderBytes) {
        error = text("the information header size %llu is not valid", infoSize);
        return false;
    }
    if (kFileHeaderBytes + static_cast<uint64_t>(infoSize) > size) {
        error = text("the %llu-byte information header runs past the end of the %llu-byte file",
                     infoSize, size);
        return false;
    }
    BITMAPINFOHEADER info;
    std::memcpy(&info, data + kFileHeaderBytes, kInfoHeaderBytes);

    if (info.biWidth <= 0) {
        error = "the width " + std::to_string(info.biWidth) + " is not positive";
        return false;
    }
    if (info.biHeight == 0 || info.biHeight == INT32_MIN) {
        error = "the height is not valid";
        return false;
    }
    if (info.biPlanes != 1) {
        error = text("the plane count is %llu, not 1", info.biPlanes);
        return false;
    }
    if (!supportedDepth(info.biBitCount)) {
        error = text("%llu bits per pixel is not a bitmap depth", info.biBitCount);
        return false;
    }

    uint64_t paletteStart = kFileHeaderBytes + static_cast<uint64_t>(infoSize);
    if (info.biCompression == kBitmapRle8 || info.biCompression == kBitmapRle4) {
        error = "run-length compressed bitmaps are not supported";
        return false;
    }
    if (info.biCompression == kBitmapBitFields) {
        if (info.biBitCount != 16 && info.biBitCount != 32) {
            error = text("channel masks with %llu bits per pixel are not valid", info.biBitCount);
            return false;
        }
        // The masks follow a 40-byte header and are part of every longer one.
        if (infoSize == kInfoHeaderBytes) paletteStart += kMaskBytes;
        if (kFileHeaderBytes + kInfoHeaderBytes + kMaskBytes > size) {
            error = "the channel masks run past the end of the file";
            return false;
        }
        std::memcpy(image.masks, data + kFileHeaderBytes + kInfoHeaderBytes, kMaskBytes);
    } else if (info.biCompression != kBitmapRgb) {
        error = text("compression %llu is not supported", info.biCompression);
        return false;
    }

    uint64_t headersEnd = paletteStart;
    if (info.biBitCount <= 8) {
        const uint32_t entries = dibPaletteEntries(info);
        const uint32_t most = 1u << info.biBitCount;
        if (entries > most) {
            error = text("the palette claims %llu colours, more than %llu bits per pixel can use",
                         entries, info.biBitCount);
            return false;
        }
        headersEnd = paletteStart + uint64_t{entries} * sizeof(RGBQUAD);
        if (headersEnd > size) {
            error = text("the %llu-colour palette runs past the end of the %llu-byte file",
                         entries, size);
            return false;
        }
        image.palette.resize(entries);
        std::memcpy(image.palette.data(), data + paletteStart, entries * sizeof(RGBQUAD));
    }

    const uint32_t rowBytes = dibRowBytes(info.biWidth, info.biBitCount);
    const uint64_t rows = info.biHeight < 0 ? -static_cast<int64_t>(info.biHeight)
                                            : static_cast<int64_t>(info.biHeight);
    const uint64_t imageBytes = uint64_t{rowBytes} * rows;
    if (rowBytes == 0 || imageBytes > kLargestFile) {
        error = "the image is too large for a bitmap file";
        return false;
    }
    if (file.bfOffBits < headersEnd) {
        error = text("the pixel data offset %llu lies inside the headers, which end at %llu",
                     file.bfOffBits, headersEnd);
        return false;
    }
    if (file.bfOffBits + imageBytes > size) {
        error = text("the pixels need %llu bytes from offset %llu, but the file has %llu bytes",
                     imageBytes, file.bfOffBits, size);
        return false;
    }

    info.biSize = kInfoHeaderBytes;
    info.biSizeImage = static_cast<uint32_t>(imageBytes);
    if (info.biBitCount <= 8) info.biClrUsed = static_cast<uint32_t>(image.palette.size());
    image.info = info;
    image.rowBytes = rowBytes;
    image.pixels.assign(data + file.bfOffBits, data + file.bfOffBits + imageBytes);
    return true;
}

bool readBmpFile(const std::string& path, BmpImage& image, std::string& error) {
    std::string content;
    if (!readWholeFile(path, content, error)) return false;
    if (!parseBmp(reinterpret_cast<const uint8_t*>(content.data()), content.size(), image, error)) {
        error = "\"" + path + "\": " + error;
        return false;
    }
    return true;
}

bool encodeBmp(const BITMAPINFOHEADER& info, const RGBQUAD* palette, size_t paletteEntries,
               const uint8_t* pixels, size_t pixelBytes, std::vector<uint8_t>& file,
               std::string& error) {
    if (info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN) {
        error = "the bitmap has no valid size";
        return false;
    }
    if (!supportedDepth(info.biBitCount) || info.biCompression != kBitmapRgb) {
        error = "only uncompressed bitmaps of 1, 4, 8, 16, 24 or 32 bits are written";
        return false;
    }
    if (info.biBitCount <= 8) {
        if (paletteEntries == 0 || paletteEntries > (size_t{1} << info.biBitCount) || !palette) {
            error = "a bitmap of 8 bits or fewer needs a palette of 1 to 2^bits colours";
            return false;
        }
    } else {
        paletteEntries = 0;
    }
    const uint32_t rowBytes = dibRowBytes(info.biWidth, info.biBitCount);
    const uint64_t rows = info.biHeight < 0 ? -static_cast<int64_t>(info.biHeight)
                                            : static_cast<int64_t>(info.biHeight);
    const uint64_t imageBytes = uint64_t{rowBytes} * rows;
    const uint64_t offset = kFileHeaderBytes + kInfoHeaderBytes + paletteEntries * sizeof(RGBQUAD);
    if (rowBytes == 0 || offset + imageBytes > kLargestFile) {
        error = "the image is too large for a bitmap file";
        return false;
    }
    if (!pixels || pixelBytes < imageBytes) {
        error = text("the pixels hold %llu bytes, the image needs %llu", pixelBytes, imageBytes);
        return false;
    }

    BITMAPFILEHEADER header{};
    header.bfType = kBitmapFileType;
    header.bfSize = static_cast<uint32_t>(offset + imageBytes);
    header.bfOffBits = static_cast<uint32_t>(offset);
    BITMAPINFOHEADER out = info;
    out.biSize = kInfoHeaderBytes;
    out.biPlanes = 1;
    out.biSizeImage = static_cast<uint32_t>(imageBytes);
    out.biClrUsed = paletteEntries == (size_t{1} << info.biBitCount) || paletteEntries == 0
                        ? 0
                        : static_cast<uint32_t>(paletteEntries);
    if (out.biClrImportant > out.biClrUsed) out.biClrImportant = 0;

    file.resize(static_cast<size_t>(offset + imageBytes));
    uint8_t* at = file.data();
    std::memcpy(at, &header, kFileHeaderBytes);
    std::memcpy(at + kFileHeaderBytes, &out, kInfoHeaderBytes);
    if (paletteEntries) {
        std::memcpy(at + kFileHeaderBytes + kInfoHeaderBytes, palette,
                    paletteEntries * sizeof(RGBQUAD));
    }
    std::memcpy(at + offset, pixels, static_cast<size_t>(imageBytes));
    return true;
}

bool writeBmpFile(const std::string& path, const BITMAPINFOHEADER& info, const RGBQUAD* palette,
                  size_t paletteEntries, const uint8_t* pixels, size_t pixelBytes,
                  std::string& error) {
    std::vector<uint8_t> content;
    if (!encodeBmp(info, palette, paletteEntries, pixels, pixelBytes, content, error)) return false;

    platform::ReplacementFile file;
    if (!file.create(path)) {
        error = "cannot create a file beside \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (!file.writeAll(content.data(), content.size()) || !file.close()) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (!file.commit()) {
        error = "cannot replace \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace media
