#pragma once
// The HEAD (112 bytes) and FOOT (64 bytes) marker packets around the pixel lines of the newest
// camera head's transfers, and the image information record filled from them. Data without a
// HEAD packet passes unchanged, so every model's path can use the same calls. The packet fields
// come from the device: every offset derived from them is checked against the transfer buffer.
#include "board/common/image_packet_sizes.h"
#include <cstddef>
#include <cstdint>

// The image information record (88 bytes, crosses the C interface).
struct CAM_IMAGE_INFO {
    char head[4];
    uint16_t headerLength;
    uint16_t headA;
    uint16_t width;
    uint16_t height;
    uint8_t headFlagE;
    uint8_t infoValid;
    uint8_t headD;
    uint8_t dataType;
    uint8_t sampleWidthFlag;
    uint8_t headB;
    uint8_t headFlagC;
    uint8_t moreData;
    uint16_t headF;
    uint16_t headG;
    char foot[4];
    uint16_t foot1;
    uint8_t reserved30[2];
    uint32_t foot2;
    uint16_t foot3;
    uint16_t foot4;
    uint16_t foot5;
    uint16_t foot6;
    uint8_t reserved44[12];
    uint32_t foot7;
    uint16_t foot8;
    uint16_t foot9;
    uint16_t foot10;
    uint16_t foot11;
    uint8_t reserved68[12];
    uint32_t foot12;
    uint8_t foot13;
    uint8_t reserved85[3];
};
static_assert(sizeof(CAM_IMAGE_INFO) == 88);
static_assert(offsetof(CAM_IMAGE_INFO, headF) == 20);
static_assert(offsetof(CAM_IMAGE_INFO, foot) == 24);
static_assert(offsetof(CAM_IMAGE_INFO, foot2) == 32);
static_assert(offsetof(CAM_IMAGE_INFO, foot7) == 56);
static_assert(offsetof(CAM_IMAGE_INFO, foot8) == 60);
static_assert(offsetof(CAM_IMAGE_INFO, foot12) == 80);
static_assert(offsetof(CAM_IMAGE_INFO, foot13) == 84);


class CImagePacketMarker {
public:
    // Bytes per sample of a data type: 0 gives 4; 1 and 5 give 1 or 2 by the width flag; 4 gives
    // 2; any other type is invalid (0).
    static uint32_t GetUnitSize(uint32_t dataType, uint32_t sampleWidthFlag);

    // The first pixel line when the buffer starts with a HEAD packet that describes a valid line
    // and the lines start inside the buffer; otherwise the buffer itself.
    const uint8_t* SkipHead(const uint8_t* buffer, size_t bufferBytes) const;
    uint8_t* SkipHead(uint8_t* buffer, size_t bufferBytes) const;

    // Copies the first four bytes into the record; 0 when they are not "HEAD", the header length
    // is not 112, the data type is invalid, or the packets do not fit in the buffer. Otherwise
    // fills the record from both packets and answers 1.
    int ReadHeadAndFoot(const uint8_t* buffer, size_t bufferBytes, CAM_IMAGE_INFO* record) const;
};

// The public view of a record: width, height, head value D, data type, head value B, bytes per
// sample of types 1 and 5, head values F and G. 0 when the record is not valid for it.
int ImageInformationPublicView(const CAM_IMAGE_INFO& record, int32_t out[8]);
