#pragma once
// What the movie window drives: one reader per open movie, whatever its format.
//
// Readers never paint into a window from a thread of their own. A reader that plays on its own
// thread (IsSelfDrawing) hands each new picture to the frame sink set with SetWindow, on that
// thread; the sink passes it on to the user-interface thread. Draw paints the current picture
// with the caller's painter on the caller's thread.
#include <cstdint>

class QPainter;
class QImage;
class QRect;

// Frame width and height (32-bit each).
struct MovieFrameSize {
    int32_t cx = 0;
    int32_t cy = 0;
};

// Where a self-drawing reader delivers its pictures; called on the reader's playback thread.
class MovieFrameSink {
public:
    virtual ~MovieFrameSink() = default;
    // A new picture is due now; `frame` is the reader's own copy, free to keep.
    virtual void FrameReady(const QImage& frame) = 0;
    // The current picture changed without a delivery (rewound at the end): repaint through Draw.
    virtual void Invalidate() = 0;
};

// Longest path a reader or writer copies out, with its terminating zero.
inline constexpr int kMoviePathChars = 260;

class CMovieReader {
public:
    virtual ~CMovieReader() = default;
    virtual int Open(const char* path) = 0;
    virtual int Close() = 0;
    // Copies the path, at most kMoviePathChars characters with the zero.
    virtual void GetFileName(char* buffer) = 0;
    virtual MovieFrameSize GetFrameSize() = 0;
    virtual uint32_t GetFrameCount() = 0;
    virtual float GetFrameRate() = 0;
    virtual int GetBitCount() = 0;
    virtual int IsPlaying() = 0;
    virtual int IsRepeat() = 0;
    virtual int IsPaused() = 0;
    virtual uint32_t GetCurrentFrame() = 0;
    virtual int IsSelfDrawing() = 0;
    virtual void SetWindow(MovieFrameSink* window) = 0;
    virtual void SetSpeed(float factor) = 0;
    virtual void SetRepeat(int repeat) = 0;
    virtual int Seek(uint32_t frame) = 0;
    virtual void SetCustomRate(int custom) = 0;
    virtual int Play() = 0;
    virtual int Stop() = 0;
    virtual int Pause() = 0;
    // Paints the current frame into `rect` with `painter`. A flag of 0 also makes `rect` (in the
    // painter's device coordinates) the place the reader's pictures are meant for.
    virtual int Draw(QPainter* painter, const QRect& rect, int flag) = 0;
    virtual int StepBackward() = 0;
    virtual int StepForward() = 0;
};
