#pragma once
// The bitmap-info header that describes the image in the shared block's data area: the
// platform's record, so that readers hand it on to the bitmap code as it is.
#include "media/bmp_file.h"

namespace transfer {

using SharedBitmapInfoHeader = media::BITMAPINFOHEADER;
static_assert(sizeof(SharedBitmapInfoHeader) == 40);

}  // namespace transfer
