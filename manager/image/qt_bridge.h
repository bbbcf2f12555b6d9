#pragma once
// Our bitmaps to and from Qt images, for painting and for the clipboard.
#include <QImage>

#include "manager/image/bitmap.h"

namespace manager {

// A deep copy with the top row first: Indexed8 with the palette for 8 bits or fewer, RGB888
// for 24 bits.
QImage BitmapToQImage(const Bitmap& bitmap);

// Grey pictures become 8-bit grey bitmaps, all others 24-bit; top row first.
bool BitmapFromQImage(const QImage& image, Bitmap& bitmap);

}  // namespace manager
