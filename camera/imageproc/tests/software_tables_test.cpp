// Software tables at 8, 10 and 12 bits, with the exposure gain and the offsets.
#include <gtest/gtest.h>

#include "camera/imageproc/tests/imageproc_test_support.h"

namespace {

using namespace imageproc_test;

// Pushes a frame of each kind through so the processor recomputes its 10- and 12-bit tables.
void RunFrames(CImageProcesserZeph& processor) {
    uint32_t word = 0;
    processor.ExecLUTProcess(&word, sizeof word, kLutFramePacked30, 1, 1);
    uint16_t sample = 0;
    processor.ExecLUTProcess(&sample, sizeof sample, kLutFrameMono16, 1, 1);
}

TEST(SoftwareTables, IdentityAtEveryDepthUntilSomethingChanges) {
    for (Model model : {Model::Kelo, Model::Vorn, Model::Xalo}) {
        Rig rig;
        auto processor = rig.Make(model);
        ASSERT_EQ(processor->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
        RunFrames(*processor);
        const std::vector<uint8_t> t8 = processor->SoftwareTable8(0);
        const std::vector<int16_t> t10 = processor->SoftwareTable10(1);
        const std::vector<int16_t> t12 = processor->SoftwareTable12(0);
        EXPECT_EQ(t8[0], 0);
        EXPECT_EQ(t8[200], 200);
        EXPECT_EQ(t8[255], 255);
        EXPECT_EQ(t10[700], 700) << ModelName(model);
        EXPECT_EQ(t12[3000], 3000) << ModelName(model);
    }
}

TEST(SoftwareTables, GainScalesTheInput) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    ASSERT_EQ(vorn->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(vorn->SetEXPAdjustmentGainToLUT(2.0), 1);
    // x = G[8 i] = min(2047, 16 i), v = x / 8.
    const std::vector<uint8_t> t8 = vorn->SoftwareTable8(2);
    EXPECT_EQ(t8[10], 20);
    EXPECT_EQ(t8[127], 254);
    EXPECT_EQ(t8[128], 255);
    EXPECT_EQ(t8[255], 255);
    RunFrames(*vorn);
    // 10 bits: x = G[2 i] = 4 i (limited), v = x / 2; 12 bits: x = G[i / 2], v = 2 x.
    EXPECT_EQ(vorn->SoftwareTable10(0)[100], 200);
    EXPECT_EQ(vorn->SoftwareTable10(0)[600], 1023);
    EXPECT_EQ(vorn->SoftwareTable12(0)[1001], 2000);  // x = G[500] = 1000

    // A gain below 1 and a negative one (kept at the bottom).
    ASSERT_EQ(vorn->SetEXPAdjustmentGainToLUT(0.5), 1);
    EXPECT_EQ(vorn->SoftwareTable8(0)[100], 50);
    ASSERT_EQ(vorn->SetEXPAdjustmentGainToLUT(-1.0), 1);
    EXPECT_EQ(vorn->SoftwareTable8(0)[100], 0);
}

TEST(SoftwareTables, OffsetsPerDepth) {
    struct Case {
        Model model;
        int16_t offset;
        int32_t ob;
        int32_t index;
        int32_t t8;   // at index / 16
        int32_t t10;  // at index (10-bit length permitting)
        int32_t t12;  // at index
    };
    const Case cases[] = {
        // (off + ob) >> 4 at 8 bits; >> 2 at 10 bits on 1024 entries; as is at 12 bits.
        {Model::Vorn, 64, 0, 800, 50 + 4, 800 + 16, 800 + 64},
        {Model::Vorn, -64, 32, 800, 50 - 2, 800 - 8, 800 - 32},
        {Model::Xalo, 100, 0, 900, 56 + 6, 900 + 25, 900 + 100},
        // The monochrome model's 10-bit tables have 4096 entries and take the offset as it is.
        {Model::Kelo, 100, 20, 2000, 125 + 7, 1023, 2000 + 120},
        {Model::Kelo, -50, 0, 900, 56 - 4, 850, 850},
    };
    for (const Case& c : cases) {
        Rig rig;
        auto processor = rig.Make(c.model);
        ASSERT_EQ(processor->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
        ASSERT_EQ(processor->SetOBCorrection(c.ob), 1);
        ASSERT_EQ(processor->SetLUTOffset(c.offset, 0, 0), 1);  // the red offset serves every channel
        RunFrames(*processor);
        SCOPED_TRACE(ModelName(c.model));
        EXPECT_EQ(processor->SoftwareTable8(2)[c.index / 16], c.t8);
        EXPECT_EQ(processor->SoftwareTable10(0)[c.index], c.t10);
        EXPECT_EQ(processor->SoftwareTable12(0)[c.index], c.t12);
    }
}

TEST(SoftwareTables, LimitedToTheirRange) {
    Rig rig;
    auto xalo = rig.Make(Model::Xalo);
    ASSERT_EQ(xalo->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(xalo->SetLUTOffset(-4000, 0, 0), 1);
    RunFrames(*xalo);
    EXPECT_EQ(xalo->SoftwareTable8(0)[255], 5);  // 255 - 250
    EXPECT_EQ(xalo->SoftwareTable8(0)[0], 0);
    EXPECT_EQ(xalo->SoftwareTable10(0)[0], 0);
    EXPECT_EQ(xalo->SoftwareTable12(0)[4095], 95);
    ASSERT_EQ(xalo->SetLUTOffset(4000, 0, 0), 1);
    RunFrames(*xalo);
    EXPECT_EQ(xalo->SoftwareTable8(0)[0], 250);
    EXPECT_EQ(xalo->SoftwareTable8(0)[10], 255);
    EXPECT_EQ(xalo->SoftwareTable10(0)[100], 1023);
    EXPECT_EQ(xalo->SoftwareTable12(0)[100], 4095);
}

TEST(SoftwareTables, CurvesComposeThroughDefaultUserAndAllChannels) {
    Rig rig;
    rig.WriteFile("DefaultLutXalo.dat", CurveText(4096, [](int32_t i) { return 4095 - i; }));
    auto xalo = rig.Make(Model::Xalo);
    ASSERT_EQ(xalo->SetContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 1);
    ASSERT_EQ(xalo->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    // The default curve is inverted; the all-channel curve keeps the upper half of the input.
    const tagCAM_IP_LEVEL_ADJUST_EX all{0, 2047, 4095, 1.0, 0, 1023};
    ASSERT_EQ(xalo->SetLuminanceLevel(1, &all), 1);
    const std::vector<uint8_t> t8 = xalo->SoftwareTable8(1);
    // i = 0: x = 0, default 4095, all-channel t = 1 -> 4095 -> 255.
    EXPECT_EQ(t8[0], 255);
    // i = 200: default 4095 - 3200 = 895, below the window: 0.
    EXPECT_EQ(t8[200], 0);
    // i = 64: default 4095 - 1024 = 3071, t = 1025 / 2049 -> 4095 t = 2048.5 -> 128.
    EXPECT_EQ(t8[64], 128);
}

TEST(SoftwareTables, RawColourModesOfTheMonochromeModel) {
    Rig rig;
    auto kelo = rig.Make(Model::Kelo);
    ASSERT_EQ(kelo->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(kelo->SetColor(1, static_cast<tagCAM_IP_COLOR_MODE>(2)), 1);
    ASSERT_EQ(kelo->SetOBCorrection(80), 1);
    ASSERT_EQ(kelo->SetEXPAdjustmentGainToLUT(2.0), 1);
    // 8 bits: (ob >> 4) + G[j]; 10 bits: ob + j, at most 1023.
    EXPECT_EQ(kelo->SoftwareTable8(0)[10], 5 + 20);
    EXPECT_EQ(kelo->SoftwareTable8(2)[200], 255);
    EXPECT_EQ(kelo->SoftwareTable10(1)[100], 180);
    EXPECT_EQ(kelo->SoftwareTable10(1)[2000], 1023);
}

TEST(SoftwareTables, TurningSoftwareModeOnWritesTheLinearTables) {
    for (Model model : {Model::Kelo, Model::Vorn, Model::Xalo}) {
        Rig rig;
        auto processor = rig.Make(model);
        ASSERT_EQ(processor->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
        std::vector<int32_t> written;
        for (const auto& w : rig.board.Writes()) written.push_back(w.parameter);
        EXPECT_EQ(written, (std::vector<int32_t>{kParamTableR, kParamTableG, kParamTableB}));
        const int32_t shift = processor->Sizes().outputShift;
        const auto table = AsShorts(*rig.board.LastWrite(kParamTableG));
        EXPECT_EQ(table[1001], 1001 >> shift) << ModelName(model);
        EXPECT_EQ(processor->LutMode(), E_IP_LUT_SOFTWARE);

        // Again without force: nothing written.
        rig.board.ClearWrites();
        ASSERT_EQ(processor->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
        EXPECT_TRUE(rig.board.Writes().empty());
        ASSERT_EQ(processor->SetLUTMode(E_IP_LUT_SOFTWARE, 1), 1);
        EXPECT_EQ(rig.board.Writes().size(), 3u);
    }
}

TEST(SoftwareTables, BackToHardwareRewritesEveryTable) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    const tagCAM_IP_LEVEL_ADJUST_EX blue{3, 0, 2047, 1.0, 0, 511};
    ASSERT_EQ(vorn->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(vorn->SetLuminanceLevel(1, &blue), 1);  // software mode: nothing to the camera
    rig.board.ClearWrites();
    ASSERT_EQ(vorn->SetLUTMode(E_IP_LUT_HARDWARE, 0), 1);
    std::vector<int32_t> written;
    for (const auto& w : rig.board.Writes()) written.push_back(w.parameter);
    EXPECT_EQ(written, (std::vector<int32_t>{kParamTableR, kParamTableG, kParamTableBayer, kParamTableB}));
    EXPECT_EQ(AsShorts(*rig.board.LastWrite(kParamTableB))[2047], 511);  // 1023 >> 1
}

TEST(SoftwareTables, LutModeFailures) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    EXPECT_EQ(vorn->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(2), 0), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_REFUSED);
    rig.board.FailWrites(kParamTableG, YUL_FAILED);
    EXPECT_EQ(vorn->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_BOARD_GENERAL);
    EXPECT_EQ(vorn->LutMode(), E_IP_LUT_HARDWARE);  // a failed write leaves the mode
}

}  // namespace
