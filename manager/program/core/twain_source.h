#pragma once
// The application side of a TWAIN acquisition as the image manager's commands use it, and the
// bitmap a source hands over. The client that talks to a real source manager plugs in here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/bmp_file.h"

namespace manager::app {

class TwainClient {
public:
    virtual ~TwainClient() = default;
    // True when the source manager opens and a source of that maker and product exists.
    virtual bool FindSource(const char* manufacturer, const char* product) = 0;
    // Starts an acquisition with memory transfer on the chosen source.
    virtual bool StartAcquire() = 0;
    // The next transferred bitmap (header, palette for 8 bits or fewer, pixels), or nothing
    // once the acquisition has ended.
    virtual std::optional<std::vector<uint8_t>> NextImage() = 0;
    // Ends every acquisition (program exit).
    virtual void Shutdown() = 0;
};

// A client for a system without a TWAIN source manager: it finds no source.
std::unique_ptr<TwainClient> MakeTwainClient();

// Where the pixels of a transferred bitmap start and how many bytes they may take: behind the
// header (its own size) and the palette (biClrUsed entries, or 2^bits for 8 bits or fewer when
// that is 0). Nothing when the header or the palette do not fit in the bitmap.
struct DibPixels {
    media::BITMAPINFOHEADER header{};
    size_t offset = 0;
    size_t bytes = 0;
};
std::optional<DibPixels> LocateDibPixels(const uint8_t* dib, size_t size);

}  // namespace manager::app
