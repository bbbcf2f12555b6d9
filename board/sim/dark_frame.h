#pragma once
// Dark frames of the simulated sensor for the calibration jigs: raw CCD stills (1434 x 1050) drawn
// when "StillImage_Bayer" is "Dark". A black level with noise that grows with exposure time and
// temperature, and the defect pixels a tester plants in [Simulator]:
//   DarkSeed=<n>      noise seed (default 1); the same seed gives the same frames
//   DarkBlack=<n>     black level in counts (default 64)
//   DarkDefects=<kind>:<x>,<y>,<level>;...   kinds:
//     bright  a pixel that fails under light only: it reads 0 in the dark
//     dark    a pixel <level> counts above black at any exposure
//     long    a pixel whose dark current is <level> counts a second of exposure
//     cluster a 2 x 2 block of "dark" pixels from (x, y)
// Dark current and noise double every 8 degrees above 23.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kDarkFrameWidth = 1434;
inline constexpr int32_t kDarkFrameHeight = 1050;

struct PlantedDefect {
    enum class Kind { Bright, Dark, LongTime, Cluster };
    Kind kind = Kind::Dark;
    int32_t x = 0;
    int32_t y = 0;
    int32_t level = 0;
};

struct DarkFrameSettings {
    uint32_t seed = 1;
    int32_t black = 64;
    std::vector<PlantedDefect> defects;
};

// True when the raw still source asks for dark frames.
bool DarkFramesWanted(const std::string& bayerSource);

// Reads the keys above from their texts; a bad item is named in `problem` and left out.
DarkFrameSettings ParseDarkFrameSettings(const std::string& seed, const std::string& black,
                                         const std::string& defects, std::string& problem);

struct DarkExposure {
    double seconds = 0;
    int32_t temperature = 23;
    uint32_t frame = 0;  // frames of one run differ in their noise only
};

// Draws rows [firstRow, firstRow + rows) of one dark frame, a pixel a 32-bit word holding the
// value in its low 16 bits. `out` holds rows x 1434 words.
void DrawDarkRows(const DarkFrameSettings& settings, const DarkExposure& exposure, int32_t firstRow, int32_t rows,
                  uint32_t* out);
