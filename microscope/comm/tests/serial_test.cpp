// The serial transport over pseudo-terminals whose far end stands in for the instrument.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "microscope/comm/tests/comm_test_support.h"
#include "microscope/comm/yul_rs232c.h"
#include "platform/message_queue.h"

namespace {

using commtest::Pty;
using commtest::Recorder;

// Pty maps this port number to its far end and Settings passes the same number to the transport,
// so both have to use this constant.
constexpr int kPort = 7;

// Time-outs are in microseconds. The line is 9600 baud with 8 data bits and no parity. The order
// follows the YUL_COMM indexes, which the refusal test uses to overwrite single entries.
std::vector<int32_t> Settings(int eos, int32_t rxTimeoutUs = 2000000, int32_t bufferSize = 512) {
    // slot, buffer, tx time-out, rx time-out, port, EOS, baud, parity check, parity, stop, data, flow
    return {512, bufferSize, 1000000, rxTimeoutUs, kPort, eos, 9600, 1, 0, 0, 8, 0};
}

// Opens the transport on a pseudo-terminal. This happens in Open and not in SetUp, because each
// test picks its own line end, receive time-out and buffer size.
class SerialTest : public ::testing::Test {
protected:
    void Open(int eos, int32_t rxTimeoutUs = 2000000, int32_t bufferSize = 512) {
        ASSERT_TRUE(pty.ok());
        auto settings = Settings(eos, rxTimeoutUs, bufferSize);
        // 12 is the number of entries in the settings array.
        ASSERT_EQ(comm.Initialize(12, settings.data()), YUL_SUCCESS);
        recorder.Attach(comm);
    }
    // Members are destroyed in reverse order, the recorder first, so the transport has to stop
    // here while its reports still have a receiver.
    void TearDown() override { comm.Exit(); }

    // Declared first, so the port mapping exists before the transport opens the port.
    Pty pty{kPort};
    CYulRs232c comm;
    Recorder recorder;
};

struct EosCase {
    int mode;
    std::string wireEnd;
};

class SerialEosTest : public SerialTest, public ::testing::WithParamInterface<EosCase> {};

TEST_P(SerialEosTest, SendsWithTheLineEndAndDeliversTheLineWithout) {
    const EosCase c = GetParam();
    Open(c.mode);
    ASSERT_EQ(comm.SendStrings("abc", 3, 0), YUL_SUCCESS);
    EXPECT_EQ(pty.Read(3 + c.wireEnd.size()), "abc" + c.wireEnd);

    // Joined as std::string, because in mode 4 the line end is a NUL that a C string would lose.
    pty.Write(std::string("xyz") + c.wireEnd);
    char line[64];
    // With the array filled, the string comparison passes only if the receive wrote its own
    // terminating NUL.
    std::memset(line, '#', sizeof line);
    ASSERT_EQ(comm.ReceiveStrings(line, sizeof line, 0), YUL_SUCCESS);
    EXPECT_STREQ(line, "xyz");

    pty.Write(std::string("uvw") + c.wireEnd);
    ASSERT_EQ(comm.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
    auto report = recorder.Take(1197);
    ASSERT_TRUE(report);
    // The reported length leaves out the line end: 3 in each mode.
    EXPECT_EQ(report->wparam, 3);
    EXPECT_EQ(report->text, "uvw");
}

INSTANTIATE_TEST_SUITE_P(Modes, SerialEosTest,
                         ::testing::Values(EosCase{1, "\r\n"}, EosCase{2, "\r"}, EosCase{3, "\n"},
                                           EosCase{4, std::string(1, '\0')}),
                         [](const ::testing::TestParamInfo<EosCase>& info) {
                             // The suffix has to be unique for each case, and the mode number is.
                             return "Mode" + std::to_string(info.param.mode);
                         });

TEST_F(SerialTest, CrLfModeKeepsTheLastCharacterOfALineEndingInLfAlone) {
    Open(1);
    // Mode 1 looks for LF and removes a CR only if one stands before it. Here "c" does, so the
    // length stays 3.
    pty.Write("abc\n");
    char line[16];
    ASSERT_EQ(comm.ReceiveStrings(line, sizeof line, 0), YUL_SUCCESS);
    EXPECT_STREQ(line, "abc");
}

TEST_F(SerialTest, TwoLinesInOneReadCompleteTwoRequests) {
    Open(1);
    pty.Write("one\r\ntwo\r\n");
    char first[16], second[16];
    ASSERT_EQ(comm.ReceiveStrings(first, sizeof first, 1), YUL_SUCCESS);
    auto a = recorder.Take(1197);
    ASSERT_TRUE(a);
    // The second line is already buffered: it completes without new bytes.
    ASSERT_EQ(comm.ReceiveStrings(second, sizeof second, 0), YUL_SUCCESS);
    EXPECT_EQ(a->text, "one");
    EXPECT_STREQ(second, "two");
}

TEST_F(SerialTest, FixedLengthFramesCompleteOnlyWhenWhole) {
    Open(0);
    ASSERT_EQ(comm.SendStrings("abc", 3, 0), YUL_SUCCESS);
    EXPECT_EQ(pty.Read(3), "abc") << "no line end in fixed-length mode";

    // Zeroed and longer than the frame: a fixed-length frame gets no NUL, while the recorder reads
    // the destination as a C string.
    char frame[8] = {};
    ASSERT_EQ(comm.ReceiveStrings(frame, 5, 1), YUL_SUCCESS);
    pty.Write("123");
    EXPECT_FALSE(recorder.Take(1197, 200)) << "three of five bytes do not complete the frame";
    // Eight bytes have now come. Five complete the frame, and "678" stays buffered for the next
    // request.
    pty.Write("45678");
    auto report = recorder.Take(1197);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 0) << "fixed-length frames report length 0";
    EXPECT_EQ(std::string(frame, 5), "12345");
    ASSERT_EQ(comm.ReceiveStrings(frame, 3, 0), YUL_SUCCESS);
    EXPECT_EQ(std::string(frame, 3), "678");
    // The largest frame is 511 bytes, one less than the buffer.
    EXPECT_EQ(comm.ReceiveStrings(frame, 512, 0), YUL_INVALID_ARG) << "a frame larger than the buffer";
}

TEST_F(SerialTest, ReceiveTimeOutsAndOffsets) {
    // 100000 microseconds give a receive time-out of 100 ms; the transmit time-out stays at 1000
    // ms.
    Open(1, 100000);
    char line[16];
    EXPECT_EQ(comm.ReceiveStrings(line, sizeof line, 0), YUL_TIMEOUT);
    ASSERT_EQ(comm.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
    auto report = recorder.Take(1199);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 0) << "no line errors";

    // A negative offset larger than the base leaves a wait of 0, never a negative one.
    ASSERT_EQ(comm.ChangeOffsetTimeOut(-2000000, -500000), YUL_SUCCESS);
    EXPECT_EQ(comm.ReceiveOffset(), -comm.ReceiveTimeOut());
    EXPECT_EQ(comm.TransmitOffset(), -comm.TransmitTimeOut());
    ASSERT_EQ(comm.ChangeOffsetTimeOut(200000, 0), YUL_SUCCESS);
    EXPECT_EQ(comm.TransmitOffset(), 200);

    // Negative time-outs become 0, so the receive at the end of the test gives up without waiting.
    ASSERT_EQ(comm.ChangeTimeOut(-1, -1), YUL_SUCCESS);
    EXPECT_EQ(comm.TransmitTimeOut(), 0);
    EXPECT_EQ(comm.ReceiveTimeOut(), 0);
    EXPECT_EQ(comm.TransmitOffset(), 0) << "ChangeTimeOut resets the offsets";
    EXPECT_EQ(comm.ReceiveStrings(line, sizeof line, 0), YUL_TIMEOUT);
}

TEST_F(SerialTest, ALineLongerThanTheBufferIsDiscardedAndReported) {
    // A 16-byte buffer holds 15 bytes of a line, so 40 characters cannot fit.
    Open(1, 2000000, 16);
    pty.Write(std::string(40, 'A') + "\r\nok\r\n");
    char line[16];
    ASSERT_EQ(comm.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
    auto report = recorder.Take(1199);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, YUL_CE_RXOVER);
    // This receive first drops the rest of the long line up to its line end and then delivers the
    // next one.
    ASSERT_EQ(comm.ReceiveStrings(line, sizeof line, 0), YUL_SUCCESS) << "reception goes on after the long line";
    EXPECT_STREQ(line, "ok");
}

TEST_F(SerialTest, ALineLongerThanTheDestinationNeverOverrunsIt) {
    Open(1);
    pty.Write("abcdefgh\r\nok\r\n");
    char line[8];
    std::memset(line, '#', sizeof line);
    // Eight characters and a NUL do not fit 4 bytes. The line is used up all the same, so the next
    // receive gets "ok", which needs 3.
    EXPECT_EQ(comm.ReceiveStrings(line, 4, 0), YUL_FAILED);
    EXPECT_EQ(std::string(line + 4, 4), "####") << "nothing written behind the requested length";
    ASSERT_EQ(comm.ReceiveStrings(line, 4, 0), YUL_SUCCESS);
    EXPECT_STREQ(line, "ok");
}

TEST_F(SerialTest, APeerThatGoesAwayFailsRequestsAtOnce) {
    // A time-out of 30 s lets the 10 s limit below tell an immediate failure from a wait that ran
    // out.
    Open(1, 30000000);
    pty.Close();
    char line[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(comm.ReceiveStrings(line, sizeof line, 0), YUL_FAILED);
    ASSERT_EQ(comm.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
    EXPECT_TRUE(recorder.Take(1200)) << "a failed read, which receivers do not re-arm on";
    EXPECT_EQ(comm.SendStrings("abc", 3, 0), YUL_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "not the 30 s time-out";
}

TEST_F(SerialTest, SendRefusals) {
    Open(1);
    EXPECT_EQ(comm.SendStrings(nullptr, 3, 0), YUL_INVALID_ARG);
    EXPECT_EQ(comm.SendStrings("abc", 0, 0), YUL_INVALID_ARG);
    char line[16];
    EXPECT_EQ(comm.ReceiveStrings(nullptr, 16, 0), YUL_INVALID_ARG);
    EXPECT_EQ(comm.ReceiveStrings(line, 0, 0), YUL_INVALID_ARG);
    // With 510 characters the slot would need 513 bytes; with 509 it needs exactly 512. The NUL is
    // not sent, so 511 bytes arrive.
    const std::string tooLong(510, 'x');  // 510 + CR LF + NUL does not fit a 512-byte slot
    EXPECT_EQ(comm.SendStrings(tooLong.c_str(), 510, 0), YUL_NO_RESOURCES);
    EXPECT_EQ(pty.Read(1, 100), "") << "nothing is sent";
    EXPECT_EQ(comm.SendStrings(tooLong.c_str(), 509, 0), YUL_SUCCESS);
    EXPECT_EQ(pty.Read(511).size(), 511u);
}

TEST_F(SerialTest, SynchronousSendersOnSeveralThreadsNeverInterleave) {
    Open(1);
    constexpr int kThreads = 4, kLines = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // The remainder keeps the number to one digit, so each line is six bytes with its
                // CR LF and the total is 4 * 25 * 6 = 600.
                const std::string text = "T" + std::to_string(t) + "L" + std::to_string(i % 10);
                // The flag alternates, which mixes lines written by the caller with lines handed
                // to the transmit thread.
                if (comm.SendStrings(text.c_str(), static_cast<int32_t>(text.size()), i % 2) != YUL_SUCCESS) ++failures;
            }
        });
    }
    std::string wire = pty.Read(kThreads * kLines * 6);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(wire.size(), static_cast<size_t>(kThreads * kLines * 6));
    for (size_t i = 0; i < wire.size(); i += 6) {
        // Each six-byte group must start with "T" and end in CR LF; one byte out of place would
        // break this for a group.
        EXPECT_EQ(wire[i], 'T');
        EXPECT_EQ(wire.substr(i + 4, 2), "\r\n");
    }
}

TEST_F(SerialTest, RtsOnALineWithoutModemLinesIsRefusedHarmlessly) {
    Open(1);
    EXPECT_EQ(comm.SetRts(), 0) << "a pseudo-terminal has no RTS line";
    EXPECT_EQ(comm.ClrRts(), 0);
    // Opened in mode 1, the line must still end in CR LF after this call, as the read below
    // checks.
    EXPECT_EQ(comm.SetStringTerminus(5), YUL_SUCCESS);
    ASSERT_EQ(comm.SendStrings("go", 2, 0), YUL_SUCCESS) << "the line still works";
    EXPECT_EQ(pty.Read(4), "go\r\n");
}

TEST_F(SerialTest, ReportsAsWindowTextAreBounded) {
    Open(1);
    ASSERT_TRUE(platform::ensureMessageQueue());
    std::string shown;
    const platform::WindowHandle window =
        platform::createWindow([&](platform::WindowHandle, uint32_t message, uintptr_t, intptr_t lparam) {
            if (message == platform::kMsgSetText) shown = reinterpret_cast<const char*>(lparam);
            return intptr_t{0};
        });
    ASSERT_NE(window, 0u);
    ASSERT_EQ(comm.RegisterCallbackhWnd(window), YUL_SUCCESS);
    char line[16];
    pty.Write("abc\r\n");
    ASSERT_EQ(comm.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
    platform::Message message;
    // Pumps this thread's messages until the text arrives, for at most 50 * 100 ms = 5 s.
    for (int i = 0; i < 50 && shown.empty(); ++i) platform::getMessageTimeout(message, 100);
    // The text is built from the message number, the line length and the line.
    EXPECT_EQ(shown, "1197,3,abc");
    // Reports are turned off and the transport is stopped before the window goes, so that nothing
    // is sent to a destroyed window.
    comm.RegisterCallbackhWnd(0);
    comm.Exit();
    platform::destroyWindow(window);
}

TEST(SerialSetup, RefusedSettingsLeaveNothingOpen) {
    Pty pty(kPort);
    ASSERT_TRUE(pty.ok());
    struct Case {
        int index;
        int32_t value;
        tagYULRESULT expected;
    };
    // Each case changes one entry of otherwise valid settings, so the result can only come from
    // that entry.
    const Case cases[] = {
        {YUL_COMM_STOP_BITS, 1, YUL_NOT_SUPPORTED},   // 1.5 stop bits
        {YUL_COMM_PARITY, 7, YUL_NOT_SUPPORTED},
        {YUL_COMM_DATA_BITS, 9, YUL_NOT_SUPPORTED},
        {YUL_COMM_BAUD_RATE, 12345, YUL_NOT_SUPPORTED},
        {YUL_COMM_PORT, 1000, YUL_NOT_SUPPORTED},
        {YUL_COMM_PORT, 998, YUL_FAILED},             // /dev/ttyS997: no such port here
        {YUL_COMM_SLOT_SIZE, 1, YUL_INVALID_ARG},
    };
    for (const Case& c : cases) {
        CYulRs232c comm;
        auto settings = Settings(1);
        settings[static_cast<size_t>(c.index)] = c.value;
        EXPECT_EQ(comm.Initialize(12, settings.data()), c.expected) << "index " << c.index;
        EXPECT_EQ(comm.WaitEventsThreadId(), 0u) << "no thread left behind";
    }
    // The port was closed each time: it opens (exclusively) once more.
    CYulRs232c comm;
    auto settings = Settings(1);
    settings[YUL_COMM_PARITY] = 3;  // mark parity exists here
    EXPECT_EQ(comm.Initialize(12, settings.data()), YUL_SUCCESS);
    CYulRs232c second;
    // Both objects use the same port, so this failure shows that the first one holds it.
    EXPECT_EQ(second.Initialize(12, settings.data()), YUL_FAILED) << "the port is held exclusively";
    EXPECT_EQ(comm.Exit(), YUL_SUCCESS);
}

TEST(SerialSetup, PortsMapToDevices) {
    // Without a mapping, port n is the device numbered n - 1.
    EXPECT_EQ(CYulRs232c::DevicePathForPort(3), "/dev/ttyS2");
    platform::registrySetString(platform::RegistryRoot::CurrentUser, "Software\\ArventoMicro\\Zeph\\SerialPorts",
                                "COM4", "/dev/ttyUSB0");
    // A registry entry for the port takes the place of that rule.
    EXPECT_EQ(CYulRs232c::DevicePathForPort(4), "/dev/ttyUSB0");
}

TEST(SerialSetup, ReferenceCountIsProcessWide) {
    CYulRs232c a, b;
    // Compared with a starting value rather than fixed numbers, because the count is shared by the
    // objects of the process. The calls return base, base + 1, base and base - 1.
    const uint32_t base = a.AddRef();
    EXPECT_EQ(b.AddRef(), base + 1);
    EXPECT_EQ(a.Release(), base);
    EXPECT_EQ(b.Release(), base - 1);
}

}  // namespace
