/*
 * Follows a dark-frame defect from threshold to correction code. Thresholds scaled by temperature
 * let classify sort pixels into the rank lists of a Detected, expandNeighbours adds the pixels
 * around A ranks as H entries, merge folds the result into an EepromList, and
 * computeCorrectionCodes fills in the codes there. The later stages get hand-built lists, so each
 * can be checked without the one before it. A stage that returns false has refused input beyond a
 * fixed limit.
 */
#include <gtest/gtest.h>

#include <memory>

#include "jigs/kelomo/kelomo_defects.h"
#include "jigs/tests/synthetic_frames.h"

namespace {

using namespace jigs::kelomo;
using jigtest::correctedFrame;
using jigtest::Planted;

// scale() derives thH1 to thM from h1 to m. At 20 degrees the factor is 1, so the bands keep the
// numbers written here.
Thresholds afterDefaults() {
    Thresholds th;
    th.h1 = 1599, th.h2 = 799, th.h3 = 399, th.m = 159, th.lm = 79, th.l = 31;
    th.scale(20.0);
    return th;
}

// The expected numbers fit a factor of 1 up to 23 degrees that doubles with each 8 degrees above:
// 31 gives 2, so 1599 becomes 3198, and 70 gives 2^(47/8), so 799 becomes 46891. H1 would reach
// about 93842 and wrap to 28306, below H2, which would upset the order of the bands.
TEST(KelomoThresholds, ScaleWithTemperatureAndSaturateInsteadOfWrapping) {
    struct Case {
        double celsius;
        uint16_t h1, h2, h3, m;
    } cases[] = {
        {23.0, 1599, 799, 399, 159},
        {-5.0, 1599, 799, 399, 159},
        {31.0, 3198, 1598, 798, 318},
        {70.0, 65535, 46891, 23416, 9331},  // factor 58.7: H1 would wrap past 16 bits
    };
    for (const Case& c : cases) {
        Thresholds th = afterDefaults();
        th.scale(c.celsius);
        EXPECT_EQ(th.thH1, c.h1) << c.celsius;
        EXPECT_EQ(th.thH2, c.h2) << c.celsius;
        EXPECT_EQ(th.thH3, c.h3) << c.celsius;
        EXPECT_EQ(th.thM, c.m) << c.celsius;
        EXPECT_EQ(th.lm, 79);
        EXPECT_EQ(th.l, 31);
    }
}

// A threshold is the lowest value of its band: 1599 goes to list 0, 1598 to list 1. Read as a
// binary number with t0 lowest, the bits equal the rank plus one: list 3 has rank 4 and bits 1, 0,
// 1, which make 5.
TEST(KelomoClassify, EachBandGivesItsRankAndBits) {
    struct Case {
        uint16_t value;
        int list;  // -1: no rank
        int32_t t0, t1, t2;
    } cases[] = {
        {1599, 0, 0, 1, 0}, {5000, 0, 0, 1, 0}, {1598, 1, 1, 1, 0}, {799, 1, 1, 1, 0}, {798, 2, 0, 0, 1},
        {399, 2, 0, 0, 1},  {398, 3, 1, 0, 1},  {159, 3, 1, 0, 1},  {158, 4, 0, 1, 1}, {79, 4, 0, 1, 1},
        {78, 5, 1, 1, 1},   {31, 5, 1, 1, 1},   {30, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto d = std::make_unique<Detected>();
        const auto frame = correctedFrame({{500, 400, c.value}});
        ASSERT_TRUE(classify(frame.data(), afterDefaults(), *d));
        for (int list = 0; list < 6; ++list) EXPECT_EQ(d->count[list], list == c.list ? 1 : 0) << c.value;
        // Nothing was stored for a value below l, and -1 is no list index.
        if (c.list < 0) continue;
        const Entry& e = d->list(c.list)[0];
        EXPECT_EQ(e.x, 500);
        EXPECT_EQ(e.y, 400);
        EXPECT_EQ(e.rank, c.list + 1);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.t0, c.t0);
        EXPECT_EQ(e.t1, c.t1);
        EXPECT_EQ(e.t2, c.t2);
    }
}

// The four pixels are far above H1 but sit on columns 18 and 1381 and rows 16 and 1043, which are
// outside the searched area. The A1 list takes 125 entries; one more makes classify return false.
TEST(KelomoClassify, OnlyTheInnerAreaIsSearchedAndTheHundredTwentySixthA1Fails) {
    auto d = std::make_unique<Detected>();
    auto frame = correctedFrame({{18, 500, 4000}, {1381, 500, 4000}, {500, 16, 4000}, {500, 1043, 4000}});
    ASSERT_TRUE(classify(frame.data(), afterDefaults(), *d));
    EXPECT_EQ(d->count[0], 0);

    std::vector<Planted> many;
    for (int i = 0; i < 126; ++i) many.push_back({100 + 2 * i, 300, 4000});
    frame = correctedFrame(many);
    d = std::make_unique<Detected>();
    EXPECT_FALSE(classify(frame.data(), afterDefaults(), *d));
    many.pop_back();
    frame = correctedFrame(many);
    d = std::make_unique<Detected>();
    EXPECT_TRUE(classify(frame.data(), afterDefaults(), *d));
    EXPECT_EQ(d->count[0], 125);
}

// An A1 brings in all eight pixels around it: above, below, right, left, then the four diagonals.
// An A3 brings only those above and below, which follow at indexes 8 and 9.
TEST(KelomoNeighbours, ExpandInTheirOrderAndRefuseWhatTheHListCannotHold) {
    auto d = std::make_unique<Detected>();
    d->count[0] = 1;
    d->a1[0] = Entry{100, 100, A1, 0, 1, 0, 0, 0, 0, 3000};
    d->count[2] = 1;
    d->a3[0] = Entry{300, 50, A3, 0, 0, 1, 0, 0, 0, 500};
    ASSERT_TRUE(expandNeighbours(*d));
    const int32_t expected[10][2] = {{100, 99}, {100, 101}, {101, 100}, {99, 100}, {101, 99},
                                     {99, 99},  {101, 101}, {99, 101},  {300, 49}, {300, 51}};
    ASSERT_EQ(d->count[6], 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(d->h[i].x, expected[i][0]);
        EXPECT_EQ(d->h[i].y, expected[i][1]);
        EXPECT_EQ(d->h[i].rank, H);
        EXPECT_EQ(d->h[i].t0 + d->h[i].t1 + d->h[i].t2 + d->h[i].value, 0);
    }

    // 125 A1 fill the 1000 places exactly; four more neighbours of an A2 would overrun them.
    d = std::make_unique<Detected>();
    d->count[0] = 125;
    // A step of 3 keeps the neighbourhoods apart: the A1 at 100 reaches columns 99 to 101, the
    // next one 102 to 104. All 125 * 8 neighbours are therefore different pixels.
    for (int i = 0; i < 125; ++i) d->a1[i] = Entry{100 + 3 * i, 200, A1, 0, 1, 0, 0, 0, 0, 3000};
    // Copied before the A2 is added, because expandNeighbours changes its argument and both runs
    // need the same unexpanded start.
    auto full = std::make_unique<Detected>(*d);
    EXPECT_TRUE(expandNeighbours(*full));
    EXPECT_EQ(full->count[6], 1000);
    d->count[1] = 1;
    d->a2[0] = Entry{500, 600, A2, 1, 1, 0, 0, 0, 0, 1000};
    EXPECT_FALSE(expandNeighbours(*d));
    EXPECT_EQ(d->count[6], 0);
}

// Bright gets the bits 1, 0, 0 by hand, after setRankBits. k4 is 0 for a factory entry and 1 for
// one added later.
Entry entry(int32_t x, int32_t y, int32_t rank, int32_t k4 = 0) {
    Entry e{x, y, rank, 0, 0, 0, 0, 0, k4, 0};
    setRankBits(e);
    if (rank == Bright) e.t0 = 1, e.t1 = e.t2 = 0;
    return e;
}

// total() is the next free index, so the entry must be written before the count rises, or it would
// land one place too far.
void add(EepromList& list, const Entry& e, EepromList::Group g) {
    list.entries[list.total()] = e;
    ++list.count[g];
}

void detect(Detected& d, int list, const Entry& e) { d.list(list)[d.count[list]++] = e; }

// Even with nothing detected, the stored AfterC entry goes. The gap closes, so the A1 at 30 moves
// from index 2 to 1.
TEST(KelomoMerge, ADarkFrameOnlyDropsTheOldAfterDarkCEntries) {
    auto d = std::make_unique<Detected>();
    auto e = std::make_unique<EepromList>();
    add(*e, entry(10, 10, Bright), EepromList::Bright);
    add(*e, entry(20, 20, C, 1), EepromList::AfterC);
    add(*e, entry(30, 30, A1, 1), EepromList::AfterA1B);
    ASSERT_TRUE(merge(*d, *e));
    EXPECT_EQ(e->total(), 2);
    EXPECT_EQ(e->count[EepromList::AfterC], 0);
    EXPECT_EQ(e->entries[0].x, 10);
    EXPECT_EQ(e->entries[1].x, 30);
}

// At 100 the stored A1 is worse than the detected A2 and stays a factory entry. At 200 the A2 is
// worse than the stored A3, so it takes over and moves to AfterA1B with k4 set; the total is still
// 2.
TEST(KelomoMerge, ADetectedARankGivesWayToTheSameOrWorseStoredRankAndReplacesABetterOne) {
    auto d = std::make_unique<Detected>();
    auto e = std::make_unique<EepromList>();
    add(*e, entry(100, 100, A1), EepromList::DarkA1B);
    add(*e, entry(200, 200, A3), EepromList::DarkA1B);
    detect(*d, 1, entry(100, 100, A2));
    detect(*d, 1, entry(200, 200, A2));
    ASSERT_TRUE(merge(*d, *e));
    ASSERT_EQ(e->total(), 2);
    EXPECT_EQ(e->entries[0].x, 100);
    EXPECT_EQ(e->entries[0].rank, A1);
    EXPECT_EQ(e->entries[0].k4, 0);
    EXPECT_EQ(e->entries[1].x, 200);
    EXPECT_EQ(e->entries[1].rank, A2);
    EXPECT_EQ(e->entries[1].k4, 1);
    EXPECT_EQ(e->count[EepromList::DarkA1B], 1);
    EXPECT_EQ(e->count[EepromList::AfterA1B], 1);
}

TEST(KelomoMerge, LimitsOnNewDefects) {
    // Seventeen new A1 to B defects: the B ones are not added.
    auto d = std::make_unique<Detected>();
    auto e = std::make_unique<EepromList>();
    for (int i = 0; i < 10; ++i) detect(*d, 0, entry(100 + 4 * i, 100, A1));
    for (int i = 0; i < 7; ++i) detect(*d, 3, entry(100 + 4 * i, 300, B));
    ASSERT_TRUE(merge(*d, *e));
    EXPECT_EQ(e->total(), 10);
    for (int i = 0; i < e->total(); ++i) EXPECT_EQ(e->entries[i].rank, A1);

    // Sixty-five new A defects fail.
    d = std::make_unique<Detected>();
    e = std::make_unique<EepromList>();
    // Leaving out B entries cannot help here, as all 65 are A3.
    for (int i = 0; i < 65; ++i) detect(*d, 2, entry(100 + 4 * i, 100, A3));
    EXPECT_FALSE(merge(*d, *e));

    // Counts that promise more than the block holds are refused.
    d = std::make_unique<Detected>();
    e = std::make_unique<EepromList>();
    e->count[EepromList::DarkC] = 3001;
    EXPECT_FALSE(merge(*d, *e));
}

TEST(KelomoCodes, T34AndK0to3Tables) {
    const int32_t t34[16] = {3, 2, 1, 3, 1, 3, 1, 3, 2, 2, 3, 3, 3, 3, 3, 3};
    const int32_t k[15] = {3, 2, 1, 8, 1, 9, 1, 6, 2, 2, 10, 4, 11, 5, 7};
    // The index packs the neighbours as up 8, down 4, right 2, left 1: up alone gives 2, up with
    // right is 10 and gives 3.
    for (int i = 0; i < 16; ++i) {
        const bool u = i & 8, dn = i & 4, r = i & 2, l = i & 1;
        EXPECT_EQ(t34Code(u, dn, r, l), t34[i]) << i;
        EXPECT_EQ(k0to3Code(u, dn, r, l, true, true, true, true, 0), t34[i]) << i;
        // With all four direct neighbours set, the diagonals decide the code, which the loop below
        // checks.
        if (i < 15) {
            EXPECT_EQ(k0to3Code(u, dn, r, l, false, false, false, false, 1), k[i]) << i;
        }
    }
    struct Diag {
        bool ul, ur, ll, lr;
        int32_t code;
    } diags[] = {{false, false, false, false, 15}, {true, false, false, false, 13}, {false, false, false, true, 13},
                 {false, true, false, false, 12},  {false, false, true, false, 12},  {true, true, false, false, 14},
                 {false, false, true, true, 14}};
    for (const Diag& g : diags) EXPECT_EQ(k0to3Code(true, true, true, true, g.ul, g.ur, g.ll, g.lr, 2), g.code);
}

TEST(KelomoCodes, ComputedFromTheMergedListForAfterDefectsOnly) {
    auto e = std::make_unique<EepromList>();
    add(*e, entry(500, 499, Bright), EepromList::Bright);    // above P: counts for T34 and K
    add(*e, entry(499, 500, H, 1), EepromList::AfterH);      // left of P: only K, and strong
    add(*e, entry(500, 500, A1, 1), EepromList::AfterA1B);   // P
    add(*e, entry(600, 600, A1, 0), EepromList::DarkA1B);    // factory entry: codes untouched
    // A preset of 1 shows whether the entry was written: without neighbours the table would give
    // 3.
    e->entries[3].t34 = 1;
    computeCorrectionCodes(*e);
    EXPECT_EQ(e->entries[2].t34, 2);    // up only
    EXPECT_EQ(e->entries[2].k0to3, 2);  // up and left with a strong neighbour
    EXPECT_EQ(e->entries[3].t34, 1);
    EXPECT_EQ(e->entries[1].t34, 0);    // H entries get no codes
}

}  // namespace
