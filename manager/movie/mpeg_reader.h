#pragma once
// The MPEG-1 movie reader: FFmpeg demultiplexes and decodes; timing, stepping by groups of
// pictures, seeking and backward play are our own. Playback runs on a decode thread that waits
// for the movie clock and hands each picture to the frame sink (SetWindow); the thread never
// paints. The reader is also the cheap classifier of ".mpg" files (OpenInput).
#include <cstdint>
#include <memory>
#include <string>

#include "manager/movie/movie_reader.h"

class MpegPlayer;

class CMpegReader : public CMovieReader {
public:
    CMpegReader();
    ~CMpegReader() override;
    CMpegReader(const CMpegReader&) = delete;
    CMpegReader& operator=(const CMpegReader&) = delete;

    int Open(const char* path) override;
    int Close() override;
    void GetFileName(char* buffer) override;
    MovieFrameSize GetFrameSize() override;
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

    // Opens the demultiplexer only, as far as needed to tell a playable MPEG-1 system stream: 1
    // when the file is one (GetFrameSize then answers), else 0 and the reader is closed.
    int OpenInput(const char* path);
    // The picture the reader holds now (the last one shown), top row first.
    QImage CurrentPicture();
    // Time of the current picture in seconds from the start of the movie.
    double CurrentTime();
    const std::string& Error() const;
    // How long stopping waits for the decode thread, and then for a picture it is delivering.
    void SetStopBounds(uint32_t threadMs, uint32_t deliveryMs);

private:
    std::shared_ptr<MpegPlayer> m_player;
};
