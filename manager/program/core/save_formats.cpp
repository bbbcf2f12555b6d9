/*
 * Works out which file formats an image can be saved in, which of them to preselect, and the
 * extension, quality and depth that follow. SaveFormatList() goes first: PreselectedSaveEntry()
 * returns an index into the very list it is given. No state is kept between calls.
 */
#include "manager/program/core/save_formats.h"

#include <algorithm>
#include <cctype>

#include "manager/image/file_formats.h"
#include "manager/program/core/auto_save_settings.h"
#include "manager/program/core/manager_strings.h"

namespace manager::app {
namespace {

// The JPEG, TIFF and PICT ids are counted on from the BMP one, so these four strings must stay
// consecutive and in this order.
constexpr uint32_t kBmp = IDS_FILTER_BMP, kJpeg = IDS_FILTER_BMP + 1, kTiff = IDS_FILTER_BMP + 2,
                   kPict = IDS_FILTER_BMP + 3, kExifJpeg = IDS_FILTER_EXIF_JPEG;

// The result keeps its dot (".TIF" gives ".tif"). A dot before the last slash belongs to a folder,
// so "scans.old/page" has no extension.
std::string lowerExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

std::vector<SaveFormatEntry> SaveFormatList(int colourMode, int bits, bool tiffOnly) {
    // Images with 16 bits per channel, 48-bit colour or 16-bit grey, are offered TIFF alone.
    if (tiffOnly || bits == 48 || (colourMode == 1 && bits == 16)) return {{kTiff, kFormatTiff}};
    if (colourMode == 1)
        return {{kBmp, kFormatBmp}, {kJpeg, kFormatJpeg}, {kTiff, kFormatTiff}, {kPict, kFormatPict},
                {kExifJpeg, kFormatJpegExif}};
    if (colourMode == 2) return {{kBmp, kFormatBmp}, {kTiff, kFormatTiff}, {kPict, kFormatPict}};
    // The JPEG and TIFF filters stand for the EXIF codes here, but for the plain codes in the grey
    // list.
    return {{kBmp, kFormatBmp}, {kJpeg, kFormatJpegExif}, {kTiff, kFormatTiffExif}, {kPict, kFormatPict}};
}

// An extension outranks `savedFormat`, which counts just for names without one. A format that is
// not in the list falls back to TIFF: "x.jpg" with an 8-bit index colour image finds no JPEG and
// gets entry 1.
int PreselectedSaveEntry(const std::vector<SaveFormatEntry>& entries, const std::string& fileName, int bits,
                         int savedFormat) {
    auto indexOf = [&](int format) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].format == format) return int(i);
        return -1;
    };
    const std::string ext = lowerExtension(fileName);
    int wanted = -1;
    if (ext.empty()) {
        wanted = indexOf(savedFormat);
    } else {
        int format = kFormatTiff;
        if (ext == ".bmp") format = kFormatBmp;
        else if (ext == ".jpg" || ext == ".jpeg") format = bits == 24 ? kFormatJpegExif : kFormatJpeg;
        else if (ext == ".tif" || ext == ".tiff") format = bits == 24 ? kFormatTiffExif : kFormatTiff;
        else if (ext == ".pct" || ext == ".pic") format = kFormatPict;
        wanted = indexOf(format);
    }
    if (wanted >= 0) return wanted;
    return indexOf(bits == 24 ? kFormatTiffExif : kFormatTiff);
}

std::string SaveExtension(int format) {
    switch (format) {
    case kFormatBmp: return "bmp";
    case kFormatJpeg:
    case kFormatJpegExif: return "jpg";
    case kFormatPict: return "pct";
    default: return "tif";
    }
}

int SaveQuality(int format, int qualityIndex) {
    return format == kFormatJpeg || format == kFormatJpegExif ? AutoSaveQualityValue(qualityIndex) : 2;
}

bool CanSaveInPlace(int format, int bits, int colourMode) {
    const bool sixteen = bits == 48 || (bits == 16 && colourMode == 1);
    switch (format) {
    case kFormatTiff: return true;
    case kFormatBmp:
    case kFormatPict: return !sixteen;
    case kFormatJpeg: return !sixteen && colourMode != 2;
    // The EXIF codes need 24-bit RGB, while plain TIFF takes every depth and mode.
    case kFormatTiffExif:
    case kFormatJpegExif: return bits == 24 && colourMode == 3;
    default: return false;
    }
}

int SaveBits(int imageBits, int format) { return imageBits == 8 && format == kFormatJpegExif ? 24 : imageBits; }

}  // namespace manager::app
