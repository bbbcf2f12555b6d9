// TIFF pictures of 8 bits per sample or fewer through libtiff, in memory or into an open file.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "manager/image/pixel_order.h"
#include "manager/image/file_formats.h"
#include "manager/image/tiff_memory.h"

namespace manager {

namespace {


// Reads, writes and probes TIFF pictures. DecodeTiff and DecodeTiffFile differ only in how they
// open the handle; DecodeTiffHandle then reads plain strip layouts line by line and leaves the
// rest to DecodeRgba, which has libtiff render the whole picture into a raster. Both decoders
// check that the data can hold the picture before taking room for it. EncodeTiff and
// EncodeTiffFile share WriteTiffImage for tags and rows, and ProbeTiff reads tags without decoding
// pixels. Where a TiffMemory backs a handle, it must outlive that handle.
bool DecodeRgba(TIFF* tiff, uint32_t width, uint32_t height, Bitmap& out, std::string& error) {
    // libtiff writes its reason for refusing the picture here and expects room for 1024
    // characters.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) {
        error = std::string("TIFF: ") + message;
        return false;
    }
    // The raster holds four bytes a pixel, and libtiff decodes the file's own samples (any number
    // of them a pixel, in one plane or several) on the way: both must come from the data.
    uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // In separate planes a scanline covers one sample only, hence the factor. For 100 x 50 pixels
    // with six 8-bit planes this gives 30000 bytes, more than the raster's 20000, so the larger of
    // the two is checked.
    const uint64_t decoded = TIFFScanlineSize64(tiff) * height * (planar == PLANARCONFIG_SEPARATE ? samples : 1);
    if (!TiffDataCanHold(tiff, std::max(uint64_t(width) * height * 4, decoded), error)) return false;
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(width) * height);
    } catch (const std::bad_alloc&) {
        error = "TIFF: not enough memory for the picture";
        return false;
    }
    // Stopping at the first damaged strip or tile: missing data must not pass for a picture.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
        error = "TIFF: the picture data cannot be read";
        return false;
    }
    if (!out.Create(int32_t(width), int32_t(height), 24, true, InitialPixels::kPaddingOnly)) {
        error = "TIFF: the picture is too large";
        return false;
    }
    // The raster was asked for with its top row first, so rows are taken in the same order. Each
    // pixel is a packed 32-bit value; its alpha is not carried over.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* dst = out.StoredRow(int32_t(y));
        const uint32_t* src = raster.data() + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            dst[3 * x] = uint8_t(TIFFGetB(src[x]));
            dst[3 * x + 1] = uint8_t(TIFFGetG(src[x]));
            dst[3 * x + 2] = uint8_t(TIFFGetR(src[x]));
        }
    }
    return true;
}

}  // namespace

// Takes the handle by value and so owns it: it is released on every way out, and a null handle is
// reported here for both callers.
static bool DecodeTiffHandle(TiffHandle tiff, Bitmap& bitmap, std::string& error);

bool DecodeTiff(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error) {
    // Declared before the handle is made, so it is still there while the handle is in use. It only
    // points at the caller's bytes.
    TiffMemory memory;
    memory.readData = data;
    memory.readSize = size;
    return DecodeTiffHandle(TiffHandle(OpenTiffMemory(memory, "r")), bitmap, error);
}

bool DecodeTiffFile(const std::string& path, Bitmap& bitmap, std::string& error) {
    // Comes before the opening, which can itself produce messages.
    SilenceTiffMessages();
    return DecodeTiffHandle(TiffHandle(TIFFOpen(path.c_str(), "r")), bitmap, error);
}

static bool DecodeTiffHandle(TiffHandle tiff, Bitmap& bitmap, std::string& error) {
    if (!tiff) {
        error = "TIFF: not a readable TIFF file";
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    if (!ReadTiffSize(tiff.get(), width, height, error)) return false;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    // The photometric tag has no default in libtiff, so a file without it is taken as
    // black-is-zero.
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;

    Bitmap out;
    // One-sample pictures of 1, 4 or 8 bits keep their stored values as palette indexes. Other
    // depths, such as 2 bits, do not qualify and go through DecodeRgba.
    const bool indexed = samples == 1 && (bits == 1 || bits == 4 || bits == 8) &&
                         (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
                          photometric == PHOTOMETRIC_PALETTE);
    // Extra samples beyond the third are accepted and dropped later. The planes must be
    // interleaved, because the loop below expects whole pixels in one line.
    const bool rgb = samples >= 3 && bits == 8 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG;
    const bool grey16 = samples == 1 && bits == 16 &&
                        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    // Tiled files cannot be read by scanline, so they take the other path whatever their pixel
    // layout.
    if ((indexed || rgb || grey16) && !TIFFIsTiled(tiff.get())) {
        const int depth = rgb ? 24 : grey16 ? 8 : bits;
        const tmsize_t scanline = TIFFScanlineSize(tiff.get());
        if (scanline <= 0 || !TiffDataCanHold(tiff.get(), uint64_t(scanline) * height, error)) {
            // Set only for a bad scanline size; otherwise the message is left as TiffDataCanHold
            // gave it.
            if (scanline <= 0) error = "TIFF: the scanline size does not match the picture";
            return false;
        }
        if (!out.Create(int32_t(width), int32_t(height), depth, true, InitialPixels::kPaddingOnly)) {
            error = "TIFF: the picture is too large";
            return false;
        }
        if (photometric == PHOTOMETRIC_PALETTE) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &r, &g, &b)) {
                error = "TIFF: the palette is missing";
                return false;
            }
            // Colour map entries have 16 bits and the high byte is kept, which exactly undoes the
            // multiplication by 257 in WriteTiffImage.
            for (size_t i = 0; i < out.Palette().size(); ++i)
                out.Palette()[i] = media::RGBQUAD{uint8_t(b[i] >> 8), uint8_t(g[i] >> 8), uint8_t(r[i] >> 8), 0};
        } else if (photometric == PHOTOMETRIC_MINISWHITE && !grey16) {
            // Where zero means white, the pixels stay as stored and the palette is turned round
            // instead. 16-bit grey is left out here because its samples are inverted one by one
            // below.
            auto& palette = out.Palette();
            std::reverse(palette.begin(), palette.end());
        }
        const tmsize_t lineBytes = TIFFScanlineSize(tiff.get());
        // The bytes the row loop takes from a line. For a width of 10 this is 40 with four 8-bit
        // samples, 20 for 16-bit grey and (10 + 7) / 8 = 2 for 1 bit. A shorter line would be read
        // past its end.
        const uint64_t needed = rgb ? uint64_t(width) * samples : grey16 ? uint64_t(width) * 2 : (uint64_t(width) * bits + 7) / 8;
        if (lineBytes <= 0 || uint64_t(lineBytes) < needed) {
            error = "TIFF: the scanline size does not match the picture";
            return false;
        }
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0) {
                error = "TIFF: row " + std::to_string(y) + " cannot be read";
                return false;
            }
            uint8_t* dst = out.StoredRow(int32_t(y));
            if (rgb && samples == 3) {
                SwapRedBlue24(dst, line.data(), width);
            } else if (rgb) {
                // With four samples, pixel 2 starts at byte 8: red is at 8, green at 9 and blue at
                // 10, and the sample at 11 is skipped.
                for (uint32_t x = 0; x < width; ++x) {
                    dst[3 * x] = line[size_t(x) * samples + 2];
                    dst[3 * x + 1] = line[size_t(x) * samples + 1];
                    dst[3 * x + 2] = line[size_t(x) * samples];
                }
            } else if (grey16) {
                // libtiff delivers 16-bit samples in the machine's byte order, so the shift takes
                // the high byte: 0x1234 becomes 18, or 237 where zero means white.
                for (uint32_t x = 0; x < width; ++x) {
                    uint16_t v;
                    std::memcpy(&v, line.data() + 2 * size_t(x), 2);
                    dst[x] = uint8_t(photometric == PHOTOMETRIC_MINISWHITE ? 255 - (v >> 8) : v >> 8);
                }
            } else {
                std::memcpy(dst, line.data(), size_t(needed));
            }
        }
    } else if (!DecodeRgba(tiff.get(), width, height, out, error)) {
        return false;
    }
    // Both decoding paths meet here. The caller's bitmap is replaced only now, so earlier failures
    // leave it as it was.
    out.SetResolution(TiffDpi(tiff.get(), TIFFTAG_XRESOLUTION), TiffDpi(tiff.get(), TIFFTAG_YRESOLUTION));
    bitmap = std::move(out);
    return true;
}

namespace {

// The directory tags and the rows of a bitmap into an open TIFF handle.
bool WriteTiffImage(TIFF* t, const Bitmap& bitmap, std::string& error) {
    const int bits = bitmap.BitsPerPixel();
    const bool rgb = bits == 24;
    // A grey palette needs no colour map: the indexes are written as grey levels.
    const bool grey = !rgb && bitmap.HasGreyPalette();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(bitmap.Width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(bitmap.Height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(rgb ? 8 : bits));
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(rgb ? 3 : 1));
    // The default strip size is worked out from the scanline size, so width, bits and samples must
    // be set before this.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(bitmap.XResolution()));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(bitmap.YResolution()));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (!rgb && !grey) {
        // libtiff reads 1 << bits values from each array, so they have that size even if the
        // palette is shorter; the remaining entries stay black. It copies them, so the vectors
        // need not outlive this block.
        const size_t entries = size_t(1) << bits;
        std::vector<uint16_t> r(entries), g(entries), b(entries);
        for (size_t i = 0; i < entries && i < bitmap.Palette().size(); ++i) {
            r[i] = uint16_t(bitmap.Palette()[i].rgbRed * 257);
            g[i] = uint16_t(bitmap.Palette()[i].rgbGreen * 257);
            b[i] = uint16_t(bitmap.Palette()[i].rgbBlue * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // The line has the bitmap's full stride, but libtiff writes only the scanline's own bytes, so
    // row padding does not reach the file.
    std::vector<uint8_t> line(bitmap.Stride());
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* src = bitmap.StoredRow(bitmap.StoredIndex(y));
        if (rgb) {
            SwapRedBlue24(line.data(), src, size_t(bitmap.Width()));
        } else {
            // TIFFWriteScanline takes a writable buffer, so the const row is copied first.
            std::memcpy(line.data(), src, bitmap.Stride());
        }
        if (TIFFWriteScanline(t, line.data(), uint32_t(y), 0) < 0) {
            error = "TIFF: a row cannot be written";
            return false;
        }
    }
    // Writes out pending data along with the directory while a failure can still be reported;
    // TIFFClose returns nothing.
    if (!TIFFWriteDirectory(t)) {
        error = "TIFF: the directory cannot be written";
        return false;
    }
    return true;
}

}  // namespace

bool EncodeTiff(const Bitmap& bitmap, std::vector<uint8_t>& out, std::string& error) {
    TiffMemory memory;
    // Room for the rows and the directories (and EXIF data behind them) from the start: the
    // buffer is not moved while it grows.
    memory.bytes.reserve(size_t(bitmap.Stride()) * size_t(bitmap.Height()) + 64 * 1024);
    // Declared after memory, so that early returns destroy the handle first, while the buffer it
    // writes to still exists.
    TiffHandle tiff(OpenTiffMemory(memory, "w"));
    if (!tiff) {
        error = "TIFF: the writer cannot start";
        return false;
    }
    if (!WriteTiffImage(tiff.get(), bitmap, error)) return false;
    if (memory.writeFailed) {
        error = "TIFF: the directory cannot be written";
        return false;
    }
    // Closing may still write through memory, so it must happen before the bytes are moved out.
    tiff.reset();
    out = std::move(memory.bytes);
    return true;
}

// The caller's descriptor stays open and remains the caller's to close, on success and on failure.
bool EncodeTiffFile(const Bitmap& bitmap, int fd, std::string& error) {
    SilenceTiffMessages();
    // libtiff closes the descriptor it is given: it gets its own.
    const int own = ::dup(fd);
    if (own < 0) {
        error = "TIFF: the file cannot be written";
        return false;
    }
    TIFF* tiff = TIFFFdOpen(own, "file", "w");
    if (!tiff) {
        ::close(own);
        error = "TIFF: the writer cannot start";
        return false;
    }
    bool written = WriteTiffImage(tiff, bitmap, error);
    // Taken before TIFFClose, which may change errno. If a failure left no errno, EIO is reported
    // instead.
    int saved = errno;
    TIFFClose(tiff);
    // A write that failed on the way (a full disk) leaves its errno for the caller.
    if (!written) errno = saved ? saved : EIO;
    return written;
}

}  // namespace manager

namespace manager {

// The output info is not touched until the file has opened and its size has been read.
bool ProbeTiff(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error) {
    TiffMemory memory;
    memory.readData = data;
    memory.readSize = size;
    TiffHandle tiff(OpenTiffMemory(memory, "r"));
    if (!tiff) {
        error = "TIFF: not a readable TIFF file";
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK;
    if (!ReadTiffSize(tiff.get(), width, height, error)) return false;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    uint64_t exifOffset = 0;
    // Only the presence of the EXIF directory tag matters; the offset itself is not used.
    info.format = TIFFGetField(tiff.get(), TIFFTAG_EXIFIFD, &exifOffset) ? kFormatTiffExif : kFormatTiff;
    info.width = int32_t(width);
    info.height = int32_t(height);
    // At most four samples count, so six 8-bit samples give 32. This describes the file and not
    // the decoded bitmap: 16-bit grey is 16 here but decodes to 8.
    info.bitsPerPixel = int(std::min<uint32_t>(samples, 4)) * bits;
    info.colorOrder = samples == 1 && photometric != PHOTOMETRIC_PALETTE ? kColorOrderGrey : kColorOrderRgb;
    // Counted over the whole picture with no row padding: 10 x 3 pixels of 1 bit give 30 / 8 = 3
    // bytes.
    info.imageBytes = uint64_t(width) * height * uint64_t(info.bitsPerPixel) / 8;
    info.xResolution = TiffDpi(tiff.get(), TIFFTAG_XRESOLUTION);
    info.yResolution = TiffDpi(tiff.get(), TIFFTAG_YRESOLUTION);
    // Counting starts at 1 for the directory already open and stops at 65535. TIFFReadDirectory
    // moves the handle to the next page, so the tags above must be read before this.
    int pages = 1;
    while (pages < 65535 && TIFFReadDirectory(tiff.get())) ++pages;
    info.pageCount = pages;
    return true;
}

}  // namespace manager
