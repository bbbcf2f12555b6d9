// PNG pictures are read through libpng's simplified interface, as grey or 24-bit pictures.
#include <png.h>

#include "manager/image/file_formats.h"

namespace manager {

bool DecodePng(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        error = std::string("PNG: ") + image.message;
        return false;
    }
    const bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    Bitmap out;
    if (image.width > kMaxDimension || image.height > kMaxDimension ||
        !out.Create(int32_t(image.width), int32_t(image.height), grey ? 8 : 24, true)) {
        png_image_free(&image);
        error = "PNG: the picture is too large";
        return false;
    }
    png_color background{255, 255, 255};
    if (!png_image_finish_read(&image, &background, out.Bits().data(), png_int_32(out.Stride()), nullptr)) {
        error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    bitmap = std::move(out);
    return true;
}

}  // namespace manager
