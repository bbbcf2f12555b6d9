/*
 * Turns the shared block's fields into a CaptureRequest that owns its data. ReadCaptureRequest
 * reads the command byte first and lets it choose what else is fetched: an image, a movie frame, a
 * path or nothing. A refusal is not a null result but a request with refused and a reason set, so
 * the caller can answer and log it like the others.
 */
#include "manager/program/core/capture_request.h"

#include <cstring>

#include "manager/program/core/capture_image.h"
#include "transfer/image_layout.h"

namespace manager::app {
namespace {

std::unique_ptr<CaptureRequest> refuse(std::unique_ptr<CaptureRequest> request, std::string why) {
    request->refused = true;
    request->refusal = std::move(why);
    return request;
}

void readImage(transfer::CZephSharedMemory& block, const MemoryLimits& limits, CaptureRequest& request) {
    const auto layout = transfer::ReadImageLayout(block);
    if (!layout) {
        // Read again in raw form only to put the rejected numbers into the refusal text; nothing
        // is copied by them.
        transfer::SharedBitmapInfoHeader header{};
        block.GetField(transfer::kFieldBitmapInfo, &header);
        request.refused = true;
        request.refusal = "the image header (" + std::to_string(header.biWidth) + " x " + std::to_string(header.biHeight) +
                          ", " + std::to_string(header.biBitCount) + " bits, " + std::to_string(header.biSizeImage) +
                          " bytes) does not describe an image the block's " + std::to_string(block.DataSize()) +
                          " bytes hold";
        return;
    }
    request.header = layout->header;
    block.GetField(transfer::kFieldImageInfo, &request.imageInfo);
    // Checked before ImageFromBlock allocates. On a shortage the image stays null while refused
    // stays false, so that ReceiveCapture can tell the user about memory instead of logging a
    // refusal.
    request.memoryShort = CheckMemory(ReadMemoryFigures(), limits.virtualMb, limits.pageFileMb);
    if (request.memoryShort != MemoryShortage::None) return;
    request.image = ImageFromBlock(*layout, block.GetDataPointer(), block.DataSize());
}

void readFrame(transfer::CZephSharedMemory& block, CaptureRequest& request) {
    block.GetField(transfer::kFieldStreamInfo, &request.streamInfo);
    block.GetField(transfer::kFieldCompressOptions, &request.compressOptions);
    block.GetField(transfer::kFieldMovieFormat, &request.movieFormat);
    const auto& info = request.streamInfo;
    // Widened before subtracting, since the difference of two extreme values could overflow their
    // own type. A 640 x 480 frame must then have 307200 bytes (8 bits) or 921600 bytes (24 bits).
    const int64_t width = int64_t(info.frame.right) - info.frame.left;
    const int64_t height = int64_t(info.frame.bottom) - info.frame.top;
    const uint64_t bytes = info.sampleSize;
    // One frame of 8- or 24-bit rows of the stream's size, inside the data area.
    const bool sized = width > 0 && height > 0 &&
                       (bytes == uint64_t(width * height) || bytes == uint64_t(width * height * 3));
    if (!sized || bytes > block.DataSize()) {
        request.refused = true;
        request.refusal = "the movie frame of " + std::to_string(bytes) + " bytes does not fit its stream or the block";
        return;
    }
    const uint8_t* data = block.GetDataPointer();
    if (!data) {
        request.refused = true;
        request.refusal = "the block's data area is gone";
        return;
    }
    // Copied while the caller still holds the mutex; bytes has been checked against the data area
    // above.
    request.frame.assign(data, data + bytes);
}

}  // namespace

std::unique_ptr<CaptureRequest> ReadCaptureRequest(transfer::CZephSharedMemory& block, const MemoryLimits& limits) {
    auto request = std::make_unique<CaptureRequest>();
    if (!block.GetField(transfer::kFieldCommand, &request->command) ||
        !block.GetField(transfer::kFieldAutoLevel, &request->autoLevel))
        return refuse(std::move(request), "the block's header cannot be read");
    switch (request->command) {
    // These commands carry no further data.
    case transfer::kCommandClose:
    case transfer::kCommandCloseDocument:
    case transfer::kCommandMovieEnd:
    case transfer::kCommandPostCheck: break;
    case transfer::kCommandPreCapture:
    case transfer::kCommandImageFirst:
    case transfer::kCommandImageNext: readImage(block, limits, *request); break;
    case transfer::kCommandMovieFrame: readFrame(block, *request); break;
    case transfer::kCommandRecordFile: {
        bool terminated = false;
        // Without a terminator the end of the path is unknown, so it is refused rather than cut.
        if (!transfer::ReadMoviePathChecked(block, request->moviePath, terminated) || !terminated)
            return refuse(std::move(request), "the movie path has no terminator within its 260 bytes");
        break;
    }
    default: return refuse(std::move(request), "unknown command " + std::to_string(request->command));
    }
    return request;
}

}  // namespace manager::app
