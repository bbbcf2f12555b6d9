// The frame step on tiny frames: both LUT modes, every frame kind, the packet head, bad buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "camera/imageproc/tests/imageproc_test_support.h"

namespace {

using namespace imageproc_test;

class ExecLut : public testing::Test {
protected:
    Rig rig;
};

std::vector<uint32_t> Pixels32() { return {0x11223344u, 0xFF00FF00u, 0x80808080u, 0x01020304u}; }

TEST_F(ExecLut, HardwareModeLeavesEveryFrameUntouched) {
    for (Model model : {Model::Kelo, Model::Vorn, Model::Xalo}) {
        auto processor = rig.Make(model);
        const tagCAM_IP_LEVEL_ADJUST_EX dark{0, 0, processor->Sizes().length - 1, 3.0, 0, 100};
        ASSERT_EQ(processor->SetLuminanceLevel(1, &dark), 1);
        for (int32_t type : {kLutFrameRGB32, kLutFramePacked30, kLutFrameMono16}) {
            std::vector<uint32_t> frame = Pixels32();
            const std::vector<uint32_t> before = frame;
            EXPECT_EQ(processor->ExecLUTProcess(frame.data(), frame.size() * 4, type, 2, 2), 1);
            EXPECT_EQ(frame, before) << ModelName(model) << " type " << type;
        }
    }
}

TEST_F(ExecLut, Rgb32GoesThroughTheEightBitTablesByteByByte) {
    auto vorn = rig.Make(Model::Vorn);
    ASSERT_EQ(vorn->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    // Red: output window 512..1023 (v = 128 + i / 2); green: inverted window; blue: identity.
    const tagCAM_IP_LEVEL_ADJUST_EX red{1, 0, 2047, 1.0, 512, 1023};
    const tagCAM_IP_LEVEL_ADJUST_EX green{2, 0, 2047, 0.0, 0, 1023};  // gamma 0: full scale everywhere
    ASSERT_EQ(vorn->SetLuminanceLevel(1, &red), 1);
    ASSERT_EQ(vorn->SetLuminanceLevel(1, &green), 1);
    std::vector<uint32_t> frame = Pixels32();
    ASSERT_EQ(vorn->ExecLUTProcess(frame.data(), frame.size() * 4, kLutFrameRGB32, 2, 2), 1);
    const uint8_t* r = vorn->GetLUT1();
    const uint8_t* g = r + 256;
    const uint8_t* b = r + 512;
    EXPECT_EQ(r[0x22], 128 + 0x22 / 2);
    EXPECT_EQ(g[0x33], 255);
    EXPECT_EQ(b[0x44], 0x44);
    const std::vector<uint32_t> source = Pixels32();
    for (size_t k = 0; k < frame.size(); ++k) {
        const uint32_t p = source[k];
        const uint32_t expected = (p & 0xFF000000u) | (uint32_t{r[(p >> 16) & 0xFF]} << 16) |
                                  (uint32_t{g[(p >> 8) & 0xFF]} << 8) | b[p & 0xFF];
        EXPECT_EQ(frame[k], expected) << k;
    }
    EXPECT_EQ(frame[0], 0x1191FF44u);  // byte 3 kept, red 0x22 -> 145, green 255, blue kept
}

// A frame toned while it is copied takes the tables the frame step would apply to it at that
// moment, settings changed just before included; in hardware mode there are none to take.
TEST_F(ExecLut, TablesTakenForACopyAreTheFrameStepsTables) {
    auto vorn = rig.Make(Model::Vorn);
    uint8_t taken[3 * 256];
    EXPECT_EQ(vorn->TakeFrameTablesRGB32(taken), 0);
    ASSERT_EQ(vorn->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(vorn->TakeFrameTablesRGB32(taken), 1);
    const uint8_t* applied = vorn->GetLUT1();
    EXPECT_EQ(0, std::memcmp(taken, applied, sizeof(taken)));
    // A change of offsets after the last frame: the taken tables have it, as the next frame step's would.
    ASSERT_EQ(vorn->SetLUTOffset(320, 320, 320), 1);
    ASSERT_EQ(vorn->TakeFrameTablesRGB32(taken), 1);
    std::vector<uint32_t> frame = Pixels32();
    ASSERT_EQ(vorn->ExecLUTProcess(frame.data(), frame.size() * 4, kLutFrameRGB32, 2, 2), 1);
    EXPECT_EQ(0, std::memcmp(taken, vorn->GetLUT1(), sizeof(taken)));
    EXPECT_EQ(taken[0], 20);  // the offset of 320 in the eight-bit tables' scale
}

// The copy asks for the tables on the board's completion thread, where it must not wait: while
// the processor is busy, with a frame step or another caller, the answer is 0 at once (the frame
// is then toned in its own frame step) and no error is left for later calls to report.
TEST_F(ExecLut, TablesAskedForWhileTheProcessorIsBusyAreRefusedAtOnceWithoutError) {
    struct Busy : CImageProcesserVorn {
        using CImageProcesserVorn::CImageProcesserVorn;
        std::recursive_timed_mutex& PartLock() { return m_lock; }
        std::mutex& FrameLock() { return m_frameLock; }
    };
    rig.environment.lockWaitMs = 20;  // what a question that waits would wait
    Busy vorn(rig.Parts(), rig.environment);
    ASSERT_EQ(vorn.SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    uint8_t taken[3 * 256];
    {
        camera_test::LockHeldElsewhere held(vorn.FrameLock());
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(vorn.TakeFrameTablesRGB32(taken), 0);
    }
    {
        camera_test::LockHeldElsewhere held(vorn.PartLock());
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(vorn.TakeFrameTablesRGB32(taken), 0);
    }
    EXPECT_EQ(camera_test::LastError(vorn), CAM_ERROR_NONE);
    EXPECT_EQ(vorn.TakeFrameTablesRGB32(taken), 1);
}

TEST_F(ExecLut, Packed30GoesThroughTheRecomputedTenBitTables) {
    auto xalo = rig.Make(Model::Xalo);
    ASSERT_EQ(xalo->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(xalo->SetLUTOffset(40, 0, 0), 1);  // +10 at 10 bits
    std::vector<uint32_t> frame = {(3u << 20) | (500u << 10) | 1000u, (1023u << 20) | (0u << 10) | 7u};
    ASSERT_EQ(xalo->ExecLUTProcess(frame.data(), frame.size() * 4, kLutFramePacked30, 2, 1), 1);
    EXPECT_EQ(frame[0], (13u << 20) | (510u << 10) | 1010u);
    EXPECT_EQ(frame[1], (1023u << 20) | (10u << 10) | 17u);
}

TEST_F(ExecLut, Mono16OfTheMonochromeModelGoesThroughTheToneCurve) {
    // The 16-bit path used to map through a table that was never computed: the curve was lost.
    rig.WriteFile("DefaultLutKelomo.dat", CurveText(4096, [](int32_t i) { return 4095 - i; }));
    auto kelo = rig.Make(Model::Kelo);
    ASSERT_EQ(kelo->SetContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 1);
    ASSERT_EQ(kelo->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    std::vector<uint16_t> frame = {0x0005, 0x1234, 0xFFF0, 0x8007};
    ASSERT_EQ(kelo->ExecLUTProcess(frame.data(), frame.size() * 2, kLutFrameMono16, 2, 2), 1);
    // Top twelve bits inverted, low four kept.
    EXPECT_EQ(frame, (std::vector<uint16_t>{0xFFF5, 0xEDC4, 0x0000, 0x7FF7}));
    // The 10-bit tables the black balancer reads still follow the curve, limited to 1023.
    EXPECT_EQ(kelo->SoftwareTable10(0)[4000], 95);
    EXPECT_EQ(kelo->SoftwareTable10(0)[0], 1023);
}

TEST_F(ExecLut, Mono16OfTheColourModelsAndTheRawForm) {
    auto xalo = rig.Make(Model::Xalo);
    ASSERT_EQ(xalo->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(xalo->SetLUTOffset(16, 0, 0), 1);
    std::vector<uint16_t> frame = {0x0103, 0xFFFF};
    ASSERT_EQ(xalo->ExecLUTProcess(frame.data(), frame.size() * 2, kLutFrameMono16, 2, 1), 1);
    EXPECT_EQ(frame, (std::vector<uint16_t>{0x0203, 0xFFFF}));

    // The monochrome model's raw colour modes leave 16-bit frames as they are.
    auto kelo = rig.Make(Model::Kelo);
    ASSERT_EQ(kelo->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(kelo->SetLUTOffset(500, 0, 0), 1);
    ASSERT_EQ(kelo->SetColor(1, static_cast<tagCAM_IP_COLOR_MODE>(3)), 1);
    std::vector<uint16_t> raw = {0x1234, 0x0009};
    ASSERT_EQ(kelo->ExecLUTProcess(raw.data(), raw.size() * 2, kLutFrameMono16, 2, 1), 1);
    EXPECT_EQ(raw, (std::vector<uint16_t>{0x1234, 0x0009}));
}

TEST_F(ExecLut, PixelsStartBehindThePacketHead) {
    auto vorn = rig.Make(Model::Vorn);
    ASSERT_EQ(vorn->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(vorn->SetLUTOffset(160, 0, 0), 1);  // +10 on every byte
    // A HEAD packet of 32-bit samples 32 wide: lines of 128 bytes, pixels from byte 128.
    std::vector<uint32_t> buffer(32 * 3, 0x01010101u);
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    std::memcpy(bytes, "HEAD", 4);
    bytes[6] = 0;
    bytes[7] = 112;  // header length
    bytes[9] = 0;    // data type 0: four bytes a sample
    bytes[18] = 0;
    bytes[19] = 32;  // width
    const std::vector<uint8_t> head(bytes, bytes + 128);
    ASSERT_EQ(vorn->ExecLUTProcess(buffer.data(), buffer.size() * 4, kLutFrameRGB32, 32, 2), 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 128), head);
    for (size_t k = 32; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0x010B0B0Bu) << k;
}

TEST_F(ExecLut, FramesLargerThanTheirBufferAreRefusedUntouched) {
    auto vorn = rig.Make(Model::Vorn);
    ASSERT_EQ(vorn->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    ASSERT_EQ(vorn->SetLUTOffset(160, 0, 0), 1);
    for (int32_t type : {kLutFrameRGB32, kLutFramePacked30, kLutFrameMono16}) {
        std::vector<uint32_t> frame = Pixels32();
        const std::vector<uint32_t> before = frame;
        EXPECT_EQ(vorn->ExecLUTProcess(frame.data(), frame.size() * 4, type, 4, 3), 0) << type;
        EXPECT_EQ(LastError(*vorn), CAM_ERROR_BAD_CALL);
        EXPECT_EQ(frame, before);
    }
    EXPECT_EQ(vorn->ExecLUTProcess(nullptr, 0, kLutFrameRGB32, 1, 1), 0);
    std::vector<uint32_t> frame = Pixels32();
    EXPECT_EQ(vorn->ExecLUTProcess(frame.data(), frame.size() * 4, 7, 2, 2), 1);  // other kinds: nothing
    EXPECT_EQ(frame, Pixels32());
}

TEST(ImageProcessorMemory, WithoutTablesEveryOperationFails) {
    Rig rig;
    rig.environment.simulateOutOfMemory = true;
    for (Model model : {Model::Kelo, Model::Vorn, Model::Xalo}) {
        auto processor = rig.Make(model);
        EXPECT_EQ(LastError(*processor), CAM_ERROR_NO_MEMORY);
        tagCAM_ERROR error{}, detail{};
        processor->GetDetailError(&error, &detail);
        EXPECT_EQ(detail, 1005);
        const tagCAM_IP_LEVEL_ADJUST_EX level{0, 0, 100, 1.0, 0, 100};
        EXPECT_EQ(processor->SetLuminanceLevel(1, &level), 0);
        EXPECT_EQ(processor->SetContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 0);
        EXPECT_EQ(processor->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 0);
        EXPECT_EQ(processor->SetLUTMode(E_IP_LUT_SOFTWARE, 1), 0);
        EXPECT_EQ(processor->SetLUTOffset(1, 2, 3), 0);
        EXPECT_EQ(processor->SetEXPAdjustmentGainToLUT(1.5), 0);
        EXPECT_EQ(processor->InitializeSWLUTforRAW(80), model == Model::Kelo ? 0 : 1);
        EXPECT_EQ(processor->SetSharpness(1, static_cast<tagCAM_IP_SHARPNESS>(1)), 0);
        std::vector<uint32_t> frame = Pixels32();
        EXPECT_EQ(processor->ExecLUTProcess(frame.data(), frame.size() * 4, kLutFrameRGB32, 2, 2), 0);
        EXPECT_EQ(processor->GetLUT1(), nullptr);
        EXPECT_EQ(processor->GetLUT2(), nullptr);
        processor->GetDetailError(&error, &detail);
        EXPECT_EQ(error, CAM_ERROR_NO_MEMORY);
        EXPECT_EQ(detail, 1005);
        EXPECT_TRUE(rig.board.Writes().empty());
    }
}

TEST(ImageProcessorLut, CallerBuffersCarryTheirSize) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    std::vector<int16_t> a(2048, 7), b(2048, 8), small(100, 0);
    int16_t* tables[4] = {a.data(), nullptr, b.data(), nullptr};
    ASSERT_EQ(vorn->SetLut(1, tables, 2048), 1);
    std::vector<int32_t> written;
    for (const auto& w : rig.board.Writes()) written.push_back(w.parameter);
    EXPECT_EQ(written, (std::vector<int32_t>{kParamTableR, kParamTableB}));
    EXPECT_EQ(rig.board.LastWrite(kParamTableB)->size(), 2048u);

    rig.board.ClearWrites();
    EXPECT_EQ(vorn->SetLut(1, tables, 2047), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_BAD_CALL);
    EXPECT_TRUE(rig.board.Writes().empty());

    rig.board.SetValue(kParamTableG, std::vector<uint16_t>(2048, 9));
    std::vector<int16_t> r(2048), g(2048), bl(2048), bayer(2048);
    int16_t* out[4] = {r.data(), g.data(), bl.data(), bayer.data()};
    ASSERT_EQ(vorn->GetLut(1, out, 2048), 1);
    EXPECT_EQ(g[2047], 9);
    EXPECT_EQ(r[5], 7);
    int16_t* tooSmall[4] = {small.data(), g.data(), bl.data(), bayer.data()};
    EXPECT_EQ(vorn->GetLut(1, tooSmall, 100), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_BAD_CALL);
    int16_t* missing[4] = {r.data(), nullptr, bl.data(), bayer.data()};
    EXPECT_EQ(vorn->GetLut(1, missing, 2048), 0);

    // A failing table stops the writes there.
    rig.board.ClearWrites();
    rig.board.FailWrites(kParamTableR, YUL_IO_ERROR);
    int16_t* both[4] = {a.data(), b.data(), nullptr, nullptr};
    EXPECT_EQ(vorn->SetLut(1, both, 2048), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_BOARD_IO);
    EXPECT_TRUE(rig.board.Writes().empty());
}

}  // namespace
