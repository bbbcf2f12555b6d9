#pragma once
// The HEAD (112 bytes) and FOOT (64 bytes) marker packets around the pixel lines of the newest
// camera head's transfers, and the image information record filled from them. Data without a
// HEAD packet passes unchanged, so every model's path can use the same calls. The packet fields
// come from the device: every offset derived from them is checked against the transfer buffer.
#include <cstddef>
#include <cstdint>

#include "board/common/image_packet_sizes.h"
#include "camera/core/cam_types.h"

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

// What the newest head said of one live or recorded frame, as reports 2 and 7 hand it to the
// application (19 32-bit fields, crosses the C interface): the frame's size, head value D, the
// data type (0 for types 0 and 5, 1 for 1, 5 for 4), head value B, bytes per sample, head values
// F and G, and the FOOT packet's values with its two rectangles as left, top, right and bottom
// (right = left + width, bottom = top + height).
struct CAM_FRAME_INFO {
    int32_t width;
    int32_t height;
    int32_t headD;
    int32_t dataType;
    int32_t headB;
    int32_t bytesPerSample;
    int32_t headF;
    int32_t headG;
    uint32_t foot2;
    tagCAM_RECTANGLE_EX firstRegion;
    uint32_t foot7;
    tagCAM_RECTANGLE_EX secondRegion;
    uint32_t foot12;
};
static_assert(sizeof(CAM_FRAME_INFO) == 76);
static_assert(offsetof(CAM_FRAME_INFO, firstRegion) == 36);
static_assert(offsetof(CAM_FRAME_INFO, secondRegion) == 56);

// Report 7's value points to this: the recorded frame, and the newest head's information of it
// (null on the other models).
struct CAM_RECORDED_FRAME {
    uint8_t* frame;
    const CAM_FRAME_INFO* information;
};

// The frame information of a packet head's record; 0, and `out` unchanged, when a head value,
// the data type or the sample width flag lies outside what the head may send.
int FrameInformationFromRecord(const CAM_IMAGE_INFO& record, CAM_FRAME_INFO* out);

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
