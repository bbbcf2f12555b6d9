#pragma once
// The standalone defect setting's check of defect numbers in up to fifteen configured regions,
// and the cut-off that drops the weakest long-time defects when a region holds too many.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace jigs {

enum RegionGroup : int { kRegionBright = 0, kRegionDark = 1, kRegionC = 2, kRegionD = 3, kRegionNone = -1 };

struct RegionItem {
    int32_t x, y;
    int group;  // RegionGroup
    int32_t value;
    bool removed = false;
};

struct RegionSettings {
    struct Region {
        int32_t startX = 100, startY = 100, endX = 200, endY = 200;
        int32_t max = 113, evenMax = 0, oddMax = 0;
    };
    std::array<Region, 15> regions{};
    int32_t step = 10, cutoffMax = 100;
    int32_t brightLimit = 128, darkLimit = 128, longTime1Limit = 128, longTime2Limit = 128;
    bool colour = false;  // limits by even and odd columns instead of the total

    // From the sections "Defect Check No1" to "No15" and "Defect Check" of a settings file.
    static RegionSettings read(const std::string& file, bool colour);
};

// Counts the items strictly inside each region, cuts off C and D items below a raised L when a
// region or the totals are over their limits, and answers whether the list can be stored.
// `level` is L, raised by each cut-off step.
bool regionCheck(std::vector<RegionItem>& items, const RegionSettings& settings, int32_t& level);

}  // namespace jigs
