/*
 * Carries the settings in the EXIF record to and from the bytes of a maker note, driven by one
 * table. A table entry pairs a tag and its stored size with a byte offset in the record and a rule
 * for converting the value. BuildMakerNote goes through the table in order, while ParseMakerNote
 * goes through the bytes and looks each tag up. Both address the record by raw offset, so a change
 * to the record's layout has to be matched in the table.
 */
#include "manager/image/maker_note.h"

#include <cmath>
#include <cstring>

namespace manager {

namespace {

enum class Kind {
    kRaw,          // bytes at `offset`, as many as the value holds
    kU16ToU32,     // a 16-bit value kept in a 32-bit field
    kPairU16,      // two 32-bit fields carried as unsigned 16-bit values
    kPairS16,      // two 32-bit fields carried as signed 16-bit values
    kRational32,   // two 32-bit fields carried whole (shutter speed)
    kFloatRatio,   // float of the ratio of two 32-bit fields
    kVersion,      // the note's version bytes
    kZero,         // written as zero, ignored when read
    kLevelBlock,   // flag and four channels of level points
    kGammas,       // four channels of gamma rationals
};

// Type and count fix the value size on writing, and for known tags on reading too. The offset
// counts bytes from the start of the record; kVersion and kZero do not use it.
struct TagEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Kind kind;
    uint32_t offset;
};

// Each block holds four channels of 16 bytes: two 16-bit levels at 0 and 2, gamma numerator at 4
// and denominator at 8, two more 16-bit levels at 12 and 14. The capture block thus runs from 1616
// to 1679, and the display flag follows at 1680.
constexpr uint32_t kCaptureLevelBase = 1616, kDisplayLevelBase = 1684;

// Type size times count has to equal what the kind produces, since the writer cuts or zero-fills
// to that length. A level block is 17 values of 2 bytes = 34: the flag plus four channels of 8
// bytes. Tags must stay unique, because Find returns the first match. kRaw copies record bytes as
// they are, so the note comes out little-endian only on a little-endian machine.
constexpr TagEntry kTags[] = {
    {515, 3, 1, Kind::kRaw, 720},        {61442, 3, 1, Kind::kRaw, 868},     {61444, 3, 1, Kind::kRaw, 880},
    {61445, 3, 1, Kind::kRaw, 882},      {61448, 3, 1, Kind::kRaw, 884},     {61449, 3, 1, Kind::kRaw, 886},
    {65281, 3, 1, Kind::kRaw, 1016},     {65283, 3, 1, Kind::kRaw, 1028},    {65290, 3, 1, Kind::kRaw, 1030},
    {65293, 3, 1, Kind::kU16ToU32, 1032},
    // Shutter speed numerator and denominator whole: as 16-bit halves they lost every value above 65535.
    {65392, 5, 1, Kind::kRational32, 860},
    {65393, 256, 1, Kind::kPairS16, 872}, {65394, 3, 1, Kind::kRaw, 1568},   {65395, 3, 1, Kind::kRaw, 1570},
    {65396, 256, 1, Kind::kPairS16, 1572}, {65397, 256, 1, Kind::kPairS16, 1580}, {65398, 256, 1, Kind::kPairS16, 1588},
    {65399, 3, 1, Kind::kRaw, 1596},     {65400, 3, 1, Kind::kRaw, 1598},    {65401, 3, 1, Kind::kRaw, 1600},
    {65402, 3, 1, Kind::kRaw, 1602},     {65403, 256, 1, Kind::kPairS16, 1604},
    {65404, 7, 4, Kind::kFloatRatio, 724}, {65405, 257, 1, Kind::kPairU16, 1020},
    {65407, 256, 1, Kind::kPairS16, 1040}, {65408, 256, 1, Kind::kPairS16, 1048},
    {61451, 7, 4, Kind::kRaw, 888},      {61452, 7, 4, Kind::kRaw, 892},
    {65298, 7, 4, Kind::kRaw, 1056},     {65299, 7, 4, Kind::kRaw, 1060},    {65300, 7, 4, Kind::kRaw, 1064},
    {65301, 7, 4, Kind::kRaw, 1068},     {65302, 7, 4, Kind::kRaw, 1072},    {65303, 7, 4, Kind::kRaw, 1076},
    {65304, 7, 4, Kind::kRaw, 1080},     {65305, 7, 4, Kind::kRaw, 1084},
    {65306, 7, 4, Kind::kRaw, 1184},     {65307, 7, 4, Kind::kRaw, 1188},
    {65308, 7, 4, Kind::kRaw, 1312},     {65309, 7, 4, Kind::kRaw, 1316},    {65310, 7, 4, Kind::kRaw, 1320},
    {65311, 7, 4, Kind::kRaw, 1324},     {65312, 7, 4, Kind::kRaw, 1328},    {65313, 7, 4, Kind::kRaw, 1332},
    {65314, 7, 4, Kind::kRaw, 1336},
    {65315, 7, 4, Kind::kRaw, 1440},     {65316, 7, 4, Kind::kRaw, 1444},
    {521, 7, 32, Kind::kRaw, 732},       {61441, 7, 4, Kind::kVersion, 0},
    {65360, 3, 1, Kind::kRaw, 1748},     {65361, 3, 1, Kind::kRaw, 1750},    {65362, 3, 1, Kind::kRaw, 1752},
    {65363, 3, 2, Kind::kRaw, 1754},     {65364, 3, 2, Kind::kRaw, 1758},
    {65365, 3, 17, Kind::kLevelBlock, kCaptureLevelBase}, {65366, 5, 4, Kind::kGammas, kCaptureLevelBase},
    {65367, 3, 17, Kind::kLevelBlock, kDisplayLevelBase}, {65368, 5, 4, Kind::kGammas, kDisplayLevelBase},
    {65369, 5, 2, Kind::kRaw, 1764},     {65376, 7, 20, Kind::kRaw, 1780},   {65377, 4, 1, Kind::kRaw, 1908},
    {65412, 256, 1, Kind::kZero, 0},     {65353, 3, 3, Kind::kRaw, 1912},    {65352, 5, 3, Kind::kRaw, 1920},
};
static_assert(sizeof kTags / sizeof kTags[0] == 64);

// Types 1 to 12 follow the TIFF field types; 256 and 257 are the note's own, 4 bytes each. The 0
// for an unknown type makes ParseMakerNote stop.
uint64_t ElementSize(uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 256: case 257: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

const TagEntry* Find(uint16_t tag) {
    for (const auto& entry : kTags)
        if (entry.tag == tag) return &entry;
    return nullptr;
}

template <typename T>
T Get(const uint8_t* base, size_t offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}
template <typename T>
void Put(uint8_t* base, size_t offset, T v) {
    std::memcpy(base + offset, &v, sizeof v);
}

void Append16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Append32(std::vector<uint8_t>& out, uint32_t v) {
    Append16(out, uint16_t(v));
    Append16(out, uint16_t(v >> 16));
}

}  // namespace

size_t MakerNoteTagCount() { return sizeof kTags / sizeof kTags[0]; }

bool IsMakerMake(const transfer::tagEXIFINFO& record) {
    static const char* const kMakes[] = {"ARVENTO CORPORATION", "ARVENTO OPTICAL CO.,LTD.", "ARVENTO CO.,LTD."};
    // The length includes the closing zero, so a make that merely begins with a listed text is
    // refused.
    for (const char* make : kMakes)
        if (std::memcmp(record.make, make, std::strlen(make) + 1) == 0) return true;
    return false;
}

std::vector<uint8_t> BuildMakerNote(const transfer::tagEXIFINFO& record) {
    const auto* r = reinterpret_cast<const uint8_t*>(&record);
    std::vector<uint8_t> out;
    for (const auto& entry : kTags) {
        const size_t start = out.size();
        Append16(out, entry.tag);
        Append16(out, entry.type);
        Append32(out, entry.count);
        const uint64_t valueSize = ElementSize(entry.type) * entry.count;
        switch (entry.kind) {
        case Kind::kRaw: out.insert(out.end(), r + entry.offset, r + entry.offset + valueSize); break;
        case Kind::kU16ToU32: Append16(out, uint16_t(Get<uint32_t>(r, entry.offset))); break;
        case Kind::kPairU16: case Kind::kPairS16:
            // Keeping the low 16 bits also carries small negative values: -3 becomes 0xFFFD, which
            // the reader sign-extends back to -3 for kPairS16.
            Append16(out, uint16_t(Get<uint32_t>(r, entry.offset)));
            Append16(out, uint16_t(Get<uint32_t>(r, entry.offset + 4)));
            break;
        case Kind::kRational32:
            Append32(out, Get<uint32_t>(r, entry.offset));
            Append32(out, Get<uint32_t>(r, entry.offset + 4));
            break;
        case Kind::kFloatRatio: {
            const uint32_t num = Get<uint32_t>(r, entry.offset), den = Get<uint32_t>(r, entry.offset + 4);
            // A zero denominator would give infinity or NaN, so the ratio is written as 0 instead.
            const float ratio = den ? float(num) / float(den) : 0.0f;
            uint32_t bits;
            std::memcpy(&bits, &ratio, 4);
            Append32(out, bits);
            break;
        }
        case Kind::kVersion: out.insert(out.end(), {2, 2, 1, 1}); break;
        case Kind::kZero: Append32(out, 0); break;
        case Kind::kLevelBlock: {
            const uint32_t flagOffset = entry.offset == kCaptureLevelBase ? 1612 : 1680;
            Append16(out, r[flagOffset]);
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t base = entry.offset + 16 * k;
                // Bytes 4 to 11 of the channel are left out here; they hold the gamma, which has
                // its own tag.
                Append16(out, Get<uint16_t>(r, base));
                Append16(out, Get<uint16_t>(r, base + 2));
                Append16(out, Get<uint16_t>(r, base + 12));
                Append16(out, Get<uint16_t>(r, base + 14));
            }
            break;
        }
        case Kind::kGammas:
            for (uint32_t k = 0; k < 4; ++k) {
                Append32(out, Get<uint32_t>(r, entry.offset + 16 * k + 4));
                Append32(out, Get<uint32_t>(r, entry.offset + 16 * k + 8));
            }
            break;
        }
        // Pads the value with zeros to a multiple of 4 and forces the entry to its table size: a
        // 2-byte value gives 8 + 4 = 12 bytes, a 34-byte level block 8 + 36 = 44.
        out.resize(start + 8 + (valueSize + 3) / 4 * 4, 0);
    }
    return out;
}

bool ParseMakerNote(const uint8_t* data, size_t size, transfer::tagEXIFINFO& record) {
    auto* r = reinterpret_cast<uint8_t*>(&record);
    bool captured = false;
    size_t position = 0;
    // An entry that does not fit ends the loop below, so position never passes size and the
    // unsigned subtraction cannot wrap.
    while (size - position >= 8) {
        const uint8_t* e = data + position;
        const uint16_t tag = uint16_t(e[0] | e[1] << 8);
        const uint16_t type = uint16_t(e[2] | e[3] << 8);
        // The top byte is widened first, as shifting it by 24 as an int could run into the sign
        // bit.
        const uint32_t count = uint32_t(e[4] | e[5] << 8 | e[6] << 16 | uint32_t(e[7]) << 24);
        const TagEntry* known = Find(tag);
        // Shutter speed of older notes: two 16-bit halves.
        const bool oldShutter = known && known->kind == Kind::kRational32 && type == 257;
        // For a known tag the size comes from the table, not from the count in the note, so the
        // note cannot stretch a copy into the record. Unknown tags have just their own type and
        // count to find the next entry; 64-bit arithmetic keeps that product from overflowing.
        const uint64_t valueSize = oldShutter ? 4
                                   : known    ? ElementSize(known->type) * known->count
                                              : ElementSize(type) * uint64_t(count);
        if (valueSize == 0) break;
        const uint64_t entrySize = 8 + (valueSize + 3) / 4 * 4;
        if (entrySize > size - position) break;
        const uint8_t* v = e + 8;
        if (known) {
            switch (known->kind) {
            case Kind::kRaw: std::memcpy(r + known->offset, v, size_t(valueSize)); break;
            case Kind::kU16ToU32: Put<uint32_t>(r, known->offset, Get<uint16_t>(v, 0)); break;
            case Kind::kPairU16:
                Put<uint32_t>(r, known->offset, Get<uint16_t>(v, 0));
                Put<uint32_t>(r, known->offset + 4, Get<uint16_t>(v, 2));
                break;
            case Kind::kPairS16:
                Put<int32_t>(r, known->offset, Get<int16_t>(v, 0));
                Put<int32_t>(r, known->offset + 4, Get<int16_t>(v, 2));
                break;
            case Kind::kRational32:
                // The halves are widened to the full 32-bit fields, so old and new notes fill the
                // record alike.
                if (oldShutter) {
                    Put<uint32_t>(r, known->offset, Get<uint16_t>(v, 0));
                    Put<uint32_t>(r, known->offset + 4, Get<uint16_t>(v, 2));
                } else {
                    Put<uint32_t>(r, known->offset, Get<uint32_t>(v, 0));
                    Put<uint32_t>(r, known->offset + 4, Get<uint32_t>(v, 4));
                }
                break;
            case Kind::kFloatRatio: {
                const float ratio = Get<float>(v, 0);
                // The original numerator and denominator are not in the note, so the ratio returns
                // as hundredths: 35 / 10 is stored as 3.5 and read as 350 / 100. Digits past the
                // second decimal are dropped. A ratio that is negative, not finite or too large
                // for 32 bits gives 0 / 100, which also keeps the cast defined.
                const double hundredths = std::isfinite(ratio) ? std::trunc(double(ratio) * 100) : 0;
                Put<uint32_t>(r, known->offset + 4, 100);
                Put<uint32_t>(r, known->offset, hundredths > 0 && hundredths < 4294967295.0 ? uint32_t(hundredths) : 0);
                break;
            }
            case Kind::kVersion: case Kind::kZero: break;
            case Kind::kLevelBlock: {
                const bool capture = known->offset == kCaptureLevelBase;
                r[capture ? 1612 : 1680] = uint8_t(Get<uint16_t>(v, 0));
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t base = known->offset + 16 * k;
                    // In the value the flag takes 2 bytes and each channel 8, so channel 1 starts
                    // at 2 + 8 = 10. The targets mirror the offsets used in BuildMakerNote.
                    Put<uint16_t>(r, base, Get<uint16_t>(v, 2 + 8 * k));
                    Put<uint16_t>(r, base + 2, Get<uint16_t>(v, 4 + 8 * k));
                    Put<uint16_t>(r, base + 12, Get<uint16_t>(v, 6 + 8 * k));
                    Put<uint16_t>(r, base + 14, Get<uint16_t>(v, 8 + 8 * k));
                }
                if (!capture) captured = true;
                break;
            }
            case Kind::kGammas:
                for (uint32_t k = 0; k < 4; ++k) {
                    Put<uint32_t>(r, known->offset + 16 * k + 4, Get<uint32_t>(v, 8 * k));
                    Put<uint32_t>(r, known->offset + 16 * k + 8, Get<uint32_t>(v, 8 * k + 4));
                }
                // Either display tag marks the record, so a note with just the gammas counts too.
                if (known->offset == kDisplayLevelBase) captured = true;
                break;
            }
        }
        position += size_t(entrySize);
    }
    return captured;
}

}  // namespace manager
