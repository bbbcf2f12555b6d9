/*
 * Both writers feed rows straight from the caller's packed buffer to the library, one scanline at
 * a time, with no conversion or row copy of their own.
 */
#pragma once
// The bare libjpeg-turbo and libtiff writes the image manager's saves are measured against:
// unpadded blue-green-red rows (red-green-blue 16-bit samples for TIFF), top row first.
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace benchcodecs {

inline void BareJpegSave(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height,
                         int quality) {
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    // Derives the file's colour space from in_color_space, so it follows the input fields; it also
    // resets the quality, so jpeg_set_quality comes after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The library advances next_scanline, which thus serves as loop counter and row index: at
        // width 100, row 2 starts at byte 600.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(width) * 3 * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The stdio destination flushes its data in jpeg_finish_compress but leaves the file open.
    std::fclose(file);
}

inline void BareTiffSave(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height,
                         int bitsPerSample) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    const uint32_t line = uint32_t(width) * 3 * uint32_t(bitsPerSample / 8);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bitsPerSample));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Strips hold about 8 KB: a 600-byte line gives 13 rows, while a 12240-byte line divides to 0
    // and is raised to 1.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(1, 8192 / line));
    for (uint32_t y = 0; y < uint32_t(height); ++y)
        TIFFWriteScanline(tiff, const_cast<uint8_t*>(pixels.data() + size_t(line) * y), y, 0);
    TIFFClose(tiff);
}

}  // namespace benchcodecs
