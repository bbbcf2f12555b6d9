// The image manager's side of the block, as a small program for the hand-over tests. It joins
// the block, says it is attached, acknowledges its start and serves commands: every image
// command writes the image that the bitmap header describes to ZEPH_TEST_READER_OUT (header
// then rows), and the recorded-movie command copies the handed-over path into it; every
// command is added to <out>.commands.
//   stand_in_reader            serve until the controller leaves, or idle for 60 s
//   stand_in_reader --silent   never acknowledge
//   stand_in_reader --die      exit in the middle of the first hand-over
//   stand_in_reader --copy-out copy the image out and acknowledge, then write the file (the
//                              block is held only for the copy, as the image manager holds it)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transfer/command_link.h"
#include "transfer/shared_header.h"
#include "transfer/zeph_shared_memory.h"

namespace {

// The image of the block: its header and the pixels it describes.
struct Image {
    transfer::SharedBitmapInfoHeader header{};
    const uint8_t* pixels = nullptr;
    size_t bytes = 0;
};

bool readImage(transfer::CZephSharedMemory& memory, Image& image) {
    if (!memory.GetField(transfer::kFieldBitmapInfo, &image.header)) return false;
    const transfer::SharedBitmapInfoHeader& header = image.header;
    const int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    image.bytes = header.biSizeImage != 0 ? header.biSizeImage : size_t(height) * header.biWidth * header.biBitCount / 8;
    image.pixels = memory.GetDataPointer();
    return image.pixels != nullptr && image.bytes <= memory.DataSize();
}

uint8_t writeFile(const transfer::SharedBitmapInfoHeader& header, const uint8_t* pixels, size_t bytes,
                  const std::string& path) {
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return transfer::kStatusManagerFailed;
    const bool ok = std::fwrite(&header, sizeof header, 1, file) == 1 && std::fwrite(pixels, 1, bytes, file) == bytes;
    std::fclose(file);
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) return transfer::kStatusManagerFailed;
    return transfer::kStatusDone;
}

uint8_t writeImage(transfer::CZephSharedMemory& memory, const std::string& path) {
    Image image;
    if (!readImage(memory, image)) return transfer::kStatusManagerFailed;
    return writeFile(image.header, image.pixels, image.bytes, path);
}

uint8_t writeMoviePath(transfer::CZephSharedMemory& memory, const std::string& path) {
    char moviePath[transfer::kMoviePathSize] = {};
    if (!memory.GetField(transfer::kFieldMoviePath, moviePath)) return transfer::kStatusMovieOpenFailed;
    moviePath[sizeof moviePath - 1] = '\0';
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return transfer::kStatusMovieOpenFailed;
    std::fputs(moviePath, file);
    std::fclose(file);
    return transfer::kStatusDone;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const char* out = std::getenv("ZEPH_TEST_READER_OUT");
    const std::string outPath = out != nullptr ? out : "reader-out.bin";
    transfer::CZephSharedMemory memory;
    if (!memory.Open()) return 2;
    struct {
        transfer::SharedBitmapInfoHeader header{};
        std::vector<uint8_t> pixels;
    } copied;
    memory.SetFlags(transfer::kFlagImageManager);
    memory.Signal(transfer::kEventStartAck);
    // Serves while the controller is attached (60 s at most without a command).
    for (int idle = 0; idle < 600;) {
        if (!memory.Wait(100, transfer::kEventRequest)) {
            uint8_t flags = 0;
            if (!memory.GetField(transfer::kFieldFlags, &flags) || !(flags & transfer::kFlagController)) break;
            ++idle;
            continue;
        }
        idle = 0;
        if (mode == "--die") _exit(3);
        copied.pixels.clear();
        if (mode == "--silent") continue;
        transfer::ServeReaderRequest(memory, [&](const transfer::ReaderRequest& request, transfer::CZephSharedMemory& m) -> uint8_t {
            if (FILE* log = std::fopen((outPath + ".commands").c_str(), "a")) {
                std::fprintf(log, "%d ", request.command);
                std::fclose(log);
            }
            if (request.command == transfer::kCommandImageFirst || request.command == transfer::kCommandImageNext) {
                if (mode != "--copy-out") return writeImage(m, outPath);
                Image image;
                if (!readImage(m, image)) return transfer::kStatusManagerFailed;
                copied.header = image.header;
                copied.pixels.assign(image.pixels, image.pixels + image.bytes);
                return transfer::kStatusDone;
            }
            if (request.command == transfer::kCommandRecordFile) return writeMoviePath(m, outPath + ".movie");
            return transfer::kStatusDone;
        });
        // Acknowledged: the block is the controller's again while the file is written.
        if (!copied.pixels.empty()) writeFile(copied.header, copied.pixels.data(), copied.pixels.size(), outPath);
    }
    memory.ClearFlags(transfer::kFlagImageManager);
    memory.Close();
    return 0;
}
