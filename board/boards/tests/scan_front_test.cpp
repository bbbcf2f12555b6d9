// The A/D scan front against the scripted device: channel, clock and region arithmetic, transfer
// set-up, image reads and line averaging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "board/boards/tests/board_test_support.h"
#include "platform/user_message.h"

namespace {

using boardtest::kWaitMs;
using boardtest::Recorder;
using boardtest::TestAd;
using zeph::testing::ScriptedBoard;

// Copies the input of the latest request with this code into a T. A shorter input leaves the
// remaining fields zero and a longer one is cut. A code that was not sent gives an all-zero
// record, the same as a request that carried zeros.
template <typename T>
T LastRecord(const ScriptedBoard& device, uint32_t code) {
    const auto sent = device.sent(code);
    T record{};
    if (!sent.empty()) std::memcpy(&record, sent.back().input.data(), std::min(sizeof record, sent.back().input.size()));
    return record;
}

class ScanFrontTest : public ::testing::Test {
protected:
    ScriptedBoard device_;
    Recorder recorder_;
    TestAd ad_;

    void SetUp() override {
        ad_.RegisterCallback(&Recorder::Callback, &ad_);
        // Opens the scripted device; the ad_ object must not be used for requests before this
        // succeeds.
        ASSERT_EQ(ad_.Initialize(0, nullptr), YUL_SUCCESS);
    }
    void TearDown() override { ad_.Exit(); }

    // One 12-bit channel over 1024 × 768.
    void SetUpRegion() {
        // The channel count has to come first: SetActiveExtent answers YUL_NOT_READY until it is
        // set.
        ASSERT_EQ(ad_.SetNumberOfChannels(1), YUL_SUCCESS);
        ASSERT_EQ(ad_.SetActiveExtent(YUL_AXIS_HORIZONTAL, 1024, 15), YUL_SUCCESS);
        ASSERT_EQ(ad_.SetActiveExtent(YUL_AXIS_VERTICAL, 768, 15), YUL_SUCCESS);
    }
};

TEST(ScanFrontAbsent, InitializeWithoutTheDeviceGivesOne) {
    TestAd ad;
    EXPECT_EQ(ad.Initialize(0, nullptr), YUL_FAILED);
    int32_t board = 12;
    // Mode 1 with board index 12 is refused as an argument, a different answer from the missing
    // device above.
    EXPECT_EQ(ad.Initialize(1, &board), YUL_INVALID_ARG);
    EXPECT_EQ(ad.WaitEventsThreadId(), 0u);
}

TEST_F(ScanFrontTest, ChannelCountsAndSampleWidthsGiveTheirCodes) {
    EXPECT_EQ(ad_.SetBitsPerSample(8), YUL_SUCCESS);
    EXPECT_EQ(LastRecord<uint32_t>(device_, IOCTL_YULAD_SET_SMPCH), 0u);
    // Two channels need 12-bit samples, so the count is refused while the width is 8 bits.
    EXPECT_EQ(ad_.SetNumberOfChannels(2), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.SetNumberOfChannels(1), YUL_SUCCESS);  // stays 8 bits
    EXPECT_EQ(LastRecord<uint32_t>(device_, IOCTL_YULAD_SET_SMPCH), 0u);

    ad_.SetBitsPerSample(12);
    struct Case {
        int32_t channels;
        uint32_t code;
    };
    // The code equals the channel count for 1, 2 and 4, but six channels are sent as 8.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{4, 4}, Case{6, 8}}) {
        ASSERT_EQ(ad_.SetNumberOfChannels(c.channels), YUL_SUCCESS) << c.channels;
        EXPECT_EQ(LastRecord<uint32_t>(device_, IOCTL_YULAD_SET_SMPCH), c.code) << c.channels;
    }
    EXPECT_EQ(ad_.SetNumberOfChannels(3), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.SetBitsPerSample(10), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.SetBitsPerSample(8), YUL_NOT_SUPPORTED);  // six channels cannot be 8 bits

    // A count the device refuses must not be kept: the object still reports the six channels set
    // by the loop.
    device_.refuse(IOCTL_YULAD_SET_SMPCH, platform::kStatusUnsuccessful);
    EXPECT_EQ(ad_.SetNumberOfChannels(2), YUL_IO_ERROR);
    int32_t count = 0;
    ad_.GetNumberOfChannels(&count);
    EXPECT_EQ(count, 6);
}

TEST_F(ScanFrontTest, SamplingClockDividerAndSource) {
    struct Case {
        int32_t source;
        int32_t hz;
        tagYULRESULT result;
        uint32_t divider;  // sent when the result is 0 and the source is internal
        uint32_t select;
    };
    // The internal rates fit 10 MHz / (divider + 1): 10 MHz gives 0 and 1 MHz gives 9. 20 MHz has
    // the special value 2048. 15 MHz has no whole divider, and 4 kHz would need 2499; both are
    // refused. Sources 2 and 4 accept 123 Hz, which the internal source could not make, so the
    // rate does not limit them.
    const Case cases[] = {
        {1, 10000000, YUL_SUCCESS, 0, 2u << 5},   {1, 20000000, YUL_SUCCESS, 2048, 2u << 5},
        {1, 1000000, YUL_SUCCESS, 9, 2u << 5},    {1, 15000000, YUL_NOT_SUPPORTED, 0, 0},
        {1, 20000001, YUL_NOT_SUPPORTED, 0, 0},   {1, 4000, YUL_NOT_SUPPORTED, 0, 0},
        {1, 0, YUL_INVALID_ARG, 0, 0},            {1, -5, YUL_INVALID_ARG, 0, 0},
        {2, 123, YUL_SUCCESS, 0, 14u << 5},       {4, 123, YUL_SUCCESS, 0, 12u << 5},
        {3, 123, YUL_INVALID_ARG, 0, 0},
    };
    for (const Case& c : cases) {
        // Clearing the log per case makes the count of 0 below meaningful and keeps LastRecord
        // from finding an earlier case's request.
        device_.clearLog();
        EXPECT_EQ(ad_.SetSamplingClock(c.source, c.hz), c.result) << c.source << " " << c.hz;
        if (c.result != YUL_SUCCESS) {
            // A refused rate or source must leave the device's clock selection alone.
            EXPECT_EQ(device_.count(IOCTL_YULAD_SET_CK_IN_EX_SEL), 0u);
            continue;
        }
        if (c.source == 1) {
            EXPECT_EQ(LastRecord<uint32_t>(device_, IOCTL_YULAD_SET_SAMPLING_CLOCK), c.divider);
        }
        EXPECT_EQ(LastRecord<uint32_t>(device_, IOCTL_YULAD_SET_CK_IN_EX_SEL), c.select);
    }
}

TEST_F(ScanFrontTest, RegionValueAndTimingFollowTheRegion) {
    EXPECT_EQ(ad_.SetActiveExtent(YUL_AXIS_HORIZONTAL, 1024, 15), YUL_NOT_READY);  // no channels yet
    ASSERT_EQ(ad_.SetSamplingClock(1, 10000000), YUL_SUCCESS);
    SetUpRegion();
    // High half: lines less one, 767. Low half: 32-bit words per line less one. 1024 samples of 2
    // bytes are 2048 bytes or 512 words, so 511.
    EXPECT_EQ(LastRecord<uint32_t>(device_, IOCTL_YULAD_SET_ACTIVE_REGION), ((768u - 1) << 16) + 511);
    const auto timing = LastRecord<tagYULAD_SYNCHRONOUS_TIMING>(device_, IOCTL_YULAD_SET_SYNCHRONOUS_TIMING);
    // The vertical values come before the horizontal ones in each group. Extent plus margin 15
    // gives 768 + 15 + 2 = 785 and 1024 + 15 + 10 = 1049; the last entries are the extents less
    // two, 766 and 1022.
    const uint32_t expected[8] = {2, 768 + 15 + 2, 2, 1024 + 15 + 10, 11, 766, 11, 1022};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(timing.value[i], expected[i]) << i;

    EXPECT_EQ(ad_.SetActiveExtent(YUL_AXIS_HORIZONTAL, 4096, 15), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.SetActiveExtent(YUL_AXIS_VERTICAL, 4097, 15), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.SetActiveExtent(YUL_AXIS_VERTICAL, 0, 15), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.SetActiveExtent(static_cast<tagYUL_AXIS>(2), 10, 15), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.SetActiveExtent(YUL_AXIS_HORIZONTAL, 1, 2), YUL_NOT_SUPPORTED);  // under one word a line
    int32_t extent = 0, margin = 0;
    ad_.GetActiveExtent(YUL_AXIS_HORIZONTAL, &extent, &margin);
    EXPECT_EQ(extent, 1024);  // refused regions are not kept
    EXPECT_EQ(margin, 15);
}

TEST_F(ScanFrontTest, PacketsMustHoldWholeLines) {
    // Without a region there is no line length to divide the packet by, so preparing is not
    // possible yet.
    EXPECT_EQ(ad_.PrepareToScan(1224, 6144, 0, 0, 0, 1, 0), YUL_NOT_READY);
    SetUpRegion();
    // A line is 1024 samples × 2 bytes = 2048 bytes, so 6144 bytes hold exactly three lines.
    ASSERT_EQ(ad_.PrepareToScan(1224, 1024 * 2 * 3, 0, 1, 0, 0, 1), YUL_SUCCESS);
    const auto prepare = LastRecord<tagYULAD_PREPARE_TO_SCAN>(device_, IOCTL_YULAD_PREPARE_TO_SCAN);
    EXPECT_EQ(prepare.firstFlag, 1);
    EXPECT_EQ(prepare.secondFlag, 1);
    EXPECT_EQ(prepare.packetsPerTransfer, 1u);  // 0 means one
    EXPECT_EQ(prepare.packetBytes, 6144u);
    EXPECT_EQ(prepare.lineValue, 2u);  // lines per packet - 1
    tagYUL_PACKETINFO info{};
    ad_.GetPacketInfo(&info);
    EXPECT_EQ(info.linesPerPacket, 3);
    EXPECT_EQ(info.channelFactor, 1);
    EXPECT_EQ(info.bytesPerSample, 2);

    // Two results for a bad size: 6146 bytes hold three lines and a rest and are not supported,
    // while 1000 bytes do not hold even one line and are an invalid argument.
    EXPECT_EQ(ad_.PrepareToScan(1224, 1024 * 2 * 3 + 2, 0, 0, 0, 1, 0), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.PrepareToScan(1224, 1000, 0, 0, 0, 1, 0), YUL_INVALID_ARG);
    EXPECT_EQ(ad_.PrepareToScan(1224, 2048, 0, 0, 0, -1, 0), YUL_INVALID_ARG);

    // An oversized packet is reported to the user without blocking, and refused.
    std::string shown;
    // The handler is global and writes to a local string, so it is removed again right after the
    // call, before the string goes out of scope.
    platform::setUserMessageHandler([&](platform::UserMessageKind, const std::string&, const std::string& text) {
        shown = text;
    });
    EXPECT_EQ(ad_.PrepareToScan(1224, 2048 * 129, 0, 0, 0, 1, 0), YUL_NOT_SUPPORTED);
    platform::setUserMessageHandler(nullptr);
    // 2048 × 129 = 264192 bytes are 129 lines, and the first number shown is lines per packet less
    // one, 128.
    EXPECT_EQ(shown, "bps = 128, ulPacketSize = 264192");

    device_.refuse(IOCTL_YULAD_PREPARE_TO_SCAN, platform::kStatusUnsuccessful);
    EXPECT_EQ(ad_.PrepareToScan(1224, 2048, 0, 0, 0, 1, 0), YUL_IO_ERROR);
}

TEST_F(ScanFrontTest, AmplifierRecords) {
    ASSERT_EQ(ad_.SetAmplifierGain(0, 100), YUL_SUCCESS);
    auto gain = LastRecord<tagYULAD_GAIN_OFFSET>(device_, IOCTL_YULAD_SET_GAIN_OFFSET);
    EXPECT_EQ(gain.kind, 0u);
    EXPECT_EQ(gain.value, 100);
    // Gain is sent in hundredths of a decibel and the value counts tenths: 100 is a factor of 10,
    // 20·log10(10) = 20 dB, so 2000. The 5 below is a factor of 0.5, -6.02 dB, so -602.
    EXPECT_EQ(gain.gainCentiDb, 2000);
    ASSERT_EQ(ad_.SetAmplifierGain(1, 5), YUL_SUCCESS);
    EXPECT_EQ(LastRecord<tagYULAD_GAIN_OFFSET>(device_, IOCTL_YULAD_SET_GAIN_OFFSET).gainCentiDb, -602);
    // Zero and negative gains have no logarithm and are refused, whereas a black level may be
    // negative.
    EXPECT_EQ(ad_.SetAmplifierGain(0, 0), YUL_INVALID_ARG);
    EXPECT_EQ(ad_.SetAmplifierGain(0, -10), YUL_INVALID_ARG);

    ASSERT_EQ(ad_.SetBlackLevel(2, -7), YUL_SUCCESS);
    gain = LastRecord<tagYULAD_GAIN_OFFSET>(device_, IOCTL_YULAD_SET_GAIN_OFFSET);
    EXPECT_EQ(gain.channel, 2u);
    EXPECT_EQ(gain.kind, 2u);
    EXPECT_EQ(gain.value, -7);

    EXPECT_EQ(ad_.SetLowPassFilter(0, 4999), YUL_INVALID_ARG);
    EXPECT_EQ(ad_.SetLowPassFilter(0, 20000001), YUL_INVALID_ARG);
    EXPECT_EQ(ad_.SetLowPassFilter(0, 5000), YUL_SUCCESS);
    // Device refusals do not map to one common result: the filter reports an invalid argument and
    // the sampling mode reports not supported.
    device_.refuse(IOCTL_YULAD_SET_LPF, platform::kStatusUnsuccessful);
    EXPECT_EQ(ad_.SetLowPassFilter(0, 5000), YUL_INVALID_ARG);
    device_.refuse(IOCTL_YULAD_SET_SAMPLING_MODE, platform::kStatusUnsuccessful);
    EXPECT_EQ(ad_.SetSamplingMode(1), YUL_NOT_SUPPORTED);
    EXPECT_EQ(ad_.StartScan(0), YUL_NOT_SUPPORTED);
}

class ScanReadTest : public ScanFrontTest {
protected:
    static constexpr uint32_t kPacket = 2048;  // one line of 1024 12-bit samples

    void Prepare(int32_t noWait) {
        SetUpRegion();
        // Two packets per transfer, so a read needs a buffer of 2 × 2048 = 4096 bytes.
        ASSERT_EQ(ad_.PrepareToScan(1224, kPacket, noWait, 0, 0, 2, 0), YUL_SUCCESS);
        ASSERT_EQ(ad_.StartScan(1), YUL_SUCCESS);
    }
    // Byte i holds i × 7 modulo 256. As 7 is odd, the pattern repeats only after 256 bytes, so
    // shifted data shows up.
    static void Fill(std::span<uint8_t> out) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
    }
};

TEST_F(ScanReadTest, AWaitingReadEndsWithThePacketDoneNotification) {
    Prepare(0);
    std::vector<uint8_t> buffer(2 * kPacket, 0);
    void* out = nullptr;
    // The read blocks, so it runs on its own thread. The buffer and out are declared before the
    // future, whose destructor waits for the task, so they outlive the read even when an assertion
    // leaves the test early.
    auto read = std::async(std::launch::async, [&] { return ad_.ReadData(buffer.data(), &out, 0); });
    // The read must be pending before it can be completed; without this wait completeRead could
    // come too early.
    ASSERT_TRUE(device_.waitPendingReads(1, kWaitMs));
    ASSERT_TRUE(device_.completeRead(&ScanReadTest::Fill));
    ASSERT_EQ(read.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(read.get(), YUL_SUCCESS);
    EXPECT_EQ(out, buffer.data());
    // The last byte of the second packet, so the whole transfer has arrived and not just its first
    // packet.
    EXPECT_EQ(buffer[4095], static_cast<uint8_t>(4095 * 7));
    EXPECT_EQ(recorder_.count(), 0u);  // a waiting read takes its notification
}

TEST_F(ScanReadTest, AReadThatIsNeverFilledTimesOut) {
    Prepare(0);
    // A short time-out in milliseconds, so that the test does not sit through the default one.
    ad_.SetReadTimeout(20);
    std::vector<uint8_t> buffer(2 * kPacket, 0);
    void* out = nullptr;
    EXPECT_EQ(ad_.ReadData(buffer.data(), &out, 0), YUL_TIMEOUT);
    ASSERT_EQ(ad_.StopScan(1), YUL_SUCCESS);  // the stop ends the read: the buffer is free again
    EXPECT_EQ(device_.pendingReads(), 0u);
}

TEST_F(ScanReadTest, NoWaitReadsReportThroughTheCallbackUntilStopped) {
    Prepare(1);
    std::vector<uint8_t> buffer(2 * kPacket, 0);
    void* out = nullptr;
    EXPECT_EQ(ad_.ReadData(buffer.data(), &out, 0), YUL_SUCCESS);
    ASSERT_TRUE(device_.completeRead(&ScanReadTest::Fill));
    ASSERT_TRUE(recorder_.waitCount(1));
    EXPECT_EQ(recorder_.deliveries()[0].message, YUL_MSG_PACKET_DONE);

    ASSERT_EQ(ad_.StopScan(1), YUL_SUCCESS);
    // After the stop a packet notification is dropped but an error still passes. The error is sent
    // second as a marker: once it has been delivered, the packet notification before it has
    // already been handled.
    device_.notify(YUL_MSG_PACKET_DONE, 0, 0);
    device_.notify(YUL_MSG_TRANSFER_ERROR, 3, 0);
    ASSERT_TRUE(recorder_.waitCount(2));
    EXPECT_EQ(recorder_.deliveries()[1].message, YUL_MSG_TRANSFER_ERROR);
    EXPECT_EQ(recorder_.count(), 2u);
}

TEST_F(ScanReadTest, TheDriversOwnBufferAndShortBuffersAreRefused) {
    Prepare(1);
    void* out = nullptr;
    // Prepare asked for no driver memory, so a null buffer leaves the read without a target.
    EXPECT_EQ(ad_.ReadData(nullptr, &out, 0), YUL_NOT_READY) << "no driver buffer";
    // A buffer equal to the flag asks for READ_DATA; the buffer itself is never touched.
    constexpr uint32_t kFlag = 0x1000;
    EXPECT_EQ(ad_.ReadData(reinterpret_cast<void*>(uintptr_t{kFlag}), &out, kFlag), YUL_FAILED);
    // With the driver's own buffer allocated, the unserved read fails plainly.
    ASSERT_EQ(ad_.PrepareToScan(1224, kPacket, 1, 0, 1, 2, 0), YUL_SUCCESS);
    EXPECT_EQ(ad_.ReadData(nullptr, &out, 0), YUL_FAILED);
    // Both refusals are decided before the device is involved: no READ_DATA request was sent.
    EXPECT_EQ(device_.count(IOCTL_YULAD_READ_DATA), 0u);
    std::vector<uint8_t> small(kPacket, 0);
    // One packet of 2048 bytes cannot take the prepared transfer of two, so the read is refused
    // before it is pended.
    EXPECT_EQ(ad_.ReadDataInto(small.data(), small.size(), &out, 0), YUL_INVALID_ARG);
    EXPECT_EQ(device_.pendingReads(), 0u);
}

TEST_F(ScanReadTest, ReadDataToFileKeepsTheWholeTransferInItsBuffer) {
    Prepare(0);
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "readfile";
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The output file lands in the current directory, which belongs to the whole process and so
    // also applies to the reading thread.
    std::filesystem::current_path(folder);
    // Ten samples, but the read fills the whole prepared transfer of 4096 bytes.
    auto written = std::async(std::launch::async, [&] { return ad_.yul2ReadDataToFile(10); });
    // Outcomes are stored and asserted later, because a failing ASSERT returns at once and would
    // leave the process in the test folder.
    const bool pending = device_.waitPendingReads(1, kWaitMs);
    if (pending) device_.completeRead(&ScanReadTest::Fill);
    const bool ready = written.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    const tagYULRESULT result = ready ? written.get() : YUL_TIMEOUT;
    std::filesystem::current_path(previous);
    ASSERT_TRUE(pending);
    ASSERT_EQ(result, YUL_SUCCESS);
    std::ifstream file(folder / "READFILE.BIN", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Ten samples of 2 bytes; the rest of the 4096-byte transfer is not written to the file.
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[19]), static_cast<uint8_t>(19 * 7));
    EXPECT_EQ(ad_.yul2ReadDataToFile(0), YUL_INVALID_ARG);
}

// Line averaging: two channels, two pixels a line, one line a packet, two sequential lines with
// one channel each, two averages, three output lines.
class LineAveragingTest : public ScanFrontTest {
protected:
    static constexpr uint32_t kPacket = 8;  // 2 pixels × 2 channels × 2 bytes

    // Sets the sequence and averages before PrepareToScan, which works out the device's transfer
    // from them. The read is pended last and returns at once, because the scan is prepared as
    // no-wait.
    void Prepare(int32_t saturating) {
        ASSERT_EQ(ad_.SetNumberOfChannels(2), YUL_SUCCESS);
        ASSERT_EQ(ad_.SetActiveExtent(YUL_AXIS_HORIZONTAL, 2, 15), YUL_SUCCESS);
        ASSERT_EQ(ad_.SetLinesSequentialForLineScan(2), YUL_SUCCESS);
        ASSERT_EQ(ad_.SetLineKalmanForLineScan(2, saturating), YUL_SUCCESS);
        // Bit c of a mask stands for channel c, one mask per sequential line.
        const uint32_t masks[2] = {0b11, 0b10};  // channel 1 stays with the later line only
        ASSERT_EQ(ad_.SetSequentialInputChannel(2, masks), YUL_SUCCESS);
        // The caller asks for three packets, which here means three averaged output lines. The
        // device is given 2 × 2 × 2 = 8 raw packets instead, two halves of four.
        ASSERT_EQ(ad_.PrepareToScan(1224, kPacket, 1, 0, 0, 3, 0), YUL_SUCCESS);
        const auto prepare = LastRecord<tagYULAD_PREPARE_TO_SCAN>(device_, IOCTL_YULAD_PREPARE_TO_SCAN);
        EXPECT_EQ(prepare.packetsPerTransfer, 8u);  // sequence × averages × 2
        // The caller passed 0 for this flag; line averaging sets it by itself.
        EXPECT_EQ(prepare.secondFlag, 1);
        EXPECT_EQ(prepare.lineValue, 0u);
        ASSERT_EQ(ad_.StartScan(1), YUL_SUCCESS);
        ASSERT_EQ(ad_.ReadData(output_.data(), &out_, 0), YUL_SUCCESS);
    }
    // Raw lines in arrival order: per packet line, per sequential line, per average.
    void Deliver(const std::vector<uint16_t>& raw) {
        // The final false completes the read without a notification, so that Packets alone decides
        // how many packets the line thread sees. The copy is limited to the smaller of the two
        // sizes.
        ASSERT_TRUE(device_.completeRead(
            [&](std::span<uint8_t> out) { std::memcpy(out.data(), raw.data(), std::min(out.size(), raw.size() * 2)); },
            false));
    }
    void Packets(int count) {
        for (int i = 0; i < count; ++i) device_.notify(YUL_MSG_PACKET_DONE, i, 0);
    }

    // Prefilled with 0xEEEE, a value the averaged data does not produce, so a write to a line too
    // early can be seen.
    std::vector<uint16_t> output_ = std::vector<uint16_t>(12, 0xEEEE);  // three output lines
    void* out_ = nullptr;
};

TEST_F(LineAveragingTest, MeansOfMaskedSamplesFillOneOutputLinePerRound) {
    Prepare(0);
    // Each row is one packet of two pixels, with channel 0 and channel 1 alternating.
    std::vector<uint16_t> raw = {
        10, 11, 12, 13,  // sequential line 0, average 0 (channel 0 only)
        20, 21, 22, 23,  // sequential line 0, average 1
        30, 31, 32, 33,  // sequential line 1, average 0 (channel 1)
        50, 51, 52, 53,  // sequential line 1, average 1
        100, 101, 102, 103, 200, 201, 202, 203, 300, 301, 302, 303, 500, 501, 502, 503,  // second half
    };
    Deliver(raw);
    Packets(4);  // four packets make one output line
    ASSERT_TRUE(recorder_.waitCount(1));
    EXPECT_EQ(recorder_.deliveries()[0].message, YUL_MSG_PACKET_DONE);
    EXPECT_EQ((std::vector<uint16_t>(output_.begin(), output_.begin() + 4)), (std::vector<uint16_t>{15, 41, 17, 43}));
    EXPECT_EQ(output_[4], 0xEEEE);  // the next output line is untouched

    Packets(4);  // the second half of the line buffer goes to output line 1
    ASSERT_TRUE(recorder_.waitCount(2));
    EXPECT_EQ((std::vector<uint16_t>(output_.begin() + 4, output_.begin() + 8)),
              (std::vector<uint16_t>{150, 401, 152, 403}));
    EXPECT_EQ(output_[8], 0xEEEE);
}

TEST_F(LineAveragingTest, SaturatingSumsStopAt4095) {
    Prepare(1);
    std::vector<uint16_t> raw(32, 0);
    for (int i = 0; i < 4; ++i) {
        raw[i] = 3000;       // line 0, average 0
        raw[4 + i] = 2000;   // line 0, average 1
        raw[8 + i] = 7;      // line 1, average 0
        raw[12 + i] = 8;     // line 1, average 1
    }
    Deliver(raw);
    Packets(4);
    ASSERT_TRUE(recorder_.waitCount(1));
    // Saturating mode gives sums, not means: 3000 + 2000 = 5000 is held at 4095, and 7 + 8 = 15
    // stays as it is.
    EXPECT_EQ((std::vector<uint16_t>(output_.begin(), output_.begin() + 4)),
              (std::vector<uint16_t>{4095, 15, 4095, 15}));
}

TEST_F(LineAveragingTest, AWaitingReadEndsWhenItsLineIsAveraged) {
    ASSERT_EQ(ad_.SetNumberOfChannels(2), YUL_SUCCESS);
    ASSERT_EQ(ad_.SetActiveExtent(YUL_AXIS_HORIZONTAL, 2, 15), YUL_SUCCESS);
    ASSERT_EQ(ad_.SetLinesSequentialForLineScan(1), YUL_SUCCESS);
    const uint32_t masks[1] = {0b11};
    ASSERT_EQ(ad_.SetSequentialInputChannel(1, masks), YUL_SUCCESS);
    ASSERT_EQ(ad_.PrepareToScan(1224, kPacket, 0, 0, 0, 3, 0), YUL_SUCCESS);
    ASSERT_EQ(ad_.StartScan(1), YUL_SUCCESS);
    auto reading = std::async(std::launch::async, [&] { return ad_.ReadData(output_.data(), &out_, 0); });
    // completeRead needs a pending read, so this polls for up to 500 × 2 ms, about a second, while
    // the other thread gets there.
    for (int i = 0; i < 500 && device_.pendingReads() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Deliver(std::vector<uint16_t>(16, 9));
    Packets(1);  // one sequential line, one average: one packet makes the line
    // Without the line thread telling the read, it would only end at its 30 s time-out.
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reading.get(), YUL_SUCCESS);
    EXPECT_EQ(output_[0], 9);
}

TEST_F(LineAveragingTest, AnOutputBufferTooSmallForTheOutputLinesIsRefused) {
    ASSERT_EQ(ad_.SetNumberOfChannels(2), YUL_SUCCESS);
    ASSERT_EQ(ad_.SetActiveExtent(YUL_AXIS_HORIZONTAL, 2, 15), YUL_SUCCESS);
    ASSERT_EQ(ad_.SetLinesSequentialForLineScan(1), YUL_SUCCESS);
    ASSERT_EQ(ad_.PrepareToScan(1224, kPacket, 1, 0, 0, 3, 0), YUL_SUCCESS);
    std::vector<uint16_t> small(8, 0);  // two output lines, three asked for
    void* out = nullptr;
    // Three output lines of 4 samples need 24 bytes and the buffer has 16. The size is checked
    // against the averaged output, not the raw transfer.
    EXPECT_EQ(ad_.ReadDataInto(small.data(), small.size() * 2, &out, 0), YUL_INVALID_ARG);
    EXPECT_EQ(device_.pendingReads(), 0u);
    ASSERT_EQ(ad_.SetLinesSequentialForLineScan(0), YUL_SUCCESS);  // back to normal reads
}

}  // namespace
