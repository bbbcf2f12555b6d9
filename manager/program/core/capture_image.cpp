/*
 * Builds images of the manager's own from pixel data that lies in a shared block or came with a
 * header from elsewhere. ImageFromBlock finds the distance between source rows, then copies row by
 * row into a 16-bit image or a bitmap, depending on the depth. CopyPixelData makes a raw copy
 * instead. Both exchange blue and red in 48-bit data and return null when the source holds too few
 * bytes.
 */
#include "manager/program/core/capture_image.h"

#include <cstring>
#include <new>

#include "manager/image/lead_image.h"
#include "manager/image/tiff16_image.h"

namespace manager::app {
namespace {

// Blue and red samples of 48-bit pixels exchanged while copying one row.
void copySwapped48(uint8_t* to, const uint8_t* from, size_t pixels) {
    // A pixel is three samples of 2 bytes. The buffers must not overlap: done in place, the first
    // copy would destroy the sample that the third one needs.
    for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(to + 6 * i, from + 6 * i + 4, 2);
        std::memcpy(to + 6 * i + 2, from + 6 * i + 2, 2);
        std::memcpy(to + 6 * i + 4, from + 6 * i, 2);
    }
}

}  // namespace

size_t BlockRowStride(const transfer::ImageLayout& layout, size_t dataSize) {
    // Rounds up to a multiple of 4: 5 pixels of 24 bits take 15 bytes, padded 16.
    const size_t padded = (layout.rowBytes + 3) / 4 * 4;
    const uint64_t paddedBytes = uint64_t(padded) * layout.rows;
    // Padding is assumed only if the header's size covers it and the data really holds it. With 10
    // rows of 15 bytes, a biSizeImage of 160 gives 16, while 150 or 0 gives 15.
    if (padded != layout.rowBytes && layout.header.biSizeImage >= paddedBytes && paddedBytes <= dataSize) return padded;
    return layout.rowBytes;
}

std::unique_ptr<CImage> NewImageForHeader(const BITMAPINFOHEADER& header) {
    if (header.biBitCount == 16 || header.biBitCount > 47) return std::make_unique<CTiff16Image>();
    return std::make_unique<CLeadImage>();
}

std::unique_ptr<CImage> ImageFromBlock(const transfer::ImageLayout& layout, const uint8_t* data, size_t dataSize) {
    if (!data || layout.byteCount > dataSize) return nullptr;
    const size_t stride = BlockRowStride(layout, dataSize);
    const BITMAPINFOHEADER& header = layout.header;
    // A negative height marks rows stored from the top down.
    const bool topDown = header.biHeight < 0;
    if (header.biBitCount == 16 || header.biBitCount == 48) {
        // The 16-bit image keeps unpadded rows and takes the buffer over.
        std::unique_ptr<uint8_t[]> samples(CImage::AllocateBuffer(uint64_t(layout.rowBytes) * layout.rows));
        if (!samples) return nullptr;
        for (uint32_t y = 0; y < layout.rows; ++y) {
            uint8_t* to = samples.get() + size_t(y) * layout.rowBytes;
            const uint8_t* from = data + size_t(y) * stride;
            if (header.biBitCount == 48) copySwapped48(to, from, size_t(header.biWidth));
            else std::memcpy(to, from, layout.rowBytes);
        }
        // The copied rows have no padding, so the size in the header is set again to match them.
        BITMAPINFOHEADER own = header;
        own.biSizeImage = uint32_t(uint64_t(layout.rowBytes) * layout.rows);
        auto image = std::make_unique<CTiff16Image>();
        if (!image->CreateFromDib(&own, samples.get())) return nullptr;
        // The image owns the buffer only after CreateFromDib succeeded. On the failure path above,
        // samples still owns and frees it.
        samples.release();
        return image;
    }
    Bitmap bitmap;
    if (!bitmap.Create(header.biWidth, int32_t(layout.rows), header.biBitCount, topDown, InitialPixels::kPaddingOnly)) {
        CImage::ReportOutOfMemory();
        return nullptr;
    }
    // Rows are copied in stored order without flipping; topDown has already told the bitmap which
    // way they run.
    for (uint32_t y = 0; y < layout.rows; ++y)
        std::memcpy(bitmap.StoredRow(int32_t(y)), data + size_t(y) * stride, layout.rowBytes);
    // Each axis falls back to 72 by itself when the header gives 0.
    bitmap.SetResolution(header.biXPelsPerMeter ? header.biXPelsPerMeter : 72,
                         header.biYPelsPerMeter ? header.biYPelsPerMeter : 72);
    auto image = std::make_unique<CLeadImage>();
    image->AssignBitmap(std::move(bitmap));
    return image;
}

std::unique_ptr<uint8_t[]> CopyPixelData(const BITMAPINFOHEADER& header, const uint8_t* pixels, size_t sourceBytes) {
    if (!pixels || header.biWidth <= 0 || header.biHeight == 0 || header.biBitCount == 0) return nullptr;
    // Widened to 64 bits before the sign change, because the lowest 32-bit value has no positive
    // counterpart.
    const uint64_t height = header.biHeight < 0 ? uint64_t(-int64_t(header.biHeight)) : uint64_t(header.biHeight);
    const uint64_t plain = uint64_t(header.biWidth) * header.biBitCount / 8 * height;
    // A size of 0 in the header means it was not given, so the size of unpadded rows is used: 5 by
    // 10 pixels of 24 bits give 150.
    const uint64_t size = header.biSizeImage ? header.biSizeImage : plain;
    // The header comes with the pixels from another program: it never names more than is there.
    if (size == 0 || size > sourceBytes) return nullptr;
    std::unique_ptr<uint8_t[]> copy(CImage::AllocateBuffer(size));
    if (!copy) return nullptr;
    // The size test keeps the row loop inside both buffers. Rows are taken as unpadded, 6 bytes a
    // pixel.
    if (header.biBitCount == 48 && plain <= size) {
        const size_t row = size_t(header.biWidth) * 6;
        for (uint64_t y = 0; y < height; ++y)
            copySwapped48(copy.get() + y * row, pixels + y * row, size_t(header.biWidth));
        // Bytes after the last row are kept unchanged: 10 by 2 pixels fill 120 bytes, so a size of
        // 128 leaves 8 to copy.
        std::memcpy(copy.get() + plain, pixels + plain, size_t(size - plain));
    } else {
        std::memcpy(copy.get(), pixels, size_t(size));
    }
    return copy;
}

}  // namespace manager::app
