/*
 * Checks a draw's arguments, then routes it to a built-in pattern or a picture file. The public
 * methods come in pairs differing only in bytes per pixel, and each pair ends in one shared
 * method, GenerateAt or RenderFileAt. A file draw fills a SourceImage through LoadBitmap or
 * NextMovieFrame and hands it to SampleRegion. Pattern phase, loaded file and part counter stay in
 * the object between calls, so a draw can depend on earlier ones.
 */
#include "board/sim/test_pattern.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

#include "board/sim/builtin_patterns.h"
#include "media/avi_reader.h"

namespace {

// The fall-back pattern when a file cannot be used.
constexpr int32_t kFallbackKind = 2;

// Whether width × height × bytes per pixel fits in the buffer (without overflow).
bool frameFits(size_t frameBytes, int32_t width, int32_t height, int32_t bytesPerPixel) {
    // Callers test that width is positive first, since a zero row would divide by zero below. The
    // division rounds down to whole rows: 640 pixels of 4 bytes make 2560, so 1228800 bytes hold
    // 480 rows and one byte less holds 479.
    const auto rowBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(bytesPerPixel);
    return static_cast<uint64_t>(height) <= frameBytes / rowBytes;
}

bool endsWith(const char* path, const char* ending) {
    const size_t length = std::strlen(path);
    const size_t endingLength = std::strlen(ending);
    // The length test comes first, so a path shorter than the ending never gives a pointer before
    // its start.
    return length >= endingLength && strcasecmp(path + length - endingLength, ending) == 0;
}

}  // namespace

CTestPattern::CTestPattern(int32_t monochrome) : m_monochrome(monochrome) {}

// Defined here, where AviReader is complete, because its unique_ptr cannot be destroyed through
// the header's forward declaration.
CTestPattern::~CTestPattern() = default;

TestPatternResult CTestPattern::Generate(int32_t kind, uint8_t* frame, size_t frameBytes,
                                         int32_t width, int32_t height) {
    return GenerateAt(GetBytesPerPixel(), kind, frame, frameBytes, width, height);
}

TestPatternResult CTestPattern::GenerateFourBytes(int32_t kind, uint8_t* frame, size_t frameBytes,
                                                  int32_t width, int32_t height) {
    return GenerateAt(4, kind, frame, frameBytes, width, height);
}

TestPatternResult CTestPattern::GenerateAt(int32_t bytesPerPixel, int32_t kind, uint8_t* frame,
                                           size_t frameBytes, int32_t width, int32_t height) {
    if (!frame || width <= 0 || height <= 0 || kind < 0 || kind > 2) {
        return TestPatternResult::NothingDrawn;
    }
    if (!frameFits(frameBytes, width, height, bytesPerPixel)) return TestPatternResult::FrameTooSmall;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    testpattern::drawBuiltinPattern(kind, frame, rowBytes, static_cast<size_t>(height), m_phase,
                                    m_columnScratch);
    return TestPatternResult::Drawn;
}

TestPatternResult CTestPattern::RenderFile(const char* path, uint8_t* frame, size_t frameBytes,
                                           int32_t width, int32_t height, double zoomX,
                                           double zoomY, int32_t zoomFactor, int32_t parts) {
    return RenderFileAt(GetBytesPerPixel(), path, frame, frameBytes, width, height, zoomX, zoomY,
                        zoomFactor, parts);
}

TestPatternResult CTestPattern::RenderFileFourBytes(const char* path, uint8_t* frame,
                                                    size_t frameBytes, int32_t width,
                                                    int32_t height, double zoomX, double zoomY,
                                                    int32_t zoomFactor, int32_t parts) {
    return RenderFileAt(4, path, frame, frameBytes, width, height, zoomX, zoomY, zoomFactor, parts);
}

TestPatternResult CTestPattern::RenderFileAt(int32_t bytesPerPixel, const char* path,
                                             uint8_t* frame, size_t frameBytes, int32_t width,
                                             int32_t height, double zoomX, double zoomY,
                                             int32_t zoomFactor, int32_t parts) {
    if (!frame || !path || width <= 0 || height <= 0) return TestPatternResult::NothingDrawn;
    // Tested before the file is touched, so a buffer that is too small uses up no movie frame.
    if (!frameFits(frameBytes, width, height, bytesPerPixel)) return TestPatternResult::FrameTooSmall;
    const bool bitmap = endsWith(path, ".bmp");
    if (!bitmap && !endsWith(path, ".avi")) return TestPatternResult::NothingDrawn;

    SourceImage source;
    const bool ready = bitmap ? LoadBitmap(path, source) : NextMovieFrame(path, source);
    if (!ready) {
        // These arguments have already passed the tests GenerateAt makes, so its result can be
        // ignored. The part counter stays as it was.
        GenerateAt(bytesPerPixel, kFallbackKind, frame, frameBytes, width, height);
        return TestPatternResult::FellBack;
    }
    // Tested after loading: an unlisted count still advances a movie, and an unusable file gives
    // FellBack whatever the count.
    switch (parts) {
        case 1: case 2: case 3: case 6: case 12: case 15: break;
        default: return TestPatternResult::NothingDrawn;
    }
    SampleRegion(source, bytesPerPixel, frame, width, height, zoomX, zoomY, zoomFactor, parts);
    return TestPatternResult::Drawn;
}
