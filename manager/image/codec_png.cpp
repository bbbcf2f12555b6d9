// PNG pictures through libpng, read as grey or 24-bit pictures with their samples as stored:
// 16-bit samples become the nearest 8-bit level and no gamma is applied, whatever the file says about it
// (a file without a gamma chunk is not taken to be linear). Transparent parts are shown on white.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "manager/image/file_formats.h"

// Nothing that the error jump could clobber is changed after setjmp in these functions.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wclobbered"
#endif

namespace manager {

namespace {

// Deflate gives at most 1032 bytes for one byte of compressed data; a picture that would need
// more than that from the file's image data cannot be in it.
constexpr uint64_t kDeflateMostBytesPerByte = 1032;
// Largest ancillary chunk libpng keeps (text, colour profiles): far above any real one.
constexpr png_alloc_size_t kLargestAncillaryChunk = 8u << 20;

struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t position;
};

struct ErrorState {
    jmp_buf jump;
    char message[200];
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    longjmp(state->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadInput(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (length > input->size - input->position) png_error(png, "the file ends in the middle of a chunk");
    std::memcpy(out, input->data + input->position, length);
    input->position += length;
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The bytes of image data (IDAT chunks) the file really holds.
uint64_t ImageDataBytes(const uint8_t* data, size_t size) {
    uint64_t total = 0;
    for (size_t at = 8; at + 8 <= size;) {
        const uint64_t length = BigEndian32(data + at);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) total += std::min<uint64_t>(length, size - at - 8);
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += size_t(std::min<uint64_t>(length + 12, size - at));
    }
    return total;
}

// A sample of colour `value` and opacity `alpha` on a white ground.
uint8_t OnWhite(uint8_t value, uint8_t alpha) { return uint8_t((value * alpha + 255 * (255 - alpha) + 127) / 255); }

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error) {
    ErrorState state{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "PNG: not enough memory for the reader";
        return false;
    }
    MemoryInput input{data, size, 0};
    Bitmap out;  // declared before the jump point, so that its state is kept on a jump
    PixelBytes samples;
    if (setjmp(state.jump)) {
        error = std::string("PNG: ") + state.message;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, ReadInput);
    png_set_user_limits(png, uint32_t(kMaxDimension), uint32_t(kMaxDimension));
    png_set_chunk_malloc_max(png, kLargestAncillaryChunk);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const uint64_t storedRow = (uint64_t(width) * png_get_bit_depth(png, info) * png_get_channels(png, info) + 7) / 8;
    if (uint64_t(height) * (storedRow + 1) > ImageDataBytes(data, size) * kDeflateMostBytesPerByte) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "PNG: the file's image data is too short for a " + std::to_string(width) + " x " +
                std::to_string(height) + " picture";
        return false;
    }
    const int colourType = png_get_color_type(png, info);
    const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    png_set_scale_16(png);  // 16-bit samples to the nearest 8-bit level
    png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (grey) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (!grey) png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const bool alpha = channels == 2 || channels == 4;
    if (!out.Create(int32_t(width), int32_t(height), grey ? 8 : 24, true, InitialPixels::kPaddingOnly)) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "PNG: the picture is too large";
        return false;
    }
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Interlaced pictures are built up over several passes and need all their rows at once;
    // others pass through one row at a time.
    samples.resize(passes > 1 ? rowBytes * height : rowBytes);
    for (uint32_t y = 0; y < height * uint32_t(passes); ++y) {
        const uint32_t row = y % height;
        uint8_t* in = samples.data() + (passes > 1 ? rowBytes * row : 0);
        png_read_row(png, in, nullptr);
        if (passes > 1 && y + height < height * uint32_t(passes)) continue;
        uint8_t* dst = out.StoredRow(int32_t(row));
        if (!alpha) {
            std::memcpy(dst, in, size_t(width) * (grey ? 1 : 3));
        } else if (grey) {
            for (uint32_t x = 0; x < width; ++x) dst[x] = OnWhite(in[2 * x], in[2 * x + 1]);
        } else {
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) dst[3 * x + c] = OnWhite(in[4 * x + c], in[4 * x + 3]);
        }
    }
    // The resolution chunk comes before the image data: nothing after the last row is needed.
    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit) && unit == PNG_RESOLUTION_METER)
        out.SetResolution(DpiOf(xPerUnit, ResolutionUnit::kMetre), DpiOf(yPerUnit, ResolutionUnit::kMetre));
    png_destroy_read_struct(&png, &info, nullptr);
    bitmap = std::move(out);
    return true;
}

}  // namespace manager
