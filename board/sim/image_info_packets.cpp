/*
 * Builds the fixed-layout packets that go around a transferred image and works out how much room
 * they take in whole lines. Each writer clears its packet first and then sets fields at fixed
 * offsets, so bytes not set are 0. Numbers are stored high byte first by shifting, whatever the
 * byte order of the host.
 */
#include "board/sim/image_info_packets.h"

#include <cstring>

namespace {

constexpr uint8_t kHeadValueA = 49;
constexpr uint16_t kFootValue1 = 64;

void Put16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* out, uint32_t value) {
    for (size_t k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

}  // namespace

int32_t ImageInfoBytesPerPixel(uint8_t kind, uint8_t depth) {
    switch (kind) {
    case 0: return 4;
    // Only the lowest bit of the depth counts, so depth 2 still gives 1.
    case 1:
    case 5: return (depth & 1) ? 2 : 1;
    case 4: return 2;
    default: return 0;
    }
}

// The quotient plus one means a packet exactly one line long takes two lines. A line length of 0
// gives 0 and avoids the division.
size_t HeadAreaBytes(size_t lineBytes) { return lineBytes ? lineBytes * (kHeadPacketBytes / lineBytes + 1) : 0; }

size_t FootAreaBytes(size_t lineBytes) { return lineBytes ? lineBytes * (kFootPacketBytes / lineBytes + 1) : 0; }

void WriteHeadPacket(const ImageInfoFields& f, uint8_t out[kHeadPacketBytes]) {
    std::memset(out, 0, kHeadPacketBytes);
    std::memcpy(out, "HEAD", 4);
    out[5] = kHeadValueA;
    Put16(out + 6, static_cast<uint16_t>(kHeadPacketBytes));
    // The masks keep an oversized field out of its neighbours' bits: headValueB 2 with moreData 1
    // and headFlagC 0 gives 6.
    out[8] = static_cast<uint8_t>((f.headValueB & 3) | ((f.moreData & 1) << 2) | ((f.headFlagC & 1) << 3));
    out[9] = f.dataType & 7;
    out[10] = static_cast<uint8_t>((f.headValueD & 3) << 1);
    out[11] = static_cast<uint8_t>((f.headFlagE & 1) | ((f.infoValid & 1) << 1));
    out[15] = f.widthFlag & 1;
    Put16(out + 18, f.width);
    Put16(out + 22, f.height);
    Put16(out + 38, f.headValueF);
    Put16(out + 42, f.headValueG);
}

void WriteFootPacket(const ImageInfoFields& f, uint8_t out[kFootPacketBytes]) {
    std::memset(out, 0, kFootPacketBytes);
    std::memcpy(out, "FOOT", 4);
    Put16(out + 6, kFootValue1);
    Put32(out + 8, f.footValue2);
    for (size_t k = 0; k < 4; ++k) Put16(out + 12 + 2 * k, f.footValues3to6[k]);
    Put32(out + 32, f.footValue7);
    for (size_t k = 0; k < 4; ++k) Put16(out + 36 + 2 * k, f.footValues8to11[k]);
    Put32(out + 56, f.footValue12);
    // The last byte written, so the packet must be at least 64 bytes long.
    out[63] = f.footValue13;
}
