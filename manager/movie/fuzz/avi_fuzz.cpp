// AVI files: the headers and index, and the first, a middle and the last frame, uncompressed or
// through the decoder of their format.
#include "manager/movie/avi_movie_reader.h"
#include "media/fuzz/fuzz_target.h"

ZEPH_FUZZ_TARGET(avi) {
    CAVIReader reader([] { return 0u; });
    if (reader.Open(zephfuzz::InputFile(data, size, ".avi").c_str()) != 1) return 0;
    const uint32_t frames = reader.GetFrameCount();
    for (const uint32_t frame : {0u, frames / 2, frames - 1, 1u}) {
        if (frame < frames) reader.FrameImage(frame);
    }
    return 0;
}
