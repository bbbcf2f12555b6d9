/*
 * Checks the limits on defects per region and the standalone setting that applies them.
 * regionCheck raises one cut-off level step by step and marks long-time defects below it as
 * removed, until the regions are within their limits or the check fails. removeOverlaps settles
 * pixels that are in both the bright and the dark lists. The fixture runs the whole monochrome
 * setting against a fake camera: thresholds and regions go in through the settings file, and
 * results are read back from the EEPROM and from files in the working folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "jigs/common/region_check.h"
#include "jigs/kelomo/kelomo_setting.h"
#include "jigs/tests/fake_camera.h"
#include "jigs/tests/synthetic_frames.h"
#include "jigs/vorn/vorn_setting.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace {

using jigs::RegionItem;
using jigs::RegionSettings;

// One region 100..200 x 100..200 (the default), the other fourteen far away and empty.
RegionSettings oneRegion(int32_t max) {
    RegionSettings s;
    // These regions hold no items, so their own limits cannot trigger and region 0 decides the
    // outcome.
    for (size_t k = 1; k < s.regions.size(); ++k) s.regions[k] = {1300, 1000, 1301, 1001, max, 0, 0};
    s.regions[0].max = max;
    return s;
}

// Fills rows of 90 from (101, 101), so even 200 items stay inside region 0 on different pixels.
// The values repeat after 40, which makes the number below a level easy to count.
std::vector<RegionItem> crowd(int count, int group, int32_t value) {
    std::vector<RegionItem> items;
    for (int i = 0; i < count; ++i) items.push_back({101 + i % 90, 101 + i / 90, group, value + i % 40});
    return items;
}

// 100 C and 14 bright make 114, one over the limit. The cut takes every C below 10, not just the
// one too many. Bright defects count towards the limit but are not cut.
TEST(RegionCheck, AnOverfullRegionCutsTheWeakestLongTimeDefectsOnce) {
    auto items = crowd(100, jigs::kRegionC, 0);      // values 0..39
    const auto bright = crowd(14, jigs::kRegionBright, 500);
    items.insert(items.end(), bright.begin(), bright.end());
    int32_t level = 0;
    ASSERT_TRUE(jigs::regionCheck(items, oneRegion(113), level));
    EXPECT_EQ(level, 10);  // one step
    int removed = 0;
    for (const RegionItem& item : items) {
        removed += item.removed;
        if (item.removed) {
            EXPECT_LT(item.value, 10);
        }
        if (item.group == jigs::kRegionBright) {
            EXPECT_FALSE(item.removed);
        }
    }
    // The 100 items run through the values 0 to 39 twice, giving 2 * 10 below the level, and then
    // through 0 to 19, giving 10 more.
    EXPECT_EQ(removed, 100 / 40 * 10 + 10);  // every C below 10
}

TEST(RegionCheck, ARegionStillOverAfterOneCutIsCheckedAgain) {
    auto items = crowd(200, jigs::kRegionC, 0);  // values 0..39, five of each
    int32_t level = 0;
    ASSERT_TRUE(jigs::regionCheck(items, oneRegion(113), level));
    int left = 0;
    for (const RegionItem& item : items) left += !item.removed;
    EXPECT_LE(left, 113);
    EXPECT_EQ(level, 20);  // 150 left after the first step, 100 after the second
}

// A value of 500 is out of reach for the level, so nothing can be cut and the check gives up once
// the level has passed its maximum.
TEST(RegionCheck, FailsWhenTheLevelWouldPassItsMaximumOrCannotRise) {
    auto items = crowd(200, jigs::kRegionD, 500);  // all far above any level the cut-off reaches
    int32_t level = 0;
    EXPECT_FALSE(jigs::regionCheck(items, oneRegion(113), level));
    EXPECT_GT(level, 100);

    RegionSettings still = oneRegion(113);
    still.step = 0;
    level = 0;
    EXPECT_FALSE(jigs::regionCheck(items, still, level));  // no endless loop

    // Holding exactly the limit is allowed: 113 against 113 passes without raising the level.
    items = crowd(113, jigs::kRegionD, 500);
    level = 0;
    EXPECT_TRUE(jigs::regionCheck(items, oneRegion(113), level));
    EXPECT_EQ(level, 0);
}

// Columns 110, 112 and 114 are three even ones where two are allowed. At level 10 the item at 110
// goes, and so does the one at 111, although the odd columns are within their limit: the cut looks
// at the value, not the column.
TEST(RegionCheck, ColourRegionsLimitEvenAndOddColumnsAndTheTotalsAtRegionTwelve) {
    RegionSettings s = oneRegion(0);
    s.colour = true;
    s.regions[0].evenMax = 2;
    s.regions[0].oddMax = 100;
    std::vector<RegionItem> items{{110, 110, jigs::kRegionC, 5}, {112, 110, jigs::kRegionC, 50},
                                  {114, 110, jigs::kRegionC, 50}, {111, 110, jigs::kRegionC, 5}};
    int32_t level = 0;
    ASSERT_TRUE(jigs::regionCheck(items, s, level));
    EXPECT_EQ(level, 10);
    EXPECT_TRUE(items[0].removed);
    EXPECT_TRUE(items[3].removed);

    // Too many bright-time defects over the first twelve regions fail the check.
    s = oneRegion(1000);
    // Reaching this limit already fails, three against 3, unlike a region's max, which may be met
    // exactly.
    s.brightLimit = 3;
    items = crowd(3, jigs::kRegionBright, 0);
    level = 0;
    EXPECT_FALSE(jigs::regionCheck(items, s, level));
}

// The rank decides who survives: the bright entry at the B stays and the B is dropped, while the
// one at the A1 is erased and the A1 stays. The entry at 500 overlaps nothing and moves up to
// index 1.
TEST(StandaloneOverlaps, ABrightDefectAtADetectedBStaysBrightAndTheBGoes) {
    using namespace jigs::kelomo;
    auto d = std::make_unique<Detected>();
    d->count[3] = 1;
    d->b[0] = Entry{300, 300, B, 1, 0, 1, 0, 0, 0, 200};
    d->count[0] = 1;
    d->a1[0] = Entry{400, 400, A1, 0, 1, 0, 0, 0, 0, 4000};
    std::vector<Entry> bright{{300, 300, 9, 1, 0, 0, 0, 0, 0, 0}, {400, 400, 8, 1, 0, 0, 0, 0, 0, 0},
                              {500, 500, 8, 1, 0, 0, 0, 0, 0, 0}};
    removeOverlaps(bright, *d);
    ASSERT_EQ(bright.size(), 2u);
    EXPECT_EQ(bright[0].x, 300);
    EXPECT_EQ(bright[0].rank, Bright);
    EXPECT_EQ(d->count[3], 0);
    EXPECT_EQ(d->count[0], 1);
    EXPECT_EQ(bright[1].x, 500);

    using jigs::vorn::Detected;
    // The using-declaration above hides kelomo's Detected for the rest of this block. Entry still
    // means kelomo's, so the vorn entries need their full name.
    auto cd = std::make_unique<Detected>();
    cd->count[1] = 1;
    cd->b[0] = jigs::vorn::Entry{300, 300, 1, 0, 0, 1, 0, 0, 0, 0, 500};
    std::vector<jigs::vorn::Entry> colourBright{{300, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    jigs::vorn::removeOverlaps(colourBright, *cd);
    ASSERT_EQ(colourBright.size(), 1u);
    // Here the bright entry records the dropped B in its bFlag.
    EXPECT_EQ(colourBright[0].bFlag, 1);
    EXPECT_EQ(cd->count[1], 0);
}

// A monochrome setting run in a folder of its own: a bright pixel, an A1 with its eight
// neighbours, a C and a D beside the bright one.
class MonochromeSetting : public ::testing::Test {
protected:
    // Output is looked up by relative path, so each test needs its own working folder, entered
    // before the first setting is written. The old folder is saved first, or TearDown could not
    // restore it.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(testenv::makeTempFolder("setting"));
        // Thresholds that keep the frame's noise out of the C and D ranks.
        setting("Dark DefectRank Threshold", "DarkthLM", "60");
        setting("Dark DefectRank Threshold", "DarkthL", "30");
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    static void setting(const char* section, const char* key, const char* value) {
        platform::writePrivateProfileString(section, key, value, jigs::kelomo::kSettingsFile);
    }
    // Passes one dark frame four times. The bright list is a count followed by ten int32 values
    // per entry, so an Entry is laid over the integers after the count. Its pixel at (800, 299) is
    // directly above the C, and the D is to the right of the C; the T34 check depends on both.
    int run() {
        std::vector<uint16_t> frame = jigtest::captureBuffer();
        jigtest::makeDarkFrame(frame.data(), {{600, 600, 4000}, {800, 300, 100}, {801, 300, 40}});
        const uint16_t* frames[4] = {frame.data(), frame.data(), frame.data(), frame.data()};
        std::vector<int32_t> brightList(1 + 10, 0);
        brightList[0] = 1;
        auto* bright = reinterpret_cast<jigs::kelomo::Entry*>(&brightList[1]);
        *bright = jigs::kelomo::Entry{800, 299, 8, 1, 0, 0, 0, 0, 0, 0};
        // At 20 degrees the threshold factor is 1, so the settings apply unscaled.
        camera.temperatures = {20.0};
        return jigs::kelomo::standaloneSetting(jigtest::FakeCamera::api(), "Run1", camera.handle(), frames,
                                               brightList.data());
    }
    std::unique_ptr<jigs::kelomo::EepromList> stored() {
        auto list = std::make_unique<jigs::kelomo::EepromList>();
        // EXPECT, because a fatal ASSERT returns without a value and compiles only in a void
        // function.
        EXPECT_TRUE(jigs::kelomo::readList(jigtest::FakeCamera::api(), camera.handle(), {}, *list));
        return list;
    }

    jigtest::FakeCamera camera;

private:
    std::filesystem::path previous_;
};

TEST_F(MonochromeSetting, TheListIsWrittenInOneBlockWithCodesForEveryEntry) {
    ASSERT_EQ(run(), 1);
    // bright 1, dark 1 (A1) + C 1 + D 1, and the A1's eight neighbours
    EXPECT_EQ(camera.eeprom[8192], 1);
    EXPECT_EQ(camera.eeprom[8193], 1);
    EXPECT_EQ(camera.eeprom[8194], 1);
    EXPECT_EQ(camera.eeprom[8195], 1);
    EXPECT_EQ(camera.eeprom[8199], 8);
    const auto list = stored();
    // 1 bright, 1 A1, 1 C, 1 D and 8 neighbours.
    ASSERT_EQ(list->total(), 12);
    for (int i = 0; i < list->total(); ++i) {
        const auto& e = list->entries[i];
        if (e.rank == jigs::kelomo::D) {
            EXPECT_EQ(e.t34 + e.k0to3, 0);
        } else if (e.rank == jigs::kelomo::H) {
            EXPECT_EQ(e.t34, 0);
        } else if (e.rank == jigs::kelomo::C) {
            // The D to the right does not count: up alone is table index 8 and gives 2, while up
            // with right would give 3.
            EXPECT_EQ(e.t34, 2) << "the bright pixel above it";
        }
    }
    EXPECT_EQ(platform::profileInt("DARK_TIME_DEFECT_CHECK", "High Sensitivity Defects_cnt", -1, "./Run1.ini"), 8);
    // The key ends in a full-width L, unlike the DarkthL written in SetUp. With a plain L the
    // lookup would miss this key.
    EXPECT_EQ(platform::profileInt("DARK_TIME_DEFECT_CHECK", "DarkthＬ", -1, "./Run1.ini"), 30);
    EXPECT_TRUE(std::filesystem::exists("strCommonPixelDefectList.txt"));
}

TEST_F(MonochromeSetting, ARegionCutOffInsideTheListKeepsEveryOtherEntryOnce) {
    // One region round the bright pixel, its C and its D, allowing two: one step of the cut-off
    // takes the weak D, which stands before the A1's neighbours in the list.
    setting("Defect Check No1", "DefectCheck Start X", "790");
    setting("Defect Check No1", "DefectCheck Start Y", "290");
    setting("Defect Check No1", "DefectCheck End X", "810");
    setting("Defect Check No1", "DefectCheck End Y", "310");
    setting("Defect Check No1", "DefectCheck Max", "2");
    setting("Defect Check", "Difference Step", "30");
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(camera.eeprom[8195], 0) << "the D was cut off";
    EXPECT_EQ(camera.eeprom[8199], 8);

    const auto list = stored();
    ASSERT_EQ(list->total(), 11);
    std::set<std::pair<int32_t, int32_t>> places;
    int neighbours = 0;
    for (int i = 0; i < list->total(); ++i) {
        const auto& e = list->entries[i];
        EXPECT_NE(e.rank, jigs::kelomo::D);
        // Taking out the D moves the later entries forward. A place seen twice would mean an entry
        // was copied but its old position still counted.
        EXPECT_TRUE(places.insert({e.x, e.y}).second) << "stored twice: " << e.x << "," << e.y;
        neighbours += e.rank == jigs::kelomo::H;
    }
    EXPECT_EQ(neighbours, 8) << "no neighbour lost at the end of the block";
}

}  // namespace
