// The upright plug-in loaded through the front library, driving its simulated microscope over a
// pseudo-terminal: login and discovery, unit commands and queries, notifications, focus and
// autofocus, faults of the line, logout and a new login after a disconnect.
#include <chrono>
#include <cstring>
#include <thread>

#include "microscope/dov/tests/dov_client.h"

using dovtest::DovFixture;
using dovtest::kFocus;

namespace {

bool Received(zephsim::CSimServer& server, const std::string& line) {
    for (const std::string& seen : server.Instrument().Snapshot().received) {
        if (seen == line) return true;
    }
    return false;
}

}  // namespace

TEST_F(DovFixture, ForeignAndNullHandlesAreRefused) {
    void* other = nullptr;
    int32_t transport = YUL_OBJECT_RS232C;
    EXPECT_EQ(yulCreate(&other, YUL_OBJECT_INVERTED_MICROSCOPE + 100, 1, &transport), 3);
    int32_t status = 5;
    EXPECT_EQ(yulGetRemoteStatus(nullptr, 0, &status), 2);
    EXPECT_EQ(yulQueryComponentVersion(device, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    // Not carried by the upright series.
    EXPECT_EQ(yulSetPrismStatus(device, 0, 12), 2);
    status = 77;
    EXPECT_EQ(yulGetAnalyzerStatus(device, &status), 0);
    EXPECT_EQ(status, 77);
    int32_t settings[11] = {};
    EXPECT_EQ(yulInitialize(device, 11, settings), 3);
}

TEST_F(DovFixture, LoginDiscoversTheUnitsAndPutsTheMicroscopeInAKnownState) {
    Login();
    int32_t count = 0, values[12] = {};
    ASSERT_EQ(yulQueryComponentCategory(device, &count, values), 0);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(values[0], 1);   // frame
    EXPECT_EQ(values[1], 1);   // focus drive
    EXPECT_EQ(values[2], 6);   // nosepiece holes
    EXPECT_EQ(values[3], 2);   // the active autofocus unit
    EXPECT_EQ(values[4], 2);   // reflected light
    EXPECT_EQ(values[9], 6);   // cubes
    EXPECT_EQ(values[11], 8);  // universal condenser
    const auto state = server.Instrument().Snapshot();
    EXPECT_TRUE(state.loggedIn[0]);
    EXPECT_TRUE(state.loggedIn[1]);
    EXPECT_TRUE(state.buttonNotice);
    EXPECT_TRUE(Received(server, "2NEARLMT 3000000"));  // the stored limits, not yet known
    EXPECT_TRUE(Received(server, "2FARLMT 1"));
    int32_t status = 0;
    EXPECT_EQ(yulGetRemoteStatus(device, 0, &status), 0);
    EXPECT_EQ(status, 1);
    char version[8] = {};
    EXPECT_EQ(yulGetMicroscopeVersionString(device, 1, sizeof version, version), 0);
    EXPECT_STREQ(version, "2.00");
    char tiny[3] = {'x', 'x', 'x'};
    EXPECT_EQ(yulGetMicroscopeVersionString(device, 0, sizeof tiny, tiny), 0);
    EXPECT_STREQ(tiny, "1.");  // always terminated
    EXPECT_EQ(yulGetMicroscopeVersionString(device, 2, sizeof version, version), 3);

    ASSERT_EQ(yulSetRemoteStatus(device, 0, 0, 0), 0);
    EXPECT_FALSE(server.Instrument().Snapshot().loggedIn[0]);
}

TEST_F(DovFixture, FrameUnitCommandsAndQueries) {
    Login();
    EXPECT_EQ(yulSetRevolverPosition(device, 0, 0), 3);
    ASSERT_EQ(yulSetRevolverPosition(device, 0, 3), 0);
    EXPECT_EQ(server.Instrument().Snapshot().nosepiece, 3);
    int32_t position = 0;
    ASSERT_EQ(yulGetRevolverPosition(device, &position), 0);
    EXPECT_EQ(position, 3);

    ASSERT_EQ(yulSetCubePosition(device, 0, 4), 0);
    ASSERT_EQ(yulGetCubePosition(device, &position), 0);
    EXPECT_EQ(position, 4);
    ASSERT_EQ(yulSetCondenserPosition(device, 0, 2), 0);
    ASSERT_EQ(yulGetCondenserPosition(device, &position), 0);
    EXPECT_EQ(position, 2);
    ASSERT_EQ(yulSetTopLensPosition(device, 0, 100), 0);
    EXPECT_TRUE(server.Instrument().Snapshot().topLensIn);
    EXPECT_EQ(yulSetTopLensPosition(device, 0, 7), 3);  // nothing to send
    ASSERT_EQ(yulGetTopLensPosition(device, &position), 0);
    EXPECT_EQ(position, 100);

    ASSERT_EQ(yulSetShutterStatus(device, 0, 50, 2), 0);
    EXPECT_TRUE(server.Instrument().Snapshot().shutterClosed[0]);
    ASSERT_EQ(yulGetShutterStatus(device, 50, &position), 0);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(yulSetShutterStatus(device, 0, 30, 2), 8);
    EXPECT_EQ(yulSetShutterStatus(device, 0, 50, 4), 3);

    ASSERT_EQ(yulSetLampVoltage(device, 0, 30, 12500), 0);
    EXPECT_EQ(server.Instrument().Snapshot().lamp, 120);
    uint32_t voltage = 0;
    ASSERT_EQ(yulGetLampVoltage(device, 30, &voltage), 0);
    EXPECT_EQ(voltage, 12000u);
    ASSERT_EQ(yulGetLampVoltage(device, 50, &voltage), 0);
    EXPECT_EQ(voltage, 0u);

    ASSERT_EQ(yulSetLightFilterPosition(device, 0, 31, 4), 0);
    EXPECT_EQ(server.Instrument().Snapshot().wheel[1], 4);
    ASSERT_EQ(yulGetLightFilterPosition(device, 31, &position), 0);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(yulSetLightFilterPosition(device, 0, 31, 7), 8);  // the wheel has 6 positions
    EXPECT_EQ(yulGetLightFilterPosition(device, 32, &position), 8);  // no third wheel

    ASSERT_EQ(yulSetSwitchLEDStatus(device, 4, 1), 0);
    EXPECT_EQ(server.Instrument().Snapshot().led, 0x10u);
    EXPECT_EQ(yulSetSwitchLEDStatus(device, 24, 1), 3);  // would switch every LED off
    EXPECT_EQ(server.Instrument().Snapshot().led, 0x10u);

    ASSERT_EQ(yulSetBuzzerParameters(device, 0, 2), 0);
    ASSERT_EQ(yulSetBuzzerParameters(device, 1, 200), 0);
    ASSERT_EQ(yulSetBuzzerParameters(device, 2, 100), 0);
    ASSERT_EQ(yulSetBuzzerStatus(device, 5), 0);
    EXPECT_EQ(server.Instrument().Snapshot().lastBuzzer, "2,4,2");

    int32_t sensor = 9;
    EXPECT_EQ(yulGetMicroscopeSensorStatus(device, 3, 0, &sensor), 3);
    ASSERT_EQ(yulGetMicroscopeSensorStatus(device, 6, 0, &sensor), 0);
    EXPECT_EQ(sensor, 0);

    char name[128] = {};
    const std::string longName(120, 'C');
    ASSERT_EQ(yulSetCubeName(device, 2, 200, longName.c_str()), 0);
    int32_t length = 127;
    ASSERT_EQ(yulGetCubeName(device, 2, &length, name), 0);
    EXPECT_EQ(length, 99);
}

TEST_F(DovFixture, RefusalsAndFreeCommands) {
    Login();
    server.Instrument().RefuseBusy(1);
    EXPECT_EQ(yulSetRevolverPosition(device, 0, 2), 1025);
    int32_t value = 0, length = 100;
    char text[128] = {};
    ASSERT_EQ(yulGetMSLastError(device, &value, text, &length), 0);
    EXPECT_STREQ(text, "1511");
    EXPECT_EQ(value, 0x1511);
    EXPECT_EQ(yulSetRevolverPosition(device, 0, 2), 0);
    EXPECT_EQ(yulSetRevolverPosition(device, 0, 6), 0);
    EXPECT_EQ(yulSetCubePosition(device, 0, 9), 1);  // the instrument refuses the position

    char reply[64] = {};
    length = 63;
    EXPECT_EQ(yulFreeCommand(device, "1OB 3", &length, reply), 3);  // a known word
    length = 63;
    EXPECT_EQ(yulFreeCommand(device, "", &length, reply), 3);
    length = 63;
    EXPECT_EQ(yulFreeCommand(device, "1HELLO?", &length, reply), 1);  // the instrument does not know it
    EXPECT_STREQ(reply, "1HELLO !,E0011");
    EXPECT_EQ(length, 14);
}

TEST_F(DovFixture, NotificationsReachTheCallback) {
    Login();
    // Button 0 and button 8, which this microscope's DIP switch swaps with 10.
    server.PressButton(0, true);
    auto report = recorder.Take(1031);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 104);
    EXPECT_EQ(report->lparam, 0);
    server.PressButton(8, true);
    report = recorder.Take(1031);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 104);
    EXPECT_EQ(report->lparam, 10);
    server.PressButton(0, false);
    report = recorder.Take(1031);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 105);

    // A manual turn updates the cache silently until nosepiece notices are on.
    ASSERT_EQ(yulSetNoticeRevolvingNosepiece(device, 1), 0);
    server.TurnNosepieceByHand(5);
    report = recorder.Take(1031);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 106);
    EXPECT_EQ(report->lparam, 5);

    // Asynchronous completions carry the packet id.
    ASSERT_EQ(yulSetRevolverPosition(device, 1, 2), 0);
    report = recorder.Take(1025);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 4);
    ASSERT_EQ(yulSetCubePosition(device, 1, 9), 0);
    report = recorder.Take(1026);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 5);
    EXPECT_EQ(report->lparam, 20);

    // An error line of the instrument.
    server.Send("1ERR E05");
    report = recorder.Take(1032);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lparam, 5);

    // Focus polling ticks until it is switched off.
    ASSERT_EQ(yulSetFocusPolling(device, 1, 20), 0);
    report = recorder.Take(1031);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 107);
    ASSERT_EQ(yulSetFocusPolling(device, 0, 20), 0);
}

TEST_F(DovFixture, FocusMovesAndLimits) {
    Login();
    ASSERT_EQ(yulInitializeSamplePosition(device, 0, kFocus), 0);
    int64_t position = -5;
    ASSERT_EQ(yulGetSamplePosition(device, kFocus, &position), 0);
    EXPECT_EQ(position, 0);
    ASSERT_EQ(yulSetSamplePosition(device, 0, kFocus, 500000), 0);  // 50 steps toward the sample
    EXPECT_TRUE(Received(server, "2MOV N,50"));
    ASSERT_EQ(yulMoveSample(device, 0, kFocus, -250000), 0);
    EXPECT_TRUE(Received(server, "2MOV F,25"));
    ASSERT_EQ(yulGetSamplePosition(device, kFocus, &position), 0);
    EXPECT_EQ(position, 250000);
    EXPECT_EQ(server.Instrument().Snapshot().focus, 25);
    // The same position again sends nothing.
    const size_t before = server.Instrument().Snapshot().received.size();
    ASSERT_EQ(yulSetSamplePosition(device, 0, kFocus, 250000), 0);
    EXPECT_EQ(server.Instrument().Snapshot().received.size(), before + 1);  // only the position query
    // Less than a step is no move, and a move keeps the position on whole steps like the instrument.
    ASSERT_EQ(yulMoveSample(device, 0, kFocus, 9999), 0);
    EXPECT_EQ(server.Instrument().Snapshot().received.size(), before + 1);
    ASSERT_EQ(yulMoveSample(device, 0, kFocus, 15000), 0);
    EXPECT_TRUE(Received(server, "2MOV N,1"));
    ASSERT_EQ(yulGetSamplePosition(device, kFocus, &position), 0);
    EXPECT_EQ(position, 260000);
    EXPECT_EQ(server.Instrument().Snapshot().focus, 26);
    ASSERT_EQ(yulMoveSample(device, 0, kFocus, -10000), 0);
    EXPECT_EQ(server.Instrument().Snapshot().focus, 25);

    ASSERT_EQ(yulSetSampleNearLimit(device, kFocus, 40000000000LL), 0);
    EXPECT_TRUE(Received(server, "2NEARLMT 3000000"));
    ASSERT_EQ(yulSetSampleNearLimit(device, kFocus, 1000000), 0);  // 100 steps
    int64_t limit = 0;
    ASSERT_EQ(yulGetSampleNearLimit(device, kFocus, &limit), 0);
    EXPECT_EQ(limit, 1000000);
    // Beyond the near limit the instrument refuses the move.
    EXPECT_EQ(yulMoveSample(device, 0, kFocus, 2000000), 1);

    ASSERT_EQ(yulSetSampleMovementParameters(device, kFocus, 3, 250), 0);
    int64_t value = 0;
    ASSERT_EQ(yulGetSampleMovementParameters(device, kFocus, 3, &value), 0);
    EXPECT_EQ(value, 250);
    ASSERT_EQ(yulGetSampleMovementParameters(device, kFocus, 1, &value), 0);
    EXPECT_EQ(value, 20000000);
    int64_t stroke = 5;
    EXPECT_EQ(yulGetStroke(device, 1, &stroke), 3);
    EXPECT_EQ(stroke, 0);
    ASSERT_EQ(yulGetStroke(device, kFocus, &stroke), 0);
    EXPECT_EQ(stroke, 15000000000LL);
    int32_t status = 0;
    ASSERT_EQ(yulGetFocusStatus(device, &status), 0);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(yulSetJogStepSize(device, 0, -2), 0);
    EXPECT_TRUE(Received(server, "2JOGSNS 10"));
    EXPECT_EQ(yulSetJogStepSize(device, 0, 0), 3);
}

TEST_F(DovFixture, AutofocusRunWithTheTableOfTheObjective) {
    Login();
    int32_t count = 0, value = 0;
    EXPECT_EQ(yulSetAFStatus(device, 0, 1), 3);  // no table value for this objective
    // The autofocus table of the configuration, and an objective that matches its first row.
    const std::string folder = ::testing::TempDir() + "dovaf";
    std::system(("mkdir -p '" + folder + "'").c_str());
    FILE* file = std::fopen((folder + "/YulDov.ini").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("File Version,01.00.00.00\r\nAF-OBNAME,AF-OBMAG,AF-TBLDIABF-N,AF-TBLDIABF-H\r\n"
               "PLANAPO 20X,20000,37,4\r\n",
               file);
    std::fclose(file);
    ASSERT_EQ(yulReadConfigurationData(device, 0, 0, folder.c_str()), 0);
    ASSERT_EQ(yulSetObjectiveLensMagnification(device, 2, 20000), 0);
    ASSERT_EQ(yulSetObjectiveLensName(device, 2, 64, "PLANAPO 20X"), 0);
    ASSERT_EQ(yulGetAFParameterTables(device, 1, 2, &count, &value), 0);
    EXPECT_EQ(value, 37);
    EXPECT_EQ(yulGetAFParameterTables(device, 19, 2, &count, &value), 3);
    ASSERT_EQ(yulSetRevolverPosition(device, 0, 2), 0);
    ASSERT_EQ(yulSetObservation(device, 0, 1), 0);
    ASSERT_EQ(yulSetAFStatus(device, 0, 1), 0);
    EXPECT_EQ(server.Instrument().Snapshot().afTable, 37);
    int32_t status = 0;
    ASSERT_EQ(yulGetAFStatus(device, &status), 0);
    EXPECT_EQ(status, 3);  // tracing
    EXPECT_EQ(yulSetAFStatus(device, 0, 0), 0);
    EXPECT_EQ(server.Instrument().Snapshot().afStatus, "OFF");

    // Search centre and zone: a zone before any centre is only kept; the limits read back give
    // both.
    ASSERT_EQ(yulSetAFSearchZone(device, 1000000), 0);
    int64_t centre = 0;
    ASSERT_EQ(yulGetAFSearchCenterPosition(device, &centre), 0);
    EXPECT_EQ(centre, 5000000000LL);  // (600000 + 400000) / 2 steps
    ASSERT_EQ(yulSetAFSearchCenterPosition(device, 4000000000LL), 0);
    EXPECT_EQ(server.Instrument().Snapshot().afNear, 500000);  // centre + zone of 100000 steps
    EXPECT_EQ(server.Instrument().Snapshot().afFar, 300000);
}

TEST_F(DovFixture, FaultsOfTheLineEndInAResultAndTheNextCommandWorks) {
    Login();
    int32_t position = 0;
    int64_t focus = 0;
    server.InjectFault(zephsim::Fault::Garbage);
    EXPECT_EQ(yulGetRevolverPosition(device, &position), 0);
    server.InjectFault(zephsim::Fault::Cut, 1, 50);
    EXPECT_EQ(yulGetCubePosition(device, &position), 0);
    server.InjectFault(zephsim::Fault::Delay, 1, 300);
    EXPECT_EQ(yulGetSamplePosition(device, kFocus, &focus), 0);
    const auto start = std::chrono::steady_clock::now();
    server.InjectFault(zephsim::Fault::Drop);
    EXPECT_EQ(yulSetCondenserPosition(device, 0, 3), 7);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // the reply wait, not a hang
    EXPECT_EQ(yulSetCubePosition(device, 0, 2), 0);
    // The same word again: the abandoned command does not take the new reply.
    EXPECT_EQ(yulGetCondenserPosition(device, &position), 0);
    EXPECT_EQ(position, 3);  // the move was made; only its reply was lost
    server.InjectFault(zephsim::Fault::Delay, 1, 3500);  // later than the reply wait
    EXPECT_EQ(yulSetLampVoltage(device, 0, 30, 5000), 7);
    EXPECT_EQ(yulGetRevolverPosition(device, &position), 0);
}

// An instrument that stops answering: the status query fails, also when the command task takes
// the query as answered once its time ran out after other lines (a wait longer than the task's
// 5 s check, and a notice from the instrument meanwhile), and never hands out the cached status.
TEST_F(DovFixture, ASilentInstrumentsStatusQueryFailsAndGivesNoStatus) {
    Login();
    ASSERT_EQ(yulChangeTimeOut(device, 1000000, 12000000), 0);
    server.InjectFault(zephsim::Fault::Drop, 10);
    std::thread instrument([&] {
        for (int i = 0; i < 1000 && !Received(server, "1LOG?"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        server.TurnNosepieceByHand(3);  // a line, but not the answer
    });
    int32_t status = 55;
    EXPECT_EQ(yulGetRemoteStatus(device, 0, &status), 7);
    instrument.join();
    EXPECT_EQ(status, 55);
    EXPECT_EQ(yulGetRemoteStatus(device, 0, &status), 7);
    EXPECT_EQ(status, 55);
}

TEST_F(DovFixture, NewLoginAfterADisconnect) {
    Login();
    server.InjectFault(zephsim::Fault::Disconnect);
    int32_t position = 0;
    EXPECT_NE(yulGetRevolverPosition(device, &position), 0);
    ASSERT_TRUE(server.Reconnect());
    ASSERT_EQ(yulExit(device), 0);
    Initialize();
    Login();
    ASSERT_EQ(yulSetRevolverPosition(device, 0, 4), 0);
    EXPECT_EQ(server.Instrument().Snapshot().nosepiece, 4);
}

TEST_F(DovFixture, AberrationLensAndAdjustment) {
    Login();
    ASSERT_EQ(yulSetAberLensPosition(device, 0, 120), 0);  // from the instrument's 200
    EXPECT_TRUE(Received(server, "2AMOV F,80"));
    int32_t position = 0;
    ASSERT_EQ(yulGetAberLensPosition(device, &position), 0);
    EXPECT_EQ(position, 120);
    // A 1x objective has no step row; a 10x objective has.
    ASSERT_EQ(yulSetObjectiveLensMagnification(device, 1, 1000), 0);
    ASSERT_EQ(yulSetAberLensStepSize(device, 1, 4), 0);
    int32_t step = 9;
    ASSERT_EQ(yulGetAberLensStepSize(device, 1, &step), 0);
    EXPECT_EQ(step, 0);
    ASSERT_EQ(yulSetObjectiveLensMagnification(device, 2, 10000), 0);
    ASSERT_EQ(yulSetAberLensStepSize(device, 2, 4), 0);
    ASSERT_EQ(yulGetAberLensStepSize(device, 2, &step), 0);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(yulSetAberLensStepSize(device, 8, 4), 3);
    EXPECT_EQ(yulPrepareAFAdjustment(device), 8);  // not the sensor-type unit
    EXPECT_EQ(yulSetTopLensParameters(device, 100, 4, 1), 3);
    EXPECT_EQ(yulSetTopLensParameters(device, 100, 5, 2), 0);
}
