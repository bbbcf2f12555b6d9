// CZephYul: life cycle, remote control, numbering, configuration folders, the controller's calls.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "microscope/wrapper/sw_proc_factory.h"
#include "microscope/wrapper/tests/wrapper_test_support.h"
#include "platform/library.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace {

using platform::RegistryRoot;

// A second ZephYulCreate on a wrapper that already has a device answers success without calling
// the library again, so callers may repeat it. The call count of 1 at the end is what proves it.
TEST_F(WrapperTest, CreateMakesTheDeviceOnceAndItsCompanions) {
    Make();
    void* token = nullptr;
    std::string trace;
    ASSERT_EQ(wrapper->ZephYulCreate(0, &token, &trace), YUL_SUCCESS);
    EXPECT_NE(trace.find("lObject=11, 1, lComm=202"), std::string::npos) << trace;
    EXPECT_NE(token, nullptr);
    EXPECT_NE(wrapper->UnitManager(), nullptr);
    // Creation makes the unit manager but does not ask which frame is attached. The type stays
    // FRAME_UNKNOWN until a login builds the model.
    EXPECT_EQ(wrapper->GetFrameType(), CZephYul::FRAME_UNKNOWN);
    ASSERT_EQ(wrapper->ZephYulCreate(0, &token), YUL_SUCCESS);
    EXPECT_EQ(device.CountOf("yulCreate"), 1);
    EXPECT_EQ(device.CallsOf("yulCreate")[0].args, std::vector<int64_t>({11, 1, 202}));
}

TEST_F(WrapperTest, CreateFailureLeavesNothingBehind) {
    Make();
    device.Fail("yulCreate", YUL_FAILED, 1);
    void* token = nullptr;
    EXPECT_EQ(wrapper->ZephYulCreate(1, &token), YUL_FAILED);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(wrapper->UnitManager(), nullptr);
    int32_t arguments[13] = {};
    // A full set of 13 arguments does not help without a device: initialization depends on an
    // earlier successful ZephYulCreate.
    EXPECT_EQ(wrapper->ZephYulInitialize(arguments, 13), YUL_FAILED);
    // With the wrapper gone, TearDown skips Disconnect, which would otherwise exit and release a
    // device that was never created.
    wrapper.reset();
}

// SetRemoteStatus answers 1 when the state changed and 0 otherwise, so 0 covers both a refused
// request and one that was already fulfilled. The raw result codes come from
// ZephYulSetRemoteStatus.
TEST_F(WrapperTest, RemoteControlBuildsOnceAndReportsNothingToDoAsFailure) {
    Connect();
    // Logging out before ever logging in: refused, nothing sent.
    device.ClearCalls();
    EXPECT_EQ(wrapper->SetRemoteStatus(0), 0);
    EXPECT_TRUE(device.Calls().empty());

    ASSERT_EQ(wrapper->SetRemoteStatus(1), 1);
    // The calls were cleared before this login, so entry 0 is the first time-out this login set.
    EXPECT_EQ(device.CallsOf("yulChangeOffsetTimeOut")[0].args, std::vector<int64_t>({27000000, 27000000}));
    EXPECT_EQ(device.CallsOf("yulSetRemoteStatus")[0].args, std::vector<int64_t>({0, 100, 1}));
    EXPECT_EQ(wrapper->GetFrameType(), CZephYul::FRAME_UPRIGHT_FIRST);
    EXPECT_GT(wrapper->Factory()->Count(), 0u);

    device.ClearCalls();
    // A second login while logged in gives 0 and sends nothing to the device.
    EXPECT_EQ(wrapper->SetRemoteStatus(1), 0);
    EXPECT_EQ(device.CountOf("yulSetRemoteStatus"), 0);

    // Logging out saves the aperture levels per objective.
    ASSERT_TRUE(wrapper->SetASLevel(2345, true));
    // The level set above reaches the settings file at logout, under the key of objective position
    // 1.
    EXPECT_EQ(wrapper->SetRemoteStatus(0), 1);
    EXPECT_EQ(platform::profileString("APERTURE_STOP", "AS_OF_REVOLVER_POS_1", "", options.settingsFile), "2345");

    // Logging in again subscribes and refreshes the same model.
    auto* units = wrapper->UnitManager()->GetRevolver();
    // The same revolver pointer before and after shows that the model was kept. Code holding unit
    // pointers can rely on them across a logout and login.
    EXPECT_EQ(wrapper->SetRemoteStatus(1), 1);
    EXPECT_EQ(wrapper->UnitManager()->GetRevolver(), units);
}

// A busy answer is retried after a 100 ms sleep on the fake clock, up to 30 times, and then the
// last result is handed back.
TEST_F(WrapperTest, BusyDeviceIsAskedAgainEveryHundredMilliseconds) {
    Connect();
    {
        // The inner block ends the guard before the wrapper is called, because that call reaches
        // the fake again.
        auto guard = device.Lock();
        device.busyRemote = 2;
    }
    EXPECT_EQ(wrapper->SetRemoteStatus(1), 1);
    // Two busy answers and one success make 3 calls with 2 sleeps between them: 2 × 100 = 200 ms.
    EXPECT_EQ(device.CountOf("yulSetRemoteStatus"), 3);
    EXPECT_EQ(clock.Slept(), 200u);
    {
        auto guard = device.Lock();
        device.busyRemote = 100;
    }
    device.ClearCalls();
    EXPECT_EQ(wrapper->ZephYulSetRemoteStatus(0), 1025);
    // One first call plus 30 repeats gives 31, although the fake would stay busy for 100.
    EXPECT_EQ(device.CountOf("yulSetRemoteStatus"), 31);
    // Slept() adds up over the whole test: 200 ms from the login plus 30 × 100 ms from this
    // logout.
    EXPECT_EQ(clock.Slept(), 3200u);
}

TEST_F(WrapperTest, AFailedFirstLoginLeavesTheModelToBeBuiltAtTheNext) {
    Connect();
    // The failure is armed for one call. If a time-out were retried like a busy answer, the second
    // try would succeed and this login would return 1.
    device.Fail("yulSetRemoteStatus", YUL_TIMEOUT, 1);
    EXPECT_EQ(wrapper->SetRemoteStatus(1), 0);
    EXPECT_EQ(wrapper->GetFrameType(), CZephYul::FRAME_UNKNOWN);
    EXPECT_EQ(wrapper->Factory()->Count(), 0u);

    ASSERT_EQ(wrapper->SetRemoteStatus(1), 1);
    EXPECT_EQ(wrapper->GetFrameType(), CZephYul::FRAME_UPRIGHT_FIRST);
    // The press must meet an idle device. Code 17 is the button of objective 2 (15 + 2), so a
    // nosepiece call shows that the late build also connected the hand switches.
    ASSERT_TRUE(device.WaitIdle());
    device.Press(17);
    ASSERT_TRUE(device.WaitForCalls("yulSetRevolverPosition", 1));
}

// The frame is asked for again at the next login after a failed build. An unsupported frame
// therefore leaves the wrapper usable, with the type still FRAME_UNKNOWN.
TEST_F(WrapperTest, AnUnknownFrameIsBuiltOnceTheDeviceReportsAKnownOne) {
    device.SetUpright(3);
    Connect();
    EXPECT_EQ(wrapper->ZephYulSetRemoteStatus(1), YUL_NOT_SUPPORTED);
    EXPECT_EQ(wrapper->GetFrameType(), CZephYul::FRAME_UNKNOWN);
    device.SetUpright(2);
    EXPECT_EQ(wrapper->ZephYulSetRemoteStatus(1), YUL_SUCCESS);
    EXPECT_EQ(wrapper->GetFrameType(), CZephYul::FRAME_UPRIGHT_SECOND);
    EXPECT_NE(wrapper->Factory()->FindProcedure(24), nullptr);
}

TEST_F(WrapperTest, AFailedProcedureBuildIsRepeatedWhole) {
    // Objective n takes code 15 + n, so the ninth lands on 15 + 9 = 24, the code of the shutter
    // button on this frame.
    device.SetUpright(1, 9);  // nine objectives run into switch code 24
    Connect();
    EXPECT_EQ(wrapper->ZephYulSetRemoteStatus(1), YUL_NO_RESOURCES);
    // The procedures registered before the clash are dropped too. Any left over would collide with
    // themselves when the next login builds the set again.
    EXPECT_EQ(wrapper->Factory()->Count(), 0u);
    device.SetUpright(1, 6);
    EXPECT_EQ(wrapper->ZephYulSetRemoteStatus(1), YUL_SUCCESS);
    EXPECT_NE(wrapper->Factory()->FindProcedure(24), nullptr);
    // Six objectives take codes 16 to 21, so 21 is the last of them and stays clear of 24.
    EXPECT_NE(wrapper->Factory()->FindProcedure(21), nullptr);
}

TEST(ZephYulNumbering, ControllerIndexesAndDevicePositions) {
    // Indexes 0 to 6 become positions 1 to 7. Anything outside, such as 7 or -1, becomes position
    // 1 instead of an error.
    const std::vector<std::pair<int, int32_t>> toDevice = {{0, 1}, {1, 2}, {6, 7}, {7, 1}, {-1, 1}};
    for (const auto& [index, position] : toDevice) {
        EXPECT_EQ(CZephYul::TranslateYulRevolverPositionNum(index), position) << index;
        EXPECT_EQ(CZephYul::TranslateYulCubePositionNum(index), position) << index;
    }
    // The way back subtracts one for positions 1 to 7 and gives 0 for the rest, so index 0 can
    // mean position 1 or a position out of range.
    const std::vector<std::pair<int32_t, int>> toController = {{1, 0}, {2, 1}, {7, 6}, {8, 0}, {0, 0}};
    for (const auto& [position, index] : toController) {
        EXPECT_EQ(CZephYul::TranslateYulRevolverPositionNumForController(position), index) << position;
        EXPECT_EQ(CZephYul::TranslateYulCubePositionNumForController(position), index) << position;
    }
}

// The whole call list is compared, so an extra, missing or reordered call fails the test. No login
// is needed for these moves.
TEST_F(WrapperTest, MovesSetTheirTimeOutsFirst) {
    Connect();
    device.ClearCalls();
    EXPECT_EQ(wrapper->SetRevolverPosition(2), 1);
    EXPECT_EQ(wrapper->SetCubePosition(0), 1);
    EXPECT_EQ(wrapper->SetShutterStatus(1), 1);
    EXPECT_EQ(wrapper->SetShutterStatus(7), 1);
    std::vector<std::pair<std::string, std::vector<int64_t>>> calls;
    for (const auto& call : device.Calls()) calls.emplace_back(call.name, call.args);
    // Index 2 is sent as position 3 and index 0 as position 1. Shutter value 1 is sent as 3
    // (open), while 7 is sent as 2 (closed), so an unexpected value closes the shutter. Moves set
    // 7000000 for both time-outs and the shutter sets them to 0.
    const std::vector<std::pair<std::string, std::vector<int64_t>>> expected = {
        {"yulChangeOffsetTimeOut", {7000000, 7000000}}, {"yulSetRevolverPosition", {1, 3}},
        {"yulChangeOffsetTimeOut", {7000000, 7000000}}, {"yulSetCubePosition", {1, 1}},
        {"yulChangeOffsetTimeOut", {0, 0}},             {"yulSetShutterStatus", {1, 50, 3}},
        {"yulChangeOffsetTimeOut", {0, 0}},             {"yulSetShutterStatus", {1, 50, 2}}};
    EXPECT_EQ(calls, expected);

    device.Fail("yulChangeOffsetTimeOut", YUL_IO_ERROR, 1);
    device.ClearCalls();
    // When the time-out cannot be set, the move is given up before the nosepiece is asked to turn.
    EXPECT_EQ(wrapper->SetRevolverPosition(3), 0);
    EXPECT_EQ(device.CountOf("yulSetRevolverPosition"), 0);
}

TEST_F(WrapperTest, ReadsAnswerInTheControllersNumbering) {
    Connect();
    {
        auto guard = device.Lock();
        device.revolver = 4;
        device.cube = 1;
        device.shutter[50] = 3;
    }
    int index = -1;
    ASSERT_EQ(wrapper->ZephYulGetRevolverPosition(&index), YUL_SUCCESS);
    EXPECT_EQ(index, 3);
    ASSERT_EQ(wrapper->ZephYulGetCubePosition(&index), YUL_SUCCESS);
    EXPECT_EQ(index, 0);
    int open = 0;
    ASSERT_EQ(wrapper->ZephYulGetShutterStatus(&open), YUL_SUCCESS);
    EXPECT_EQ(open, 1);
    char name[64] = {};
    // The size goes in as the capacity of the buffer, and the count of 12 below does the same for
    // the categories.
    int32_t size = sizeof name;
    // The lens index also counts from 0, so index 2 names the third objective.
    ASSERT_EQ(wrapper->ZephYulGetObjectiveLensName(2, &size, name), YUL_SUCCESS);
    EXPECT_STREQ(name, "Objective 3");
    uint32_t magnification = 0;
    ASSERT_EQ(wrapper->ZephYulGetObjLensMag(0, &magnification), YUL_SUCCESS);
    EXPECT_EQ(magnification, 10000u);
    int32_t categories[12] = {};
    int32_t count = 12;
    ASSERT_EQ(wrapper->ZephYulQueryComponentCategory(categories, &count), YUL_SUCCESS);
    EXPECT_EQ(categories[2], 6);
}

TEST_F(WrapperTest, CubeNamePassesItsOwnSize) {
    Connect();
    const char text[] = "U-MWU2";
    // The text has 6 characters and a terminator, so 7 bytes are allocated. Passing a larger fixed
    // size would make the receiver read beyond the allocation.
    std::unique_ptr<char[]> name(new char[sizeof text]);  // exactly as long as the name
    std::memcpy(name.get(), text, sizeof text);
    ASSERT_EQ(wrapper->ZephYulSetCubeName(1, name.get()), YUL_SUCCESS);
    const auto call = device.CallsOf("yulSetCubeName").back();
    // Index 1 arrives as position 2, and the size of 7 includes the terminator.
    EXPECT_EQ(call.args, std::vector<int64_t>({2, static_cast<int64_t>(sizeof text)}));
    auto guard = device.Lock();
    EXPECT_STREQ(device.lastCubeName.data(), text);
}

// Checks which folder the wrapper hands to the device, read back from the fake after each
// configuration call. The folder comes from the registry, then an INI file, then a built-in
// default.
class ConfigurationFolderTest : public WrapperTest {
protected:
    // Registry values outlive the fixture. A DataPath left by one test would change the default
    // folders that another expects.
    void TearDown() override {
        platform::registryDeleteKey(RegistryRoot::LocalMachine, "SOFTWARE\\ArventoMicro");
        platform::registryDeleteKey(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft");
        WrapperTest::TearDown();
    }
    std::string ReadFolder(int inverted) {
        EXPECT_EQ(wrapper->ZephYulReadConfigurationData(inverted), YUL_SUCCESS);
        auto guard = device.Lock();
        return device.lastFolder;
    }
    std::string WriteFolder(int inverted) {
        EXPECT_EQ(wrapper->ZephYulWriteConfigurationData(inverted), YUL_SUCCESS);
        auto guard = device.Lock();
        return device.lastFolder;
    }
};

TEST_F(ConfigurationFolderTest, EachSeriesFallsBackToItsOwnFolder) {
    Connect();
    EXPECT_EQ(ReadFolder(0), "C:\\Program Files\\Korb-Rask");
    // Without any registry entry the inverted series uses the "List" subfolder; once DataPath is
    // set but names no IniPath, the folder is expected without it.
    EXPECT_EQ(ReadFolder(1), "C:\\Program Files\\Tarn-Rask\\List");
    EXPECT_EQ(WriteFolder(0), "C:\\Program Files\\Korb-Rask");

    // "DataPath" with an INI file that names no "IniPath": the series' own folder.
    const std::string data = testenv::makeTempFolder("tarn");
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::LocalMachine, "SOFTWARE\\ArventoMicro\\Tarn-Rask",
                                            "DataPath", data));
    ASSERT_TRUE(platform::writeProfileString("Other", "Key", "1", data + "/Tarn.ini"));
    EXPECT_EQ(ReadFolder(1), "C:\\Program Files\\Tarn-Rask");
    // An IniPath entry is used exactly as written, with no subfolder added.
    ASSERT_TRUE(platform::writeProfileString("System", "IniPath", "D:\\Tarn", data + "/Tarn.ini"));
    EXPECT_EQ(ReadFolder(1), "D:\\Tarn");
    // Writing looks only at the program's path.
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::LocalMachine,
                                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tarn.exe",
                                            "Path", "E:\\Tarn"));
    // DataPath and IniPath are still set here, yet the result comes from the program's path with
    // "List" appended, so reading and writing can use different folders.
    EXPECT_EQ(WriteFolder(1), "E:\\Tarn\\List");
}

TEST_F(ConfigurationFolderTest, UprightDataPathWithTrailingSeparator) {
    Connect();
    const std::string data = testenv::makeTempFolder("korb");
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::LocalMachine, "SOFTWARE\\ArventoMicro\\Korb-Rask",
                                            "DataPath", data + "\\"));
    // The registry value ends in a backslash while the file is written without a doubled
    // separator. The wrapper has to find the same file either way.
    ASSERT_TRUE(platform::writeProfileString("System", "IniPath", "F:\\Korb", data + "/Korb.ini"));
    EXPECT_EQ(ReadFolder(0), "F:\\Korb");
}

TEST_F(WrapperTest, AFailedReleaseForgetsTheDeviceButKeepsTheCompanions) {
    Connect();
    device.Fail("yulRelease", YUL_FAILED, 1);
    std::string trace;
    // The trace text is filled in on failure as well.
    EXPECT_EQ(wrapper->ZephYulRelease(&trace), YUL_FAILED);
    EXPECT_NE(trace.find("yulRelease(Obj=0x"), std::string::npos);
    EXPECT_NE(wrapper->UnitManager(), nullptr);
    // The handle was dropped by the failed attempt, so this second call passes null to the
    // library. A failed release cannot be retried on the same device.
    EXPECT_EQ(wrapper->ZephYulRelease(), YUL_NOT_SUPPORTED);  // the fake refuses the null handle
    wrapper.reset();
}

TEST_F(WrapperTest, CallbackRegistrationChecksItsFunction) {
    Make();
    EXPECT_EQ(wrapper->ZephMyRegisterCallback(nullptr, nullptr), YUL_INVALID_ARG);
    EXPECT_EQ(wrapper->SetCallback(nullptr, nullptr), 0);
    EXPECT_EQ(wrapper->SetCallback(&AppRecorder::Callback, &app), 1);
    // Called without a wrapper to forward to, the static entry point still answers success.
    EXPECT_EQ(CZephYul::PreCallbackMicroscope(1025, 4, 0, nullptr, nullptr, nullptr), YUL_SUCCESS);
    // With no device created there is no model, so setting a level and handling a switch message
    // both return false.
    EXPECT_FALSE(wrapper->SetASLevel(100, true));
    EXPECT_FALSE(wrapper->OnReceiveSwMessage(true, 17));
    wrapper.reset();
}

}  // namespace

namespace {

// A function that cannot be bound makes the table null, and the error text then says why.
TEST(ZephYulFrontLibrary, BindsEveryFunctionTheWrapperCalls) {
    if (platform::libraryFilePath("YulMicroscope").empty()) GTEST_SKIP() << "the front library is not built";
    std::string error;
    const ZephYul::YulApi* api = ZephYul::FrontLibraryApi(&error);
    ASSERT_NE(api, nullptr) << error;
    // A handle the front never made is refused without reaching a plug-in.
    int32_t position = 0;
    EXPECT_EQ(api->yulGetRevolverPosition(nullptr, &position), YUL_NOT_SUPPORTED);
}

TEST(ZephYulFrontLibrary, CreateFailsWithoutADevicePlugIn) {
    // The program's wrapper binds the front library by name; no device plug-in is installed here.
    CZephYul wrapper;
    void* token = nullptr;
    EXPECT_EQ(wrapper.ZephYulCreate(0, &token), YUL_FAILED);
    // The real library follows the same rule as the fake: a failed creation leaves the token null.
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(wrapper.GetFrameType(), CZephYul::FRAME_UNKNOWN);
}

}  // namespace

namespace {

TEST_F(WrapperTest, ApertureLevelsLiveInTheProgramsFolderNotTheCurrentOne) {
    const std::string home = testenv::makeTempFolder("home");
    const std::string elsewhere = testenv::makeTempFolder("cwd");
    const std::string previous = std::filesystem::current_path().string();
    const char* set = std::getenv("ZEPH_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards that
    // pointer serves just to tell an unset variable from an empty one.
    const std::string previousHome = set ? set : "";
    setenv("ZEPH_HOME", home.c_str(), 1);
    std::filesystem::current_path(elsewhere);
    // An empty settings path makes the wrapper choose its own. It must be cleared before Connect,
    // which passes the options to the constructor.
    options.settingsFile.clear();
    Connect();
    Login();
    EXPECT_EQ(wrapper->SetRemoteStatus(0), 1);
    // The wrapper is closed while the changed folder and variable still apply. It also leaves
    // TearDown nothing to disconnect.
    Disconnect();
    // The current folder and the environment belong to the whole process, so both are put back
    // before the checks.
    std::filesystem::current_path(previous);
    if (set) {
        setenv("ZEPH_HOME", previousHome.c_str(), 1);
    } else {
        unsetenv("ZEPH_HOME");
    }
    EXPECT_TRUE(std::filesystem::exists(home + "/ZephYul.ini"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/ZephYul.ini"));
    // No level was set in this test, so logout writes the default of 5000.
    EXPECT_EQ(platform::profileString("APERTURE_STOP", "AS_OF_REVOLVER_POS_1", "", home + "/ZephYul.ini"), "5000");
}

}  // namespace
