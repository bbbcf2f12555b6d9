/*
 * Supplies a TWAIN client that never finds a source, and locates the pixels inside a transferred
 * bitmap.
 */
#include "manager/program/core/twain_source.h"

#include <cstring>

namespace manager::app {
namespace {

class NoSourceManager : public TwainClient {
public:
    bool FindSource(const char*, const char*) override { return false; }
    bool StartAcquire() override { return false; }
    std::optional<std::vector<uint8_t>> NextImage() override { return std::nullopt; }
    void Shutdown() override {}
};

}  // namespace

std::unique_ptr<TwainClient> MakeTwainClient() { return std::make_unique<NoSourceManager>(); }

std::optional<DibPixels> LocateDibPixels(const uint8_t* dib, size_t size) {
    DibPixels found;
    if (!dib || size < sizeof found.header) return std::nullopt;
    // Copied out because the buffer need not be aligned for the header type.
    std::memcpy(&found.header, dib, sizeof found.header);
    const auto& h = found.header;
    if (h.biSize < sizeof h || h.biSize > size) return std::nullopt;
    uint64_t colours = h.biClrUsed;
    if (colours == 0 && h.biBitCount <= 8) colours = uint64_t(1) << h.biBitCount;
    if (colours > 256) return std::nullopt;
    // Summed in 64 bits so that a large biSize cannot wrap. A 40-byte header with 8 bits and
    // biClrUsed 0 has 256 entries, so its pixels start at 40 + 1024 = 1064.
    const uint64_t offset = uint64_t(h.biSize) + colours * 4;
    if (offset > size) return std::nullopt;
    found.offset = size_t(offset);
    found.bytes = size - found.offset;
    return found;
}

}  // namespace manager::app
