/*
 * Drives the defect pipeline on hand-built data, with no camera: threshold scaling,
 * classification, merge and correction codes. Small helpers fill the same detected and EEPROM list
 * blocks the jig uses, keeping counts, groups and slots in step as the code under test expects.
 * The large blocks live on the heap, and a fresh one is made where leftovers would disturb the
 * next expectation.
 */
#include <gtest/gtest.h>

#include <memory>

#include "jigs/tests/synthetic_frames.h"
#include "jigs/vorn/vorn_defects.h"

namespace {

using namespace jigs::vorn;
using jigtest::correctedFrame;
using jigtest::Planted;

// Thresholds start from the default darkRef of 400; lm and l are taken as given, since scale()
// sets only thH and thM.
Thresholds at(double celsius, uint16_t lm = 0, uint16_t l = 0) {
    Thresholds th;
    th.lm = lm;
    th.l = l;
    th.scale(celsius);
    return th;
}

TEST(VornThresholds, ScaleFromTheReferenceAndSaturate) {
    // At 23 degrees the factor is 1: 400 x 1.825 = 730 and 400 x 0.75 = 300. Eight degrees more
    // doubles both.
    EXPECT_EQ(at(23).thH, 730);
    EXPECT_EQ(at(23).thM, 300);
    EXPECT_EQ(at(31).thH, 1460);
    EXPECT_EQ(at(31).thM, 600);
    EXPECT_EQ(at(80).thH, 65535);  // 400 x 139 x 1.825 is past 16 bits
}

TEST(VornClassify, StrictBandsAndRankBits) {
    // With thresholds 730, 300, 50 and 10, the values sit just above, on and just below each
    // limit; list -1 marks a value equal to a limit, which no rank takes.
    struct Case {
        uint16_t value;
        int list;
    } cases[] = {{731, 0}, {730, -1}, {729, 1}, {301, 1}, {300, -1}, {299, 2}, {51, 2}, {50, -1}, {49, 3}, {11, 3}, {10, -1}};
    for (const Case& c : cases) {
        // classify() appends to whatever the block already counts, so each case needs a new one.
        auto d = std::make_unique<Detected>();
        const auto frame = correctedFrame({{600, 300, c.value}});
        EXPECT_TRUE(classify(frame.data(), at(20, 50, 10), *d));
        for (int list = 0; list < 4; ++list) EXPECT_EQ(d->count[list], list == c.list ? 1 : 0) << c.value;
        if (c.list < 0) continue;
        const Entry& e = d->list(c.list)[0];
        const int32_t bits[4][4] = {{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 1, 0}, {1, 1, 1, 0}};
        EXPECT_EQ(e.d0, bits[c.list][0]);
        EXPECT_EQ(e.d1, bits[c.list][1]);
        EXPECT_EQ(e.d2, bits[c.list][2]);
        EXPECT_EQ(e.bFlag, bits[c.list][3]);
        EXPECT_EQ(e.value, c.value);
    }
}

TEST(VornClassify, AFullCListDoesNotHideTheADefectsOfTheRestOfTheFrame) {
    // With LM and L at 0 every lit pixel below thM is a C candidate: 1400 of them in the first
    // rows fill the C list; the A defect far below must still be found.
    std::vector<Planted> planted;
    // 1300 pixels go into row 20 and the other 100 into row 21, so the C list is full long before
    // the scan reaches row 1000.
    for (int i = 0; i < 1400; ++i) planted.push_back({20 + i % 1300, 20 + i / 1300, 5});
    planted.push_back({700, 1000, 2000});
    const auto frame = correctedFrame(planted);
    auto d = std::make_unique<Detected>();
    EXPECT_FALSE(classify(frame.data(), at(20), *d));  // reports that a rank filled up
    // The limit is kMost, 1280, which is below the 2000 entries the array can hold.
    EXPECT_EQ(d->count[2], 1280);
    ASSERT_EQ(d->count[0], 1);
    EXPECT_EQ(d->a[0].x, 700);
    EXPECT_EQ(d->a[0].y, 1000);
}

// A stored entry has value 0, as after reading from the EEPROM, where no value is kept.
Entry stored(int32_t x, int32_t y, int32_t d0, int32_t d1, int32_t d2) { return Entry{x, y, 0, d0, d1, d2, 0, 0, 0, 0, 0}; }

// Fills the next slot and updates group, slots and count together; merge and the code computation
// rely on all three agreeing.
void add(EepromList& list, const Entry& e, EepromList::Group g) {
    list.entries[list.slots] = e;
    list.group[list.slots++] = static_cast<uint8_t>(g);
    ++list.count[g];
}

// Mimics a classified A or B pixel: d2 is 1 for both, and bFlag tells B from A.
void detect(Detected& d, int list, int32_t x, int32_t y) {
    Entry e{x, y, list == 1 ? 1 : 0, 0, 0, 1, 0, 0, 0, 0, 900};
    d.list(list)[d.count[list]++] = e;
}

TEST(VornMerge, NewADefectsReplaceLongTimeEntriesAndGiveWayToBrightAndDarkOnes) {
    auto d = std::make_unique<Detected>();
    auto e = std::make_unique<EepromList>();
    add(*e, stored(100, 100, 0, 0, 1), EepromList::Bright);
    add(*e, stored(200, 200, 0, 0, 1), EepromList::Dark);
    add(*e, stored(300, 300, 0, 1, 1), EepromList::LongTime1);
    detect(*d, 0, 100, 100);
    detect(*d, 0, 200, 200);
    detect(*d, 0, 300, 300);
    ASSERT_TRUE(merge(*d, *e));
    EXPECT_EQ(e->count[EepromList::Bright], 1);
    EXPECT_EQ(e->count[EepromList::Dark], 1);
    EXPECT_EQ(e->count[EepromList::LongTime1], 0);
    EXPECT_EQ(e->count[EepromList::After], 1);
    // Three old slots plus one appended: the blanked long-time slot is not reused.
    ASSERT_EQ(e->slots, 4);
    EXPECT_TRUE(e->entries[2].empty());  // the long-time entry's gap
    EXPECT_EQ(e->entries[3].x, 300);
    EXPECT_EQ(e->entries[3].after, 1);
    // merge() copies the position, bFlag and value, so the rank bits of a new entry stay 0.
    EXPECT_EQ(e->entries[3].d2, 0);
}

TEST(VornMerge, LimitsOnNewDefects) {
    auto d = std::make_unique<Detected>();
    auto e = std::make_unique<EepromList>();
    // 10 A and 7 B make 17 new defects, one over the limit of 16, so the whole B list is dropped
    // and the 10 A entries remain.
    for (int i = 0; i < 10; ++i) detect(*d, 0, 100 + 4 * i, 100);
    for (int i = 0; i < 7; ++i) detect(*d, 1, 100 + 4 * i, 300);
    ASSERT_TRUE(merge(*d, *e));
    EXPECT_EQ(e->count[EepromList::After], 10);
    for (int i = 0; i < e->slots; ++i) EXPECT_EQ(e->entries[i].bFlag, 0);

    d = std::make_unique<Detected>();
    e = std::make_unique<EepromList>();
    // 65 new A defects exceed the limit of 64, which fails the merge instead of trimming the list.
    for (int i = 0; i < 65; ++i) detect(*d, 0, 100 + 4 * i, 100);
    EXPECT_FALSE(merge(*d, *e));
}

TEST(VornCodes, ANewBDefectBesideADefectiveSameColourPixelIsRemoved) {
    auto e = std::make_unique<EepromList>();
    add(*e, stored(102, 100, 0, 0, 1), EepromList::Dark);  // an A pixel two columns right
    // Both coordinates are even, so this entry is handled in the first pass, the one that can
    // remove B entries.
    Entry b{100, 100, 1, 0, 0, 0, 1, 0, 0, 0, 900};
    add(*e, b, EepromList::After);
    computeCorrectionCodes(*e);
    EXPECT_TRUE(e->entries[1].empty());
    EXPECT_EQ(e->count[EepromList::After], 0);
    EXPECT_EQ(e->count[EepromList::Dark], 1);
}

TEST(VornCodes, TheDirectionComesFromTheDefectiveNeighbourNotFromTheListsLastEntry) {
    auto e = std::make_unique<EepromList>();
    Entry p{100, 100, 0, 0, 0, 0, 1, 0, 0, 0, 900};  // a new A defect (rank bits 0)
    add(*e, p, EepromList::After);
    // The offset (0, 2) is the second same-colour step, hence code 2.
    add(*e, stored(100, 102, 0, 0, 1), EepromList::Dark);  // below P: direction 2
    add(*e, stored(900, 900, 0, 0, 1), EepromList::Dark);  // unrelated, last in the list
    computeCorrectionCodes(*e);
    EXPECT_EQ(e->entries[0].direction, 3);  // result 2 is stored as direction 3
    EXPECT_EQ(e->entries[0].directionFlag, 1);

    // Mixed parity with one diagonal and one same-colour neighbour: no direction, side flag 0.
    e = std::make_unique<EepromList>();
    // An odd column on an even row: all three entries here belong to the second pass.
    add(*e, stored(101, 100, 0, 0, 1), EepromList::Dark);
    add(*e, stored(102, 101, 0, 0, 1), EepromList::Dark);  // diagonal
    add(*e, stored(99, 100, 0, 0, 1), EepromList::Dark);   // same colour, left
    // For entry 0 this is one diagonal and one same-colour neighbour, so side becomes 0 and the
    // result stays 0. Entry 2 at (99, 100) has no diagonal neighbour, which gives side 1.
    computeCorrectionCodes(*e);
    EXPECT_EQ(e->entries[0].directionFlag, 0);
    EXPECT_EQ(e->entries[0].sideFlag, 0);
    // Mixed parity with nothing diagonal: side flag 1.
    EXPECT_EQ(e->entries[2].sideFlag, 1);
}

}  // namespace
