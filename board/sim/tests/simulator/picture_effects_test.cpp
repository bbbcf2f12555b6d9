// The picture effects of the simulated head, on small frames.
#include <gtest/gtest.h>

#include "board/common/color_format.h"
#include "board/sim/picture_effects.h"

namespace {

class PictureEffects : public ::testing::Test {
protected:
    // Runs the effects on `frame` (colour: 4 bytes per pixel) and returns it.
    std::vector<uint8_t> Apply(std::vector<uint8_t> frame, int32_t width, int32_t height, int32_t bytesPerPixel,
                               const PictureEffectParams& params) {
        ApplyPictureEffects(frame.data(), frame.size(), width, height, bytesPerPixel, params, m_noise, m_colour,
                            m_scratch);
        return frame;
    }

    CNoiseSequence m_noise;
    CColorFormat m_colour;
    std::vector<uint8_t> m_scratch;
};

TEST_F(PictureEffects, DefaultsLeaveTheFrameAsItIs) {
    const std::vector<uint8_t> frame{10, 20, 30, 7, 200, 100, 50, 9};
    EXPECT_EQ(Apply(frame, 2, 1, 4, PictureEffectParams{}), frame);
}

TEST_F(PictureEffects, GainsOffsetsAndBlackGoRedGreenBlue) {
    PictureEffectParams params;
    params.noiseLevel = 10;
    params.balance.gain[0] = 2.0;  // red
    params.balance.gain[1] = 1.0;
    params.balance.gain[2] = 0.5;  // blue
    params.balance.black[0] = 5;
    const std::vector<uint8_t> frame{100, 100, 100, 7, 100, 100, 200, 7};
    // Blue 100 × 0.5 + 10, green 100 + 10, red 100 × 2 + 10 − 5; the second red clamps.
    EXPECT_EQ(Apply(frame, 2, 1, 4, params), (std::vector<uint8_t>{60, 110, 205, 7, 60, 110, 255, 7}));
}

TEST_F(PictureEffects, ToneTablesMapEachChannel) {
    uint8_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<uint8_t>(255 - i);
        green[i] = static_cast<uint8_t>(i / 2);
        blue[i] = 1;
    }
    PictureEffectParams params;
    params.toneTables[0] = red;
    params.toneTables[1] = green;
    params.toneTables[2] = blue;
    EXPECT_EQ(Apply({10, 20, 30, 0}, 1, 1, 4, params), (std::vector<uint8_t>{1, 10, 225, 0}));
}

TEST_F(PictureEffects, GreyKindsUseTheirWeights) {
    PictureEffectParams params;
    params.outputKind = 1;
    EXPECT_EQ(Apply({100, 200, 50, 3}, 1, 1, 4, params), (std::vector<uint8_t>{143, 143, 143, 3}));
    params.outputKind = 5;
    params.coefficients[0] = 1.0;
    params.coefficients[1] = 1.0;
    params.coefficients[2] = 0.0;
    EXPECT_EQ(Apply({100, 200, 100, 3}, 1, 1, 4, params), (std::vector<uint8_t>{255, 255, 255, 3}));
}

TEST_F(PictureEffects, SharpnessStaysInsideTheFrame) {
    PictureEffectParams params;
    params.sharpness = 1;
    // Two rows of three pixels: the last pixel of the first row has no neighbour to its lower right.
    std::vector<uint8_t> frame(3 * 2 * 4, 0);
    frame[4 * 0 + 2] = 200;  // red of pixel 0 differs from pixel 3 - 1 = 2 (blue and red look down-left)
    const std::vector<uint8_t> out = Apply(frame, 3, 2, 4, params);
    EXPECT_EQ(out[2], 240);
    EXPECT_EQ(out[4 * 2 + 1], 0);  // green of pixel 2: its neighbour would lie outside the frame
}

TEST_F(PictureEffects, MonochromeUsesTheThirdGainAndOffset) {
    PictureEffectParams params;
    params.noiseLevel = 3;
    params.balance.gain[2] = 2.0;
    params.balance.black[2] = 1;
    params.balance.gain[0] = 9.0;  // not the monochrome channel's
    EXPECT_EQ(Apply({10, 200}, 2, 1, 1, params), (std::vector<uint8_t>{22, 255}));
}

TEST_F(PictureEffects, NoiseFollowsTheRandomSequence) {
    CNoiseSequence sequence;
    EXPECT_EQ(sequence.Next(), 41);
    EXPECT_EQ(sequence.Next(), -14301);  // the state's sign carries into the shift
    PictureEffectParams params;
    params.noiseReduction = 5;
    // Offsets 41 & 5 = 1 and -14301 & 5 = 1.
    EXPECT_EQ(Apply({10, 20}, 2, 1, 1, params), (std::vector<uint8_t>{11, 21}));
}

TEST_F(PictureEffects, ColourNoiseMovesAllChannelsOfAPixelAlike) {
    PictureEffectParams params;
    params.noiseLevel = 2;
    params.noiseReduction = 5;
    EXPECT_EQ(Apply({10, 20, 30, 0, 40, 50, 60, 0}, 2, 1, 4, params),
              (std::vector<uint8_t>{13, 23, 33, 0, 43, 53, 63, 0}));
}

TEST_F(PictureEffects, WeightedFourTwoTwoReplacesTheFrameFromItsStart) {
    PictureEffectParams params;
    params.outputKind = 4;
    const std::vector<uint8_t> frame{255, 255, 255, 0, 255, 255, 255, 0};
    const std::vector<uint8_t> out = Apply(frame, 2, 1, 4, params);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{255, 0, 255, 0}));
}

// The sums are of the frame as drawn, before the effects; a frame the effects refuse says so and
// is neither changed nor measured, so that the caller measures it itself.
TEST_F(PictureEffects, DrawnSumsComeBeforeTheEffectsAndARefusedFrameSaysSo) {
    PictureEffectParams params;
    params.noiseLevel = 50;
    uint64_t sums[3] = {7, 7, 7};
    params.drawnSums = sums;
    std::vector<uint8_t> colour{10, 20, 30, 0, 1, 2, 3, 0};
    ASSERT_TRUE(ApplyPictureEffects(colour.data(), colour.size(), 2, 1, 4, params, m_noise, m_colour, m_scratch));
    EXPECT_EQ(std::vector<uint64_t>(sums, sums + 3), (std::vector<uint64_t>{11, 22, 33}));
    EXPECT_EQ(colour[0], 60);
    std::vector<uint8_t> grey{5, 6, 7};
    ASSERT_TRUE(ApplyPictureEffects(grey.data(), grey.size(), 3, 1, 1, params, m_noise, m_colour, m_scratch));
    EXPECT_EQ(std::vector<uint64_t>(sums, sums + 3), (std::vector<uint64_t>{18, 18, 18}));

    struct Case {
        size_t bytes;
        int32_t width, bytesPerPixel;
    };
    for (const Case c : {Case{4, 2, 4}, Case{6, 2, 3}, Case{8, 0, 4}}) {
        SCOPED_TRACE(c.bytes);
        sums[0] = sums[1] = sums[2] = 7;
        std::vector<uint8_t> frame(c.bytes, 1);
        EXPECT_FALSE(ApplyPictureEffects(frame.data(), frame.size(), c.width, 1, c.bytesPerPixel, params, m_noise,
                                         m_colour, m_scratch));
        EXPECT_EQ(frame, std::vector<uint8_t>(c.bytes, 1));
        EXPECT_EQ(std::vector<uint64_t>(sums, sums + 3), (std::vector<uint64_t>{7, 7, 7}));
    }
    SumDrawnPixels(grey.data(), 0, 1, sums);
    EXPECT_EQ(std::vector<uint64_t>(sums, sums + 3), (std::vector<uint64_t>{0, 0, 0}));
}

// A grey frame held turned by 180 degrees gets, turned, what the frame as sent gets: the same noise
// in the same order and the same sharpening neighbours. Colour frames are not taken turned.
TEST(PictureEffectsUpsideDown, AGreyFrameHeldTurnedGetsTheEffectsOfTheFrameAsSent) {
    const int32_t width = 7, height = 5;
    std::vector<uint8_t> asSent(size_t(width) * height);
    for (size_t i = 0; i < asSent.size(); ++i) asSent[i] = uint8_t((i * 97 + (i % 3) * 60) & 0xFF);
    const std::vector<uint8_t> turned(asSent.rbegin(), asSent.rend());
    PictureEffectParams params;
    params.sharpness = -2;
    params.noiseLevel = 5;
    params.noiseReduction = 5;
    const CColorFormat colour;
    std::vector<uint8_t> scratch;
    CNoiseSequence noiseAsSent, noiseTurned;
    std::vector<uint8_t> expected = asSent;
    ASSERT_TRUE(ApplyPictureEffects(expected.data(), expected.size(), width, height, 1, params, noiseAsSent, colour,
                                    scratch));
    ASSERT_NE(expected, asSent);
    params.upsideDown = true;
    std::vector<uint8_t> got = turned;
    ASSERT_TRUE(ApplyPictureEffects(got.data(), got.size(), width, height, 1, params, noiseTurned, colour, scratch));
    EXPECT_EQ(std::vector<uint8_t>(got.rbegin(), got.rend()), expected);

    std::vector<uint8_t> pixels(size_t(width) * height * 4, 100);
    EXPECT_FALSE(ApplyPictureEffects(pixels.data(), pixels.size(), width, height, 4, params, noiseTurned, colour,
                                     scratch));
    EXPECT_EQ(pixels, std::vector<uint8_t>(size_t(width) * height * 4, 100));
}

}  // namespace
