// The inverted plug-in loaded through the front library, driving its simulated microscope over
// a pseudo-terminal: login and discovery, the frame's units, prism and bottom port, focus in
// the microscope's steps, notifications and faults of the line.
#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "board/core/yul_types.h"
#include "microscope/comm/tests/comm_test_support.h"
#include "sim/microscope/sim_server.h"

extern "C" {
// The entry points are declared by hand with C linkage, which carries no parameter types: a
// signature that differs from the library's still links and then passes wrong arguments. Keep
// these lines in step with the library.
int32_t yulCreate(void** device, int32_t type, int32_t count, int32_t* arguments);
int32_t yulRelease(void* device, int32_t value, int32_t* pointer);
int32_t yulInitialize(void* device, int32_t count, int32_t* arguments);
int32_t yulExit(void* device);
int32_t yulRegisterCallback(void* device, YUL_CALLBACK callback, void* user);
int32_t yulSetRemoteStatus(void* device, int32_t asynchronous, int32_t unit, int32_t status);
int32_t yulGetRemoteStatus(void* device, int32_t unit, int32_t* status);
int32_t yulQueryComponentCategory(void* device, int32_t* count, int32_t* values);
int32_t yulSetRevolverPosition(void* device, int32_t asynchronous, int32_t position);
int32_t yulGetRevolverPosition(void* device, int32_t* position);
int32_t yulSetCubePosition(void* device, int32_t asynchronous, int32_t position);
int32_t yulGetCubePosition(void* device, int32_t* position);
int32_t yulSetShutterStatus(void* device, int32_t asynchronous, int32_t target, int32_t status);
int32_t yulGetShutterStatus(void* device, int32_t target, int32_t* status);
int32_t yulSetLightFilterPosition(void* device, int32_t asynchronous, int32_t target, int32_t position);
int32_t yulGetLightFilterPosition(void* device, int32_t target, int32_t* position);
int32_t yulSetPrismStatus(void* device, int32_t asynchronous, int32_t position);
int32_t yulGetPrismStatus(void* device, int32_t* position);
int32_t yulSetBottomPortStatus(void* device, int32_t asynchronous, int32_t state);
int32_t yulGetBottomPortStatus(void* device, int32_t* state);
int32_t yulGetMicroscopeSensorStatus(void* device, int32_t unit, int32_t sensor, int32_t* state);
// Positions, distances and limits of the sample axes are 64-bit, unlike the other values passed
// here.
int32_t yulSetSamplePosition(void* device, int32_t asynchronous, int32_t axis, int64_t position);
int32_t yulGetSamplePosition(void* device, int32_t axis, int64_t* position);
int32_t yulMoveSample(void* device, int32_t asynchronous, int32_t axis, int64_t distance);
int32_t yulSetAFStatus(void* device, int32_t asynchronous, int32_t mode);
int32_t yulGetConfocalDiskStatus(void* device, int32_t* state);
int32_t yulGetMSLastError(void* device, int32_t* value, char* text, int32_t* length);
int32_t yulSetConfocalDiskStatus(void* device, int32_t asynchronous, int32_t state);
int32_t yulSetConfocalDiskRotationSpeed(void* device, int32_t unit, int32_t reserved, int32_t speed);
int32_t yulGetConfocalDiskRotationSpeed(void* device, int32_t unit, int32_t* speed);
int32_t yulSetConfocalDiskControlStatus(void* device, int32_t enabled, int32_t target, int32_t which, int32_t position);
int32_t yulSetTopLensPosition(void* device, int32_t asynchronous, int32_t position);
int32_t yulSetJogStepSize(void* device, int32_t jog, int32_t size);
int32_t yulSetObjectiveLensName(void* device, int32_t position, int32_t length, const char* name);
int32_t yulGetObjectiveLensName(void* device, int32_t position, int32_t* length, char* name);
int32_t yulSetObjectiveLensMagnification(void* device, int32_t position, int32_t magnification);
int32_t yulGetObjectiveLensMagnification(void* device, int32_t position, int32_t* magnification);
int32_t yulSetSampleFarLimit(void* device, int32_t axis, int64_t limit);
int32_t yulSetJogStepSizePerRevolver(void* device, int32_t jog, int32_t position, int32_t size);
int32_t yulGetJogStepSizePerRevolver(void* device, int32_t jog, int32_t position, int32_t* size);
int32_t yulGetAFStatus(void* device, int32_t* status);
int32_t yulReadConfigurationData(void* device, int32_t unit, int32_t reserved, const char* name);
int32_t yulWriteConfigurationData(void* device, int32_t unit, int32_t reserved, const char* name);
}

namespace {

// The tests that start their own server map kPort + 1, + 2 and + 3, so none of them shares a
// number with the fixture or with another.
constexpr int kPort = 19;
constexpr int32_t kFocus = 2;

// Gives each test a running simulated microscope and a device that is already logged in to it. The
// server is started and its port mapped before the device is initialised, since the device opens
// that port.
class QirFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.MapPort(kPort));
        int32_t transport = YUL_OBJECT_RS232C;
        ASSERT_EQ(yulCreate(&device, YUL_OBJECT_INVERTED_MICROSCOPE, 1, &transport), 0);
        // The callback is registered before the login, so reports raised by the login itself reach
        // the recorder too.
        ASSERT_EQ(yulRegisterCallback(device, &commtest::Recorder::Callback, &recorder), 0);
        int32_t settings[12] = {512, 512, 1000000, 3000000, kPort, 1, 9600, 0, 0, 0, 8, 0};
        ASSERT_EQ(yulInitialize(device, 12, settings), 0);
        // Unit 0 with status 1 is the login; the call is synchronous, so discovery of the units
        // can be checked as soon as SetUp returns.
        ASSERT_EQ(yulSetRemoteStatus(device, 0, 0, 1), 0);
    }
    // The device is exited and released while the simulated microscope still runs; the server
    // stops last, so that the exit has a line to talk to.
    void TearDown() override {
        yulExit(device);
        yulRelease(device, 0, nullptr);
        server.Stop();
    }
    zephsim::CSimServer server{zephsim::DefaultConfig(zephsim::Series::Inverted)};
    // The device holds this address as its callback argument. As a member the recorder lives until
    // after TearDown has released the device.
    commtest::Recorder recorder;
    void* device = nullptr;
};

}  // namespace

TEST_F(QirFixture, LoginAndUnitsOfTheFrame) {
    // The twelve values follow the inverted order of FillComponentCategories: for example slot 3
    // is the focus kind, where 4 stands for the "QUORN" unit, and slot 11 the confocal disk.
    int32_t count = 0, values[12] = {};
    ASSERT_EQ(yulQueryComponentCategory(device, &count, values), 0);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[2], 6);
    EXPECT_EQ(values[3], 4);   // the drift-compensation unit
    EXPECT_EQ(values[4], 5);   // condenser positions
    EXPECT_EQ(values[5], 6);   // filter wheel
    EXPECT_EQ(values[6], 6);   // mirror unit
    EXPECT_EQ(values[8], 1);   // bottom port
    EXPECT_EQ(values[11], 0);  // no confocal disk
    int32_t status = 0;
    ASSERT_EQ(yulGetRemoteStatus(device, 0, &status), 0);
    EXPECT_EQ(status, 1);
    // 8 is the answer for a unit that is not there, in keeping with the 0 in slot 11 above.
    EXPECT_EQ(yulGetConfocalDiskStatus(device, &status), 8);
    EXPECT_EQ(yulSetTopLensPosition(device, 0, 100), 2);  // upright series only

    ASSERT_EQ(yulSetCubePosition(device, 0, 3), 0);
    EXPECT_EQ(server.Instrument().Snapshot().cube, 3);
    int32_t position = 0;
    // Target 50 reads the position that yulSetCubePosition has just set, so cube and mirror unit
    // are one component under two calls.
    ASSERT_EQ(yulGetLightFilterPosition(device, 50, &position), 0);  // the mirror unit
    EXPECT_EQ(position, 3);
    // Target 32 is the third wheel, index 2 in the snapshot; target 52 below is refused with 3 as
    // a bad argument.
    ASSERT_EQ(yulSetLightFilterPosition(device, 0, 32, 5), 0);
    EXPECT_EQ(server.Instrument().Snapshot().wheel[2], 5);
    EXPECT_EQ(yulSetLightFilterPosition(device, 0, 52, 1), 3);
    // Status 2 closes a shutter and 3 opens it. Targets 30 and 50 reach the snapshot's entries 1
    // and 2, so each call must change its own shutter only.
    ASSERT_EQ(yulSetShutterStatus(device, 0, 30, 2), 0);
    ASSERT_EQ(yulSetShutterStatus(device, 0, 50, 3), 0);
    EXPECT_TRUE(server.Instrument().Snapshot().shutterClosed[1]);
    EXPECT_FALSE(server.Instrument().Snapshot().shutterClosed[2]);
    ASSERT_EQ(yulGetShutterStatus(device, 30, &status), 0);
    EXPECT_EQ(status, 2);
    // Target 31 gets 8, absent, not the 3 of an argument out of range.
    EXPECT_EQ(yulSetShutterStatus(device, 0, 31, 2), 8);

    ASSERT_EQ(yulGetPrismStatus(device, &status), 0);
    EXPECT_EQ(status, 12);
    EXPECT_EQ(yulSetPrismStatus(device, 0, 14), 3);
    ASSERT_EQ(yulGetBottomPortStatus(device, &status), 0);
    EXPECT_EQ(status, 3);
    ASSERT_EQ(yulSetBottomPortStatus(device, 0, 2), 0);

    // No sensor of that kind on this series, and no writing through a null pointer.
    status = 9;
    // The 9 stored before the call shows that the 0 was really written and is not left over from
    // an earlier result.
    EXPECT_EQ(yulGetMicroscopeSensorStatus(device, 3, 0, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(yulGetMicroscopeSensorStatus(device, 6, 0, nullptr), 3);
}

TEST_F(QirFixture, FocusInStepsAndAutofocusWithoutATable) {
    // One step of the microscope is 10000 position units, so 1000000 arrives as 100 steps and
    // reads back without loss.
    ASSERT_EQ(yulSetSamplePosition(device, 0, kFocus, 1000000), 0);  // 100 steps
    int64_t position = 0;
    ASSERT_EQ(yulGetSamplePosition(device, kFocus, &position), 0);
    EXPECT_EQ(position, 1000000);
    EXPECT_EQ(server.Instrument().Snapshot().focus, 100);
    // The count of received lines is taken first, so that a move of no steps can be told from one
    // that was sent and changed nothing.
    const size_t before = server.Instrument().Snapshot().received.size();
    ASSERT_EQ(yulMoveSample(device, 0, kFocus, 5000), 0);  // less than one step: nothing sent
    EXPECT_EQ(server.Instrument().Snapshot().received.size(), before);
    EXPECT_EQ(yulSetJogStepSize(device, 0, 0), 3);
    EXPECT_EQ(yulSetAFStatus(device, 0, 1), 3);  // no table value for this objective
    // The asynchronous call fails in the same way: it returns 3 at once and also posts report
    // 1026, so a caller that only listens to the callback learns of it as well.
    ASSERT_EQ(yulSetAFStatus(device, 1, 1), 3);
    auto report = recorder.Take(1026);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 12);
    EXPECT_EQ(report->lparam, 0);  // the inverted series passes the error text instead
}

TEST_F(QirFixture, NotificationsAndFaults) {
    // Notices from the instrument arrive as report 1031: wparam tells the kind, 104 for a button
    // and 106 for the nosepiece, and lparam carries the button number or the new position.
    server.PressButton(2, true);
    auto report = recorder.Take(1031);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 104);
    EXPECT_EQ(report->lparam, 2);
    server.TurnNosepieceByHand(4);  // nosepiece notices are on after login
    report = recorder.Take(1031);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 106);
    EXPECT_EQ(report->lparam, 4);

    // An error line of the instrument: the inverted series hands over its text.
    server.Send("1ERR E0A");
    report = recorder.Take(1032);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lparam, 0);

    server.InjectFault(zephsim::Fault::Drop);
    // The dropped exchange ends in 7. The calls after it succeed without a new login, so one lost
    // exchange must leave neither the line nor the waiting state blocked.
    EXPECT_EQ(yulSetCubePosition(device, 0, 2), 7);
    int32_t position = 0;
    EXPECT_EQ(yulSetRevolverPosition(device, 0, 2), 0);
    EXPECT_EQ(yulGetCubePosition(device, &position), 0);
    server.InjectFault(zephsim::Fault::Garbage);
    // Garbage on the line does not fail the query: the reader has to pass over it and still find
    // the reply.
    EXPECT_EQ(yulGetCubePosition(device, &position), 0);
}

TEST(QirPeek, AStatusWordOfZeroIsAnAnswerToo) {
    // A confocal unit whose status word reads 00: the peek that waits for it gets 0 at once.
    zephsim::InstrumentConfig config = zephsim::DefaultConfig(zephsim::Series::Inverted);
    // The fixture's default instrument has no confocal disk, so this test sets up its own server
    // and device.
    config.confocalStatus = 0;
    zephsim::CSimServer server(config);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.MapPort(kPort + 1));
    void* device = nullptr;
    int32_t transport = YUL_OBJECT_RS232C;
    ASSERT_EQ(yulCreate(&device, YUL_OBJECT_INVERTED_MICROSCOPE, 1, &transport), 0);
    int32_t settings[12] = {512, 512, 1000000, 3000000, kPort + 1, 1, 9600, 0, 0, 0, 8, 0};
    ASSERT_EQ(yulInitialize(device, 12, settings), 0);
    commtest::Recorder recorder;
    // Registered before the login, because the watching pass that reports the disk starts only
    // with a session.
    ASSERT_EQ(yulRegisterCallback(device, &commtest::Recorder::Callback, &recorder), 0);
    ASSERT_EQ(yulSetRemoteStatus(device, 0, 0, 1), 0);
    int32_t count = 0, values[12] = {};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(yulQueryComponentCategory(device, &count, values), 0);
    // The time limit is the point of the test: if a status of 0 were taken for "nothing received
    // yet", the peek would wait out its time limit before going on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(values[11], 1);  // the disk unit is there
    // It does not report itself working (bit 1): the watching pass says so once and stops.
    int32_t value = 0, length = 64;
    // One byte more than the length passed in, which leaves room for the terminating zero.
    char text[65] = {};
    // The report comes from the watching pass and not from the query above, so it gets a wait
    // limit of its own.
    const auto report = recorder.Take(1032, 4000);
    ASSERT_TRUE(report);
    ASSERT_EQ(yulGetMSLastError(device, &value, text, &length), 0);
    EXPECT_STREQ(text, "DiskUnitError");
    yulExit(device);
    yulRelease(device, 0, nullptr);
}

TEST_F(QirFixture, ConfigurationFileRoundTripAndTheAutofocusTable) {
    const std::string folder = ::testing::TempDir() + "QirConfig";
    // The folder is emptied first, so a configuration file left by an earlier run cannot satisfy
    // the checks below.
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    const std::string longName = "PLANFL 20X " + std::string(40, 'Q');  // longer than 31 characters
    ASSERT_EQ(yulSetObjectiveLensMagnification(device, 2, 20000), 0);
    // The length of 99 is larger than the 51 characters of the name; the name read back must still
    // end where the string ends.
    ASSERT_EQ(yulSetObjectiveLensName(device, 2, 99, longName.c_str()), 0);
    // -1 is not kept as the far limit: the file written below shows 100 in its place.
    ASSERT_EQ(yulSetSampleFarLimit(device, kFocus, -1), 0);
    ASSERT_EQ(yulSetJogStepSizePerRevolver(device, 0, 3, 0), 0);  // outside 1 to 10: saved as 10
    ASSERT_EQ(yulWriteConfigurationData(device, 0, 0, folder.c_str()), 0);
    std::ifstream in(folder + "/QIRDef.cfg");
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_NE(written.str().find("FocusFarLimit=100"), std::string::npos);
    // The magnification is kept in thousandths but written as a decimal number, so 20000 becomes
    // 20.000.
    EXPECT_NE(written.str().find("Mag2=20.000"), std::string::npos);
    // The drift-compensation table is never written with INI keys.
    EXPECT_EQ(yulWriteConfigurationData(device, 0, 0, (folder + "/YulQUORN.ini").c_str()), 3);

    // Read back by a second device.
    void* other = nullptr;
    int32_t transport = YUL_OBJECT_RS232C;
    ASSERT_EQ(yulCreate(&other, YUL_OBJECT_INVERTED_MICROSCOPE, 1, &transport), 0);
    // The second device is neither initialised nor logged in: reading a configuration needs no
    // line to a microscope.
    ASSERT_EQ(yulReadConfigurationData(other, 0, 0, folder.c_str()), 0);
    char name[128] = {};
    int32_t length = 127, magnification = 0, step = 0;
    ASSERT_EQ(yulGetObjectiveLensName(other, 2, &length, name), 0);
    EXPECT_EQ(std::string(name), longName);
    ASSERT_EQ(yulGetObjectiveLensMagnification(other, 2, &magnification), 0);
    EXPECT_EQ(magnification, 20000);
    ASSERT_EQ(yulGetJogStepSizePerRevolver(other, 0, 3, &step), 0);
    EXPECT_EQ(step, 10);
    yulRelease(other, 0, nullptr);

    // The drift-compensation table (unit 9) gives the objective at position 2 its value.
    {
        // Binary mode keeps the carriage returns exactly as written here.
        std::ofstream table(folder + "/YulQUORN.ini", std::ios::binary);
        // The row is found by objective, so its name and 20000 have to equal what was set for
        // position 2 above. The 41 stands in the column AF-TBLDIABF-N.
        table << "File Version,01.00.00.00\r\nAF-OBNAME,AF-OBMAG,AF-TBLDIABF-N\r\n" << longName << ",20000,41\r\n";
    }
    ASSERT_EQ(yulReadConfigurationData(device, 9, 0, folder.c_str()), 0);
    // The table value belongs to the objective in use, so the nosepiece has to stand at position 2
    // before autofocus is started.
    ASSERT_EQ(yulSetRevolverPosition(device, 0, 2), 0);
    // The same call is refused with 3 when no table has been read; now it succeeds and sends the
    // 41.
    ASSERT_EQ(yulSetAFStatus(device, 0, 1), 0);
    EXPECT_EQ(server.Instrument().Snapshot().afTable, 41);
    int32_t status = 0;
    ASSERT_EQ(yulGetAFStatus(device, &status), 0);
    // The status read back is 3, not the mode 1 that was passed in.
    EXPECT_EQ(status, 3);
}

TEST(QirCommandLog, WrittenOnlyWithTheDebugFileAndNeverTruncated) {
    char previous[4096] = {};
    // The log and its marker file are looked up in the current directory, so the test moves to its
    // own folder and has to remember where it came from.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    const std::string folder = ::testing::TempDir() + "QirLog";
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    zephsim::CSimServer server(zephsim::DefaultConfig(zephsim::Series::Inverted));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.MapPort(kPort + 2));
    // One complete life of a device, from creation to release, so each call opens the log anew. An
    // ASSERT in here leaves only the lambda, not the test.
    auto session = [&] {
        void* device = nullptr;
        int32_t transport = YUL_OBJECT_RS232C;
        ASSERT_EQ(yulCreate(&device, YUL_OBJECT_INVERTED_MICROSCOPE, 1, &transport), 0);
        int32_t settings[12] = {512, 512, 1000000, 3000000, kPort + 2, 1, 9600, 0, 0, 0, 8, 0};
        ASSERT_EQ(yulInitialize(device, 12, settings), 0);
        EXPECT_EQ(yulSetRemoteStatus(device, 0, 0, 1), 0);
        EXPECT_EQ(yulSetRevolverPosition(device, 0, 2), 0);
        // Position 9 is refused on purpose: it gives the log an operation that starts and does not
        // end.
        EXPECT_NE(yulSetRevolverPosition(device, 0, 9), 0);
        yulExit(device);
        yulRelease(device, 0, nullptr);
    };
    // A missing file reads as empty text, so the first check below covers both no log and an empty
    // one. Binary mode keeps the line ends visible.
    auto logText = [&] {
        std::ifstream in(folder + "/_CommandLog.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    session();
    EXPECT_EQ(logText(), "");  // no ".\Debug.txt": no log
    { std::ofstream marker(folder + "/Debug.txt"); }
    session();
    const std::string first = logText();
    // The arrows mark the direction: 送信 is a line sent to the microscope, 受信 one received from it.
    EXPECT_NE(first.find("←送信  "), std::string::npos);
    EXPECT_NE(first.find(" 1LOG IN\r\n"), std::string::npos);
    EXPECT_NE(first.find("受信→　"), std::string::npos);
    // Each operation between its step lines: started, and ended only when it succeeded.
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = first.find(text); at != std::string::npos; at = first.find(text, at + 1)) ++n;
        return n;
    };
    // 開始 means started and 終了 ended. The two nosepiece changes of a session, to 2 and to 9, give
    // two starts but a single end.
    EXPECT_EQ(count(" SetRemoteStatus 開始\r\n"), 1u);
    EXPECT_EQ(count(" SetRemoteStatus 終了\r\n"), 1u);
    EXPECT_EQ(count(" SetRevolverPosition 開始\r\n"), 2u);
    EXPECT_EQ(count(" SetRevolverPosition 終了\r\n"), 1u);
    const size_t started = first.find(" SetRevolverPosition 開始");
    // The last dashes before the operation's name must stand right after the last line break
    // before it, so they begin the same line. On the first line rfind gives npos, and npos + 1 is
    // 0, the start of the text.
    EXPECT_EQ(first.rfind("------  ", started), first.rfind("\n", started) + 1);  // a step line
    // The search starts at the step line, so a command sent earlier cannot match.
    const size_t sent = first.find(" 1OB 2\r\n", started);  // the command line between them
    ASSERT_NE(sent, std::string::npos);
    EXPECT_LT(sent, first.find(" SetRevolverPosition 終了"));
    session();
    const std::string second = logText();
    EXPECT_GT(second.size(), first.size());
    // The whole of the earlier log must still be the beginning of the new one; a larger size alone
    // would not rule out a rewrite.
    EXPECT_EQ(second.compare(0, first.size(), first), 0);  // appended
    // Later tests in this process would otherwise run in a folder whose Debug.txt switches the log
    // on.
    ASSERT_EQ(::chdir(previous), 0);
}

TEST(QirConfocal, DiskInAndOutRotationAndItsStateAcrossALogout) {
    zephsim::InstrumentConfig config = zephsim::DefaultConfig(zephsim::Series::Inverted);
    config.confocalStatus = 0x02;  // a disk unit that works
    zephsim::CSimServer server(config);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.MapPort(kPort + 3));
    void* device = nullptr;
    int32_t transport = YUL_OBJECT_RS232C;
    ASSERT_EQ(yulCreate(&device, YUL_OBJECT_INVERTED_MICROSCOPE, 1, &transport), 0);
    int32_t settings[12] = {512, 512, 1000000, 3000000, kPort + 3, 1, 9600, 0, 0, 0, 8, 0};
    ASSERT_EQ(yulInitialize(device, 12, settings), 0);
    ASSERT_EQ(yulSetRemoteStatus(device, 0, 0, 1), 0);
    // Both start at 5, a value none of the checks below expects, so a call that writes nothing is
    // noticed.
    int32_t state = 5, speed = 5;
    ASSERT_EQ(yulGetConfocalDiskStatus(device, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(yulSetConfocalDiskStatus(device, 1, 1), 3);  // synchronous only
    // The filter wheel goes to position 4 whenever the disk is in.
    ASSERT_EQ(yulSetConfocalDiskControlStatus(device, 1, 32, 1, 4), 0);
    ASSERT_EQ(yulSetConfocalDiskStatus(device, 0, 1), 0);
    EXPECT_TRUE(server.Instrument().Snapshot().diskIn);
    // The wheel is not moved by a call of its own: putting the disk in carries out the setting
    // made just before.
    EXPECT_EQ(server.Instrument().Snapshot().wheel[2], 4);
    ASSERT_EQ(yulGetConfocalDiskStatus(device, &state), 0);
    EXPECT_EQ(state, 1);
    // No speed has been set so far: the disk turns at 3000 as soon as it is in.
    ASSERT_EQ(yulGetConfocalDiskRotationSpeed(device, 0, &speed), 0);
    EXPECT_EQ(speed, 3000);
    // A speed of 0 stops the rotation and leaves the disk in the light path, as the checks after
    // the next login show.
    ASSERT_EQ(yulSetConfocalDiskRotationSpeed(device, 0, 0, 0), 0);
    EXPECT_FALSE(server.Instrument().Snapshot().diskRotating);
    ASSERT_EQ(yulGetConfocalDiskRotationSpeed(device, 0, &speed), 0);
    EXPECT_EQ(speed, 0);
    // Logged out with the disk stopped: the next login leaves it stopped.
    ASSERT_EQ(yulSetRemoteStatus(device, 0, 0, 0), 0);
    ASSERT_EQ(yulSetRemoteStatus(device, 0, 0, 1), 0);
    EXPECT_TRUE(server.Instrument().Snapshot().diskIn);
    EXPECT_FALSE(server.Instrument().Snapshot().diskRotating);
    // The disk taken out at the instrument reads as out.
    server.Instrument().Answer("1LOG IN");
    // These lines go straight to the instrument, past the device, so the device can learn of the
    // change only by asking. A remembered state would still read 1 here.
    server.Instrument().Answer("1pokeb D0017,6");
    ASSERT_EQ(yulGetConfocalDiskStatus(device, &state), 0);
    EXPECT_EQ(state, 0);
    yulExit(device);
    yulRelease(device, 0, nullptr);
}
