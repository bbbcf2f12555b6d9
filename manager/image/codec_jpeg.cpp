// JPEG through libjpeg-turbo, from and to memory; libjpeg's fatal errors come back as results.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "manager/image/file_formats.h"

// Nothing that the error jump could clobber is changed after setjmp in these functions.
#pragma GCC diagnostic ignored "-Wclobbered"

namespace manager {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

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
    jpeg_start_decompress(&info);
    if (!out.Create(int32_t(info.output_width), int32_t(info.output_height), grey ? 8 : 24, true, InitialPixels::kPaddingOnly)) {
        error = "JPEG: the picture is too large";
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.StoredRow(int32_t(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    int32_t xdpi = 72, ydpi = 72;
    if (info.saw_JFIF_marker && info.X_density > 0 && info.Y_density > 0) {
        if (info.density_unit == 1) { xdpi = info.X_density; ydpi = info.Y_density; }
        if (info.density_unit == 2) { xdpi = int32_t(info.X_density * 254 / 100); ydpi = int32_t(info.Y_density * 254 / 100); }
    }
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
    if (decoder.saw_JFIF_marker && decoder.density_unit == 1 && decoder.X_density && decoder.Y_density) {
        info.xResolution = decoder.X_density;
        info.yResolution = decoder.Y_density;
    }
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace manager
