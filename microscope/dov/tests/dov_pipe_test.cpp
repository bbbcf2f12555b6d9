// The upright plug-in over the pipe transport against the simulated microscope: the program as
// the pipe's client (communication type 0) and in peer mode (type 1), where the program makes
// the pipe, acknowledges each notification line with "+" and posts its decoded value.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "microscope/dov/tests/dov_client.h"

namespace {

using namespace dovtest;

constexpr int kPipe = 41;

class DovPipe : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        const bool peer = GetParam() == 1;
        // In peer mode the program listens and the instrument connects; otherwise the reverse.
        if (!peer) {
            ASSERT_TRUE(server.StartPipe(kPipe, zephsim::PipeRole::Listen));
        }
        int32_t transport = YUL_OBJECT_NAMED_PIPE;
        ASSERT_EQ(yulCreate(&device, YUL_OBJECT_UPRIGHT_MICROSCOPE, 1, &transport), 0);
        ASSERT_EQ(yulRegisterCallback(device, &commtest::Recorder::Callback, &recorder), 0);
        // queues, tx µs, rx µs, pipe number, CR LF, communication type, then unused serial settings
        int32_t settings[12] = {512, 512, 1000000, 3000000, kPipe, 1, GetParam(), 0, 0, 0, 8, 0};
        ASSERT_EQ(yulInitialize(device, 12, settings), 0);
        if (peer) {
            ASSERT_TRUE(server.StartPipe(kPipe, zephsim::PipeRole::Connect));
        }
        ASSERT_TRUE(server.WaitConnected(5000));
        // The instrument's end is up; the program's end takes the connection on its own thread
        // and answers "not ready" (1024) until then.
        int32_t login = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((login = yulSetRemoteStatus(device, 0, 0, 1)) == 1024 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(login, 0);
    }
    void TearDown() override {
        if (device) {
            yulExit(device);
            yulRelease(device, 0, nullptr);
        }
        server.Stop();
    }
    // The next notification (1031) of `item`, waiting up to 5 s.
    std::optional<commtest::Report> TakeItem(int32_t item) {
        for (int i = 0; i < 50; ++i) {
            auto report = recorder.Take(1031, 100);
            if (report && report->wparam == item) return report;
            if (report) skipped.push_back(*report);
        }
        return std::nullopt;
    }
    bool Received(const std::string& line, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            const auto received = server.Instrument().Snapshot().received;
            if (std::find(received.begin(), received.end(), line) != received.end()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    zephsim::CSimServer server{zephsim::DefaultConfig(zephsim::Series::Upright)};
    commtest::Recorder recorder;
    std::vector<commtest::Report> skipped;  // notifications passed over by TakeItem
    void* device = nullptr;
};

// A pipe whose instrument goes away in the middle of a command fails the command after the
// receive time-out it was given (3 s here), not after a wait of its own.
TEST_P(DovPipe, ADroppedPipeFailsTheCommandAfterItsReplyWait) {
    server.InjectFault(zephsim::Fault::Disconnect);
    int32_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(yulGetRevolverPosition(device, &position), 7);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
}

TEST_P(DovPipe, LogsInAndMovesUnits) {
    EXPECT_TRUE(Received("1LOG IN"));
    // The fixed unit table of the pipe: a motorised nosepiece and the mirror unit.
    ASSERT_EQ(yulSetRevolverPosition(device, 0, 3), 0);
    EXPECT_EQ(server.Instrument().Snapshot().nosepiece, 3);
    int32_t position = 0;
    ASSERT_EQ(yulGetRevolverPosition(device, &position), 0);  // sent on the pipe too
    EXPECT_EQ(position, 3);
    ASSERT_EQ(yulSetCubePosition(device, 0, 4), 0);
    EXPECT_EQ(server.Instrument().Snapshot().cube, 4);
}

INSTANTIATE_TEST_SUITE_P(Roles, DovPipe, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Peer" : "Client"; });

class DovPeer : public DovPipe {};

TEST_P(DovPeer, NotificationsAreAcknowledgedAndPostTheirDecodedValue) {
    struct Case {
        const char* line;
        const char* acknowledgement;
        int32_t item;
        YUL_PARAM value;
    } cases[] = {
        {"1LED 1F", "1LED +", 123, 0x1F},
        // The jog status stays 0 throughout, so a copied jog status shows as 0.
        {"2zex ON", "2zex +", 119, 1},
        {"2joglmt ON", "2joglmt +", 142, 1},
        {"1sm 1", "1sm +", 140, 1},
        // The autofocus status is 0 (off); the limit status is what arrived.
        {"2LMTSTS SFAR", "2LMTSTS +", 116, 3},
        // The version notification names the unit whose text arrived (unit 1: address "2").
        {"2ver 2.50", "2ver +", 4, 1},
        {"1OB 6", "1OB +", 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        server.Send(c.line);
        const auto report = TakeItem(c.item);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->lparam, c.value);
        EXPECT_TRUE(Received(c.acknowledgement));
    }
}

TEST_P(DovPeer, AnUnrecognisedValueIsNeitherAcknowledgedNorPosted) {
    server.Send("2zex MAYBE");
    server.Send("1sm 1");  // a marker after it: notifications arrive in order
    const auto report = TakeItem(140);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(Received("1sm +"));
    const auto received = server.Instrument().Snapshot().received;
    EXPECT_EQ(std::count(received.begin(), received.end(), "2zex +"), 0);
    for (const auto& other : skipped) EXPECT_NE(other.wparam, 119) << "the zex line posted a notification";
}

INSTANTIATE_TEST_SUITE_P(Peer, DovPeer, ::testing::Values(1));

}  // namespace
