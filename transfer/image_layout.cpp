#include "transfer/image_layout.h"

#include <cstring>

namespace transfer {

std::optional<ImageLayout> ValidateImageLayout(const SharedBitmapInfoHeader& header, size_t dataSize) {
    switch (header.biBitCount) {
    case 8:
    case 16:
    case 24:
    case 48: break;
    default: return std::nullopt;
    }
    // The field holds exactly this header: a reader handing it on must never be told to find
    // more of it (or less) than there is.
    if (header.biSize != sizeof(SharedBitmapInfoHeader)) return std::nullopt;
    if (header.biWidth <= 0 || header.biHeight == 0) return std::nullopt;
    // The block carries plain, uncompressed rows of one plane without a colour table beyond
    // 8 bits: anything else is a header the block never holds.
    if (header.biCompression != media::kBitmapRgb || header.biPlanes != 1) return std::nullopt;
    if (header.biSizeImage > dataSize || header.biClrUsed > 256) return std::nullopt;
    // 64-bit arithmetic: width and height are 32-bit, so neither product can overflow.
    const uint64_t rowBytes = static_cast<uint64_t>(header.biWidth) * (header.biBitCount / 8u);
    const uint64_t rows = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    const uint64_t bytes = rowBytes * rows;
    if (bytes > dataSize) return std::nullopt;
    ImageLayout layout;
    layout.header = header;
    layout.rowBytes = static_cast<size_t>(rowBytes);
    layout.rows = static_cast<uint32_t>(rows);
    layout.byteCount = static_cast<size_t>(bytes);
    return layout;
}

std::optional<ImageLayout> ReadImageLayout(const CZephSharedMemory& memory) {
    SharedBitmapInfoHeader header{};
    if (!memory.GetField(kFieldBitmapInfo, &header)) return std::nullopt;
    return ValidateImageLayout(header, memory.DataSize());
}

bool ReadImagePixels(const CZephSharedMemory& memory, const ImageLayout& layout, void* destination) {
    return memory.ReadData(0, destination, layout.byteCount) == 1;
}

int WriteImage(CZephSharedMemory& memory, const SharedBitmapInfoHeader& header, const void* pixels) {
    const auto layout = ValidateImageLayout(header, memory.DataSize());
    if (!layout || !pixels || !memory.WriteData(0, pixels, layout->byteCount)) return 0;
    return memory.SetField(kFieldBitmapInfo, &header);
}

bool ReadMoviePath(const CZephSharedMemory& memory, std::string& path) {
    char text[kMoviePathSize];
    if (!memory.GetField(kFieldMoviePath, text)) return false;
    path.assign(text);
    return true;
}

bool ReadMoviePathChecked(const CZephSharedMemory& memory, std::string& path, bool& terminated) {
    char raw[kMoviePathSize];
    if (!memory.GetFieldRaw(kFieldMoviePath, raw)) return false;
    const size_t length = strnlen(raw, kMoviePathSize);
    terminated = length < kMoviePathSize;
    path.assign(raw, terminated ? length : 0);
    return true;
}

}  // namespace transfer
