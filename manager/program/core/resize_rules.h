#pragma once
// The arithmetic of the Resize and Resolution dialogs: sizes read and shown in pixels or percent,
// their limits, the other side of a fixed ratio, and the resolution that fits the standard view.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace manager::app {

enum SizeUnit : int { kUnitPixel = 0, kUnitPercent = 1 };
inline constexpr int kMinSize = 1;
inline constexpr int kMaxSize = 10'000;
inline constexpr int kMinResolution = 1;
inline constexpr int kMaxResolution = 3176;

// Half up to a whole number; values above 2^31 give 0x7FFFFFFF.
int32_t RoundHalfUp(float value);
// An edit's text as pixels: the number itself (truncated) in pixel unit, that percentage of the
// current size in percent unit.
int32_t ReadSize(const std::string& text, int unit, int32_t currentSize);
// Pixels (held to 1 ... 10,000) as the edit shows them in a unit: "%d" or "%.2f" percent.
std::string ShowSize(int32_t pixels, int unit, int32_t currentSize);
// The percentages of 1 and 10,000 pixels, each half up to two decimals.
std::pair<double, double> PercentLimits(int32_t currentSize);

struct SizeCheck {
    bool valid = true;
    std::string replacement;  // the edit's new text when not valid
    uint32_t messageId = 0;   // 61492 or 61493
    std::string first, second;  // the limits for 61493
};
// The check made when an edit loses the focus and at OK.
SizeCheck ValidateSize(const std::string& text, int unit, int32_t currentSize);

// With the ratio fixed: the other side for a new size of this side.
int32_t OtherSideSize(int32_t newSize, int32_t thisCurrent, int32_t otherCurrent);
// One spin step (+1 or -1) on an edit's text, kept within 1 ... 10,000 pixels.
std::string StepSize(const std::string& text, int unit, int step, int32_t currentSize);

// The method box's entries: the method numbers the image supports, in order. The stored method
// is selected by its number (the entry whose data it is), the first entry when it is not offered.
int MethodEntryFor(const std::vector<int>& offered, int storedMethod);

// "Automatic calculation": the resolution at which the image fits 680 x 512 points at 72 dpi.
int32_t AutomaticResolution(int32_t width, int32_t height);
// The resolution typed, held to 1 ... 3176.
int32_t ResolutionFromText(const std::string& text);

}  // namespace manager::app
