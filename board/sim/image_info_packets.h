#pragma once
// The HEAD and FOOT packets with which the newest head (Trel) frames each transfer: big-endian
// fields about the image before and after its pixel lines, each packet taking whole lines.
#include "board/common/image_packet_sizes.h"
#include <cstddef>
#include <cstdint>

struct ImageInfoFields {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t headFlagE = 0;    // 1 for live frames
    uint8_t infoValid = 0;    // 1 for still frames
    uint8_t headValueD = 0;   // binning register
    uint8_t dataType = 0;     // output kind
    uint8_t widthFlag = 0;    // output depth
    uint8_t headValueB = 0;   // further settings register
    uint8_t headFlagC = 0;
    uint8_t moreData = 0;     // a live setting changed: the frame is not complete
    uint16_t headValueF = 0;  // exposure numerator
    uint16_t headValueG = 0;  // exposure denominator
    uint32_t footValue2 = 0;
    uint16_t footValues3to6[4] = {};
    uint32_t footValue7 = 0;
    uint16_t footValues8to11[4] = {};
    uint32_t footValue12 = 0;  // live frame number
    uint8_t footValue13 = 0;   // still part number
};


// Bytes per pixel of the transferred image by output kind and depth; 0 when the kind carries no
// packets.
int32_t ImageInfoBytesPerPixel(uint8_t kind, uint8_t depth);
// The whole lines the packets take for lines of `lineBytes`.
size_t HeadAreaBytes(size_t lineBytes);
size_t FootAreaBytes(size_t lineBytes);

void WriteHeadPacket(const ImageInfoFields& fields, uint8_t out[kHeadPacketBytes]);
void WriteFootPacket(const ImageInfoFields& fields, uint8_t out[kFootPacketBytes]);
