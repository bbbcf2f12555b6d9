// JPEG through libjpeg-turbo, from and to memory; libjpeg's fatal errors come back as results.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "manager/image/file_formats.h"

// Nothing that the error jump could clobber is changed after setjmp in these functions.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wclobbered"
#endif

namespace manager {

namespace {

// Huffman-coded data needs at least one bit for each 8 x 8 block of the components it codes, so
// a byte of it gives at most about 1536 bytes of picture (grey: 512); arithmetic coding can do
// better only for pictures of one flat colour. A picture that would need more than this from the
// file is refused before any room is taken for it.
constexpr uint64_t kJpegMostBytesPerByte = 2048;

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool endOfData = false;  // the data ended before the picture did
};

void OnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    longjmp(manager->jump, 1);
}

// Warnings are dropped, except the one that says the data ran out: libjpeg then fills the rest
// of the picture with grey, which must not pass for the picture.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorManager*>(info->err)->endOfData = true;
}

// The picture's resolution in dots per inch from its JFIF header; 72 without one.
void JpegResolution(const jpeg_decompress_struct& info, int32_t& xdpi, int32_t& ydpi) {
    xdpi = ydpi = 72;
    if (!info.saw_JFIF_marker || info.X_density == 0 || info.Y_density == 0) return;
    if (info.density_unit != 1 && info.density_unit != 2) return;  // 0: an aspect ratio only
    const ResolutionUnit unit = info.density_unit == 1 ? ResolutionUnit::kInch : ResolutionUnit::kCentimetre;
    xdpi = DpiOf(info.X_density, unit);
    ydpi = DpiOf(info.Y_density, unit);
}

// Sends libjpeg's fatal errors to the jump point and drops its warnings.
void UseErrorManager(j_common_ptr info, ErrorManager& errors) {
    info->err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
}

// Compressed bytes go straight into the caller's vector, sized up front from the picture.
struct VectorDestination {
    jpeg_destination_mgr base;
    std::vector<uint8_t>* out;
};

void InitDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->base.next_output_byte = d->out->data();
    d->base.free_in_buffer = d->out->size();
}

boolean GrowDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    const size_t used = d->out->size();
    try {
        d->out->resize(used * 2);
    } catch (const std::bad_alloc&) {
        // No exception may cross libjpeg's C frames: fail through its own error path.
        info->err->msg_code = JERR_OUT_OF_MEMORY;
        info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    }
    d->base.next_output_byte = d->out->data() + used;
    d->base.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->out->resize(d->out->size() - d->base.free_in_buffer);
}

}  // namespace

int JpegQualityOf(int qualityFactor) {
    // The factor runs from 2 (best) to 255 (smallest file); 0 asks for the usual default.
    if (qualityFactor <= 0) return 90;
    if (qualityFactor < 2) qualityFactor = 2;
    if (qualityFactor > 255) qualityFactor = 255;
    return std::max(1, 100 - (qualityFactor - 2) * 99 / 253);
}

bool DecodeJpeg(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    UseErrorManager(reinterpret_cast<j_common_ptr>(&info), errors);
    Bitmap out;  // declared before the jump point, so that its state is kept on a jump
    if (setjmp(errors.jump)) {
        error = std::string("JPEG: ") + errors.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        error = "JPEG: CMYK pictures are not supported";
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    const uint64_t pictureBytes = uint64_t(info.image_width) * info.image_height * (grey ? 1 : 3);
    if (pictureBytes > uint64_t(size) * kJpegMostBytesPerByte) {
        error = "JPEG: " + std::to_string(size) + " bytes of data cannot hold a " + std::to_string(info.image_width) +
                " x " + std::to_string(info.image_height) + " picture";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg's own buffers (a progressive picture keeps all its coefficients) within a bound of
    // the same size.
    info.mem->max_memory_to_use = long(std::min<uint64_t>(4 * pictureBytes + (64u << 20), LONG_MAX));
    jpeg_start_decompress(&info);
    if (!out.Create(int32_t(info.output_width), int32_t(info.output_height), grey ? 8 : 24, true, InitialPixels::kPaddingOnly)) {
        error = "JPEG: the picture is too large";
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height && !errors.endOfData) {
        JSAMPROW row = out.StoredRow(int32_t(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (errors.endOfData) {
        error = "JPEG: the data ends before the picture does (" + std::to_string(info.output_scanline) + " of " +
                std::to_string(info.output_height) + " rows)";
        jpeg_destroy_decompress(&info);
        return false;
    }
    int32_t xdpi = 72, ydpi = 72;
    JpegResolution(info, xdpi, ydpi);
    out.SetResolution(xdpi, ydpi);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    bitmap = std::move(out);
    return true;
}

bool EncodeJpeg(const Bitmap& source, int quality, std::vector<uint8_t>& out, std::string& error) {
    Bitmap converted;
    const Bitmap* bitmap = &source;
    const bool grey = source.BitsPerPixel() == 8 && source.HasGreyPalette();
    if (source.BitsPerPixel() != 24 && !grey) {
        converted = source;
        if (!converted.To24()) {
            error = "JPEG: the picture cannot be converted to 24 bits";
            return false;
        }
        bitmap = &converted;
    }
    jpeg_compress_struct info;
    ErrorManager errors;
    UseErrorManager(reinterpret_cast<j_common_ptr>(&info), errors);
    std::vector<uint8_t> bytes;
    VectorDestination destination{};
    if (setjmp(errors.jump)) {
        error = std::string("JPEG: ") + errors.message;
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    try {
        bytes.resize(std::max<size_t>(65536, size_t(bitmap->Stride()) * size_t(bitmap->Height()) / 4));
    } catch (const std::bad_alloc&) {
        error = "JPEG: not enough memory";
        jpeg_destroy_compress(&info);
        return false;
    }
    destination.out = &bytes;
    destination.base.init_destination = InitDestination;
    destination.base.empty_output_buffer = GrowDestination;
    destination.base.term_destination = TermDestination;
    info.dest = &destination.base;
    info.image_width = JDIMENSION(bitmap->Width());
    info.image_height = JDIMENSION(bitmap->Height());
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, JpegQualityOf(quality), TRUE);
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;
    info.X_density = uint16_t(std::clamp(bitmap->XResolution(), 1, 65535));
    info.Y_density = uint16_t(std::clamp(bitmap->YResolution(), 1, 65535));
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const int32_t row = bitmap->StoredIndex(int32_t(info.next_scanline));
        JSAMPROW pointer = const_cast<JSAMPROW>(bitmap->StoredRow(row));
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out = std::move(bytes);
    return true;
}

}  // namespace manager

namespace manager {

bool ProbeJpeg(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error) {
    jpeg_decompress_struct decoder;
    ErrorManager errors;
    UseErrorManager(reinterpret_cast<j_common_ptr>(&decoder), errors);
    if (setjmp(errors.jump)) {
        error = std::string("JPEG: ") + errors.message;
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&decoder, TRUE);
    bool exif = false;
    for (jpeg_saved_marker_ptr m = decoder.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) exif = true;
    info.format = exif ? kFormatJpegExif : kFormatJpeg;
    info.width = int32_t(decoder.image_width);
    info.height = int32_t(decoder.image_height);
    const bool grey = decoder.jpeg_color_space == JCS_GRAYSCALE;
    info.bitsPerPixel = grey ? 8 : 24;
    info.colorOrder = grey ? kColorOrderGrey : kColorOrderRgb;
    info.imageBytes = uint64_t(Bitmap::RowBytes(info.width, info.bitsPerPixel)) * uint64_t(info.height);
    JpegResolution(decoder, info.xResolution, info.yResolution);
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace manager
