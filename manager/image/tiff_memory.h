#pragma once
// libtiff over a byte buffer, so that files are decoded from bounded memory and encoded in
// memory before they replace anything on disk. Every handle comes with libtiff's messages off.
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace manager {

struct TiffMemory {
    std::vector<uint8_t> bytes;
    const uint8_t* readData = nullptr;  // read mode: the caller's bytes
    size_t readSize = 0;
    uint64_t position = 0;
    bool writeFailed = false;
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Width and height of the current directory within the bounds of the bitmap code; false with a
// reason when they are missing or out of range.
bool ReadTiffSize(TIFF* tiff, uint32_t& width, uint32_t& height, std::string& error);

// Checks, before any room is taken for them, that the strips or tiles of the current directory
// can hold `pictureBytes` of decoded picture: the bytes the file really holds for them, times the
// most that their compression can give for one byte. false with a reason otherwise.
bool TiffDataCanHold(TIFF* tiff, uint64_t pictureBytes, std::string& error);

// A resolution tag of the current directory in dots per inch, after its resolution unit (72
// when absent or not sensible).
int32_t TiffDpi(TIFF* tiff, ttag_t tag);

// Opens `memory` with a libtiff mode ("r", "w"); null when libtiff refuses.
TIFF* OpenTiffMemory(TiffMemory& memory, const char* mode);

// Installs empty warning and error handlers once per process.
void SilenceTiffMessages();

}  // namespace manager
