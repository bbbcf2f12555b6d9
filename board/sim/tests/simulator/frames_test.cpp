// Live and still frames: what reaches the board's buffer, with its notifications and markers.
#include <cstring>
#include <fstream>

#include "board/common/color_format.h"
#include "board/sim/effect_settings.h"
#include "board/sim/frame_marker.h"
#include "board/sim/picture_effects.h"
#include "board/sim/test_pattern.h"
#include "board/sim/tests/simulator/simulator_test_support.h"
#include "imaging/orient_in_place.h"
#include "platform/tests/support/bitmap_file.h"

namespace {

using namespace simtest;

constexpr size_t kVornLiveBytes = 680 * 512 * 4;

class SimulatorFrames : public SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        SetKey("Effect", "0");
    }

    // Prepares a transfer of `prepared` bytes into a buffer of `bufferBytes` filled with 0xAB.
    std::vector<uint8_t>& Arm(CVirtualCamera& board, size_t prepared, size_t bufferBytes = 0) {
        m_buffer.assign(bufferBytes ? bufferBytes : prepared, 0xAB);
        EXPECT_EQ(board.PrepareToScan(0, static_cast<uint32_t>(prepared), 1, 0, 0, 1, 0), YUL_SUCCESS);
        EXPECT_EQ(board.ReadData(m_buffer.data(), nullptr, 0), YUL_SUCCESS);
        return m_buffer;
    }

    // Runs capture cycles until `count` data packets have come. Packets reach the camera on the
    // translate thread, which may trail the capture thread's cycles on a loaded machine: the last
    // one is then awaited in real time.
    bool Packets(size_t count) {
        return RunCyclesUntil([&] { return m_recorder.Count(kMsgPacketDone) >= count; }) ||
               m_recorder.WaitFor(kMsgPacketDone, count);
    }

    // The first live frame of a fresh board with the given [Simulator] key.
    std::vector<uint8_t> FirstLiveFrame(const char* model, const char* key, const char* value, size_t bytes) {
        SetKey(key, value);
        auto& board = Start(model);
        Arm(board, bytes);
        EXPECT_EQ(board.InstructCamera(11), YUL_SUCCESS);
        EXPECT_TRUE(Packets(m_recorder.Count(kMsgPacketDone) + 1));
        EXPECT_EQ(board.Exit(), YUL_SUCCESS);
        return m_buffer;
    }

    // Acknowledges each still part as its data packet arrives, up to `parts`, except part
    // `stopAt` (1-based), which is answered with instruction 17 instead.
    void AnswerParts(CVirtualCamera& board, size_t parts, size_t stopAt = 0) {
        for (size_t part = 1; part <= parts; ++part) {
            ASSERT_TRUE(m_recorder.WaitFor(kMsgPacketDone, part)) << "part " << part;
            ASSERT_EQ(board.InstructCamera(part == stopAt ? 17 : 21), YUL_SUCCESS);
            if (part == stopAt) return;
        }
    }

    std::vector<uint8_t> m_buffer;
};

TEST_F(SimulatorFrames, SuccessiveLiveFramesDiffer) {
    auto& board = Start();
    Arm(board, kVornLiveBytes);
    ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
    ASSERT_TRUE(Packets(1));
    const std::vector<uint8_t> first = m_buffer;
    EXPECT_NE(first, std::vector<uint8_t>(kVornLiveBytes, 0xAB));
    ASSERT_EQ(board.ReadData(m_buffer.data(), nullptr, 0), YUL_SUCCESS);
    ASSERT_EQ(board.StartScan(0), YUL_SUCCESS);
    ASSERT_TRUE(Packets(2));
    EXPECT_NE(m_buffer, first);
}

// A short transfer gets the start of the frame as sent and nothing more; also for the
// monochrome head, whose frame leaves turned.
TEST_F(SimulatorFrames, NothingIsWrittenBeyondThePreparedTransfer) {
    struct Case {
        const char* model;
        size_t frameBytes;
    };
    for (const Case& c : {Case{"Vorn", kVornLiveBytes}, Case{"Kelomo", 680 * 512}}) {
        SCOPED_TRACE(c.model);
        const std::vector<uint8_t> full = FirstLiveFrame(c.model, "Effect", "0", c.frameBytes);
        auto& board = Start(c.model);
        Arm(board, 1000, 4000);
        const size_t before = m_recorder.Count(kMsgPacketDone);
        ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
        ASSERT_TRUE(Packets(before + 1));
        EXPECT_EQ(std::vector<uint8_t>(m_buffer.begin(), m_buffer.begin() + 1000),
                  std::vector<uint8_t>(full.begin(), full.begin() + 1000));
        EXPECT_EQ(std::vector<uint8_t>(m_buffer.begin() + 1000, m_buffer.end()), std::vector<uint8_t>(3000, 0xAB));
        EXPECT_EQ(board.Exit(), YUL_SUCCESS);
    }
}

TEST_F(SimulatorFrames, FrameWithoutADestinationIsStillReported) {
    auto& board = Start();
    ASSERT_EQ(board.PrepareToScan(0, kVornLiveBytes, 1, 0, 0, 1, 0), YUL_SUCCESS);
    ASSERT_EQ(board.ReadData(nullptr, nullptr, 0), YUL_SUCCESS);
    ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
    EXPECT_TRUE(Packets(1));
}

TEST_F(SimulatorFrames, TrelLiveFrameCarriesHeadAndFootPackets) {
    auto& board = Start("Trel");
    ASSERT_EQ(Write(board, 53, {1}), YUL_SUCCESS);  // full-resolution live: 1360 x 1024
    const size_t line = 1360 * 4;
    const size_t image = line * 1024;
    Arm(board, line + image + line);
    ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
    ASSERT_TRUE(Packets(1));
    const uint8_t* head = m_buffer.data();
    EXPECT_EQ(std::memcmp(head, "HEAD", 4), 0);
    EXPECT_EQ(head[5], 49);
    EXPECT_EQ((head[6] << 8) | head[7], 112);
    EXPECT_EQ((head[18] << 8) | head[19], 1360);
    EXPECT_EQ((head[22] << 8) | head[23], 1024);
    EXPECT_EQ(head[11] & 3, 1);      // live: flag E set, information not valid
    EXPECT_EQ(head[8] & 4, 0);       // the first frame is complete
    EXPECT_EQ((head[42] << 8) | head[43], 0x0100);  // exposure denominator bytes 01 00, high first
    EXPECT_EQ(std::vector<uint8_t>(head + 112, head + line), std::vector<uint8_t>(line - 112, 0));
    const uint8_t* foot = m_buffer.data() + line + image;
    EXPECT_EQ(std::memcmp(foot, "FOOT", 4), 0);
    EXPECT_EQ((foot[6] << 8) | foot[7], 64);
    EXPECT_EQ(foot[59], 0);  // frame number 0

    // A live setting change marks the next frame as not complete, and the numbers go on.
    ASSERT_EQ(Write(board, 54, {2}), YUL_SUCCESS);
    ASSERT_EQ(board.ReadData(m_buffer.data(), nullptr, 0), YUL_SUCCESS);
    ASSERT_EQ(board.StartScan(0), YUL_SUCCESS);
    ASSERT_TRUE(Packets(2));
    EXPECT_EQ(head[8] & 4, 4);
    EXPECT_EQ(foot[59], 1);
}

TEST_F(SimulatorFrames, VornStillModeThreeDeliversTwelveAcknowledgedParts) {
    auto& board = Start("Vorn");
    ASSERT_EQ(Write(board, 61, {3}), YUL_SUCCESS);
    Arm(board, 1360 * 768 * 4);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    AnswerParts(board, 12);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_EQ(m_recorder.Count(kMsgPartReadyAccumulated), 12u);
    EXPECT_EQ(m_recorder.Count(kMsgPacketDone), 12u);
    // Each part's notification comes before its data.
    const std::vector<uint32_t> messages = m_recorder.Messages();
    EXPECT_EQ(messages.front(), kMsgPartReadyAccumulated);
}

TEST_F(SimulatorFrames, StopWhileAPartWaitsEndsTheCaptureThere) {
    auto& board = Start("Vorn");
    ASSERT_EQ(Write(board, 61, {2}), YUL_SUCCESS);  // three parts
    Arm(board, 680 * 1536 * 4);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    AnswerParts(board, 3, 2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_EQ(m_recorder.Count(kMsgPartReadyAccumulated), 2u);
    EXPECT_EQ(m_recorder.Count(kMsgPacketDone), 2u);
}

TEST_F(SimulatorFrames, UnacknowledgedPartEndsTheCaptureAfterItsBound) {
    auto& board = Start("Vorn");
    ASSERT_EQ(Write(board, 61, {1}), YUL_SUCCESS);  // two parts
    Arm(board, 1360 * 512 * 4);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    ASSERT_TRUE(Clock().WaitForWaiterOf(CCameraBoardZephSimulator::kPartAcknowledgeBoundMs, kWaitMs));
    Clock().Advance(CCameraBoardZephSimulator::kPartAcknowledgeBoundMs);
    ASSERT_TRUE(Clock().WaitForNoWaiterOf(CCameraBoardZephSimulator::kPartAcknowledgeBoundMs, kWaitMs));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_EQ(m_recorder.Count(kMsgPartReady), 1u);
    // The board takes the next capture as usual.
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    AnswerParts(board, 3);
    EXPECT_EQ(m_recorder.Count(kMsgPartReady), 3u);
}

TEST_F(SimulatorFrames, KelomoFrameMarkerCountsFrames) {
    auto& board = Start("Kelomo");
    ASSERT_EQ(Write(board, 86, {2}), YUL_SUCCESS);  // marker on
    const int32_t width = 680;
    const auto pixel = [&](int32_t x, int32_t y) { return m_buffer[static_cast<size_t>(y) * width + x]; };
    Arm(board, width * 512);
    ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
    ASSERT_TRUE(Packets(1));
    // c = 4: black blocks from (60, 380), counter squares from (68, 388), white lines at x = 91.
    EXPECT_EQ(pixel(60, 380), 0);
    EXPECT_EQ(pixel(91, 380), 255);
    EXPECT_EQ(pixel(68 + 8 * 18, 388), 0);  // lowest bit of counter 0
    ASSERT_EQ(board.ReadData(m_buffer.data(), nullptr, 0), YUL_SUCCESS);
    ASSERT_EQ(board.StartScan(0), YUL_SUCCESS);
    ASSERT_TRUE(Packets(2));
    EXPECT_EQ(pixel(68 + 8 * 18, 388), 255);  // counter 1
    EXPECT_EQ(pixel(68 + 8 * 17, 388), 0);
}

// A simulator whose registers the test reads.
class OpenSimulator final : public CCameraBoardZephSimulator {
public:
    using CCameraBoardZephSimulator::CCameraBoardZephSimulator;
    using CCameraBoardZephSimulator::Registers;
};

// The monochrome head's sensor is mounted upside down: its live frame is the scene turned by 180
// degrees, and the sharpness, the noise and the frame marker act on the frame as the head sends it.
TEST_F(SimulatorFrames, KelomoLiveFrameIsTheSceneTurnedWithItsEffectsAndMarker) {
    const std::string scene = Folder() + "/scene.bmp";
    std::string error;
    ASSERT_TRUE(testenv::writeTestPattern24(scene, 160, 120, error)) << error;
    SetKey("LiveImage", scene);
    SetKey("Effect", "1");
    auto& board = Start<OpenSimulator>("Kelomo");
    ASSERT_EQ(Write(board, 86, {2}), YUL_SUCCESS);  // marker on
    // The head's defaults soften and add random noise.
    const PictureEffectParams params = EffectParamsFromRegisters(board.Registers(), SimModel::Kelomo, true);
    ASSERT_NE(params.sharpness, 0);
    ASSERT_NE(params.noiseReduction, 0);

    const int32_t width = 680, height = 512;
    std::vector<uint8_t> expected(size_t(width) * height, 0);
    CTestPattern grey(1);
    ASSERT_EQ(grey.RenderFile(scene.c_str(), expected.data(), expected.size(), width, height, 0, 0, 1, 1),
              TestPatternResult::Drawn);
    ASSERT_EQ(OrientInPlace8(expected.data(), expected.size(), width, height, 12), 1);
    CNoiseSequence noise;
    const CColorFormat colour;
    std::vector<uint8_t> scratch;
    ASSERT_TRUE(ApplyPictureEffects(expected.data(), expected.size(), width, height, 1, params, noise, colour, scratch));
    PaintFrameMarker(expected.data(), expected.size(), width, height, 1, 0, 0);

    Arm(board, expected.size());
    ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
    ASSERT_TRUE(Packets(1));
    size_t differ = 0;
    for (size_t i = 0; i < expected.size(); ++i) differ += m_buffer[i] != expected[i];
    EXPECT_EQ(differ, 0u);
}

TEST_F(SimulatorFrames, YuvOneDeliversPairAveragesAndThreeIsLeftAlone) {
    const std::vector<uint8_t> plain = FirstLiveFrame("Vorn", "YUV", "0", kVornLiveBytes);
    const std::vector<uint8_t> averaged = FirstLiveFrame("Vorn", "YUV", "1", kVornLiveBytes);
    const std::vector<uint8_t> three = FirstLiveFrame("Vorn", "YUV", "3", kVornLiveBytes);
    std::vector<uint8_t> expected(680 * 512 * 2);
    CColorFormat().RGB32ToYUV422Average(plain.data(), 680, 512, expected.data());
    EXPECT_EQ(std::vector<uint8_t>(averaged.begin(), averaged.begin() + expected.size()), expected);
    EXPECT_EQ(three, plain);
}

TEST_F(SimulatorFrames, UnusableBitmapFallsBackToTheBuiltInPattern) {
    const std::string broken = Folder() + "/broken.bmp";
    std::ofstream(broken) << "BM not really";
    const std::vector<uint8_t> pattern = FirstLiveFrame("Vorn", "LiveImage", "2", kVornLiveBytes);
    const std::vector<uint8_t> fallback = FirstLiveFrame("Vorn", "LiveImage", broken.c_str(), kVornLiveBytes);
    EXPECT_EQ(fallback, pattern);
}

TEST_F(SimulatorFrames, XaloStillOfKindOnePacksTheFirstByteOfEachPixel) {
    SetKey("StillImage", "1");
    const size_t pixels = 680 * 512;
    std::vector<uint8_t> direct;
    {
        auto& board = Start("Xalo");
        Arm(board, pixels * 4);
        ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
        ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
        AnswerParts(board, 1);
        direct = m_buffer;
        ASSERT_EQ(board.Exit(), YUL_SUCCESS);
    }
    auto& board = Start("Xalo");
    ASSERT_EQ(Write(board, 63, {1}), YUL_SUCCESS);  // still output kind 1, depth 0
    Arm(board, pixels);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    AnswerParts(board, 2);
    for (size_t i = 0; i < pixels; i += 997) ASSERT_EQ(m_buffer[i], direct[i * 4]) << "pixel " << i;
}

TEST_F(SimulatorFrames, PreCaptureComesFirstInItsOwnParts) {
    auto& board = Start("Vorn");
    ASSERT_EQ(Write(board, 66, {1}), YUL_SUCCESS);  // pre-capture on; still mode 0: one part
    Arm(board, 1360 * 512 * 4);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    AnswerParts(board, 2);  // the pre-capture image
    // The main image is exposed, then held until the camera asks for it.
    ASSERT_TRUE(m_recorder.WaitFor(kMsgPartReady, 3));
    ASSERT_TRUE(Clock().WaitForWaiterOf(CCameraBoardZephSimulator::kPartAcknowledgeBoundMs, kWaitMs));
    EXPECT_EQ(m_recorder.Count(kMsgPacketDone), 2u);
    ASSERT_EQ(board.InstructCamera(19), YUL_SUCCESS);
    ASSERT_TRUE(m_recorder.WaitFor(kMsgPacketDone, 3));
    ASSERT_EQ(board.InstructCamera(21), YUL_SUCCESS);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    EXPECT_EQ(m_recorder.Count(kMsgPartReady), 3u);
    EXPECT_EQ(m_recorder.Count(kMsgPacketDone), 3u);
}

TEST_F(SimulatorFrames, KelomoBackgroundExposureIsAnnouncedFirst) {
    auto& board = Start("Kelomo");
    ASSERT_EQ(Write(board, 50, {0x0200}), YUL_SUCCESS);  // register 0506 byte 1 = 2
    Arm(board, 170 * 128);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    AnswerParts(board, 1);
    const std::vector<uint32_t> messages = m_recorder.Messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], 5u);
    EXPECT_EQ(messages[1], kMsgPartReady);
}

TEST_F(SimulatorFrames, RawStillFramesComeAtFourBytesPerPixelEvenOnTheMonochromeHead) {
    auto& board = Start("Kelomo");
    ASSERT_EQ(Write(board, 79, {1}), YUL_SUCCESS);  // raw CCD mode 1: 1434 x 525 in two parts
    const size_t bytes = 1434 * 525 * 4;
    Arm(board, bytes);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    AnswerParts(board, 2);
    // The last bytes of the transfer belong to the frame: a one-byte frame would end at a quarter.
    EXPECT_NE(std::vector<uint8_t>(m_buffer.end() - 64, m_buffer.end() - 1), std::vector<uint8_t>(63, 0xAB));
}

TEST_F(SimulatorFrames, TrelStillPartsCarryValidInformationAndTheirNumber) {
    auto& board = Start("Trel");
    ASSERT_EQ(Write(board, 61, {1}), YUL_SUCCESS);  // mode 1: 1360 x 512 in two parts
    const size_t line = 1360 * 4;
    Arm(board, line + line * 512 + line);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    ASSERT_TRUE(m_recorder.WaitFor(kMsgPacketDone, 1));
    EXPECT_EQ(m_buffer[11] & 3, 2);  // information valid, flag E clear
    EXPECT_EQ(m_buffer[line + line * 512 + 63], 0);
    ASSERT_EQ(board.InstructCamera(21), YUL_SUCCESS);
    ASSERT_TRUE(m_recorder.WaitFor(kMsgPacketDone, 2));
    EXPECT_EQ(m_buffer[line + line * 512 + 63], 1);
    ASSERT_EQ(board.InstructCamera(21), YUL_SUCCESS);
}

TEST_F(SimulatorFrames, XaloShutterDelayRunsOnTheClockAndZeroDenominatorSkipsIt) {
    auto& board = Start("Xalo");
    ASSERT_EQ(Write(board, 90, {10, 1}), YUL_SUCCESS);  // shutter open delay 1/10 s
    Arm(board, 4096);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    ASSERT_TRUE(Clock().WaitForWaiterOf(100, kWaitMs));
    EXPECT_EQ(m_recorder.Count(kMsgPartReady), 0u);
    Clock().Advance(100);
    ASSERT_TRUE(m_recorder.WaitFor(kMsgPartReady));
    AnswerParts(board, 1);
    ASSERT_EQ(Write(board, 90, {0, 1}), YUL_SUCCESS);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    // A zero denominator gives no delay: the part comes within a few cycles of 15 ms.
    EXPECT_TRUE(RunCyclesUntil([&] { return m_recorder.Count(kMsgPartReady) == 2; }, 3));
    AnswerParts(board, 2);
}

TEST_F(SimulatorFrames, ExitWhileAPartWaitsForItsAcknowledgementDoesNotWait) {
    auto& board = Start("Vorn");
    Arm(board, 4096);
    ASSERT_EQ(board.InstructCamera(16), YUL_SUCCESS);
    ASSERT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
    ASSERT_TRUE(Clock().WaitForWaiterOf(CCameraBoardZephSimulator::kPartAcknowledgeBoundMs, kWaitMs));
    // The clock never moves again: only the stop request can end the wait.
    EXPECT_EQ(board.Exit(), YUL_SUCCESS);
    EXPECT_EQ(Clock().Waiters(), 0u);
}

}  // namespace

// Dark raw stills carry one sensor frame: the monochrome head reads out a pixel a word, the
// colour heads two pixels a word (low half first), so the whole frame comes in the first part.
class SimulatorDarkStills : public SimulatorFrames, public ::testing::WithParamInterface<const char*> {
protected:
    std::vector<std::vector<uint32_t>> TwoParts() {
        SetKey("StillImage_Bayer", "Dark");
        SetKey("DarkDefects", "dark:10,20,3000;long:1433,1049,4000;bright:11,20,0");
        SetKey("CCDTemperature", "23");
        auto& board = Start(GetParam());
        EXPECT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));  // the temperature is read
        EXPECT_EQ(Write(board, 79, {1}), YUL_SUCCESS);  // raw CCD mode 1: 1434 x 525 in two parts
        const size_t words = 1434 * 525;
        Arm(board, words * 4);
        EXPECT_EQ(board.InstructCamera(16), YUL_SUCCESS);
        EXPECT_TRUE(Clock().Step(CCameraBoardZephSimulator::kCycleMs));
        std::vector<std::vector<uint32_t>> parts;
        for (size_t part = 1; part <= 2; ++part) {
            if (!m_recorder.WaitFor(kMsgPacketDone, part)) break;
            parts.emplace_back(words);
            std::memcpy(parts.back().data(), m_buffer.data(), words * 4);
            EXPECT_EQ(board.InstructCamera(21), YUL_SUCCESS);
        }
        return parts;
    }
};

TEST_P(SimulatorDarkStills, CarryTheSensorFrameAsTheHeadReadsItOut) {
    const std::vector<std::vector<uint32_t>> parts = TwoParts();
    ASSERT_EQ(parts.size(), 2u);
    const bool mono = std::string(GetParam()) == "Kelomo";
    // Pixel (x, y) of the 1434 x 1050 frame as the camera's 16-bit view of the readout shows it.
    const auto pixel = [&](size_t x, size_t y) -> uint32_t {
        const size_t p = y * 1434 + x;
        if (mono) return parts[p / (1434 * 525)][p % (1434 * 525)] & 0xFFFF;
        const uint32_t word = parts[0][p / 2];
        return p % 2 ? word >> 16 : word & 0xFFFF;
    };
    EXPECT_GE(pixel(10, 20), 3000u + 60);
    EXPECT_EQ(pixel(11, 20), 0u);
    EXPECT_GE(pixel(1433, 1049), 4000u);  // one second of exposure
    for (auto [x, y] : {std::pair<size_t, size_t>{0, 0}, {700, 524}, {700, 525}, {1432, 1049}}) {
        EXPECT_GE(pixel(x, y), 55u) << x << "," << y;
        EXPECT_LE(pixel(x, y), 80u) << x << "," << y;
    }
    if (!mono) {
        // The colour heads' second part holds black past the frame's end.
        EXPECT_EQ(std::count(parts[1].begin(), parts[1].end(), 64u | 64u << 16), std::ptrdiff_t(parts[1].size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, SimulatorDarkStills, ::testing::Values("Kelomo", "Vorn"));

namespace {

// A still scene: a 24-bit bitmap with a different colour in every pixel.
std::string WriteScene(const std::string& folder) {
    const std::string path = folder + "/scene.bmp";
    std::string error;
    EXPECT_TRUE(testenv::writeBitmap24(path, 64, 48,
                                       [](int32_t x, int32_t y, uint8_t* p) {
                                           p[0] = uint8_t(40 + x);
                                           p[1] = uint8_t(90 + y * 2);
                                           p[2] = uint8_t(150 + (x ^ y));
                                       },
                                       error))
        << error;
    return path;
}

// The colour heads measure each live frame's colour as drawn, before their own white gains: the
// older heads in parameter 25 (red, green, blue bytes), the newest in FOOT value 7.
TEST_F(SimulatorFrames, ColourHeadsMeasureEachLiveFrameBeforeTheirWhiteGains) {
    SetKey("LiveImage", WriteScene(Folder()));
    SetKey("Noise", "0");
    for (const char* model : {"Vorn", "Trel"}) {
        const bool trel = std::strcmp(model, "Trel") == 0;
        const size_t line = 680 * 4, image = line * 512, head = trel ? line : 0;
        uint32_t drawn = 0;  // red | green << 8 | blue << 16, as the frame without effects shows it
        for (const char* effect : {"0", "1"}) {
            SCOPED_TRACE(std::string(model) + " effect " + effect);
            SetKey("Effect", effect);
            auto& board = Start(model);
            ASSERT_EQ(Write(board, 26, {0x0200, 0x0100, 0x0080}), YUL_SUCCESS);  // red 2, green 1, blue 0.5
            Arm(board, head + image + head);
            ASSERT_EQ(board.InstructCamera(11), YUL_SUCCESS);
            ASSERT_TRUE(Packets(m_recorder.Count(kMsgPacketDone) + 1));
            if (std::strcmp(effect, "0") == 0) {
                uint64_t sums[3] = {0, 0, 0};
                for (size_t i = 0; i < 680 * 512; ++i) {
                    for (size_t k = 0; k < 3; ++k) sums[k] += m_buffer[head + i * 4 + k];
                }
                drawn = uint32_t(sums[2] / (680 * 512)) | uint32_t(sums[1] / (680 * 512)) << 8 |
                        uint32_t(sums[0] / (680 * 512)) << 16;
                ASSERT_NE(drawn, 0u);
            }
            uint32_t measured = 0;
            if (trel) {
                const uint8_t* foot = m_buffer.data() + head + image + 32;
                measured = uint32_t(foot[0]) << 24 | uint32_t(foot[1]) << 16 | uint32_t(foot[2]) << 8 | foot[3];
            } else {
                const std::vector<uint8_t> bytes = ReadBytes(board, 25, 3);
                measured = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
            }
            EXPECT_EQ(measured, drawn);
            EXPECT_EQ(board.Exit(), YUL_SUCCESS);
        }
    }
}

}  // namespace
