// The file sources of the test pattern: a bitmap decoded once per path, or a movie read one
// frame per draw.
#include <cstring>

#include "board/sim/test_pattern.h"
#include "media/avi_reader.h"
#include "platform/paths.h"

namespace {

// Sampling copies four bytes from any pixel; this many zero bytes after the last pixel keep
// that copy inside the buffer for every depth.
constexpr size_t kSampleSlack = 4;

}  // namespace

void CTestPattern::ReleaseFiles() {
    m_loadedPath.clear();
    m_bitmap = media::BmpImage{};
    m_bitmapLoaded = false;
    m_firstBytes = std::vector<uint8_t>{};
    m_movie.reset();
    m_aviFrame.clear();
}

bool CTestPattern::LoadBitmap(const std::string& path, SourceImage& source) {
    if (!m_bitmapLoaded || path != m_loadedPath) {
        ReleaseFiles();
        std::string error;
        media::BmpImage image;
        if (!media::readBmpFile(platform::nativePath(path), image, error)) {
            m_lastFileError = error;
            return false;
        }
        m_bitmap = std::move(image);
        m_bitmap.pixels.resize(m_bitmap.pixels.size() + kSampleSlack, 0);
        m_bitmapLoaded = true;
        m_loadedPath = path;
    }
    source.pixels = m_bitmap.pixels.data();
    source.bytes = m_bitmap.pixels.size() - kSampleSlack;
    source.width = m_bitmap.width();
    source.height = m_bitmap.height();
    source.bitsPerPixel = m_bitmap.info.biBitCount;
    source.rowBytes = m_bitmap.rowBytes;
    source.unchanging = true;
    return true;
}

bool CTestPattern::NextMovieFrame(const std::string& path, SourceImage& source) {
    const bool newlyOpened = !m_movie || path != m_loadedPath;
    if (newlyOpened) {
        ReleaseFiles();
        auto movie = std::make_unique<media::AviReader>();
        if (!movie->open(platform::nativePath(path))) {
            m_lastFileError = movie->error();
            m_aviFrameNumber = 0;
            return false;
        }
        m_movie = std::move(movie);
        m_loadedPath = path;
    }
    // A movie that has been playing loops: past its end it starts again at frame 0. A newly
    // opened movie starts at the number reached so far; when that frame is missing, or frame 0
    // cannot be read either, the movie is dropped and counting starts again.
    bool read = m_movie->readFrame(m_aviFrameNumber, m_aviFrame);
    if (read) {
        ++m_aviFrameNumber;
    } else if (!newlyOpened && m_movie->readFrame(0, m_aviFrame)) {
        m_aviFrameNumber = 1;
        read = true;
    }
    if (!read) {
        m_lastFileError = m_movie->error();
        m_aviFrameNumber = 0;
        ReleaseFiles();
        return false;
    }

    const media::BITMAPINFOHEADER& format = m_movie->format();
    const size_t pixelStart = sizeof format + m_movie->palette().size() * sizeof(media::RGBQUAD);
    const size_t pixelBytes = m_aviFrame.size() - pixelStart;
    m_aviFrame.resize(m_aviFrame.size() + kSampleSlack, 0);
    source.pixels = m_aviFrame.data() + pixelStart;
    source.bytes = pixelBytes;
    source.width = format.biWidth;
    source.height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
    source.bitsPerPixel = format.biBitCount;
    source.rowBytes = media::dibRowBytes(format.biWidth, format.biBitCount);
    return true;
}
