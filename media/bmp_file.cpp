/*
 * Turns BMP files into pixel rows with a 40-byte header and palette, and turns such data back into
 * files. Reading loads the whole file into memory and parses it there, checking each size against
 * the data before copying; run-length pictures are expanded, other rows are copied as stored.
 * Writing encodes the complete file in memory first and then puts it in place through a
 * replacement file. Both directions share the row size calculation and report failure as false
 * with a message in the caller's error string.
 */
#include "media/bmp_file.h"

#include <algorithm>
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

// The arguments are passed as unsigned long long, so a format may use only %llu, at most three
// times. Signed values do not belong here: a width of -1 would print as a huge number, which is
// why parseBmp formats it with std::to_string.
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

// A run-length bitmap holds at most 255 pixels in a pair of bytes; rows ended early or skipped
// by a jump hold none. Pictures that would need more than this many stored bytes for each byte
// of run-length data are refused before any room is taken for them.
constexpr uint64_t kRunLengthMostBytesPerByte = 256;

// Expands RLE8 or RLE4 data into stored rows (bottom row first, padded to `rowBytes`). Pixels
// that the data skips (end of line, jumps, the end of the bitmap) keep colour 0; pixels it places
// outside the picture (writers encode the row padding too) are dropped. Data that ends before the
// last row is refused.
bool decodeRunLength(const uint8_t* data, size_t size, const BITMAPINFOHEADER& info, uint32_t rowBytes,
                     std::vector<uint8_t>& pixels, std::string& error) {
    const bool nibbles = info.biCompression == kBitmapRle4;
    // These casts and the allocation rely on parseBmp having checked that width and height are
    // positive, that the depth matches the compression and that the picture is within the size
    // limits.
    const uint64_t width = static_cast<uint64_t>(info.biWidth);
    const uint64_t rows = static_cast<uint64_t>(info.biHeight);
    pixels.assign(static_cast<size_t>(rowBytes) * rows, 0);
    uint64_t x = 0, y = 0;
    const auto put = [&](uint8_t index) {
        if (x < width && y < rows) {
            uint8_t* row = pixels.data() + y * rowBytes;
            if (!nibbles) {
                row[x] = index;
            } else {
                // Two pixels share a byte and the left one takes the high half: x = 5 goes to the
                // low half of byte 2. The other half is kept.
                const int shift = (x & 1) ? 0 : 4;
                row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
            }
        }
        // The column advances even when the pixel was dropped, and it does not wrap into the next
        // row; y changes only on an end-of-line mark or a jump.
        ++x;
    };
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {  // a run of one index (RLE4: two alternating indexes)
            for (uint32_t i = 0; i < count; ++i) {
                // For RLE4 a count of 5 with the value 0x3A gives the indexes 3, A, 3, A, 3.
                put(nibbles ? static_cast<uint8_t>((i & 1) ? value & 0x0F : value >> 4) : value);
            }
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // jump right and up
            if (at + 2 > size) break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {  // literal pixels, padded to a whole number of 16-bit words
            // Five RLE4 pixels take 3 bytes and the position then advances by 4. Only the 3 bytes
            // are required to be present, so a missing pad byte at the very end is accepted; the
            // position then passes the size by one and the loop stops.
            const size_t bytes = nibbles ? (value + 1u) / 2 : value;
            if (at + bytes > size) break;
            for (uint32_t i = 0; i < value; ++i) {
                const uint8_t byte = data[at + (nibbles ? i / 2 : i)];
                put(nibbles ? static_cast<uint8_t>((i & 1) ? byte & 0x0F : byte >> 4) : byte);
            }
            at += (bytes + 1) / 2 * 2;
        }
    }
    // Data that stops once every row is filled lacks only its end mark; sooner, rows are missing.
    if (y >= rows || (y + 1 == rows && x >= width)) return true;
    error = text("the run-length data ends at row %llu of %llu", y, rows);
    return false;
}

}  // namespace

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, giving (120 + 31) / 32
// * 4 = 16 bytes. Returns 0 for a width or depth that is not usable and for a row too long for 32
// bits, so callers must test for 0.
uint32_t dibRowBytes(int32_t width, uint32_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel == 0) return 0;
    const uint64_t bytes = (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes);
}

// A stored count of 0 stands for the full palette, 256 entries at 8 bits. A count other than 0 is
// returned unchecked, so parseBmp compares it with the depth before using it.
uint32_t dibPaletteEntries(const BITMAPINFOHEADER& header) {
    if (header.biClrUsed != 0) return header.biClrUsed;
    if (header.biBitCount >= 1 && header.biBitCount <= 8) return 1u << header.biBitCount;
    return 0;
}

// Clears the image first and sets its info and rowBytes only at the end. After a failure the image
// may already hold masks, palette or pixels, so its content counts only when the result is true.
bool parseBmp(const uint8_t* data, size_t size, BmpImage& image, std::string& error) {
    image = BmpImage{};
    // The 4 extra bytes are the information header's size field, read below before the rest of
    // that header is checked.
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
    // A negative height means the top row is stored first. INT32_MIN is refused because its
    // positive value does not fit in an int32_t.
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
    const bool runLength = info.biCompression == kBitmapRle8 || info.biCompression == kBitmapRle4;
    if (runLength) {
        if (info.biBitCount != (info.biCompression == kBitmapRle8 ? 8 : 4)) {
            error = text("run-length compression %llu does not go with %llu bits per pixel", info.biCompression,
                         info.biBitCount);
            return false;
        }
        if (info.biHeight < 0) {
            error = "a run-length bitmap cannot be stored top row first";
            return false;
        }
    } else if (info.biCompression == kBitmapBitFields) {
        if (info.biBitCount != 16 && info.biBitCount != 32) {
            error = text("channel masks with %llu bits per pixel are not valid", info.biBitCount);
            return false;
        }
        // The masks follow a 40-byte header and are part of every longer one.
        if (infoSize == kInfoHeaderBytes) paletteStart += kMaskBytes;
        // The masks lie at bytes 54 to 65 whichever header length is used. With a 40-byte header
        // the earlier check covered only the first 54 bytes, so this one is needed before the
        // copy.
        if (kFileHeaderBytes + kInfoHeaderBytes + kMaskBytes > size) {
            error = "the channel masks run past the end of the file";
            return false;
        }
        std::memcpy(image.masks, data + kFileHeaderBytes + kInfoHeaderBytes, kMaskBytes);
    } else if (info.biCompression != kBitmapRgb) {
        error = text("compression %llu is not supported", info.biCompression);
        return false;
    }

    // Lowest offset at which pixel data may start. An 8-bit file with a 40-byte header and a full
    // palette has 54 + 256 * 4 = 1078; above 8 bits no palette is read or counted.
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
    if (runLength) {
        if (file.bfOffBits >= size) {
            error = text("the run-length data offset %llu lies past the end of the %llu-byte file",
                         file.bfOffBits, size);
            return false;
        }
        const uint64_t stored = size - file.bfOffBits;
        // With 100 stored bytes a picture of up to 25600 bytes passes. This must come before
        // decodeRunLength, which allocates the whole picture at once.
        if (imageBytes > stored * kRunLengthMostBytesPerByte) {
            error = text("%llu bytes of run-length data cannot hold a picture of %llu bytes", stored,
                         imageBytes);
            return false;
        }
        if (!decodeRunLength(data + file.bfOffBits, static_cast<size_t>(stored), info, rowBytes,
                             image.pixels, error)) {
            return false;
        }
    } else if (file.bfOffBits + imageBytes > size) {
        error = text("the pixels need %llu bytes from offset %llu, but the file has %llu bytes",
                     imageBytes, file.bfOffBits, size);
        return false;
    } else {
        // Row order is not changed here: a picture stored top row first keeps its negative height
        // in the info, and users of the rows must look at that sign.
        image.pixels.assign(data + file.bfOffBits, data + file.bfOffBits + imageBytes);
    }

    // The header is made to describe what the image now holds: only the first 40 bytes were kept,
    // and the size and colour count come from the checked values, not from the file. Channel-mask
    // compression stays set, because those pixels still need the masks.
    info.biSize = kInfoHeaderBytes;
    if (runLength) info.biCompression = kBitmapRgb;  // the rows are expanded now
    info.biSizeImage = static_cast<uint32_t>(imageBytes);
    if (info.biBitCount <= 8) info.biClrUsed = static_cast<uint32_t>(image.palette.size());
    image.info = info;
    image.rowBytes = rowBytes;
    return true;
}

bool readBmpFile(const std::string& path, BmpImage& image, std::string& error) {
    std::string content;
    if (!readWholeFile(path, content, error)) return false;
    if (!parseBmp(reinterpret_cast<const uint8_t*>(content.data()), content.size(), image, error)) {
        // Parse errors do not name the file, so the path is added here; readWholeFile has already
        // put it in its own messages.
        error = "\"" + path + "\": " + error;
        return false;
    }
    return true;
}

// Expects rows already padded to dibRowBytes() and in the order that the sign of the height
// states. Images with channel masks are refused, so one that parseBmp returned with masks cannot
// be passed back unchanged.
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
    // A larger buffer is accepted; only the first imageBytes bytes are copied.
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
    // A full palette is recorded as 0, which dibPaletteEntries() reads back as the full count. An
    // 8-bit image with 16 colours records 16.
    out.biClrUsed = paletteEntries == (size_t{1} << info.biBitCount) || paletteEntries == 0
                        ? 0
                        : static_cast<uint32_t>(paletteEntries);
    // The count of important colours may not exceed the recorded one. With a full palette that is
    // 0, so the field is cleared; 0 means that all colours matter.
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

// Encoding comes before any file is created, so a bitmap that cannot be written leaves the disk
// untouched.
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
    // The file is closed before commit() so that a write error reported only on closing still
    // stops the replacement.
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
