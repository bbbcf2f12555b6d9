// The inverted device class in this process against its simulated microscope over a
// pseudo-terminal: the nosepiece variant of the Tarn frame, which has no export.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "microscope/comm/tests/comm_test_support.h"
#include "microscope/qir/yul_qir.h"
#include "sim/microscope/sim_server.h"

namespace {

constexpr int kPort = 29;
using msproto::kFocusAxis;
using msproto::kScale;

class QirTarn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.MapPort(kPort));
        int32_t settings[12] = {512, 512, 1000000, 3000000, kPort, 1, 9600, 0, 0, 0, 8, 0};
        ASSERT_EQ(device.Initialize(12, settings), 0);
        ASSERT_EQ(device.SetRemoteStatus(0, 0, 1), 0);
    }
    void TearDown() override {
        device.Exit();
        server.Stop();
    }
    size_t Mark() { return server.Instrument().Snapshot().received.size(); }
    std::vector<std::string> Since(size_t from) {
        auto received = server.Instrument().Snapshot().received;
        return {received.begin() + static_cast<long>(std::min(from, received.size())), received.end()};
    }

    // An instrument whose nosepiece has one hole fewer than its unit line tells the plug-in, so
    // that it refuses position 6.
    static zephsim::InstrumentConfig Config() {
        zephsim::InstrumentConfig config = zephsim::DefaultConfig(zephsim::Series::Inverted);
        config.holes = 5;
        return config;
    }
    zephsim::CSimServer server{Config()};
    CYulQir device{YUL_OBJECT_RS232C};
};

bool IsMove(const std::string& line) { return line.rfind("2MOV", 0) == 0; }

TEST_F(QirTarn, TheFocusEscapesAroundTheChangeAndComesBack) {
    ASSERT_EQ(device.SetSamplePosition(0, kFocusAxis, 200000 * kScale), 0);
    ASSERT_EQ(device.SetSampleEscapeDistance(kFocusAxis, 0, 50000 * kScale), 0);
    ASSERT_EQ(device.SetSampleEscapeStatus(kFocusAxis, 1), 0);

    size_t mark = Mark();
    ASSERT_EQ(device.SetRevolverPosition_Tarn(0, 3), 0);
    auto lines = Since(mark);
    const auto ob = std::find(lines.begin(), lines.end(), "1OB 3");
    ASSERT_NE(ob, lines.end());
    // Down by the escape distance before the change, back to the old position after it: one
    // move each side.
    EXPECT_EQ(std::count_if(lines.begin(), ob, IsMove), 1);
    EXPECT_EQ(std::count_if(ob, lines.end(), IsMove), 1);
    EXPECT_EQ(server.Instrument().Snapshot().nosepiece, 3);
    EXPECT_EQ(server.Instrument().Snapshot().focus, 200000);

    // The same position again: no escape.
    mark = Mark();
    ASSERT_EQ(device.SetRevolverPosition_Tarn(0, 3), 0);
    lines = Since(mark);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsMove), 0);

    // Beyond the holes: 8 and nothing sent; a position below 1 is refused.
    mark = Mark();
    EXPECT_EQ(device.SetRevolverPosition_Tarn(0, 7), 8);
    EXPECT_EQ(device.SetRevolverPosition_Tarn(0, 0), 3);
    EXPECT_TRUE(Since(mark).empty());
    int32_t position = 0;
    ASSERT_EQ(device.GetRevolverPosition(&position), 0);
    EXPECT_EQ(position, 3);
}

TEST_F(QirTarn, AFailedChangeIsReportedAndTheFocusStillComesBack) {
    ASSERT_EQ(device.SetSamplePosition(0, kFocusAxis, 200000 * kScale), 0);
    ASSERT_EQ(device.SetSampleEscapeDistance(kFocusAxis, 0, 1000 * kScale), 0);
    ASSERT_EQ(device.SetSampleEscapeStatus(kFocusAxis, 1), 0);
    const tagYULRESULT result = device.SetRevolverPosition_Tarn(0, 6);
    EXPECT_NE(result, 0) << "a nosepiece that did not move was reported as moved";
    const auto snapshot = server.Instrument().Snapshot();
    EXPECT_EQ(snapshot.nosepiece, 1);
    EXPECT_EQ(snapshot.focus, 200000);
}

}  // namespace
