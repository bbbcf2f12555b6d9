// MPEG-1 files: classification, opening, a seek to the last frame and to the middle, and steps.
#include "manager/movie/mpeg_reader.h"
#include "media/fuzz/fuzz_target.h"

ZEPH_FUZZ_TARGET(mpeg) {
    const std::string path = zephfuzz::InputFile(data, size, ".mpg");
    CMpegReader reader;
    if (reader.OpenInput(path.c_str()) != 1) return 0;
    if (reader.Open(path.c_str()) != 1) return 0;
    const uint32_t frames = reader.GetFrameCount();
    if (frames > 0) {
        reader.Seek(frames - 1);
        reader.Seek(frames / 2);
    }
    reader.StepForward();
    reader.StepBackward();
    reader.StepBackward();
    return 0;
}
