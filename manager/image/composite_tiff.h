#pragma once
// Pages of composition TIFF files with the private composite tags 61234-61237, registered with
// libtiff through its tag extender.
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace manager {

inline constexpr ttag_t kCompositeColorTag = 61234;
inline constexpr ttag_t kCompositeIntensityTag = 61235;
inline constexpr ttag_t kCompositePositionTag = 61236;
inline constexpr ttag_t kCompositeModeTag = 61237;

inline constexpr uint16_t kUnset16 = 0xFFFF;
inline constexpr int32_t kUnset32 = 0x7FFFFFFF;

struct CompositeValues {
    uint16_t color[3] = {kUnset16, kUnset16, kUnset16};
    int32_t intensity = kUnset32;
    int32_t position[2] = {kUnset32, kUnset32};
    uint16_t mode = kUnset16;
};

// One page as stored: rows top first, unpadded scanlines of 8 or 16 bits per sample.
struct TiffPage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 8;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    float xResolution = 72;  // dots per inch
    float yResolution = 72;
    // How the page is stored: a page read from a file is written back the way it was stored
    // when that is a lossless scheme, so rewriting one page leaves the others as they were.
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    CompositeValues composite;
    std::vector<uint8_t> rows;
    size_t RowBytes() const { return size_t(width) * samplesPerPixel * bitsPerSample / 8; }
};

// Opens a TIFF file with the composite tags known to libtiff (the extender is installed once,
// before the first open) and libtiff's messages off.
TIFF* OpenCompositeTiff(const std::string& path, const char* mode);
void CloseCompositeTiff(TIFF* tiff);
void InstallCompositeTagExtender();

// Reads the current directory; false with a reason for anything but 8 or 16 bits per sample,
// grey or RGB, in strips.
bool ReadTiffPage(TIFF* tiff, TiffPage& page, std::string& error);
// Reads only the composite tags of the current directory.
void ReadCompositeValues(TIFF* tiff, CompositeValues& values);
// Writes a page as a new directory; false when libtiff refuses a row or the directory.
bool WriteTiffPage(TIFF* tiff, const TiffPage& page);

// Directories after the first (pages - 1); 0 when the file cannot be opened.
int CountTiffPages(const std::string& path);
// Every page of a file; false with a reason.
bool ReadAllTiffPages(const std::string& path, std::vector<TiffPage>& pages, std::string& error);
// Writes the pages into a new file in memory.
bool EncodeTiffPages(const std::vector<const TiffPage*>& pages, std::vector<uint8_t>& out);

}  // namespace manager
