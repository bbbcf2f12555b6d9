// The frame step gives the bytes of the element rules at every vector level of the image
// routines, on frames wide enough for the vector paths and with tails.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "camera/imageproc/tests/imageproc_test_support.h"
#include "imaging/tests/imaging_test_support.h"

namespace {

using namespace imageproc_test;
using imagingtest::forEachLevel;

template <typename T>
std::vector<T> RandomFrame(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<T> frame(count);
    for (auto& p : frame) p = static_cast<T>(random());
    return frame;
}

// A processor in software LUT mode with a curve that moves nearly every value.
std::unique_ptr<CImageProcesserZeph> Toned(Rig& rig, Model model) {
    auto processor = rig.Make(model);
    EXPECT_EQ(processor->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    const int32_t top = processor->Sizes().length - 1;
    const tagCAM_IP_LEVEL_ADJUST_EX level{0, 10, top - 100, 0.7, 5, processor->Sizes().outputHigh - 3};
    EXPECT_EQ(processor->SetLuminanceLevel(1, &level), 1);
    EXPECT_EQ(processor->SetLUTOffset(24, 0, 0), 1);
    return processor;
}

// Widths below, at and past the vector steps, three rows each: frames with and without a tail.
const int32_t kWidths[] = {1, 15, 16, 17, 33, 64, 257};
constexpr int32_t kRows = 3;

TEST(FrameStepLevels, Rgb32) {
    Rig rig;
    auto vorn = Toned(rig, Model::Vorn);
    for (int32_t width : kWidths) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const auto source = RandomFrame<uint32_t>(static_cast<size_t>(width) * kRows, 1);
        forEachLevel([&] {
            auto frame = source;
            ASSERT_EQ(vorn->ExecLUTProcess(frame.data(), frame.size() * 4, kLutFrameRGB32, width, kRows), 1);
            const auto r = vorn->SoftwareTable8(0), g = vorn->SoftwareTable8(1), b = vorn->SoftwareTable8(2);
            auto expected = source;
            for (auto& p : expected) {
                p = (p & 0xFF000000u) | (uint32_t{r[(p >> 16) & 0xFF]} << 16) | (uint32_t{g[(p >> 8) & 0xFF]} << 8) |
                    b[p & 0xFF];
            }
            ASSERT_NE(expected, source);
            ASSERT_EQ(frame, expected);
        });
    }
}

TEST(FrameStepLevels, Packed30) {
    Rig rig;
    auto xalo = Toned(rig, Model::Xalo);
    // A red-only level on top: the red, green and blue tables differ.
    const tagCAM_IP_LEVEL_ADJUST_EX red{1, 40, xalo->Sizes().length - 1, 1.8, 0, xalo->Sizes().outputHigh};
    ASSERT_EQ(xalo->SetLuminanceLevel(1, &red), 1);
    for (int32_t width : kWidths) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const auto source = RandomFrame<uint32_t>(static_cast<size_t>(width) * kRows, 2);
        forEachLevel([&] {
            auto frame = source;
            ASSERT_EQ(xalo->ExecLUTProcess(frame.data(), frame.size() * 4, kLutFramePacked30, width, kRows), 1);
            // Blue in the lowest field, red in the highest: the red table tones bits 20-29.
            const auto blue = xalo->SoftwareTable10(2), green = xalo->SoftwareTable10(1),
                       red = xalo->SoftwareTable10(0);
            auto expected = source;
            for (auto& p : expected) {
                p = (blue[p & 0x3FF] & 0x3FFu) | (uint32_t(green[(p >> 10) & 0x3FF] & 0x3FFu) << 10) |
                    (uint32_t(red[(p >> 20) & 0x3FF] & 0x3FFu) << 20);
            }
            ASSERT_NE(red, blue);
            ASSERT_NE(expected, source);
            ASSERT_EQ(frame, expected);
        });
    }
}

TEST(FrameStepLevels, Mono16) {
    Rig rig;
    for (Model model : {Model::Kelo, Model::Xalo}) {
        auto processor = Toned(rig, model);
        for (int32_t width : kWidths) {
            SCOPED_TRACE(testing::Message() << ModelName(model) << " width " << width);
            const auto source = RandomFrame<uint16_t>(static_cast<size_t>(width) * kRows, 3);
            forEachLevel([&] {
                auto frame = source;
                ASSERT_EQ(processor->ExecLUTProcess(frame.data(), frame.size() * 2, kLutFrameMono16, width, kRows), 1);
                const auto table = processor->SoftwareTable12(0);
                auto expected = source;
                for (auto& p : expected) p = static_cast<uint16_t>(((table[p >> 4] & 0xFFF) << 4) | (p & 0xF));
                ASSERT_NE(expected, source);
                ASSERT_EQ(frame, expected);
            });
        }
    }
}

}  // namespace
