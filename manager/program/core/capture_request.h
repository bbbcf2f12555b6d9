#pragma once
// One command of the controller as the manager takes it from the block: read and checked on the
// watcher thread while it holds the block's mutex, with the image or frame copied out, so that
// the user-interface thread works on its own copy and never on the block.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/image/image.h"
#include "manager/program/core/memory_check.h"
#include "transfer/avi_records.h"
#include "transfer/exif_info.h"
#include "transfer/zeph_shared_memory.h"

namespace manager::app {

struct CaptureRequest {
    uint8_t command = 0;
    uint8_t autoLevel = 0;
    // Set when the block's contents were refused: the command is answered with status 2 and
    // nothing else is done. The reason goes to the log.
    bool refused = false;
    std::string refusal;
    // The memory limits stopped the copy (commands 2, 3, 4).
    MemoryShortage memoryShort = MemoryShortage::None;

    // Commands 2, 3 and 4: the image (field 9 and the data area) and its information (field 8).
    BITMAPINFOHEADER header{};
    std::unique_ptr<CImage> image;
    transfer::tagEXIFINFO imageInfo{};
    // Command 6: one movie frame with the stream (fields 6, 7 and 12).
    std::vector<uint8_t> frame;
    transfer::AVISTREAMINFOA streamInfo{};
    transfer::AVICOMPRESSOPTIONS compressOptions{};
    uint8_t movieFormat = 0;
    // Command 9: the recorded movie (field 10).
    std::string moviePath;
};

struct MemoryLimits {
    int virtualMb = 256;
    int pageFileMb = 256;
};

// Reads the command and what it needs from the block; the caller holds the mutex. Unknown
// commands, image headers that describe more than the data area holds or no image at all,
// frames larger than the block and movie paths without their terminator are refused.
std::unique_ptr<CaptureRequest> ReadCaptureRequest(transfer::CZephSharedMemory& block, const MemoryLimits& limits);

}  // namespace manager::app
