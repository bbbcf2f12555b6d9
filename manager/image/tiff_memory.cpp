/*
 * Lets libtiff read and write a TIFF held in memory, and checks a directory's size and stored data
 * before pixels are decoded. OpenTiffMemory hands libtiff a TiffMemory as its client handle;
 * libtiff then calls back into Read, Write, Seek and SizeOf, which share that object's position.
 * Setting readData makes it a read-only view of the caller's bytes; otherwise the bytes vector is
 * the file and grows as it is written. ReadTiffSize, TiffDataCanHold and TiffDpi work on the
 * current directory of an open handle.
 */
#include "manager/image/tiff_memory.h"

#include "manager/image/bitmap.h"
#include "manager/image/file_formats.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace manager {

namespace {

TiffMemory& Of(thandle_t handle) { return *static_cast<TiffMemory*>(handle); }

uint64_t Size(const TiffMemory& m) { return m.readData ? m.readSize : m.bytes.size(); }

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
    TiffMemory& m = Of(handle);
    const uint64_t total = Size(m);
    if (size <= 0 || m.position >= total) return 0;
    // Near the end the count is cut short: with 100 bytes, position 90 and a request for 20, 10
    // are copied and returned.
    const uint64_t n = std::min<uint64_t>(uint64_t(size), total - m.position);
    const uint8_t* base = m.readData ? m.readData : m.bytes.data();
    std::memcpy(buffer, base + m.position, size_t(n));
    m.position += n;
    return tmsize_t(n);
}

tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size) {
    TiffMemory& m = Of(handle);
    if (m.readData || size < 0) return -1;
    try {
        const uint64_t end = m.position + uint64_t(size);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        if (m.position == m.bytes.size()) {
            // Appended (the rows, one strip after the other): copied once, not zeroed first.
            m.bytes.insert(m.bytes.end(), bytes, bytes + size);
        } else {
            // Seek may have left the position past the end, and resize fills the gap with zeros:
            // with 8 bytes stored, 4 written at position 16 give 20 bytes, of which 8 to 15 are
            // zero.
            if (end > m.bytes.size()) m.bytes.resize(size_t(end));
            std::memcpy(m.bytes.data() + m.position, buffer, size_t(size));
        }
        m.position = end;
    } catch (const std::exception&) {
        // The exception must not travel through libtiff's C code, so it ends here as -1, and the
        // flag keeps the failure for whoever owns the buffer.
        m.writeFailed = true;
        return -1;
    }
    return size;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    TiffMemory& m = Of(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = int64_t(m.position);
    else if (whence == SEEK_END) base = int64_t(Size(m));
    // toff_t is unsigned, so a backward seek arrives as a huge number; the signed cast makes it
    // negative again. Targets below 0 or above 2^40 are refused and leave the position as it was.
    const int64_t target = base + int64_t(offset);
    if (target < 0 || uint64_t(target) > (uint64_t(1) << 40)) return toff_t(-1);
    m.position = uint64_t(target);
    return m.position;
}

// Nothing to release: the TiffMemory belongs to the caller and outlives the TIFF handle, so
// written bytes can still be taken after closing.
int Close(thandle_t) { return 0; }
toff_t SizeOf(thandle_t handle) { return Size(Of(handle)); }
// Returning 0 declines memory mapping, so libtiff falls back to Read and Seek.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

void Quiet(const char*, const char*, va_list) {}

}  // namespace

void SilenceTiffMessages() {
    static std::once_flag once;
    // The handlers are global to libtiff, hence one installation however many threads open files.
    std::call_once(once, [] {
        TIFFSetWarningHandler(Quiet);
        TIFFSetErrorHandler(Quiet);
    });
}

bool ReadTiffSize(TIFF* tiff, uint32_t& width, uint32_t& height, std::string& error) {
    width = height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
        width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
        error = "TIFF: the picture size is missing or out of range";
        return false;
    }
    return true;
}

namespace {

// The most bytes of picture that one stored byte gives under a compression scheme: none 1;
// PackBits 64 (a pair of bytes gives at most 128); LZW with codes of 9 to 12 bits well under
// 4096; Deflate 1032; JPEG about 1536 (one bit per block and component). Other schemes (fax
// codes, LZMA, ZSTD and the like) get a generous bound that still keeps a small file small.
uint64_t MostBytesPerStoredByte(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_DEFLATE: case COMPRESSION_ADOBE_DEFLATE: return 1100;
    case COMPRESSION_JPEG: case COMPRESSION_OJPEG: return 2048;
    default: return 65536;
    }
}

}  // namespace

bool TiffDataCanHold(TIFF* tiff, uint64_t pictureBytes, std::string& error) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const toff_t fileSize = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
    const uint32_t parts = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t stored = 0;
    for (uint32_t i = 0; i < parts; ++i) {
        int missing = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &missing);
        const uint64_t count = missing ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &missing);
        // Counts only what lies inside the file: in a file of 1000 bytes, a strip at offset 900
        // claiming 500 adds 100. With PackBits that alone allows 6400 bytes of picture.
        if (!missing && offset < fileSize) stored += std::min<uint64_t>(count, fileSize - offset);
    }
    // stored is at most the file's size (far below 2^48), so the product cannot overflow.
    if (stored == 0 || pictureBytes > stored * MostBytesPerStoredByte(compression)) {
        error = "TIFF: the file holds " + std::to_string(stored) + " bytes of picture data, too few for " +
                std::to_string(pictureBytes) + " bytes of picture";
        return false;
    }
    return true;
}

int32_t TiffDpi(TIFF* tiff, ttag_t tag) {
    float value = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(tiff, tag, &value)) return 72;
    return DpiOf(value, unit == RESUNIT_CENTIMETER ? ResolutionUnit::kCentimetre : ResolutionUnit::kInch);
}

TIFF* OpenTiffMemory(TiffMemory& memory, const char* mode) {
    SilenceTiffMessages();
    // Rewinding lets a buffer that was just written be opened again for reading.
    memory.position = 0;
    return TIFFClientOpen("memory", mode, &memory, Read, Write, Seek, Close, SizeOf, Map, Unmap);
}

}  // namespace manager
