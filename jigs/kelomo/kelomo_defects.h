#pragma once
// Defect records of the monochrome model: the entry, the detected-defect block, the EEPROM
// list block, and the steps of the after-defect check over them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "jigs/common/jig_camera_api.h"

namespace jigs::kelomo {

enum Rank : int32_t { A1 = 1, A2 = 2, A3 = 3, B = 4, C = 5, D = 6, H = 7, Bright = 8 };

struct Entry {
    int32_t x, y, rank, t0, t1, t2, t34, k0to3, k4, value;
    bool empty() const { return x == 0 && y == 0; }
};
static_assert(sizeof(Entry) == 40);

// Lists in the order A1, A2, A3, B, C, D, H.
struct Detected {
    static constexpr int kLists = 7;
    static constexpr std::array<int32_t, kLists> kCapacity{128, 128, 128, 256, 1000, 1000, 1000};
    // A list that already holds this many refuses the next match.
    static constexpr std::array<int32_t, 6> kMost{125, 125, 125, 255, 999, 999};

    std::array<int32_t, kLists> count{};
    Entry a1[128], a2[128], a3[128], b[256], c[1000], d[1000], h[1000];

    std::span<Entry> list(int i);
    std::span<const Entry> list(int i) const { return const_cast<Detected*>(this)->list(i); }
};

// The camera's list: counts in the order below, then the entries as stored.
struct EepromList {
    enum Group { Bright, DarkA1B, DarkC, DarkD, HighH, AfterA1B, AfterC, AfterH, kGroups };
    static constexpr int32_t kCapacity = 3000;
    std::array<int32_t, kGroups> count{};
    Entry entries[kCapacity];

    int32_t total() const;
};

// The six rank thresholds and the working ones after temperature scaling.
struct Thresholds {
    uint16_t h1 = 3200, h2 = 1600, h3 = 816, m = 320, lm = 0, l = 0;
    uint16_t thH1 = 0, thH2 = 0, thH3 = 0, thM = 0;
    void scale(double celsius);
};

// Rank bits (T0, T1, T2) the detection writes.
void setRankBits(Entry& e);

// Classifies a black-corrected frame. False when a rank list overflows, or when the neighbour
// expansion would not fit the H list.
bool classify(const uint16_t* frame, const Thresholds& th, Detected& out);
bool expandNeighbours(Detected& d);

// Merges the detected block into the camera's list; false when the limits are exceeded or the
// result would not fit the block.
bool merge(Detected& d, EepromList& e);
// T34 and K0to3 of the after-defects (K4 = 1, ranks A1 to C).
void computeCorrectionCodes(EepromList& e);
// The codes of one entry from its neighbours in the list.
int32_t t34For(const EepromList& e, const Entry& p);
int32_t k0to3For(const EepromList& e, const Entry& p);
int32_t t34Code(bool up, bool down, bool right, bool left);
int32_t k0to3Code(bool up, bool down, bool right, bool left, bool upperLeft, bool upperRight, bool lowerLeft,
                  bool lowerRight, int32_t strongNeighbours);

// EEPROM layout: 8 count words, then two words per entry.
struct EepromAddresses {
    uint32_t counts = 8192;
    uint32_t entries = 8200;
};
void encodeEntry(const Entry& e, uint16_t words[2]);
// The dumps' heading and one line per entry with its value.
void dumpEntriesWithValues(std::FILE* f, const EepromList& list);
Entry decodeEntry(const uint16_t words[2]);
// Reads the list; false when the camera refuses, when the counts exceed the block or the
// entries would run past the end of the EEPROM. Writes the "before" dump into ./tmp.
bool readList(const JigCameraApi& api, CAM_HANDLE camera, const EepromAddresses& at, EepromList& list);
// Writes the list; false when any write is refused or the entries would run past the end of
// the EEPROM (then nothing is written). Writes the "after" dump into ./tmp when it can.
bool writeList(const JigCameraApi& api, CAM_HANDLE camera, const EepromAddresses& at, const EepromList& list);

}  // namespace jigs::kelomo
