#pragma once
// What a movie capture writes through: one writer per captured movie, AVI or MPEG-1.
#include <cstdint>

#include "transfer/avi_records.h"

class CMovieWriter {
public:
    virtual ~CMovieWriter() = default;
    // Creates the movie at `path` for frames described by `streamInfo` (frame rate as rate/scale,
    // sample size = bytes of one frame, frame rectangle). `options` are the format's own: the
    // 44-byte compression options for AVI, one quality byte for MPEG-1.
    virtual int Open(const char* path, const transfer::AVISTREAMINFOA* streamInfo, const void* options) = 0;
    // Finishes the file and closes it.
    virtual int Close() = 0;
    // Appends one frame of bottom-up 8-bit or 24-bit rows.
    virtual int WriteFrame(const uint8_t* pixels) = 0;
    // Copies the path, at most 260 characters with the zero.
    virtual void GetFileName(char* buffer) = 0;
};
