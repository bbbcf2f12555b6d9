#pragma once
// The AVI coder: uncompressed 24-bit frames, or 8-bit grey with a grey palette, through the
// platform's AVI writer. Frames are placed at the stream position of their time, so positions that
// no frame reached in time stay empty in the file.
#include "camera/recorder/movie_coder.h"
#include "media/avi_writer.h"

class CVCAVIR : public CVCoder {
public:
    explicit CVCAVIR(RecorderClock clock = {}, media::MovieFileFactory fileFactory = {});
    ~CVCAVIR() override;

    int Open(const char* fileName) override;
    // `frame` is a bottom-up 24-bit frame; for 8 bits it is turned into grey in place.
    int WriteFrame(uint8_t* frame) override;
    int Close() override;
    uint64_t GetFileSize() override;
    uint32_t SetImageSize(CoderSize size) override;
    uint32_t SetBitCount(uint32_t bits) override;

private:
    void ConvertToGrey(uint8_t* frame) const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_imageBytes = 0;
    uint32_t m_bitCount = 24;
    media::AviWriter m_writer;
    media::MovieFileFactory m_fileFactory;
};
