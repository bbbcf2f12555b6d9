// The upright device class in this process against its simulated microscope over a
// pseudo-terminal: the operations the plug-in does not export (observation lookup, sensor
// reading, configuration tables by file name) and what the autofocus does around a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "microscope/comm/tests/comm_test_support.h"
#include "microscope/dov/yul_dov.h"
#include "sim/microscope/sim_server.h"

namespace {

constexpr int kPort = 23;

zephsim::InstrumentConfig WithFocusUnit(const char* focusUnits) {
    zephsim::InstrumentConfig config = zephsim::DefaultConfig(zephsim::Series::Upright);
    config.focusUnits = focusUnits;
    return config;
}

// A device logged in to a simulated microscope whose focus unit is the parameter's.
class DovDevice : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.MapPort(kPort));
        ASSERT_EQ(device.RegisterCallback(&commtest::Recorder::Callback, &recorder), 0);
        int32_t settings[12] = {512, 512, 1000000, 1000000, kPort, 1, 9600, 0, 0, 0, 8, 0};
        ASSERT_EQ(device.Initialize(12, settings), 0);
        ASSERT_EQ(device.SetRemoteStatus(0, 0, 1), 0);
    }
    void TearDown() override {
        device.Exit();
        server.Stop();
    }
    // Lines the instrument received since `from`.
    std::vector<std::string> Since(size_t from) {
        auto received = server.Instrument().Snapshot().received;
        return {received.begin() + static_cast<long>(std::min(from, received.size())), received.end()};
    }
    size_t Mark() { return server.Instrument().Snapshot().received.size(); }
    // A configuration table with an autofocus table row for a 20x objective at position 2.
    std::string WriteTable(const std::string& name, const std::string& extraLabels = "",
                           const std::string& extraCells = "") {
        const std::string path = ::testing::TempDir() + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fprintf(file, "File Version,01.00.00.00\r\nAF-OBNAME,AF-OBMAG,AF-TBLDIABF-N,AF-TBLDIABF-H%s\r\n"
                           "PLANAPO 20X,20000,37,4%s\r\n",
                     extraLabels.c_str(), extraCells.c_str());
        std::fclose(file);
        return path;
    }
    void UseTwentyTimesObjective() {
        ASSERT_EQ(device.SetObjectiveLensMagnification(2, 20000), 0);
        ASSERT_EQ(device.SetObjectiveLensName(2, 64, "PLANAPO 20X"), 0);
        ASSERT_EQ(device.SetObjectiveLensParameters(2, 1, 750), 0);  // NA 0.75
        ASSERT_EQ(device.SetRevolverPosition(0, 2), 0);
    }

    zephsim::CSimServer server{WithFocusUnit(GetParam())};
    commtest::Recorder recorder;
    CYulDov device{YUL_OBJECT_RS232C};
};

using DovActive = DovDevice;   // FRONDEL: autofocus with aberration lens
using DovSensor = DovDevice;   // LUSKET: the sensor-type autofocus unit

TEST_P(DovActive, ObservationNumberIsTheFirstRowMatchingLampCubeAndCondenser) {
    // The instrument starts with the transmitted lamp (30), cube 1 and turret 1.
    struct Row {
        int32_t row, lamp, cube, condenser;
    } rows[] = {
        {1, 50, 1, 1},    // another lamp
        {2, 30, -1, -1},  // names neither cube nor condenser: never chosen
        {3, 30, -1, 1},
        {4, -1, 4, -1},
    };
    for (const Row& r : rows) {
        const int32_t values[3] = {r.lamp, r.cube, r.condenser};
        ASSERT_EQ(device.SetObservationConfiguration(r.row, 1, 3, values), 0);
    }
    int32_t row = 0;
    ASSERT_EQ(device.GetObservationNumber(&row), 0);
    EXPECT_EQ(row, 3);
    ASSERT_EQ(device.SetCubePosition(0, 4), 0);
    ASSERT_EQ(device.SetCondenserPosition(0, 2), 0);
    ASSERT_EQ(device.GetObservationNumber(&row), 0);
    EXPECT_EQ(row, 4);
    ASSERT_EQ(device.SetCubePosition(0, 5), 0);
    EXPECT_EQ(device.GetObservationNumber(&row), 1);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(device.GetObservationNumber(nullptr), 3);
}

TEST_P(DovActive, AutofocusOffBringsTheAberrationLensBackToTheObjectiveOffset) {
    ASSERT_EQ(device.ReadConfigurationData(WriteTable("dovafoff.ini").c_str()), 0);
    UseTwentyTimesObjective();
    const int32_t defaults[7] = {100, 150, 100, 100, 100, 100, 100};
    ASSERT_EQ(device.SetAberLensDefault(7, defaults), 0);
    const int32_t offsets[7] = {100, 180, 100, 100, 100, 100, 100};
    ASSERT_EQ(device.SetAberLensOffset(7, offsets), 0);

    // On: the table value, the lens to the objective's offset (from the instrument's 200), "AF".
    size_t mark = Mark();
    ASSERT_EQ(device.SetAFStatus(0, 1), 0);
    EXPECT_EQ(Since(mark),
              (std::vector<std::string>{"2AFSTS?", "2AFTBL 37", "2APOS?", "2AMOV F,20", "2AF REAL", "1BUZ 1,2,1"}));
    EXPECT_EQ(server.Instrument().Snapshot().aberration, 180);

    // Off: the offsets return to their defaults and, once "OFF" is accepted, so does the lens.
    mark = Mark();
    ASSERT_EQ(device.SetAFStatus(0, 0), 0);
    EXPECT_EQ(Since(mark), (std::vector<std::string>{"2AF OFF", "2APOS?", "2AMOV F,30"}));
    EXPECT_EQ(server.Instrument().Snapshot().aberration, 150);
    int32_t count = 0, now[7] = {};
    ASSERT_EQ(device.GetAberLensOffset(&count, now), 0);
    EXPECT_EQ(now[1], 150);

    // An off the instrument refuses leaves the lens where it is and sounds the buzzer thrice.
    server.Instrument().RefuseBusy(1);
    mark = Mark();
    EXPECT_NE(device.SetAFStatus(0, 0), 0);
    const auto lines = Since(mark);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("2AMOV", 0) == 0; }),
              0);
}

TEST_P(DovSensor, SensorDataIsClassifiedOnceEnoughSamplesAreAveraged) {
    ASSERT_EQ(device.SetAFSensorPolling(1, 3600000, 2), 0);  // a timer that does not tick here
    int32_t state = -1;
    // Two samples to average: the first two readings are still collecting (8).
    ASSERT_EQ(device.GetAFSensorData(&state), 0);
    EXPECT_EQ(state, 8);
    ASSERT_EQ(device.GetAFSensorData(&state), 0);
    EXPECT_EQ(state, 8);
    // The instrument's samples (100, 20, 500) against thresholds of 0: C above T4.
    ASSERT_EQ(device.GetAFSensorData(&state), 0);
    EXPECT_EQ(state, 1);
    // A reading without a reply is a failure and an unknown state.
    server.InjectFault(zephsim::Fault::Drop);
    EXPECT_NE(device.GetAFSensorData(&state), 0);
    EXPECT_EQ(state, 8);
    ASSERT_EQ(device.GetAFSensorData(&state), 0);
    EXPECT_EQ(device.GetAFSensorData(nullptr), 3);
    ASSERT_EQ(device.SetAFSensorPolling(0, 0, 0), 0);
}

TEST_P(DovSensor, OneShotAutofocusOpensTheApertureStopAndSetsItAgain) {
    ASSERT_EQ(device.ReadConfigurationData(WriteTable("dovshot.ini").c_str()), 0);
    UseTwentyTimesObjective();
    ASSERT_EQ(device.SetASLevel(0, 30, 50000), 0);
    const int32_t before = server.Instrument().Snapshot().das;
    int32_t kept = 0;
    ASSERT_EQ(device.GetASLevel(30, &kept), 0);

    size_t mark = Mark();
    ASSERT_EQ(device.SetAFStatus(0, 6), 0);
    const auto lines = Since(mark);
    const auto shot = std::find(lines.begin(), lines.end(), "2AF SHOT");
    ASSERT_NE(shot, lines.end());
    // Before the run the stop opens fully; once the run is answered its level returns.
    auto isStop = [](const std::string& l) { return l.rfind("1DAS ", 0) == 0; };
    const auto opened = std::find_if(lines.begin(), shot, isStop);
    ASSERT_NE(opened, shot);
    EXPECT_NE(*opened, "1DAS " + std::to_string(before));
    const auto after = std::find_if(shot, lines.end(), isStop);
    ASSERT_NE(after, lines.end());
    EXPECT_EQ(*after, "1DAS " + std::to_string(before));
    EXPECT_EQ(server.Instrument().Snapshot().das, before);
    EXPECT_EQ(lines.back(), "1BUZ 1,2,1");

    // An objective without a table value: no run, and the stop is not touched.
    ASSERT_EQ(device.SetRevolverPosition(0, 3), 0);
    mark = Mark();
    EXPECT_EQ(device.SetAFStatus(0, 6), 3);
    const auto refused = Since(mark);
    EXPECT_EQ(std::count_if(refused.begin(), refused.end(), isStop), 0);
    EXPECT_EQ(std::count(refused.begin(), refused.end(), "2AF SHOT"), 0);
}

INSTANTIATE_TEST_SUITE_P(Frondel, DovActive, ::testing::Values("FRONDEL,1"));
INSTANTIATE_TEST_SUITE_P(Lusket, DovSensor, ::testing::Values("LUSKET,1"));

// The upright device with its packet helper and command task open to the test.
class PacketDov : public CYulDov {
public:
    using CYulDov::CYulDov;
    using CYulMsDevice::Line;
    using CYulMsDevice::RunPacket;
    using CYulMsDevice::Task;
};

// A packet whose second line is refused while queueing (the same command already queued, single
// flight) fails to its caller alone: the lines it queued go without a word, and an earlier packet of
// the same id, still awaiting its reply, is left to complete.
TEST(DovPacket, ALineRefusedWhileQueueingTakesOnlyWhatItsCallerQueued) {
    zephsim::CSimServer server{WithFocusUnit("FRONDEL,1")};
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.MapPort(kPort));
    PacketDov device{YUL_OBJECT_RS232C};
    int32_t settings[12] = {512, 512, 1000000, 1000000, kPort, 1, 9600, 0, 0, 0, 8, 0};
    ASSERT_EQ(device.Initialize(12, settings), 0);
    ASSERT_EQ(device.SetRemoteStatus(0, 0, 1), 0);
    const auto lamp = static_cast<tagYUL_IOTARGET>(30);
    ASSERT_EQ(device.SetLampVoltage(0, lamp, 500), 0);  // the lamp selected, so that one line follows

    // The lamp packet (13) goes out and its reply does not come.
    server.InjectFault(zephsim::Fault::Drop);
    ASSERT_EQ(device.SetLampVoltage(1, lamp, 600), 0);
    const int32_t lmp = msproto::CommandIdOfWord(msproto::Series::Upright, "LMP");
    CTaskComm* task = device.Task();
    ASSERT_EQ(task->CheckCommandInSndQueue(lmp) + task->CheckCommandInRcvQueue(lmp), 1);

    const int32_t noise = msproto::CommandIdOfWord(msproto::Series::Upright, "SW");
    const PacketDov::Line lines[2] = {{"1SW?", noise, 0, 0, 0}, {"1SW?", noise, 0, 1, 0}};
    EXPECT_EQ(device.RunPacket(lines, 2, 13, msproto::kClassAccepted, 1), 1);
    EXPECT_EQ(task->CheckCommandInSndQueue(noise) + task->CheckCommandInRcvQueue(noise), 0);
    EXPECT_EQ(task->CheckCommandInSndQueue(lmp) + task->CheckCommandInRcvQueue(lmp), 1)
        << "the packet awaiting its reply was taken";
    device.Exit();
    server.Stop();
}

// Tables loaded by file name alone: two at most, saved back only under their own name.
TEST_P(DovActive, TablesByFileNameAreSavedUnderTheirOwnName) {
    const std::string first = ::testing::TempDir() + "dovnamed1.ini";
    const std::string second = ::testing::TempDir() + "dovnamed2.ini";
    for (const std::string& path : {first, second}) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("File Version,01.00.00.00\r\nOB-Name,OB-Mag\r\nA,1000\r\nB,2000\r\n", file);
        std::fclose(file);
    }
    EXPECT_EQ(device.ReadConfigurationData(static_cast<const char*>(nullptr)), 3);
    EXPECT_EQ(device.ReadConfigurationData((::testing::TempDir() + "missing.ini").c_str()), 1);
    ASSERT_EQ(device.ReadConfigurationData(first.c_str()), 0);
    ASSERT_EQ(device.ReadConfigurationData(second.c_str()), 0);
    EXPECT_EQ(device.ReadConfigurationData(first.c_str()), 1);  // two slots only

    ASSERT_EQ(device.SetObjectiveLensName(2, 64, "PLAN 40X"), 0);
    ASSERT_EQ(device.SaveConfigurationData(second.c_str()), 0);
    auto read = [](const std::string& path) {
        std::string text;
        FILE* file = std::fopen(path.c_str(), "rb");
        char buffer[512];
        size_t n;
        while (file && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        if (file) std::fclose(file);
        return text;
    };
    EXPECT_NE(read(second).find("PLAN 40X"), std::string::npos);
    EXPECT_EQ(read(first).find("PLAN 40X"), std::string::npos) << "a table of another name was written";
    // A name no table was loaded under writes nothing and is not a failure.
    EXPECT_EQ(device.SaveConfigurationData((::testing::TempDir() + "other.ini").c_str()), 0);
    EXPECT_EQ(::access((::testing::TempDir() + "other.ini").c_str(), F_OK), -1);

    // A fresh device reads the saved name back.
    CYulDov other(YUL_OBJECT_RS232C);
    ASSERT_EQ(other.ReadConfigurationData(second.c_str()), 0);
    int32_t length = 100;
    char name[100] = {};
    ASSERT_EQ(other.GetObjectiveLensName(2, &length, name), 0);
    EXPECT_STREQ(name, "PLAN 40X");
}

}  // namespace
