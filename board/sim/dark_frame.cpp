/*
 * Turns three settings texts into a seed, a black level and a list of planted defects, and draws
 * any band of rows of a dark frame from them. The parsed settings go to DrawDarkRows together with
 * the exposure. Drawing takes two passes: first a noisy background for the whole band, then the
 * defects over it, so a defect pixel carries no noise. Nothing is kept between calls, so bands can
 * be drawn in any order.
 */
#include "board/sim/dark_frame.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <strings.h>

#include "board/sim/sim_settings.h"

namespace {

// A counter-based generator: the noise of a pixel depends on the seed, the frame and the pixel
// only, so a part drawn alone equals the same rows of a whole frame.
uint32_t Hash(uint32_t seed, uint32_t frame, uint32_t index) {
    // Seed and frame fill the two halves of one 64-bit word, so for a given pixel two different
    // pairs start from different values. The products wrap modulo 2^64, which unsigned arithmetic
    // allows.
    uint64_t z = (uint64_t{seed} << 32 | frame) * 0x9E3779B97F4A7C15ull + index * 0xD1B54A32D192ED03ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(z ^ (z >> 31));
}

// 23 degrees gives 1, 31 gives 2 and 15 gives 0.5. Dividing by 8.0 rather than 8 keeps the steps
// between.
double TemperatureFactor(int32_t temperature) { return std::exp2((temperature - 23) / 8.0); }

// Matches without regard to case. `kind` is left as it was when no name matches.
bool ParseKind(const std::string& text, PlantedDefect::Kind& kind) {
    static const std::pair<const char*, PlantedDefect::Kind> kKinds[] = {{"bright", PlantedDefect::Kind::Bright},
                                                                        {"dark", PlantedDefect::Kind::Dark},
                                                                        {"long", PlantedDefect::Kind::LongTime},
                                                                        {"cluster", PlantedDefect::Kind::Cluster}};
    for (const auto& [name, value] : kKinds) {
        if (strcasecmp(text.c_str(), name) == 0) {
            kind = value;
            return true;
        }
    }
    return false;
}

int32_t Clamp16(double value) { return static_cast<int32_t>(std::clamp(value, 0.0, 65535.0)); }

}  // namespace

bool DarkFramesWanted(const std::string& bayerSource) { return strcasecmp(bayerSource.c_str(), "Dark") == 0; }

DarkFrameSettings ParseDarkFrameSettings(const std::string& seed, const std::string& black,
                                         const std::string& defects, std::string& problem) {
    DarkFrameSettings settings;
    int32_t value = 0;
    // A seed or black level that is empty, unreadable or out of range keeps its default and adds
    // nothing to `problem`; only defect items are reported there.
    if (!seed.empty() && ParseSettingInteger(seed, value)) settings.seed = static_cast<uint32_t>(value);
    if (!black.empty() && ParseSettingInteger(black, value) && value >= 0 && value <= 65535) settings.black = value;
    std::istringstream items(defects);
    std::string item;
    while (std::getline(items, item, ';')) {
        // Blank items, such as one between two semicolons, are skipped without a report.
        if (item.find_first_not_of(" \t") == std::string::npos) continue;
        PlantedDefect defect;
        const size_t colon = item.find(':');
        int32_t x = -1, y = -1, level = 0;
        char tail = 0;
        // The colon is tested first because the substring and the scan both depend on its
        // position. `tail` catches text after the level: "dark:10,20,300x" reads four values, not
        // three, and is refused, while trailing blanks pass.
        const bool read = colon != std::string::npos &&
                          ParseKind(item.substr(item.find_first_not_of(" \t"), colon - item.find_first_not_of(" \t")),
                                    defect.kind) &&
                          std::sscanf(item.c_str() + colon + 1, "%d , %d , %d %c", &x, &y, &level, &tail) == 3;
        // A cluster reaches one pixel further right and down, so its corner may be at most (1432,
        // 1048).
        const int32_t span = defect.kind == PlantedDefect::Kind::Cluster ? 1 : 0;
        if (!read || x < 0 || y < 0 || x + span >= kDarkFrameWidth || y + span >= kDarkFrameHeight || level < 0) {
            problem += (problem.empty() ? "" : "; ") + ("\"" + item + "\" is not kind:x,y,level inside the frame");
            continue;
        }
        defect.x = x;
        defect.y = y;
        defect.level = level;
        settings.defects.push_back(defect);
    }
    return settings;
}

void DrawDarkRows(const DarkFrameSettings& settings, const DarkExposure& exposure, int32_t firstRow, int32_t rows,
                  uint32_t* out) {
    const double seconds = std::max(exposure.seconds, 0.0);
    const double factor = TemperatureFactor(exposure.temperature);
    // Two counts a second of even dark current; noise of +-(2 + 2 a second) counts, both doubling
    // every 8 degrees.
    const double level = settings.black + 2.0 * seconds * factor;
    // With black 64, one second and 31 degrees, the factor is 2, the level 68 and the amplitude 8,
    // so the noise runs from -8 to 8.
    const auto amplitude = static_cast<uint32_t>(std::lround((2.0 + 2.0 * seconds) * factor));
    // An odd count of values centres the noise on zero, and the divisor of the remainder below can
    // never be 0.
    const uint32_t spread = 2 * amplitude + 1;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = firstRow + r;
        uint32_t* row = out + static_cast<size_t>(r) * kDarkFrameWidth;
        for (int32_t x = 0; x < kDarkFrameWidth; ++x) {
            // Counted from the top of the whole frame, not of the band; otherwise a row's noise
            // would depend on where its band starts.
            const uint32_t index = static_cast<uint32_t>(y) * kDarkFrameWidth + static_cast<uint32_t>(x);
            const int32_t noise = static_cast<int32_t>(Hash(settings.seed, exposure.frame, index) % spread) -
                                  static_cast<int32_t>(amplitude);
            row[x] = static_cast<uint32_t>(Clamp16(level + noise));
        }
    }
    // Rows outside the band are dropped, so a cluster cut by a band edge is completed by the
    // neighbouring band. The column is not checked here and must lie in 0 to 1433.
    const auto put = [&](int32_t x, int32_t y, double value) {
        if (y < firstRow || y >= firstRow + rows) return;
        out[static_cast<size_t>(y - firstRow) * kDarkFrameWidth + static_cast<size_t>(x)] =
            static_cast<uint32_t>(Clamp16(value));
    };
    // Defects are written in list order, so the later of two on the same pixel wins.
    for (const PlantedDefect& d : settings.defects) {
        switch (d.kind) {
        case PlantedDefect::Kind::Bright: put(d.x, d.y, 0); break;
        case PlantedDefect::Kind::Dark: put(d.x, d.y, level + d.level); break;
        // A level of 10 over 3 seconds at 31 degrees adds 10 * 3 * 2 = 60 counts.
        case PlantedDefect::Kind::LongTime: put(d.x, d.y, level + d.level * seconds * factor); break;
        case PlantedDefect::Kind::Cluster:
            for (int32_t dy = 0; dy < 2; ++dy) {
                for (int32_t dx = 0; dx < 2; ++dx) put(d.x + dx, d.y + dy, level + d.level);
            }
            break;
        }
    }
}
