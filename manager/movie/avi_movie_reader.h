#pragma once
// The AVI movie reader: frames of the file's first video stream, uncompressed or decoded, shown
// at the time they are due on a millisecond clock.
#include <cstdint>
#include <functional>
#include <memory>

#include <QImage>

#include "manager/movie/avi_frame_decoder.h"
#include "manager/movie/avi_movie.h"
#include "manager/movie/movie_clock.h"
#include "media/avi_reader.h"

class CAVIReader : public CAVI {
public:
    // `ticks` replaces the system's millisecond clock (tests drive time with it).
    explicit CAVIReader(MovieTicks ticks = {});
    ~CAVIReader() override;

    int Open(const char* path) override;
    int Close() override;
    uint32_t GetFrameCount() override;
    float GetFrameRate() override;
    int GetBitCount() override;
    int IsPlaying() override;
    int IsRepeat() override;
    int IsPaused() override;
    uint32_t GetCurrentFrame() override;
    int IsSelfDrawing() override;
    void SetWindow(MovieFrameSink* window) override;
    void SetSpeed(float factor) override;
    void SetRepeat(int repeat) override;
    int Seek(uint32_t frame) override;
    void SetCustomRate(int custom) override;
    int Play() override;
    int Stop() override;
    int Pause() override;
    int Draw(QPainter* painter, const QRect& rect, int flag) override;
    int StepBackward() override;
    int StepForward() override;
    int WriteThumbChunk(uint32_t value) override;

    // The picture of frame n, as a 24-bit (or, for 8-bit movies, indexed) image; null on failure.
    QImage FrameImage(uint32_t frame);
    // Why the last open or frame fetch failed.
    const std::string& Error() const { return m_error; }

private:
    uint32_t Now() const;
    uint32_t FrameAt(uint32_t t);
    int Step(int direction);

    MovieTicks m_ticks;
    media::AviReader m_file;
    AviFrameDecoder m_decoder;
    std::string m_error;
    uint32_t m_startFrame = 0;
    float m_frameRate = 0;
    uint32_t m_frameCount = 0;
    uint32_t m_currentFrame = 0;
    uint32_t m_timeBase = 0;
    uint32_t m_lastSample = 0;
    bool m_playing = false;
    bool m_paused = false;
    bool m_repeat = false;
    float m_speed = 1.0f;
    QImage m_cached;
    int64_t m_cachedFrame = -1;
};
