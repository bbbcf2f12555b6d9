/*
 * Plays an AVI movie by working out, whenever it is asked, which frame is due on a millisecond
 * clock; no timer runs. FrameAt turns the time into a frame number, and FrameImage fetches that
 * frame from the file or the decoder and keeps the last one. During playback m_currentFrame is the
 * frame that was due at m_timeBase, not the one on show, so a method that changes the course of
 * playback first sets it from FrameAt. Queries such as Draw and GetCurrentFrame go through FrameAt
 * too, and so can wrap or stop playback.
 */
#include "manager/movie/avi_movie_reader.h"

#include <QPainter>

#include <cmath>
#include <cstring>

#include "platform/paths.h"
#include "platform/ticks.h"

CAVIReader::CAVIReader(MovieTicks ticks) : m_ticks(std::move(ticks)) {}

CAVIReader::~CAVIReader() { Close(); }

uint32_t CAVIReader::Now() const { return m_ticks ? m_ticks() : platform::tickCount(); }

int CAVIReader::Open(const char* path) {
    Close();
    if (!CAVI::Open(path)) return 0;
    // The text is copied before Close, as it may refer to a string held by the decoder that Close
    // resets. Close leaves m_error alone, so the reason outlives the failed open.
    auto refuse = [this](const std::string& why) {
        m_error = why;
        Close();
        return 0;
    };
    m_startFrame = 0;
    if (!m_file.open(platform::nativePath(path), media::AviReader::Content::AnyVideo)) {
        return refuse(m_file.error());
    }
    const media::AVISTREAMHEADER& stream = m_file.streamHeader();
    // A rate or scale of 0 gives no frame period: such a stream cannot be played.
    if (stream.dwRate == 0 || stream.dwScale == 0) return refuse("the video stream has no frame rate");
    if (m_file.frameCount() == 0) return refuse("the movie has no frames");
    if (m_file.compressed() && !m_decoder.Open(m_file)) return refuse(m_decoder.Error());
    m_frameCount = m_file.frameCount();
    // Frames per second as a fraction: a rate of 30000 with a scale of 1001 gives about 29.97.
    m_frameRate = static_cast<float>(stream.dwRate) / static_cast<float>(stream.dwScale);
    m_width = stream.rcFrame.right - stream.rcFrame.left;
    m_height = stream.rcFrame.bottom - stream.rcFrame.top;
    if (m_width <= 0 || m_height <= 0) {
        // Writers that leave the rectangle empty: the frame format gives the size.
        m_width = m_file.format().biWidth;
        // A negative height marks a bitmap stored from the top row down; its magnitude is the
        // size.
        m_height = m_file.format().biHeight < 0 ? -m_file.format().biHeight : m_file.format().biHeight;
    }
    m_error.clear();
    return 1;
}

// Repeat and speed go back to their defaults here, and Open begins with this call, so both have to
// be set after opening. The decoder is closed before the file it was opened on.
int CAVIReader::Close() {
    CAVI::Close();
    m_decoder.Close();
    m_file.close();
    m_startFrame = 0;
    m_frameRate = 0;
    m_frameCount = 0;
    m_currentFrame = 0;
    m_timeBase = 0;
    m_lastSample = 0;
    m_playing = m_paused = m_repeat = false;
    m_speed = 1.0f;
    m_cached = QImage();
    m_cachedFrame = -1;
    return 1;
}

uint32_t CAVIReader::GetFrameCount() { return m_frameCount; }
float CAVIReader::GetFrameRate() { return m_frameRate; }
int CAVIReader::IsPlaying() { return m_playing ? 1 : 0; }
int CAVIReader::IsRepeat() { return m_repeat ? 1 : 0; }
int CAVIReader::IsPaused() { return m_paused ? 1 : 0; }
int CAVIReader::IsSelfDrawing() { return 0; }
void CAVIReader::SetWindow(MovieFrameSink*) {}
void CAVIReader::SetCustomRate(int) {}
void CAVIReader::SetRepeat(int repeat) {
    if (IsOpen()) m_repeat = repeat != 0;
}

uint32_t CAVIReader::FrameAt(uint32_t t) {
    if (!IsOpen()) return 0;
    if (m_paused) return m_currentFrame;
    // The difference is taken as signed so that the comparison still holds when the 32-bit clock
    // wraps around.
    if (!m_playing || static_cast<int32_t>(t - m_timeBase) < 0) return m_startFrame;
    // A late query moves playback on by one frame period at most: the time beyond it is dropped.
    const auto period = static_cast<uint32_t>(1000.0f / m_frameRate);
    if (t - m_lastSample > period) {
        // At 25 frames a second the period is 40 ms. If the last query was at 1000 and this one is
        // at 1100, the excess is 60: the time base moves on by 60, and playback gains 40 ms, one
        // frame, instead of two and a half.
        const uint32_t excess = t - m_lastSample - period;
        m_timeBase += excess;
        m_lastSample += excess;
    }
    m_lastSample = t;
    const uint32_t elapsed = t - m_timeBase;
    // A negative speed makes the advance negative, and playback runs backwards from
    // m_currentFrame.
    const double advance = std::trunc(double{m_speed} * m_frameRate * elapsed / 1000.0);
    const auto p = static_cast<int32_t>(static_cast<int64_t>(m_currentFrame) + static_cast<int64_t>(advance));
    const auto n = static_cast<int64_t>(m_frameCount);
    if (p < 0) {
        if (!m_repeat) {
            Stop();
            return m_startFrame;
        }
        // Wraps backwards past the first frame: with 100 frames, p = -3 gives r = 3 and frame 97.
        // The time base is set to now because the wrapped frame is the new starting point.
        const int64_t r = -static_cast<int64_t>(p) % n;
        m_currentFrame = static_cast<uint32_t>(n - r);
        m_timeBase = t;
        return static_cast<uint32_t>(r == 0 ? n - 1 : n - r);
    }
    // Wraps forwards: with 100 frames, p = 103 gives frame 3, counted from now on. Without repeat
    // the same position ends playback instead, and Stop puts the start frame back.
    const int64_t r = p % n;
    if (p >= n) {
        m_currentFrame = static_cast<uint32_t>(r);
        m_timeBase = t;
    }
    if (m_repeat) return static_cast<uint32_t>(r);
    if (p < n) return static_cast<uint32_t>(p);
    Stop();
    return m_startFrame;
}

uint32_t CAVIReader::GetCurrentFrame() { return FrameAt(Now()); }

int CAVIReader::Play() {
    if (!IsOpen()) return 0;
    // Playing again while already playing must not touch the time base, or the movie would jump
    // back.
    if (m_playing && !m_paused) return 1;
    const uint32_t now = Now();
    m_timeBase = now;
    // A paused reader goes on from the frame it was held at; a stopped one begins at the start
    // frame.
    if (!m_paused) m_currentFrame = m_startFrame;
    m_playing = true;
    m_paused = false;
    m_lastSample = now;
    return 1;
}

int CAVIReader::Stop() {
    if (!IsOpen()) return 0;
    m_playing = m_paused = false;
    m_currentFrame = m_startFrame;
    return 1;
}

// A stopped reader pauses on its start frame: paused is a state of playback, so IsPlaying then
// answers 1 like after a step or a seek.
int CAVIReader::Pause() {
    if (!IsOpen()) return 0;
    // Acts as a toggle: a second call resumes playback. Callers that need the reader paused, like
    // Seek, have to check m_paused first.
    if (m_paused && m_playing) return Play();
    // Must come before m_paused is set, because FrameAt answers a paused reader with
    // m_currentFrame unchanged.
    m_currentFrame = FrameAt(Now());
    m_playing = true;
    m_paused = true;
    return 1;
}

int CAVIReader::Seek(uint32_t frame) {
    if (!IsOpen()) return 0;
    // Seeking a paused reader keeps it paused.
    if (!m_paused) Pause();
    // A frame out of range gives 0, but the reader has been paused by then and stays so.
    if (frame >= m_frameCount) return 0;
    m_currentFrame = frame;
    return 1;
}

// Holds playback at the frame due now, then moves by one. At either end it returns 0 without
// wrapping, even with repeat on, and the reader is still left paused.
int CAVIReader::Step(int direction) {
    if (!IsOpen()) return 0;
    m_currentFrame = FrameAt(Now());
    m_playing = m_paused = true;
    if (direction > 0) {
        if (m_frameCount == 0 || m_currentFrame >= m_frameCount - 1) return 0;
        ++m_currentFrame;
    } else {
        if (m_currentFrame == 0) return 0;
        --m_currentFrame;
    }
    return 1;
}

int CAVIReader::StepForward() { return Step(1); }
int CAVIReader::StepBackward() { return Step(-1); }

void CAVIReader::SetSpeed(float factor) {
    if (!IsOpen()) return;
    const uint32_t t = Now();
    // Starts counting afresh from the frame due now, so the new factor applies only to later time.
    // At 25 frames a second, doubling the speed after 2 seconds would otherwise leap from frame 50
    // to frame 100.
    m_currentFrame = FrameAt(t);
    m_timeBase = t;
    m_speed = factor;
}

int CAVIReader::WriteThumbChunk(uint32_t value) {
    if (!IsOpen()) return 0;
    m_startFrame = 0;
    return CAVI::WriteThumbChunk(value);
}

QImage CAVIReader::FrameImage(uint32_t frame) {
    if (!IsOpen()) return {};
    // Compared in 64 bits, so the -1 of an empty cache matches no frame number.
    if (static_cast<int64_t>(frame) == m_cachedFrame) return m_cached;
    QImage image;
    if (m_file.compressed()) {
        if (!m_decoder.Picture(frame, image)) {
            m_error = m_decoder.Error();
            return {};
        }
    } else {
        const media::BITMAPINFOHEADER& f = m_file.format();
        const int width = f.biWidth;
        const int height = f.biHeight < 0 ? -f.biHeight : f.biHeight;
        const QImage::Format format = f.biBitCount == 8    ? QImage::Format_Indexed8
                                      : f.biBitCount == 24 ? QImage::Format_BGR888
                                                           : QImage::Format_RGB32;
        // The picture of the last frame is reused when nobody else holds it.
        if (m_cached.isDetached() && m_cached.size() == QSize(width, height) && m_cached.format() == format) {
            image = std::move(m_cached);
            // The pixels have been moved out and are about to be overwritten; if the read below
            // fails, the old number must not match an empty picture.
            m_cachedFrame = -1;
        } else {
            image = QImage(width, height, format);
        }
        if (image.isNull()) {
            m_error = "not enough memory for a picture";
            return {};
        }
        if (f.biBitCount == 8) {
            QList<QRgb> colours;
            for (const media::RGBQUAD& c : m_file.palette()) colours.push_back(qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
            image.setColorTable(colours);
        }
        if (!m_file.readFrameTopDown(frame, image.bits(), static_cast<size_t>(image.bytesPerLine()))) {
            m_error = m_file.error();
            return {};
        }
    }
    // Shares the pixels with the returned image without copying them. While a caller keeps that
    // image, the next frame gets a buffer of its own.
    m_cached = image;
    m_cachedFrame = frame;
    return image;
}

int CAVIReader::GetBitCount() {
    if (!IsOpen()) return 0;
    // The frame is fetched first, so a movie whose due frame cannot be read answers 0 rather than
    // a depth.
    const QImage image = FrameImage(FrameAt(Now()));
    if (image.isNull()) return 0;
    return m_file.compressed() ? 24 : m_file.format().biBitCount;
}

int CAVIReader::Draw(QPainter* painter, const QRect& rect, int) {
    if (!painter || !IsOpen()) return 0;
    const QImage image = FrameImage(FrameAt(Now()));
    if (image.isNull()) return 0;
    painter->drawImage(rect, image);
    return 1;
}
