#pragma once
// Defect records of the colour models: the entry, the detected-defect block, the EEPROM list
// block and the steps of the after-defect check over them.
#include <array>
#include <cstdint>
#include <span>

#include "jigs/common/jig_camera_api.h"

namespace jigs::vorn {

struct Entry {
    int32_t x, y, bFlag, d0, d1, d2, after, direction, directionFlag, sideFlag, value;
    bool empty() const { return x == 0 && y == 0; }
};
static_assert(sizeof(Entry) == 44);

// Lists A, B, C, D.
struct Detected {
    static constexpr int kLists = 4;
    static constexpr std::array<int32_t, kLists> kCapacity{512, 512, 2000, 2000};
    static constexpr std::array<int32_t, kLists> kMost{512, 512, 1280, 1720};
    std::array<int32_t, kLists> count{};
    Entry a[512], b[512], c[2000], d[2000];

    std::span<Entry> list(int i);
};

struct EepromList {
    enum Group { Bright, Dark, LongTime1, LongTime2, After, kGroups };
    static constexpr int32_t kCapacity = 4500;
    std::array<int32_t, kGroups> count{};
    Entry entries[kCapacity];
    // The group each slot belongs to, fixed when the slot is filled: emptied slots stay as gaps,
    // so positions alone no longer tell the groups apart. Not part of the stored layout.
    uint8_t group[kCapacity];

    int32_t total() const;
    // Slots in use: the counted entries plus the gaps among them.
    int32_t slots = 0;
};

struct Thresholds {
    uint16_t darkRef = 400, lm = 0, l = 0;
    uint16_t thH = 0, thM = 0;
    void scale(double celsius);
};

// Classifies a black-corrected frame. A rank whose list is full takes no more entries; the
// other ranks go on through the whole frame. Returns false when some rank filled up.
bool classify(const uint16_t* frame, const Thresholds& th, Detected& out);

bool merge(Detected& d, EepromList& e);
void computeCorrectionCodes(EepromList& e);

struct EepromAddresses {
    uint32_t counts = 0;
    uint32_t entries = 0;
};
void encodeEntry(const Entry& e, uint16_t words[2]);
Entry decodeEntry(const uint16_t words[2]);
bool readList(const JigCameraApi& api, CAM_HANDLE camera, const EepromAddresses& at, EepromList& list);
bool writeList(const JigCameraApi& api, CAM_HANDLE camera, const EepromAddresses& at, const EepromList& list);

}  // namespace jigs::vorn
