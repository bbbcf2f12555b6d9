/*
 * Converts between the text of a size field and pixel counts, with the text in pixels or in
 * percent of the current size. ReadSize and ShowSize work in opposite directions, and ValidateSize
 * and StepSize use them to keep entries within the size limits. The remaining functions scale the
 * other side, choose a list entry and derive a resolution.
 */
#include "manager/program/core/resize_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace manager::app {
namespace {

// Reads a leading number and ignores what follows: "50abc" is 50, and text without a number is 0.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string twoDecimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

double halfUpTwoDecimals(double value) { return std::floor(value * 100.0 + 0.5) / 100.0; }

}  // namespace

int32_t RoundHalfUp(float value) {
    if (value > 2147483648.0f) return 0x7FFFFFFF;
    const float whole = std::floor(value);
    // Floor, not truncation, makes halves go up for negative values too: 2.5 gives 3, and -2.5
    // gives -3 + 1 = -2.
    return int32_t(whole) + (value - whole >= 0.5f ? 1 : 0);
}

int32_t ReadSize(const std::string& text, int unit, int32_t currentSize) {
    const double value = number(text);
    // Clamped as a double first, since converting an out-of-range value to int32_t is undefined.
    // The fraction is dropped: "99.9" is 99.
    if (unit == kUnitPixel) return int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
    return RoundHalfUp(float(value) * float(currentSize) / 100.0f);
}

std::string ShowSize(int32_t pixels, int unit, int32_t currentSize) {
    pixels = std::clamp(pixels, kMinSize, kMaxSize);
    if (unit == kUnitPixel) return std::to_string(pixels);
    return twoDecimals(float(pixels) * 100.0f / float(std::max(currentSize, 1)));
}

// For a current size of 640 the limits are 0.15625, rounded to 0.16, and 1562.50. A size below 1
// counts as 1, which avoids dividing by zero.
std::pair<double, double> PercentLimits(int32_t currentSize) {
    const double size = std::max(currentSize, 1);
    return {halfUpTwoDecimals(1.0 / size * 100.0), halfUpTwoDecimals(10000.0 / size * 100.0)};
}

SizeCheck ValidateSize(const std::string& text, int unit, int32_t currentSize) {
    SizeCheck check;
    if (unit == kUnitPixel) {
        const int32_t pixels = ReadSize(text, unit, currentSize);
        if (pixels >= kMinSize && pixels <= kMaxSize) return check;
        check.valid = false;
        check.replacement = ShowSize(pixels < kMinSize ? kMinSize : kMaxSize, unit, currentSize);
        check.messageId = 61492;
        return check;
    }
    const auto [low, high] = PercentLimits(currentSize);
    const double percent = number(text);
    if (percent >= low && percent <= high) return check;
    check.valid = false;
    check.replacement = ShowSize(percent < low ? kMinSize : kMaxSize, unit, currentSize);
    check.messageId = 61493;
    check.first = twoDecimals(low);
    check.second = twoDecimals(high);
    return check;
}

// Keeps the proportions: 1024 by 768 with a new width of 512 gives 768 * 512 / 1024 = 384.
int32_t OtherSideSize(int32_t newSize, int32_t thisCurrent, int32_t otherCurrent) {
    return RoundHalfUp(float(otherCurrent) * float(newSize) / float(std::max(thisCurrent, 1)));
}

std::string StepSize(const std::string& text, int unit, int step, int32_t currentSize) {
    if (unit == kUnitPixel) {
        const int32_t pixels = std::clamp(ReadSize(text, unit, currentSize) + step, kMinSize, kMaxSize);
        return std::to_string(pixels);
    }
    const double percent = number(text) + step;
    // The range is tested on the pixels that the rounded text would give; outside it, ShowSize
    // returns the nearest limit as text.
    const int32_t pixels = ReadSize(twoDecimals(percent), unit, currentSize);
    if (pixels < kMinSize || pixels > kMaxSize) return ShowSize(pixels, unit, currentSize);
    return twoDecimals(percent);
}

int MethodEntryFor(const std::vector<int>& offered, int storedMethod) {
    for (size_t i = 0; i < offered.size(); ++i)
        if (offered[i] == storedMethod) return int(i);
    // An unknown stored method selects the first entry; -1 means there is nothing to select.
    return offered.empty() ? -1 : 0;
}

int32_t AutomaticResolution(int32_t width, int32_t height) {
    const float a = float(width) / 680.0f;
    const float b = float(height) * (1.0f / 512.0f);
    // The side with the larger ratio decides: 1360 by 512 gives ratios 2 and 1, so 144 before
    // clamping.
    const float dpi = std::floor(72.0f * std::max(a, b));
    return std::clamp(int32_t(dpi), kMinResolution, kMaxResolution);
}

int32_t ResolutionFromText(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return int32_t(std::clamp<long>(value, kMinResolution, kMaxResolution));
}

}  // namespace manager::app
