/*
 * Checks how the two models pack defect entries into pairs of 16-bit EEPROM words and how lists
 * are read and written through the fake camera. Known words are decoded, and lists go through
 * writeList, the fake's EEPROM and readList, with the words looked at in between. The limits are
 * tested on both sides: counts that just fill a block or exceed it, addresses that run past the
 * end, and reads or writes the camera refuses.
 */
#include <gtest/gtest.h>

#include <memory>

#include "jigs/kelomo/kelomo_defects.h"
#include "jigs/tests/fake_camera.h"
#include "jigs/vorn/vorn_defects.h"

namespace {

using jigtest::FakeCamera;

TEST(KelomoEeprom, DecodesEntriesAndMasksCountWords) {
    // 0x1805 is 5 in the low 11 bits plus bits 11 and 12, so t0 and t1 are set; together they read
    // as 3, which stands for A2.
    const uint16_t words[2] = {0x1805, 0x0005};
    const auto e = jigs::kelomo::decodeEntry(words);
    EXPECT_EQ(e.x, 5);
    EXPECT_EQ(e.t0, 1);
    EXPECT_EQ(e.t1, 1);
    EXPECT_EQ(e.t2, 0);
    EXPECT_EQ(e.t34, 0);
    EXPECT_EQ(e.rank, jigs::kelomo::A2);
    EXPECT_EQ(e.y, 5);
    EXPECT_EQ(e.k0to3, 0);
    EXPECT_EQ(e.k4, 0);

    // Indexed by t0 + 2 * t1 + 4 * t2. Patterns 2 to 7 give ranks 1 to 6, while 0 and 1 give 7 and
    // 8.
    const int32_t rankOfBits[8] = {7, 8, 1, 2, 3, 4, 5, 6};
    for (uint16_t bits = 0; bits < 8; ++bits) {
        // The other fields are filled as well, so encoding has to bring back every bit and not
        // just the rank. 1433 and 1049 are the last column and row of a frame of 1434 x 1050.
        const uint16_t w[2] = {static_cast<uint16_t>(bits << 11 | 3 << 14 | 1433), static_cast<uint16_t>(1 << 15 | 9 << 11 | 1049)};
        const auto d = jigs::kelomo::decodeEntry(w);
        EXPECT_EQ(d.rank, rankOfBits[bits]);
        uint16_t back[2];
        jigs::kelomo::encodeEntry(d, back);
        EXPECT_EQ(back[0], w[0]);
        EXPECT_EQ(back[1], w[1]);
    }

    FakeCamera camera;
    // The count is cut to its low ten bits, so 0xFFFF gives 1023 and the list is still readable.
    camera.eeprom[8192] = 0xFFFF;  // read as 1023 bright-time defects
    auto list = std::make_unique<jigs::kelomo::EepromList>();
    ASSERT_TRUE(jigs::kelomo::readList(FakeCamera::api(), camera.handle(), {}, *list));
    EXPECT_EQ(list->count[jigs::kelomo::EepromList::Bright], 1023);
    EXPECT_EQ(list->total(), 1023);
}

TEST(KelomoEeprom, CorruptCountsAndAddressesPastTheEndAreRefused) {
    // An entry takes two words: ten of them from 16370 would end at 16389. Eight count words from
    // 16380 would end at 16387.
    struct Case {
        uint16_t countWords[8];
        jigs::kelomo::EepromAddresses at;
        bool readable;
    } cases[] = {
        {{1023, 4095, 4095, 0, 0, 0, 0, 0}, {}, false},         // 9213 entries for a block of 3000
        {{0, 1000, 1000, 1000, 0, 0, 0, 0}, {}, true},          // exactly 3000
        {{0, 1000, 1000, 1001, 0, 0, 0, 0}, {}, false},
        {{0, 10, 0, 0, 0, 0, 0, 0}, {8192, 16370}, false},      // entries would run past word 16383
        {{0, 10, 0, 0, 0, 0, 0, 0}, {16380, 8200}, false},      // count block past the end
    };
    for (const Case& c : cases) {
        FakeCamera camera;
        // The guard is for the case at 16380, where just the first four count words exist in the
        // EEPROM.
        for (int i = 0; i < 8; ++i)
            if (c.at.counts + i < camera.eeprom.size()) camera.eeprom[c.at.counts + i] = c.countWords[i];
        auto list = std::make_unique<jigs::kelomo::EepromList>();
        EXPECT_EQ(jigs::kelomo::readList(FakeCamera::api(), camera.handle(), c.at, *list), c.readable)
            << c.countWords[1] << " at " << c.at.entries;
    }
}

TEST(KelomoEeprom, WriteSkipsEmptyEntriesAndReportsRefusedWrites) {
    using namespace jigs::kelomo;
    FakeCamera camera;
    auto list = std::make_unique<EepromList>();
    list->count[EepromList::DarkA1B] = 2;
    list->count[EepromList::HighH] = 1;
    // The values go by position: after the rank come t0, t1, t2, t34 and k0to3. The bits 1, 1, 0
    // have to agree with A2, as both describe the same rank. The words become 5 + (3 << 11) + (2
    // << 14) = 38917 and 5 + (9 << 11) = 18437.
    list->entries[0] = Entry{5, 5, A2, 1, 1, 0, 2, 9, 0, 0};
    list->entries[1] = Entry{};
    // The pattern of H is zero, so the two words are plainly 7 and 8.
    list->entries[2] = Entry{7, 8, H, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(writeList(FakeCamera::api(), camera.handle(), {}, *list));
    // Count words in the camera's order: word 7 is the high-sensitivity group.
    EXPECT_EQ(camera.eeprom[8193], 2);
    EXPECT_EQ(camera.eeprom[8199], 1);
    uint16_t expected[2];
    encodeEntry(list->entries[0], expected);
    EXPECT_EQ(camera.eeprom[8200], expected[0]);
    EXPECT_EQ(camera.eeprom[8201], expected[1]);
    EXPECT_EQ(camera.eeprom[8202], 7);  // the empty entry left no hole
    EXPECT_EQ(camera.eeprom[8203], 8);

    auto back = std::make_unique<EepromList>();
    ASSERT_TRUE(readList(FakeCamera::api(), camera.handle(), {}, *back));
    EXPECT_EQ(back->entries[0].k0to3, 9);
    EXPECT_EQ(back->entries[0].t34, 2);

    camera.refuseEepromWrites = true;
    EXPECT_FALSE(writeList(FakeCamera::api(), camera.handle(), {}, *list));
}

TEST(VornEeprom, RoundTripsEntriesWithGapsClosedAndCorruptCountsRefused) {
    using namespace jigs::vorn;
    // The position takes 12 bits in this layout, so d0 to d2 are bits 12 to 14 and the after flag
    // is bit 15 of the first word.
    const uint16_t words[2] = {static_cast<uint16_t>(1433 | 1 << 12 | 1 << 14 | 1 << 15),
                               static_cast<uint16_t>(1049 | 2 << 12 | 1 << 15)};
    const Entry e = decodeEntry(words);
    EXPECT_EQ(e.x, 1433);
    EXPECT_EQ(e.d0, 1);
    EXPECT_EQ(e.d1, 0);
    EXPECT_EQ(e.d2, 1);
    EXPECT_EQ(e.after, 1);
    EXPECT_EQ(e.y, 1049);
    EXPECT_EQ(e.direction, 2);
    EXPECT_EQ(e.directionFlag, 0);
    EXPECT_EQ(e.sideFlag, 1);

    FakeCamera camera;
    auto list = std::make_unique<EepromList>();
    // Three counted entries behind two gaps: slots 3 to 5 are written.
    list->slots = 5;
    // The count leaves out the gaps that slots includes: 5 slots are walked and 3 entries written.
    list->count[EepromList::After] = 3;
    for (int i = 0; i < 5; ++i) {
        list->entries[i] = i < 2 ? Entry{} : Entry{100 + i, 200 + i, 0, 0, 0, 1, 1, 1, 1, 0, 0};
        list->group[i] = EepromList::After;
    }
    const EepromAddresses at{100, 200};
    ASSERT_TRUE(writeList(FakeCamera::api(), camera.handle(), at, *list));
    // After is the last of the five groups, so its count is at 100 + 4.
    EXPECT_EQ(camera.eeprom[104], 3);
    auto back = std::make_unique<EepromList>();
    ASSERT_TRUE(readList(FakeCamera::api(), camera.handle(), at, *back));
    ASSERT_EQ(back->slots, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back->entries[i].x, 102 + i);
        EXPECT_EQ(back->group[i], EepromList::After);
    }

    // 65535 x 5 counted entries cannot be read into a block of 4500.
    for (int g = 0; g < 5; ++g) camera.eeprom[100 + g] = 0xFFFF;
    EXPECT_FALSE(readList(FakeCamera::api(), camera.handle(), at, *back));
    // 4500 entries fill the block exactly and take 9000 words. From 8000 they would run to 16999,
    // past the last word 16383; from 200 they end at 9199.
    camera.eeprom[100] = 4500;
    for (int g = 1; g < 5; ++g) camera.eeprom[100 + g] = 0;
    EXPECT_FALSE(readList(FakeCamera::api(), camera.handle(), {100, 8000}, *back));  // past the end
    EXPECT_TRUE(readList(FakeCamera::api(), camera.handle(), {100, 200}, *back));

    // A long list with gaps is written whole: no entry is dropped after 2000 walked slots.
    list = std::make_unique<EepromList>();
    list->slots = 2500;
    for (int i = 0; i < 2500; ++i) {
        // Every fifth slot is empty, which leaves 2000 of 2500. Columns wrap after 1300, so the
        // last slot, 2499, holds column 1219 and row 21 and comes back as entry 1999.
        list->entries[i] = i % 5 == 0 ? Entry{} : Entry{20 + i % 1300, 20 + i / 1300, 0, 0, 0, 1, 1, 0, 0, 0, 0};
        list->group[i] = EepromList::After;
    }
    list->count[EepromList::After] = 2000;
    ASSERT_TRUE(writeList(FakeCamera::api(), camera.handle(), at, *list));
    ASSERT_TRUE(readList(FakeCamera::api(), camera.handle(), at, *back));
    ASSERT_EQ(back->slots, 2000);
    EXPECT_EQ(back->entries[1999].x, 20 + 2499 % 1300);
    EXPECT_EQ(back->entries[1999].y, 20 + 2499 / 1300);

    camera.refuseEepromReads = true;
    EXPECT_FALSE(readList(FakeCamera::api(), camera.handle(), at, *back));
    camera.refuseEepromWrites = true;
    EXPECT_FALSE(writeList(FakeCamera::api(), camera.handle(), at, *list));
}

}  // namespace
