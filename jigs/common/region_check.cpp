/*
 * Decides whether a defect list is acceptable by counting its items in fifteen regions and, where
 * limits are exceeded, marking weak long-time items as removed. RegionSettings::read supplies the
 * limits; regionCheck walks the regions in order, calls cutOff when one is over, and then steps
 * back to count again. Nothing is erased from the vector: the removed flags and the raised level
 * are what the caller takes away.
 */
#include "jigs/common/region_check.h"

#include "jigs/common/jig_files.h"
#include "platform/profile.h"

namespace jigs {
namespace {

// Raises the level step by step and marks C and D items below it until at least `count` are gone.
// With level 0, step 10 and values 5, 12 and 18, a count of 2 is met at level 20, and all three
// go. It fails at once when too few candidates remain, or later when the level passes cutoffMax;
// marks already set and the raised level then stay.
bool cutOff(std::vector<RegionItem>& items, const RegionSettings& s, int32_t count, int32_t& level) {
    int32_t removable = 0;
    for (const RegionItem& item : items)
        if (!item.removed && (item.group == kRegionC || item.group == kRegionD)) ++removable;
    // A step that does not raise the level could never end the cutting.
    if (removable < count || s.step <= 0) return false;
    int32_t removed = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        level += s.step;
        if (level > s.cutoffMax) return false;
        for (RegionItem& item : items) {
            if (!item.removed && (item.group == kRegionC || item.group == kRegionD) && item.value < level) {
                item.removed = true;
                ++removed;
            }
        }
        // A count of 0 is met after one step, even if no item fell below the new level.
        if (removed >= count) return true;
    }
    return false;
}

}  // namespace

RegionSettings RegionSettings::read(const std::string& file, bool colour) {
    RegionSettings s;
    s.colour = colour;
    // Section names count from 1, the array from 0. The numbers passed with the keys repeat the
    // member initialisers of Region, so both places should change together.
    for (int k = 0; k < 15; ++k) {
        const std::string section = "Defect Check No" + std::to_string(k + 1);
        Region& r = s.regions[size_t(k)];
        r.startX = platform::profileInt(section, "DefectCheck Start X", 100, file);
        r.startY = platform::profileInt(section, "DefectCheck Start Y", 100, file);
        r.endX = platform::profileInt(section, "DefectCheck End X", 200, file);
        r.endY = platform::profileInt(section, "DefectCheck End Y", 200, file);
        r.max = platform::profileInt(section, "DefectCheck Max", 113, file);
        r.evenMax = platform::profileInt(section, "DefectCheck X Even Max", 0, file);
        r.oddMax = platform::profileInt(section, "DefectCheck X Odd Max", 0, file);
    }
    s.step = platform::profileInt("Defect Check", "Difference Step", 10, file);
    s.cutoffMax = platform::profileInt("Defect Check", "Defect Cutoff Data Max", 100, file);
    s.brightLimit = platform::profileInt("Defect Check", "Total_Bright_Count_Max_Limit", 128, file);
    s.darkLimit = platform::profileInt("Defect Check", "Total_Dark_Count_Max_Limit", 128, file);
    s.longTime1Limit = platform::profileInt("Defect Check", "Total_DarkLongTime1_Count_Max_Limit", 128, file);
    s.longTime2Limit = platform::profileInt("Defect Check", "Total_DarkLongTime2_Count_Max_Limit", 128, file);
    return s;
}

bool regionCheck(std::vector<RegionItem>& items, const RegionSettings& s, int32_t& level) {
    // Group sums grow region by region and are judged when region 12 has been added; an item lying
    // in two overlapping regions counts twice.
    std::array<int32_t, 4> sums{};
    int32_t cut = 0;
    int k = 1;
    // Every cut-off raises the level toward its maximum, so the restarts are bounded.
    while (k <= 15) {
        const RegionSettings::Region& r = s.regions[size_t(k - 1)];
        std::array<int32_t, 4> groups{};
        int32_t total = 0, even = 0, odd = 0;
        for (const RegionItem& item : items) {
            // The borders themselves are outside: start 100 and end 200 take columns 101 to 199.
            if (item.removed || !(r.startX < item.x && item.x < r.endX && r.startY < item.y && item.y < r.endY)) continue;
            ++total;
            (item.x % 2 == 0 ? even : odd) += 1;
            // kRegionNone is -1 and has no slot here; such items still count in the total and in
            // the even and odd columns.
            if (item.group >= 0) ++groups[size_t(item.group)];
        }
        bool over;
        if (s.colour) {
            const bool evenOver = even > r.evenMax, oddOver = odd > r.oddMax;
            if (evenOver && !oddOver) cut = even - r.evenMax;
            if (oddOver && !evenOver) cut = odd - r.oddMax;
            over = evenOver || oddOver;
        } else {
            over = total > r.max;
        }
        for (size_t g = 0; g < 4; ++g) sums[g] += groups[g];
        if (k == 12) {
            // Bright and dark items cannot be cut, so a sum that reaches its limit ends the check.
            // Reaching is enough here, while a region's own limits must be exceeded.
            if (sums[kRegionBright] >= s.brightLimit || sums[kRegionDark] >= s.darkLimit) return false;
            if (sums[kRegionC] + sums[kRegionD] >= s.longTime1Limit + s.longTime2Limit) {
                if (s.colour) {
                    cut = sums[kRegionC] + sums[kRegionD] - s.longTime1Limit - s.longTime2Limit;
                } else {
                    // The excess of each kind is taken separately: with limits of 128, D at 140
                    // and C at 130 give 12 + 2 = 14 items to remove.
                    const int32_t overD = sums[kRegionD] - s.longTime2Limit;
                    const int32_t overC = sums[kRegionC] - s.longTime1Limit;
                    cut = (overD > 0 ? overD : cut) + (overC > 0 ? overC : 0);
                }
                over = true;
            }
        }
        if (over) {
            if (!cutOff(items, s, cut, level)) return false;
            if (k <= 12) {
                // The cut changed every region's numbers: all of them are checked again.
                sums.fill(0);
                k = 1;
            } else {
                k = 14;
            }
            continue;
        }
        ++k;
    }
    return true;
}

}  // namespace jigs
