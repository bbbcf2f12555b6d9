/*
 * Reads the big-endian packet fields that frame a transfer's pixel lines. SkipHead and
 * ReadHeadAndFoot both test the buffer with StartsWithHead, then derive the line length from data
 * type, width flag and width, and from it every later offset. SkipHead only moves the pointer,
 * while ReadHeadAndFoot fills a record that the two conversion functions at the end check again
 * and reshape for callers. The code keeps no state between calls.
 */
#include "camera/core/image_packet_marker.h"

#include <cstring>

namespace {

constexpr char kHeadMarker[4] = {'H', 'E', 'A', 'D'};

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t Be32(const uint8_t* p) {
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Demanding the full 112 bytes here lets the callers read any HEAD field without a further bounds
// check.
bool StartsWithHead(const uint8_t* buffer, size_t bufferBytes) {
    return buffer && bufferBytes >= kHeadPacketBytes && std::memcmp(buffer, kHeadMarker, 4) == 0;
}

uint32_t DataType(const uint8_t* head) { return head[9] & 0x07u; }
uint32_t WidthFlag(const uint8_t* head) { return head[15] & 0x01u; }

// The line length the HEAD packet describes; 0 when it describes none.
uint64_t LineBytes(const uint8_t* head) {
    // Zero for an invalid data type or a zero width; callers must test for it before PixelOffset,
    // which divides by it.
    return static_cast<uint64_t>(CImagePacketMarker::GetUnitSize(DataType(head), WidthFlag(head))) * Be16(head + 18);
}

// Offset of the first pixel line: the HEAD packet fills whole lines.
uint64_t PixelOffset(uint64_t headerLength, uint64_t lineBytes) { return (headerLength / lineBytes + 1) * lineBytes; }

}  // namespace

uint32_t CImagePacketMarker::GetUnitSize(uint32_t dataType, uint32_t sampleWidthFlag) {
    switch (dataType) {
    case 0:
        return 4;
    case 1:
    case 5:
        return sampleWidthFlag ? 2 : 1;
    case 4:
        return 2;
    default:
        return 0;
    }
}

// Goes by the header length the packet states: with 112 and lines of 50 bytes, 112 / 50 + 1 = 3
// lines, so pixels start at byte 150. An exact multiple still adds a line: lines of 112 bytes give
// 224.
const uint8_t* CImagePacketMarker::SkipHead(const uint8_t* buffer, size_t bufferBytes) const {
    if (!StartsWithHead(buffer, bufferBytes)) return buffer;
    const uint64_t lineBytes = LineBytes(buffer);
    if (lineBytes == 0) return buffer;
    const uint64_t offset = PixelOffset(Be16(buffer + 6), lineBytes);
    if (offset >= bufferBytes) return buffer;
    return buffer + offset;
}

uint8_t* CImagePacketMarker::SkipHead(uint8_t* buffer, size_t bufferBytes) const {
    // The cast to const picks the other overload; without it this function would call itself
    // endlessly.
    return const_cast<uint8_t*>(SkipHead(static_cast<const uint8_t*>(buffer), bufferBytes));
}

int CImagePacketMarker::ReadHeadAndFoot(const uint8_t* buffer, size_t bufferBytes, CAM_IMAGE_INFO* record) const {
    if (!buffer || !record || bufferBytes < 4) return 0;
    // Copied before the marker test, so a caller can see the first four bytes even when the answer
    // is 0.
    std::memcpy(record->head, buffer, 4);
    if (!StartsWithHead(buffer, bufferBytes)) return 0;
    const uint8_t* head = buffer;
    const uint16_t headerLength = Be16(head + 6);
    if (headerLength != kHeadPacketBytes) return 0;
    const uint64_t lineBytes = LineBytes(head);
    if (lineBytes == 0) return 0;
    const uint16_t height = Be16(head + 22);
    // 64-bit arithmetic is needed: 65535 lines of 65535 four-byte samples exceed 32 bits. Example:
    // width 1920, 2 bytes, height 1080 gives 3840 + 1080 * 3840 = 4151040.
    const uint64_t footOffset = PixelOffset(kHeadPacketBytes, lineBytes) + static_cast<uint64_t>(height) * lineBytes;
    if (footOffset + kFootPacketBytes > bufferBytes) return 0;

    // All checks are done by here, so a failed call changes nothing in the record but its first
    // four bytes.
    record->headerLength = headerLength;
    record->headA = head[5];
    record->width = Be16(head + 18);
    record->height = height;
    record->headFlagE = head[11] & 0x01u;
    record->infoValid = (head[11] >> 1) & 0x01u;
    record->headD = (head[10] >> 1) & 0x03u;
    record->dataType = static_cast<uint8_t>(DataType(head));
    record->sampleWidthFlag = static_cast<uint8_t>(WidthFlag(head));
    record->headB = head[8] & 0x03u;
    record->headFlagC = (head[8] >> 3) & 0x01u;
    record->moreData = (head[8] >> 2) & 0x01u;
    record->headF = Be16(head + 38);
    record->headG = Be16(head + 42);

    const uint8_t* foot = buffer + footOffset;
    std::memcpy(record->foot, foot, 4);
    record->foot1 = Be16(foot + 6);
    record->foot2 = Be32(foot + 8);
    record->foot3 = Be16(foot + 12);
    record->foot4 = Be16(foot + 14);
    record->foot5 = Be16(foot + 16);
    record->foot6 = Be16(foot + 18);
    record->foot7 = Be32(foot + 32);
    record->foot8 = Be16(foot + 36);
    record->foot9 = Be16(foot + 38);
    record->foot10 = Be16(foot + 40);
    record->foot11 = Be16(foot + 42);
    record->foot12 = Be32(foot + 56);
    record->foot13 = foot[63];
    return 1;
}

int ImageInformationPublicView(const CAM_IMAGE_INFO& record, int32_t out[8]) {
    if (!out || record.infoValid != 1) return 0;
    const uint32_t type = record.dataType;
    if (type != 0 && type != 1 && type != 4 && type != 5) return 0;
    // ReadHeadAndFoot masks these fields into range, so this matters for records filled elsewhere.
    if (record.headB > 3 || record.headD > 3 || record.sampleWidthFlag > 1) return 0;
    out[0] = record.width;
    out[1] = record.height;
    out[2] = record.headD;
    out[3] = static_cast<int32_t>(type);
    out[4] = record.headB;
    out[5] = record.sampleWidthFlag ? 2 : 1;
    out[6] = record.headF;
    out[7] = record.headG;
    return 1;
}

// Unlike the public view, this does not look at infoValid, and it renumbers the data type.
int FrameInformationFromRecord(const CAM_IMAGE_INFO& record, CAM_FRAME_INFO* out) {
    if (!out || record.headB > 3 || record.headD > 3 || record.sampleWidthFlag > 1) return 0;
    int32_t dataType = 0;
    switch (record.dataType) {
    case 0:
    case 5: dataType = 0; break;
    case 1: dataType = 1; break;
    case 4: dataType = 5; break;
    default: return 0;
    }
    // Turns position and size into edges: left 100 and width 640 give right 740. The sum can reach
    // 131070, hence the 32-bit fields.
    const auto region = [](uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
        return tagCAM_RECTANGLE_EX{left, top, int32_t{left} + width, int32_t{top} + height};
    };
    *out = CAM_FRAME_INFO{record.width,
                          record.height,
                          record.headD,
                          dataType,
                          record.headB,
                          record.sampleWidthFlag ? 2 : 1,
                          record.headF,
                          record.headG,
                          record.foot2,
                          region(record.foot3, record.foot4, record.foot5, record.foot6),
                          record.foot7,
                          region(record.foot8, record.foot9, record.foot10, record.foot11),
                          record.foot12};
    return 1;
}
