/*
 * Copies pictures row by row between Bitmap and QImage, swapping red and blue in 24-bit rows,
 * carrying palette or grey values for the rest, and converting the resolution between dots per
 * inch and dots per metre.
 */
#include "manager/image/qt_bridge.h"

#include <cstring>

#include "manager/image/pixel_order.h"

namespace manager {

QImage BitmapToQImage(const Bitmap& bitmap) {
    if (bitmap.Empty()) return {};
    const bool rgb = bitmap.BitsPerPixel() == 24;
    QImage image(bitmap.Width(), bitmap.Height(), rgb ? QImage::Format_RGB888 : QImage::Format_Indexed8);
    if (image.isNull()) return {};
    if (!rgb) {
        QList<QRgb> table;
        for (const auto& q : bitmap.Palette()) table.append(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
        image.setColorTable(table);
    }
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* src = bitmap.StoredRow(bitmap.StoredIndex(y));
        uchar* dst = image.scanLine(y);
        if (rgb) {
            SwapRedBlue24(dst, src, size_t(bitmap.Width()));
        } else if (bitmap.BitsPerPixel() == 8) {
            std::memcpy(dst, src, size_t(bitmap.Width()));
        } else {
            // Below 8 bits several pixels share a byte, so each index is unpacked into the whole
            // byte that Indexed8 keeps per pixel.
            for (int32_t x = 0; x < bitmap.Width(); ++x) dst[x] = bitmap.IndexAt(src, x);
        }
    }
    // An inch is 0.0254 m: 300 dpi gives 300 * 10000 / 254 = 11811 dots per metre, the fraction
    // dropped.
    image.setDotsPerMeterX(int(bitmap.XResolution() * 10000 / 254));
    image.setDotsPerMeterY(int(bitmap.YResolution() * 10000 / 254));
    return image;
}

bool BitmapFromQImage(const QImage& source, Bitmap& bitmap) {
    if (source.isNull()) return false;
    const bool grey = source.isGrayscale() && source.depth() <= 8;
    const QImage image = source.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Built aside and moved into `bitmap` last, so that a failed Create leaves the caller's bitmap
    // as it was.
    Bitmap out;
    if (!out.Create(image.width(), image.height(), grey ? 8 : 24, true)) return false;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* src = image.constScanLine(y);
        uint8_t* dst = out.StoredRow(y);
        if (grey) {
            std::memcpy(dst, src, size_t(image.width()));
        } else {
            SwapRedBlue24(dst, src, size_t(image.width()));
        }
    }
    const int xdpi = int(image.dotsPerMeterX() * 254 / 10000), ydpi = int(image.dotsPerMeterY() * 254 / 10000);
    // A resolution that comes out as 0 or less is replaced by 72 dpi.
    out.SetResolution(xdpi > 0 ? xdpi : 72, ydpi > 0 ? ydpi : 72);
    bitmap = std::move(out);
    return true;
}

}  // namespace manager
