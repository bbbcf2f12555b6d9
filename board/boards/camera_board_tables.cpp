// The real board's fixed tables: command words, camera parameter numbers and board messages.
#include <array>

#include "board/boards/camera_board_glid.h"
#include "board/boards/camera_board_tables.h"

namespace {

// Index = instruction id; 0..7 are the camera's notification codes, 8 and 9 the read and write
// commands.
constexpr std::array<uint16_t, kCommandWordCount> kCommandWords = {
    0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0200, 0x0209, 0x1003, 0x1004, 0x1005,
    0x1100, 0x1101, 0x1102, 0x1103, 0x1104, 0x1200, 0x1201, 0x1202, 0x1203, 0x1204, 0x1205,
    0x1206, 0x1207, 0x0202, 0x0203, 0x0F00, 0x0F01, 0x0F02, 0x0F03, 0x1F00, 0x1F01, 0x1F02,
    0x100A, 0x000A, 0x1008, 0x0008, 0x100B, 0x000B, 0x100D, 0x000D, 0x100E, 0x000E,
};

// The read number of a parameter id (the write number is 4096 above it); -1 for the tables.
int32_t BaseNumber(int32_t id) {
    struct Range {
        int32_t first, last, number;
    };
    // The ranges do not overlap, so the order of the rows is free. They cover 0..101 except
    // 44..47, and that gap is how the table ids fall through to -1. Id 12 lies in {11, 21, 256},
    // so it gives 256 + (12 - 11) = 257.
    static constexpr Range kRanges[] = {
        {0, 10, 0},       {11, 21, 256},    {22, 28, 512},    {29, 35, 768},    {36, 40, 1024},
        {41, 43, 1280},   {48, 51, 1284},   {52, 52, 1289},   {53, 60, 1536},   {61, 70, 1792},
        {71, 75, 2048},   {76, 77, 2304},   {78, 86, 3840},   {87, 88, 3872},   {89, 89, 1290},
        {90, 90, 3853},   {91, 95, 3888},   {96, 97, 3859},   {98, 101, 3852},
    };
    for (const Range& range : kRanges) {
        if (id >= range.first && id <= range.last) return range.number + (id - range.first);
    }
    return -1;
}

// Kept apart from the ranges because one range can mix directions: 22..28 holds 27, which cannot
// be read, and 28, which cannot be written.
bool ReadOnly(int32_t id) {
    switch (id) {
    case 2: case 5: case 8: case 9: case 28: case 35: case 40: case 68: case 71: case 72: case 75: case 77:
    case 88: case 94: return true;
    default: return false;
    }
}

bool WriteOnly(int32_t id) { return id == 27 || id == 34 || id == 39; }

}  // namespace

// The sign is tested before the cast, since a negative index would turn into a huge size_t. No
// entry of the table is 0, so 0 clearly means "no such id".
uint16_t CommandWord(int32_t index) {
    return index >= 0 && index < kCommandWordCount ? kCommandWords[static_cast<size_t>(index)] : 0;
}

// Both outputs are cleared first, so a refused id leaves number 0 and `table` false, whatever the
// caller had in them.
bool ParameterTarget(int32_t id, bool write, uint32_t& number, bool& table) {
    number = 0;
    table = false;
    if (id < 0 || id >= kParameterIdCount) return false;
    // Must come before BaseNumber, which has no range for these ids and would refuse them. The
    // direction plays no part here: id 45 gives table 1 for a read and for a write.
    if (id >= kFirstTableId && id <= kLastTableId) {
        number = static_cast<uint32_t>(id - kFirstTableId);
        table = true;
        return true;
    }
    const int32_t base = BaseNumber(id);
    if (base < 0) return false;
    if (write) {
        // The direction is checked after the range, so id 2 has read number 2 but is refused for a
        // write. Id 12 passes and is written at 257 + 4096 = 4353.
        if (ReadOnly(id)) return false;
        number = static_cast<uint32_t>(base + 4096);
    } else {
        if (WriteOnly(id)) return false;
        number = static_cast<uint32_t>(base);
    }
    return true;
}

// The cases are the decimal values of the first command words, for example 514 for 0x0202. Message
// 0 is a real message, so "no message" has to be -1. Codes 3 and 4, which answer a parameter step,
// end there too.
int CCameraBoardGlid::BoardMessageForCode(uint32_t code) {
    switch (code) {
    case 1: return 0;
    case 5: return 1;
    case 514: return 2;
    case 515: return 3;
    case 512: return 4;
    case 521: return 5;
    case 6: return 6;
    case 3840: return 7;
    case 3841: return 8;
    case 3842: return 9;
    case 3843: return 10;
    default: return -1;
    }
}
