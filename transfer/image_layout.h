#pragma once
// Checks of what a reader finds in the block. The header is written by another process, so its
// bitmap header and texts are never trusted: every size is bounded by the real data area.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/bitmap_header.h"
#include "transfer/zeph_shared_memory.h"

namespace transfer {

struct ImageLayout {
    SharedBitmapInfoHeader header{};
    size_t rowBytes = 0;    // width x bits per pixel / 8, no padding
    uint32_t rows = 0;      // |height|
    size_t byteCount = 0;   // rowBytes x rows, never above the data area
};

// The layout of an image of that header in a data area of `dataSize` bytes, or nothing when the
// header gives a header size other than its own 40 bytes, an unknown depth, a non-positive
// width, a zero height, more bytes than fit, a compression other than plain RGB, a plane count
// other than 1, an image size beyond the data area or more than 256 colours.
std::optional<ImageLayout> ValidateImageLayout(const SharedBitmapInfoHeader& header, size_t dataSize);

// Reads field 9 and checks it against the attachment's data area.
std::optional<ImageLayout> ReadImageLayout(const CZephSharedMemory& memory);

// Reader side: copies the image of that layout out of the data area into `destination`
// (layout.byteCount bytes). False when the block is missing, cut down, or cut short during the
// copy: the copy is then incomplete and not to be used.
bool ReadImagePixels(const CZephSharedMemory& memory, const ImageLayout& layout, void* destination);

// Writer side: copies the pixels into the data area and then writes field 9 (which stamps the
// capture time). 0 when the image does not fit the data area or the block is missing.
int WriteImage(CZephSharedMemory& memory, const SharedBitmapInfoHeader& header, const void* pixels);

// Field 10 as a string, bounded by its 260-byte field; false on a missing block.
bool ReadMoviePath(const CZephSharedMemory& memory, std::string& path);
// Field 10 as another program left it: `terminated` tells whether its 260 bytes hold the
// terminator (`path` is then the text before it); false on a missing block.
bool ReadMoviePathChecked(const CZephSharedMemory& memory, std::string& path, bool& terminated);

}  // namespace transfer
