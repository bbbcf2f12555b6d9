/*
 * Reads TIFF pages into TiffPage records and writes them back, carrying the composite colour,
 * intensity, position and mode in custom tags. The tags are known to libtiff only once the
 * extender is installed, so opening a file or encoding to memory installs it first.
 * ReadAllTiffPages walks the directories through ReadTiffPage, and EncodeTiffPages sends pages
 * through WriteTiffPage into a memory buffer. Readers and the encoder build their result in a
 * local and hand it over on success, so a failure leaves the caller's output as it was.
 */
#include "manager/image/composite_tiff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "manager/image/bitmap.h"
#include "manager/image/tiff_memory.h"

namespace manager {

namespace {

// libtiff keeps the values of these fields in its own custom-field storage, one set per directory.
const TIFFFieldInfo kCompositeFields[] = {
    {kCompositeColorTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("ZephCompositeColorTag")},
    {kCompositeIntensityTag, 1, 1, TIFF_SLONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("ZephCompositeIntensityTag")},
    {kCompositePositionTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_SLONG, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("ZephCompositePositionTag")},
    {kCompositeModeTag, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 1, 0, const_cast<char*>("ZephCompositeModeTag")},
};

// The extender that was registered before this one, or null; set once, during installation.
TIFFExtendProc g_previousExtender = nullptr;

// libtiff calls this when it sets up a directory, so the custom fields exist before any tag is
// read or set. Passing the call on keeps fields registered by other code working.
void CompositeTagExtender(TIFF* tiff) {
    TIFFMergeFieldInfo(tiff, kCompositeFields, sizeof kCompositeFields / sizeof kCompositeFields[0]);
    if (g_previousExtender) g_previousExtender(tiff);
}


// Page rows taken at once before they are read; beyond this they grow as they arrive.
constexpr size_t kRowsReservedAhead = size_t(64) << 20;

// Schemes a page can be written back with, unchanged.
bool IsLossless(uint16_t compression) {
    // Other schemes are replaced by no compression on reading and on writing, so decoded pixels
    // are not put through a lossy encoder again.
    return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW || compression == COMPRESSION_PACKBITS ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_ADOBE_DEFLATE;
}

}  // namespace

// Must run once only: a second registration would return CompositeTagExtender as the previous
// extender, and it would then call itself without end.
void InstallCompositeTagExtender() {
    static std::once_flag once;
    std::call_once(once, [] {
        SilenceTiffMessages();
        g_previousExtender = TIFFSetTagExtender(CompositeTagExtender);
    });
}

TIFF* OpenCompositeTiff(const std::string& path, const char* mode) {
    // Comes before TIFFOpen because opening for reading already parses the first directory, custom
    // tags included.
    InstallCompositeTagExtender();
    return TIFFOpen(path.c_str(), mode);
}

void CloseCompositeTiff(TIFF* tiff) {
    if (tiff) TIFFClose(tiff);
}

// Starts from the defaults, so a tag that is absent or incomplete leaves its member at the default
// and nothing remains from an earlier page. The arrays belong to libtiff, hence the copies.
void ReadCompositeValues(TIFF* tiff, CompositeValues& values) {
    values = CompositeValues{};
    uint16_t count = 0;
    uint16_t* colors = nullptr;
    // Files may carry other counts: only complete sets are taken, and never more values than the members hold.
    if (TIFFGetField(tiff, kCompositeColorTag, &count, &colors) && colors && count >= 3)
        std::copy(colors, colors + 3, values.color);
    int32_t intensity = 0;
    if (TIFFGetField(tiff, kCompositeIntensityTag, &intensity)) values.intensity = intensity;
    int32_t* position = nullptr;
    if (TIFFGetField(tiff, kCompositePositionTag, &count, &position) && position && count >= 2)
        std::copy(position, position + 2, values.position);
    uint16_t mode = 0;
    if (TIFFGetField(tiff, kCompositeModeTag, &mode)) values.mode = mode;
}

bool ReadTiffPage(TIFF* tiff, TiffPage& page, std::string& error) {
    TiffPage out;
    if (!ReadTiffSize(tiff, out.width, out.height, error)) return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &out.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &out.bitsPerSample);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &out.photometric) ||
        (out.photometric != PHOTOMETRIC_MINISBLACK && out.photometric != PHOTOMETRIC_RGB)) {
        error = "TIFF: only grey and RGB pages are read";
        return false;
    }
    // Only 8 and 16 bits per sample, one sample for grey and three for RGB, fit the page images.
    if ((out.bitsPerSample != 8 && out.bitsPerSample != 16) ||
        out.samplesPerPixel != (out.photometric == PHOTOMETRIC_RGB ? 3 : 1) || TIFFIsTiled(tiff)) {
        error = "TIFF: the page is not 8 or 16 bits per sample of grey or RGB in strips";
        return false;
    }
    out.xResolution = float(TiffDpi(tiff, TIFFTAG_XRESOLUTION));
    out.yResolution = float(TiffDpi(tiff, TIFFTAG_YRESOLUTION));
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &out.compression);
    if (!IsLossless(out.compression)) out.compression = COMPRESSION_NONE;
    // The predictor matters only for writing back, as libtiff has undone it in the rows read here.
    // Values other than horizontal differencing fall back to none.
    if (out.compression != COMPRESSION_NONE) TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &out.predictor);
    if (out.predictor != PREDICTOR_NONE && out.predictor != PREDICTOR_HORIZONTAL) out.predictor = PREDICTOR_NONE;
    ReadCompositeValues(tiff, out.composite);
    const size_t rowBytes = out.RowBytes();
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    // This also turns away RGB stored in separate planes, where a scanline holds one sample per
    // pixel: 100 bytes for 100 pixels at 8 bits, against the 300 a full row needs.
    if (lineBytes <= 0 || size_t(lineBytes) < rowBytes) {
        error = "TIFF: the scanline size does not match the page";
        return false;
    }
    // The size claimed by the header is checked against the data before room is taken for it; the
    // product is formed in 64 bits so that it does not wrap where size_t is 32 bits.
    if (!TiffDataCanHold(tiff, uint64_t(lineBytes) * out.height, error)) return false;
    // The rows grow as they are read, so that a page whose data gives out early has taken no
    // more room than the rows it really had.
    try {
        // At most 64 MiB is reserved up front: a page of 10 MiB gets its full size at once, while
        // one of 200 MiB starts with 64 and grows.
        out.rows.reserve(std::min<size_t>(rowBytes * out.height, kRowsReservedAhead));
        // TIFFReadScanline fills a whole scanline, which may be longer than rowBytes, so the
        // buffer has the full length and just the first rowBytes are kept. The rows end up packed
        // without gaps.
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        for (uint32_t y = 0; y < out.height; ++y) {
            if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) {
                error = "TIFF: row " + std::to_string(y) + " cannot be read";
                return false;
            }
            out.rows.insert(out.rows.end(), line.begin(), line.begin() + std::ptrdiff_t(rowBytes));
        }
    } catch (const std::bad_alloc&) {
        error = "TIFF: not enough memory for the page";
        return false;
    }
    page = std::move(out);
    return true;
}

// Writes one page as a single strip and closes its directory, leaving the handle ready for the
// next page. On false the directory may be half set up, so the caller should give up the whole
// output.
bool WriteTiffPage(TIFF* t, const TiffPage& page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
    TIFFSetField(t, TIFFTAG_COMPRESSION, IsLossless(page.compression) ? page.compression : COMPRESSION_NONE);
    // Has to follow the compression tag, because libtiff knows the predictor field only after a
    // codec that supports it has been chosen.
    if (page.compression != COMPRESSION_NONE && page.predictor == PREDICTOR_HORIZONTAL)
        TIFFSetField(t, TIFFTAG_PREDICTOR, page.predictor);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.height);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, page.xResolution);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, page.yResolution);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const CompositeValues& c = page.composite;
    // A set with any unset member is left out altogether, so reading the page back gives the
    // defaults and no sentinel reaches the file as a real value.
    if (c.color[0] != kUnset16 && c.color[1] != kUnset16 && c.color[2] != kUnset16)
        TIFFSetField(t, kCompositeColorTag, uint16_t(3), c.color);
    if (c.intensity != kUnset32) TIFFSetField(t, kCompositeIntensityTag, c.intensity);
    if (c.position[0] != kUnset32 && c.position[1] != kUnset32)
        TIFFSetField(t, kCompositePositionTag, uint16_t(2), c.position);
    if (c.mode != kUnset16) TIFFSetField(t, kCompositeModeTag, c.mode);
    const size_t rowBytes = page.RowBytes();
    // Guards the copies below, which would run past the end of rows that are too short.
    if (page.rows.size() < rowBytes * page.height) return false;
    std::vector<uint8_t> line(rowBytes);
    for (uint32_t y = 0; y < page.height; ++y) {
        // The encoder may change the buffer it is given, for example when differencing, so it gets
        // a copy and the const page stays intact.
        std::memcpy(line.data(), page.rows.data() + rowBytes * y, rowBytes);
        if (TIFFWriteScanline(t, line.data(), y, 0) < 0) return false;
    }
    return TIFFWriteDirectory(t) != 0;
}

int CountTiffPages(const std::string& path) {
    TiffHandle tiff(OpenCompositeTiff(path, "r"));
    if (!tiff) return 0;
    int pages = 0;
    while (pages < 65535 && TIFFReadDirectory(tiff.get())) ++pages;
    return pages;
}

bool ReadAllTiffPages(const std::string& path, std::vector<TiffPage>& pages, std::string& error) {
    TiffHandle tiff(OpenCompositeTiff(path, "r"));
    if (!tiff) {
        error = "TIFF: the file cannot be opened";
        return false;
    }
    std::vector<TiffPage> out;
    // The body runs before the first TIFFReadDirectory because opening has already loaded the
    // first page. One unreadable page fails the whole read, and reading stops at 65535 pages.
    do {
        TiffPage page;
        if (!ReadTiffPage(tiff.get(), page, error)) return false;
        out.push_back(std::move(page));
    } while (out.size() < 65535 && TIFFReadDirectory(tiff.get()));
    pages = std::move(out);
    return true;
}

// The pointers must not be null and the pages stay the caller's.
bool EncodeTiffPages(const std::vector<const TiffPage*>& pages, std::vector<uint8_t>& out) {
    InstallCompositeTagExtender();
    TiffMemory memory;
    TIFF* tiff = OpenTiffMemory(memory, "w");
    if (!tiff) return false;
    bool ok = true;
    for (const TiffPage* page : pages) {
        if (!WriteTiffPage(tiff, *page)) {
            ok = false;
            break;
        }
    }
    // Closing can still write buffered data, so it comes before both the test of writeFailed and
    // the move of the bytes. It also runs after a failed page, which releases the handle.
    TIFFClose(tiff);
    if (!ok || memory.writeFailed) return false;
    out = std::move(memory.bytes);
    return true;
}

}  // namespace manager
