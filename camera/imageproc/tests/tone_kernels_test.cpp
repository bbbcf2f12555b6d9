// The vector paths of the frame step give exactly the bytes of the element rules.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "camera/imageproc/tone_kernels.h"

namespace {

// Runs every test once with the vector switch off and once with it on. The switch is shared by the
// whole process, so the fixture puts back the value it found.
class ToneKernels : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The availability check also reads the switch, so it has to come before SetVectorPaths. A
        // skip leaves SetUp here, and TearDown then restores the initial true of previous.
        if (GetParam() && !tone_kernels::VectorPathsAvailable()) GTEST_SKIP() << "no vector paths on this processor";
        previous = tone_kernels::SetVectorPaths(GetParam());
    }
    void TearDown() override { tone_kernels::SetVectorPaths(previous); }

    // The fixed seed gives the same tables and pixels in every run, so a mismatch can be
    // reproduced.
    std::mt19937 random{12345};
    bool previous = true;
};

// Sizes around the vector widths, so every path meets a tail.
const int kWidths[] = {1, 15, 16, 17, 33, 64, 100, 257};

// Pixels are counted over all three rows: width 17 gives 51 pixels, which is three blocks of
// sixteen and a tail of three.
TEST_P(ToneKernels, Rgb32) {
    std::vector<uint8_t> tables(768);
    for (auto& v : tables) v = static_cast<uint8_t>(random());
    const uint8_t* r = tables.data();
    const uint8_t* g = r + 256;
    const uint8_t* b = r + 512;
    for (int width : kWidths) {
        std::vector<uint32_t> frame(static_cast<size_t>(width) * 3);
        for (auto& p : frame) p = static_cast<uint32_t>(random());
        std::vector<uint32_t> expected = frame;
        for (auto& p : expected) {
            // The top byte passes through unchanged, and its random content would reveal a path
            // that overwrites it.
            p = (p & 0xFF000000u) | (uint32_t{r[(p >> 16) & 0xFF]} << 16) | (uint32_t{g[(p >> 8) & 0xFF]} << 8) |
                b[p & 0xFF];
        }
        ASSERT_EQ(tone_kernels::ApplyRGB32(frame.data(), frame.size() * 4, width, 3, r, g, b), 1);
        EXPECT_EQ(frame, expected) << width;
    }
}

TEST_P(ToneKernels, Packed30) {
    std::vector<uint16_t> tables(3 * 1024);
    for (auto& v : tables) v = static_cast<uint16_t>(random());  // high bits must not spill
    const uint16_t* t0 = tables.data();
    const uint16_t* t1 = t0 + 1024;
    const uint16_t* t2 = t0 + 2048;
    for (int width : kWidths) {
        // The vector loop needs 32 pixels, so with two rows width 15 is all tail, 16 fits exactly
        // and 17 leaves two.
        std::vector<uint32_t> frame(static_cast<size_t>(width) * 2);
        for (auto& p : frame) p = static_cast<uint32_t>(random());
        std::vector<uint32_t> expected = frame;
        for (auto& p : expected) {
            p = (t0[p & 0x3FF] & 0x3FFu) | (uint32_t(t1[(p >> 10) & 0x3FF] & 0x3FFu) << 10) |
                (uint32_t(t2[(p >> 20) & 0x3FF] & 0x3FFu) << 20);
        }
        ASSERT_EQ(tone_kernels::ApplyPacked30(frame.data(), frame.size() * 4, width, 2, t0, t1, t2), 1);
        EXPECT_EQ(frame, expected) << width;
    }
}

TEST_P(ToneKernels, Mono16) {
    std::vector<int16_t> table(4096);
    for (auto& v : table) v = static_cast<int16_t>(random());
    for (int width : kWidths) {
        std::vector<uint16_t> frame(static_cast<size_t>(width) * 5);
        for (auto& p : frame) p = static_cast<uint16_t>(random());
        std::vector<uint16_t> expected = frame;
        // The upper twelve bits choose the entry and the low four stay: 0x1234 looks up entry
        // 0x123 and keeps the 4.
        for (auto& p : expected) p = static_cast<uint16_t>(((table[p >> 4] & 0xFFF) << 4) | (p & 0xF));
        ASSERT_EQ(tone_kernels::ApplyMono16(frame.data(), frame.size() * 2, width, 5, table.data()), 1);
        EXPECT_EQ(frame, expected) << width;
    }
}

TEST_P(ToneKernels, ImagesLargerThanTheirBufferAreLeftAlone) {
    std::vector<uint8_t> t8(768, 1);
    std::vector<uint16_t> t10(3072, 1);
    std::vector<int16_t> t12(4096, 1);
    std::vector<uint32_t> frame(64, 7);
    std::vector<uint16_t> frame16(64, 7);
    // An 8 x 8 image needs 256 bytes, so 255 is one too few.
    EXPECT_EQ(tone_kernels::ApplyRGB32(frame.data(), 255, 8, 8, t8.data(), t8.data(), t8.data()), 0);
    EXPECT_EQ(tone_kernels::ApplyPacked30(frame.data(), 256, 65, 1, t10.data(), t10.data(), t10.data()), 0);
    EXPECT_EQ(tone_kernels::ApplyMono16(frame16.data(), 127, 64, 1, t12.data()), 0);
    EXPECT_EQ(tone_kernels::ApplyMono16(frame16.data(), 128, -1, 1, t12.data()), 0);
    EXPECT_EQ(tone_kernels::ApplyMono16(nullptr, 128, 1, 1, t12.data()), 0);
    // The tables hold 1 and the frames 7, so a single mapped pixel would show.
    EXPECT_EQ(frame, std::vector<uint32_t>(64, 7));
    EXPECT_EQ(frame16, std::vector<uint16_t>(64, 7));
}

INSTANTIATE_TEST_SUITE_P(Paths, ToneKernels, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Vector" : "Plain"; });

}  // namespace
