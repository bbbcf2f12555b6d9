#pragma once
// Images taken over from another program: the block's still and a bitmap handed over with its
// header (File New, TWAIN). Every size comes from outside, so every copy is bounded by the
// bytes the source really holds.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "manager/image/image.h"
#include "transfer/image_layout.h"

namespace manager::app {

// Bytes from one row of the block's image to the next: the controller pads rows to 4 bytes
// unless the capture was clipped, and its image size field tells which it did.
size_t BlockRowStride(const transfer::ImageLayout& layout, size_t dataSize);

// The block's image as an image object of the class a new document takes for it (16 and 48 bits
// per pixel: CTiff16Image, others CLeadImage), made with one copy of the pixels (48-bit samples
// turned from blue-green-red to red-green-blue on the way). Null when it cannot be held.
std::unique_ptr<CImage> ImageFromBlock(const transfer::ImageLayout& layout, const uint8_t* data, size_t dataSize);

// The pixels of a handed-over bitmap, copied: the header's image size, or width x bits / 8 x
// |height| when it is 0; 48-bit samples swapped to red-green-blue. Null when the header asks for
// more bytes than `sourceBytes` or than can be held.
std::unique_ptr<uint8_t[]> CopyPixelData(const BITMAPINFOHEADER& header, const uint8_t* pixels, size_t sourceBytes);

// The image class a document makes from a bitmap header (16 and more than 47 bits per pixel:
// CTiff16Image, else CLeadImage).
std::unique_ptr<CImage> NewImageForHeader(const BITMAPINFOHEADER& header);

}  // namespace manager::app
