#pragma once
// The coders the recorder makes by movie format: AVI and MPEG-1.
#include "camera/recorder/frame_writer.h"

CoderFactory DefaultCoderFactory(RecorderClock clock);
