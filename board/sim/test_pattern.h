#pragma once
// Frames for the board simulator: three built-in moving patterns, a region of a bitmap file or
// the successive frames of an AVI movie, scaled to the frame, with an optional zoom window and
// the tiling that multi-part still captures need.
//
// Every draw takes the size of the frame's buffer and writes nothing outside width × height ×
// bytes per pixel. Nothing is logged here: each draw returns what happened and, when a file
// could not be used, LastFileError() says why, for the simulator to log.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/bmp_file.h"

namespace media {
class AviReader;
}

enum class TestPatternResult : int32_t {
    NothingDrawn = 0,   // no frame, an unknown kind or parts count, a path of another type
    Drawn = 1,
    FellBack = 2,       // the file could not be used: built-in kind 2 was drawn instead
    FrameTooSmall = 3,  // the buffer is smaller than the frame: nothing drawn
};

class CTestPattern {
public:
    // Black offsets and white gains of the picture effects, in the order red, green, blue.
    class CBalance {
    public:
        CBalance() = default;
        CBalance(const CBalance&) = default;
        CBalance& operator=(const CBalance&) = default;
        virtual ~CBalance() = default;

        int32_t black[3] = {0, 0, 0};
        double gain[3] = {1.0, 1.0, 1.0};
    };

    // Built-in kinds; a file path selects kind 3 in the simulator's settings.
    static constexpr int32_t kFileKind = 3;

    // monochrome != 0: one byte per pixel; else four (blue, green, red, fourth byte).
    explicit CTestPattern(int32_t monochrome);
    virtual ~CTestPattern();
    CTestPattern(const CTestPattern&) = delete;
    CTestPattern& operator=(const CTestPattern&) = delete;

    int32_t GetBytesPerPixel() const { return m_monochrome ? 1 : 4; }

    // Draws built-in kind 0, 1 or 2 at the object's bytes per pixel; each call moves the
    // pattern on.
    TestPatternResult Generate(int32_t kind, uint8_t* frame, size_t frameBytes, int32_t width,
                               int32_t height);
    // The same at four bytes per pixel whatever the object's setting (raw still frames).
    TestPatternResult GenerateFourBytes(int32_t kind, uint8_t* frame, size_t frameBytes,
                                        int32_t width, int32_t height);

    // Draws from a ".bmp" or ".avi" file (either case): the zoom window starts at the fractions
    // (zoomX, zoomY) of the source and is 1/zoomFactor of it; `parts` (1, 2, 3, 6, 12 or 15)
    // selects the tiling of a multi-part still capture, one part per call.
    TestPatternResult RenderFile(const char* path, uint8_t* frame, size_t frameBytes,
                                 int32_t width, int32_t height, double zoomX, double zoomY,
                                 int32_t zoomFactor, int32_t parts);
    // The same at four bytes per pixel whatever the object's setting (raw still frames).
    TestPatternResult RenderFileFourBytes(const char* path, uint8_t* frame, size_t frameBytes,
                                          int32_t width, int32_t height, double zoomX,
                                          double zoomY, int32_t zoomFactor, int32_t parts);

    // Why the last file draw fell back to the built-in pattern.
    const std::string& LastFileError() const { return m_lastFileError; }

private:
    // The pixels a file draw samples from: rows as stored, padded to 4 bytes, with at least
    // four readable bytes after the last pixel.
    struct SourceImage {
        const uint8_t* pixels = nullptr;
        size_t bytes = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t bitsPerPixel = 0;
        uint32_t rowBytes = 0;
        bool unchanging = false;  // the same picture on every draw until the path changes
    };

    TestPatternResult GenerateAt(int32_t bytesPerPixel, int32_t kind, uint8_t* frame,
                                 size_t frameBytes, int32_t width, int32_t height);
    TestPatternResult RenderFileAt(int32_t bytesPerPixel, const char* path, uint8_t* frame,
                                   size_t frameBytes, int32_t width, int32_t height, double zoomX,
                                   double zoomY, int32_t zoomFactor, int32_t parts);
    bool LoadBitmap(const std::string& path, SourceImage& source);
    bool NextMovieFrame(const std::string& path, SourceImage& source);
    void ReleaseFiles();
    void SampleRegion(const SourceImage& source, int32_t bytesPerPixel, uint8_t* frame,
                      int32_t width, int32_t height, double zoomX, double zoomY,
                      int32_t zoomFactor, int32_t parts);
    // The first byte of every pixel of an unchanging picture of 2 to 4 bytes per pixel, rows of
    // `width` bytes: what one-byte frames take from it, made on the first such draw and kept
    // with the picture, so each frame reads a byte per pixel instead of the whole picture.
    // Null when no memory could be had for it.
    const uint8_t* FirstBytePlane(const SourceImage& source);

    int32_t m_monochrome;
    std::string m_loadedPath;  // empty when no file is loaded

    media::BmpImage m_bitmap;
    bool m_bitmapLoaded = false;

    uint32_t m_aviFrameNumber = 0;
    std::vector<uint8_t> m_aviFrame;  // packed bitmap of the current movie frame
    std::unique_ptr<media::AviReader> m_movie;

    // Pattern phase and part counter: per object, so two simulators never share them.
    uint8_t m_phase = 0;
    int32_t m_partCounter = 0;
    int32_t m_previousParts = 0;
    int32_t m_previousRegionWidth = 0;
    int32_t m_previousRegionHeight = 0;

    std::vector<uint8_t> m_firstBytes;  // see FirstBytePlane; emptied with the picture

    std::vector<uint8_t> m_columnScratch;
    std::vector<uint32_t> m_sampleColumns;
    std::vector<uint32_t> m_planeColumns;
    std::string m_lastFileError;
};
