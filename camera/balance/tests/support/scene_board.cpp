/*
 * Answers reads as a camera in front of a computed scene would. The setters change the light,
 * black levels and blur under one mutex, while region, gains and offsets are taken from the last
 * words written to the board, so a later write changes the next answer. A measuring read first
 * passes through the fake board, then its answer is replaced by values taken before gains and
 * offsets. The output averages apply those gains and offsets, which lets a test check what a
 * calibration achieved.
 */
#include "camera/balance/tests/support/scene_board.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace balance_test {

namespace {

constexpr int32_t kParamWbRegion = 23;
constexpr int32_t kParamWbAverages = 25;
constexpr int32_t kParamWbGains = 26;
constexpr int32_t kParamBbRegion = 30;
constexpr int32_t kParamBlackLevel = 31;
constexpr int32_t kParamBbAverages = 32;
constexpr int32_t kParamBbOffsets = 33;
constexpr int32_t kParamFcsRegion = 37;
constexpr int32_t kParamFcsMeasure = 38;
constexpr int kScale = 10;  // sensor pixels per scene pixel

double Clamp255(double v) { return std::clamp(v, 0.0, 255.0); }

}  // namespace

SceneBoard::SceneBoard() = default;

void SceneBoard::SetLight(double red, double green, double blue) {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    m_light[0] = red;
    m_light[1] = green;
    m_light[2] = blue;
}

void SceneBoard::SetBlackLevels(int red, int green, int blue) {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    m_black[0] = red;
    m_black[1] = green;
    m_black[2] = blue;
}

// Only the answer to the black level read changes; the rendered dark frame follows the per-channel
// levels instead.
void SceneBoard::SetPresentBlackLevel(int level) {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    m_presentBlack = level;
}

void SceneBoard::SetBlur(double sigma) {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    m_blur = sigma;
}

// Sensor words {200, 100, 200, 200} become the box 20,10 to 40,30. Without a full write the whole
// scene is used. The size is at least one pixel and the start is held inside the scene, so the box
// is never empty and Average never divides by zero.
SceneBoard::Box SceneBoard::RegionOf(int32_t parameter) const {
    const auto words = LastWrite(parameter);
    if (!words || words->size() < 4) return {0, 0, kWidth, kHeight};
    const int x = (*words)[0] / kScale;
    const int y = (*words)[1] / kScale;
    const int w = std::max(1, (*words)[2] / kScale);
    const int h = std::max(1, (*words)[3] / kScale);
    return {std::min(x, kWidth - 1), std::min(y, kHeight - 1), std::min(x + w, kWidth), std::min(y + h, kHeight)};
}

// A grey checkerboard (reflectance 0.2 and 0.8) under the light.
double SceneBoard::Lit(int x, int y, int channel) const {
    // Squares are 8 scene pixels wide. Under a light of 1.0 the bright ones give 255 x 0.4 x 0.8 =
    // 81.6, rounded to 82, and the dark ones 20.
    const double reflectance = ((x / 8 + y / 8) % 2) ? 0.8 : 0.2;
    return Clamp255(std::round(255 * 0.4 * reflectance * m_light[channel]));
}

// The black level with a little fixed-pattern noise.
double SceneBoard::Dark(int x, int y, int channel) const {
    return Clamp255(m_black[channel] + ((x * 7 + y * 13) % 3) - 1);
}

double SceneBoard::Gain(int channel) const {
    const auto words = LastWrite(kParamWbGains);
    if (!words || words->size() < 3) return 1.0;
    // Bit 7 is ignored: 0x0140 reads as 1 + 64 / 128 = 1.5.
    const uint16_t w = (*words)[channel];
    return (w >> 8) + (w & 0x7F) / 128.0;
}

// Offsets are in 1/16 of an 8-bit step.
double SceneBoard::Offset(int channel) const {
    const auto words = LastWrite(kParamBbOffsets);
    if (!words || words->size() < 3) return 0.0;
    // The cast keeps the sign: 0xFFF0 is -16, an offset of -1.0, which raises the dark value
    // because offsets are subtracted.
    return static_cast<int16_t>((*words)[channel]) / 16.0;
}

tagCAM_AREA_AVE_EX SceneBoard::Average(const Box& box, bool dark, bool output) const {
    double sum[3] = {0, 0, 0};
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            for (int c = 0; c < 3; ++c) {
                double v = dark ? Dark(x, y, c) : Lit(x, y, c);
                // Each pixel is clamped before it is summed, so saturation shows in the average:
                // 82 at gain 4.0 counts as 255, not 328.
                if (output) v = dark ? Clamp255(v - Offset(c)) : Clamp255(std::round(v * Gain(c)));
                sum[c] += v;
            }
        }
    }
    const double n = static_cast<double>(box.x1 - box.x0) * (box.y1 - box.y0);
    return {static_cast<int32_t>(std::lround(sum[0] / n)), static_cast<int32_t>(std::lround(sum[1] / n)),
            static_cast<int32_t>(std::lround(sum[2] / n))};
}

// Vertical stripes behind a Gaussian blur; the measure is the root of the mean squared step
// between neighbours, which falls as the blur widens the edges.
int32_t SceneBoard::Focus(const Box& box) const {
    // The shift by 64 keeps the dividend from going negative left of the scene, where integer
    // division towards zero would widen a stripe, for blur radii up to 64.
    auto stripe = [](int x) { return ((x + 64) / 4) % 2 ? 200.0 : 50.0; };
    const int radius = static_cast<int>(std::ceil(3 * m_blur));
    std::vector<double> kernel;
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
        // Without blur the radius is 0 and the single weight is 1.0, which avoids dividing by a
        // zero width.
        const double w = m_blur > 0 ? std::exp(-0.5 * k * k / (m_blur * m_blur)) : 1.0;
        kernel.push_back(w);
        total += w;
    }
    auto blurred = [&](int x) {
        double s = 0;
        for (int k = -radius; k <= radius; ++k) s += kernel[k + radius] * stripe(x + k);
        return s / total;
    };
    double energy = 0;
    int count = 0;
    // The right neighbour must lie inside the box too, so a box one pixel wide has no steps and
    // measures 0. Sharp stripes step by 150 at every fourth pixel, giving about sqrt(22500 / 4) =
    // 75.
    for (int x = box.x0; x + 1 < box.x1; ++x) {
        const double step = blurred(x + 1) - blurred(x);
        energy += step * step;
        ++count;
    }
    return count ? static_cast<int32_t>(std::min<long>(255, std::lround(std::sqrt(energy / count)))) : 0;
}

// The public readers take the lock and the private helpers rely on it; the mutex is not recursive,
// so a helper must not call back into them.
tagCAM_AREA_AVE_EX SceneBoard::LitOutputAverages() const {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    return Average(RegionOf(kParamWbRegion), false, true);
}

tagCAM_AREA_AVE_EX SceneBoard::DarkOutputAverages() const {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    return Average(RegionOf(kParamBbRegion), true, true);
}

int32_t SceneBoard::FocusMeasure() const {
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    return Focus(RegionOf(kParamFcsRegion));
}

// Packs a into the low byte and b into the high byte of the first word, and c into the second; a
// word that does not fit in *bytes is left alone.
void SceneBoard::Answer(uint16_t* out, int32_t* bytes, int a, int b, int c) {
    if (*bytes >= 2) out[0] = static_cast<uint16_t>((a & 0xFF) | ((b & 0xFF) << 8));
    if (*bytes >= 4) out[1] = static_cast<uint16_t>(c & 0xFF);
}

tagYULRESULT SceneBoard::GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) {
    if (id != kParamWbAverages && id != kParamBbAverages && id != kParamBlackLevel && id != kParamFcsMeasure) {
        return FakeBoard::GetCameraParam(id, out, bytes);
    }
    // Recorded and failed like every other read.
    const tagYULRESULT recorded = FakeBoard::GetCameraParam(id, out, bytes);
    if (recorded != YUL_SUCCESS) return recorded;
    std::lock_guard<std::mutex> lock(m_sceneMutex);
    // The camera measures before its own gains and offsets.
    if (id == kParamWbAverages) {
        const tagCAM_AREA_AVE_EX a = Average(RegionOf(kParamWbRegion), false, false);
        Answer(out, bytes, a.red, a.green, a.blue);
    } else if (id == kParamBbAverages) {
        const tagCAM_AREA_AVE_EX a = Average(RegionOf(kParamBbRegion), true, false);
        Answer(out, bytes, a.red, a.green, a.blue);
    } else if (id == kParamBlackLevel) {
        out[0] = static_cast<uint16_t>(m_presentBlack);
    } else {
        const int32_t m = Focus(RegionOf(kParamFcsRegion));
        Answer(out, bytes, m, m, m);
    }
    return YUL_SUCCESS;
}

}  // namespace balance_test
