#pragma once
// Small numeric helpers that the controller's windows, pages, trackers and camera manager share.
#include <cstdint>
#include <optional>
#include <string>

namespace controller {

struct PixelPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PixelPoint&) const = default;
};

struct PixelSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

// A real as a 32-bit integer: values beyond the range saturate, NaN gives 0. The value should
// already be rounded or truncated.
int32_t SaturateToInt32(double value);

// Clamps into [minimum, maximum]; 1 when the value changed.
int ClampToRange(int32_t& value, int32_t minimum, int32_t maximum);
int ClampToRangeReal(double& value, double minimum, double maximum);

// From right/bottom exclusive to the camera's inclusive form.
PixelRect MakeInclusiveRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// origin + (value - origin) x (target - 1) / (source - 1), truncated toward zero. A source
// extent of 1 or less has a single position, which maps to the origin.
int32_t ScaleCoordinate(int32_t value, int32_t sourceExtent, int32_t targetExtent, int32_t origin);

// Scales the point's offset from the centre of `reference` (the origin when there is none) by
// target / source per axis, rounded half away from zero. An axis with a source of 0 is kept.
void ScalePointAboutCentre(PixelSize source, PixelSize target, std::optional<PixelSize> reference, PixelPoint& point);

// Scales each edge's offset from the centre of `reference` by target / source per axis, rounded
// half away from zero. An axis with a source of 0 is kept.
PixelRect ScaleRectAboutCentre(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight,
                               const PixelRect& reference, const PixelRect& rect);

// 1 when the file can be opened for reading.
int FileExists(const std::string& path);

}  // namespace controller
