// The driver installer on its stand-ins for the device-installation services.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/install/installer.h"
#include "driver/install/setup_api.h"
#include "driver/yulad/yulad_system.h"
#include "platform/device.h"

// Runs the driver installer over a temporary folder of settings and INF files, then checks its
// printed text, its exit code and the device list it leaves. The fixture points ZEPH_DEVICE_LIST
// at a file in that folder, so the installer, the tests' own ReadDeviceList calls and the driver
// start share one list, new for each test. Some tests call RunInstaller directly, others launch
// the built program through a shell. The last two install first and then start the simulated
// driver, which they must stop again, as a second start is refused while it runs.
extern "C" int YulAdStartSimulation();
extern "C" void YulAdStopSimulation();

namespace {

namespace fs = std::filesystem;
using namespace zeph::setup;

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zeph-installer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The environment also reaches programs started with std::system, so they use this same
        // list. The file itself is not made here: a test that never calls Devices() begins without
        // one.
        setenv("ZEPH_DEVICE_LIST", (folder_ / "DeviceList.ini").c_str(), 1);
        Write("YulAd.inf", "[Version]\nClass=Multifunction\nClassGUID={4d36e971-e325-11ce-bfc1-08002be10318}\n"
                           "[Service]\nName=YulAd\n");
    }
    void TearDown() override {
        unsetenv("ZEPH_DEVICE_LIST");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the installer opens it; an existing file is replaced.
    void Write(const char* name, const std::string& text) { std::ofstream(folder_ / name) << text; }
    void Devices(std::vector<Device> devices) { ASSERT_TRUE(WriteDeviceList(devices)); }
    // Returns the printed text and puts the exit code in code. The rewind is needed before reading
    // back what was written through the same stream; a line longer than the buffer arrives in
    // pieces that join up again.
    std::string Run(int& code) {
        std::FILE* out = std::tmpfile();
        code = RunInstaller(folder_.string(), out);
        std::rewind(out);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
        std::fclose(out);
        return text;
    }
    // Reads the list afresh on each call, so it sees what the last install changed. The pointer
    // leads into list_ and is good only until the next Find; an unknown ID gives null.
    const Device* Find(const std::string& id) {
        list_ = ReadDeviceList();
        for (const Device& d : list_) {
            if (d.instanceId == id) return &d;
        }
        return nullptr;
    }

    fs::path folder_;
    std::vector<Device> list_;
};

// The first section differs from the device's hardware ID only in case and still finds it. The
// second matches no device, so a root device is made and named after the INF's class:
// ROOT\Multifunction\0000.
TEST_F(Installer, GoldenOutputForPresentAndNewDevices) {
    Devices({{"PCI\\VEN_10B5&DEV_9054\\0001", {"PCI\\VEN_10B5&DEV_9054&SUBSYS_905410B5"}, "Unknown", true, "", true},
             {"PCI\\VEN_10B5&DEV_9050\\0002", {"PCI\\VEN_10B5&DEV_9050"}, "Unknown", true, ""}});
    Write("SetupInfo.ini", "[Board]\nINFFILE=YulAd.inf\nHARDWAREID=pci\\ven_10b5&dev_9054&subsys_905410b5\n"
                           "[Root]\nINFFILE=YulAd.inf\nHARDWAREID=ROOT\\YULAD\n");
    int code = -1;
    const std::string out = Run(code);
    const std::string f = folder_.string();
    // The whole text is compared, wording and order. ALL SECTION NAMES shows just Board although
    // the settings hold two sections.
    const std::string expected =
        "CurrentDirectory=" + f + "\nINIFILE PATH=" + f + "/SetupInfo.ini\nALL SECTION NAMES=Board\n"
        "No 0 SectionName=Board\nINIFILE NAME=YulAd.inf\nINIFILE FULL PATH=" + f + "/YulAd.inf\n"
        "HARDWARE ID=pci\\ven_10b5&dev_9054&subsys_905410b5\n"
        "Install Drivers : Target Device: [pci\\ven_10b5&dev_9054&subsys_905410b5]\n"
        "Found! [PCI\\VEN_10B5&DEV_9054&SUBSYS_905410B5]\nHardwareID=PCI\\VEN_10B5&DEV_9054&SUBSYS_905410B5\n"
        "Driver Installed successfully.\n(Reboot Required)\n"
        "No 1 SectionName=Root\nINIFILE NAME=YulAd.inf\nINIFILE FULL PATH=" + f + "/YulAd.inf\n"
        "HARDWARE ID=ROOT\\YULAD\nInstall Drivers : Target Device: [ROOT\\YULAD]\nNot found: [ROOT\\YULAD]\n"
        "HardwareID=ROOT\\YULAD\nDriver Installed successfully.\n(Reboot Required)\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Find("PCI\\VEN_10B5&DEV_9054\\0001")->driver, "YulAd");
    EXPECT_EQ(Find("PCI\\VEN_10B5&DEV_9050\\0002")->driver, "");  // same vendor, other device: untouched
    ASSERT_NE(Find("ROOT\\Multifunction\\0000"), nullptr);
    EXPECT_EQ(Find("ROOT\\Multifunction\\0000")->driver, "YulAd");
}

// No device is listed, so each handled section adds one root device and the list size counts them:
// S0 to S4 make five, S5 and S6 are passed over, and the exit code is still 0.
TEST_F(Installer, SevenSectionsInstallFive) {
    Devices({});
    std::string settings;
    for (int i = 0; i < 7; ++i) settings += "[S" + std::to_string(i) + "]\nINFFILE=YulAd.inf\nHARDWAREID=ROOT\\DEV" + std::to_string(i) + "\n";
    Write("SetupInfo.ini", settings);
    int code = -1;
    const std::string out = Run(code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadDeviceList().size(), 5u);
    EXPECT_EQ(out.find("SectionName=S5"), std::string::npos);
}

// The section's ID is a leading part of the device's ID, which must not count as a match.
TEST_F(Installer, OnlyAnExactHardwareIdMatches) {
    Devices({{"PCI\\X\\1", {"PCI\\VEN_10B5&DEV_9054&SUBSYS_1"}, "Unknown", true, ""}});
    Write("SetupInfo.ini", "[Board]\nINFFILE=YulAd.inf\nHARDWAREID=PCI\\VEN_10B5\n");
    int code = -1;
    const std::string out = Run(code);
    EXPECT_NE(out.find("Not found: [PCI\\VEN_10B5]"), std::string::npos);
    EXPECT_EQ(out.find("EnumDeviceInfo FAILURE"), std::string::npos);
    EXPECT_EQ(Find("PCI\\X\\1")->driver, "");  // the vendor's other device keeps its driver
    EXPECT_EQ(code, 0);                          // a new root device took the driver
}

TEST_F(Installer, FailuresGiveANonZeroExitCode) {
    Devices({{"PCI\\X\\1", {"PCI\\ABSENT"}, "Unknown", false, ""}});
    // The INF named here was never written, so the section fails when its class is read.
    Write("SetupInfo.ini", "[Missing]\nINFFILE=Nothing.inf\nHARDWAREID=ROOT\\YULAD\n");
    int code = -1;
    std::string out = Run(code);
    EXPECT_NE(out.find("GetINFClass FAILURE: The system cannot find the file specified."), std::string::npos);
    EXPECT_EQ(code, 1);

    // The real program as a user runs it: no SetupInfo.ini at all.
    fs::remove(folder_ / "SetupInfo.ini");
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "YulDriverInstall";
    const std::string command = "cd '" + folder_.string() + "' && '" + program.string() + "' > out.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream text(folder_ / "out.txt");
    std::stringstream all;
    all << text.rdbuf();
    EXPECT_NE(all.str().find("INIFILE PATH=" + folder_.string() + "/SetupInfo.ini"), std::string::npos);
}

// Settings and INF files sit in the current folder: the path joins folder and name with one
// separator, also for short folders and the root.
TEST(InstallerPaths, FolderAndNameJoinWithOneSeparator) {
    // A folder that already ends in a slash, such as / or /tmp/, gets no second one.
    const struct {
        const char* folder;
        const char* path;
    } cases[] = {{"/", "/SetupInfo.ini"},         {"/ab", "/ab/SetupInfo.ini"},
                 {"/abc", "/abc/SetupInfo.ini"},   {"/home/user/board", "/home/user/board/SetupInfo.ini"},
                 {"/tmp/", "/tmp/SetupInfo.ini"}};
    for (const auto& c : cases) EXPECT_EQ(InFolder(c.folder, "SetupInfo.ini"), c.path) << c.folder;
}

// The real program as a user runs it: its usage, a wrong command line, an empty folder, and an
// install from the sample settings on a machine with no device list yet.
TEST_F(Installer, TheProgramAsAUserMeetsIt) {
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    // Runs the program with the fixture folder as its current folder and returns its exit code, or
    // -1 if it did not exit normally. Each run truncates out.txt and err.txt, so the texts are
    // from that run alone.
    const auto run = [&](const std::string& arguments, std::string& out, std::string& err) {
        const std::string command = "cd '" + folder_.string() + "' && '" + (bin / "YulDriverInstall").string() + "' " +
                                    arguments + " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        const auto read = [&](const char* name) {
            std::stringstream all;
            all << std::ifstream(folder_ / name).rdbuf();
            return all.str();
        };
        out = read("out.txt");
        err = read("err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out, err;
    EXPECT_EQ(run("--help", out, err), 0);
    EXPECT_EQ(out.rfind("usage: YulDriverInstall", 0), 0u) << out;
    // A wrong command line gives 2, apart from the 1 of a failed install.
    EXPECT_EQ(run("--force", out, err), 2);
    EXPECT_NE(err.find("unknown argument \"--force\""), std::string::npos) << err;
    EXPECT_NE(err.find("usage: YulDriverInstall"), std::string::npos);
    EXPECT_TRUE(out.empty()) << out;  // nothing was installed or looked for

    EXPECT_EQ(run("", out, err), 1);
    EXPECT_NE(out.find("No settings file: " + folder_.string() + "/SetupInfo.ini was not found"), std::string::npos) << out;

    ASSERT_TRUE(fs::exists(bin / "SetupInfo.sample.ini"));
    fs::copy_file(bin / "SetupInfo.sample.ini", folder_ / "SetupInfo.ini");
    // Makes sure the list read below was created by the program and not left by the steps before.
    ASSERT_FALSE(fs::exists(folder_ / "DeviceList.ini"));
    EXPECT_EQ(run("", out, err), 0) << out;
    EXPECT_NE(out.find("Driver Installed successfully."), std::string::npos) << out;
    EXPECT_EQ(out.find("FAILURE"), std::string::npos) << out;
    EXPECT_EQ(ReadDeviceList().size(), 1u);
}

TEST_F(Installer, AFailedUpdateRemovesTheNewDeviceAgain) {
    Devices({});
    // The class is there, so a device can be made, but the empty service name makes the driver
    // update fail afterwards. The new device must then be taken out, or a later install would find
    // a device without a driver.
    Write("Empty.inf", "[Version]\nClass=Multifunction\n[Service]\nName=\n");
    Write("SetupInfo.ini", "[Board]\nINFFILE=Empty.inf\nHARDWAREID=ROOT\\YULAD\n");
    int code = -1;
    const std::string out = Run(code);
    EXPECT_NE(out.find("UpdateDriverForPlugAndPlayDevices FAILURE: The data is invalid."), std::string::npos);
    EXPECT_EQ(out.find("Driver Installed successfully."), std::string::npos);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(ReadDeviceList().empty());

    // Installed again with a good INF, the ID then finds the device it made.
    Write("SetupInfo.ini", "[Board]\nINFFILE=YulAd.inf\nHARDWAREID=ROOT\\YULAD\n");
    // The first run makes the device and the second finds it, which is why the list still holds
    // one.
    Run(code);
    ASSERT_EQ(code, 0);
    EXPECT_NE(Run(code).find("Found! [ROOT\\YULAD]"), std::string::npos);
    EXPECT_EQ(ReadDeviceList().size(), 1u);
}

TEST_F(Installer, InstalledBoardsAnswerOnTheNextStart) {
    Devices({{"PCI\\VEN_10B5&DEV_9054\\0001", {"PCI\\VEN_10B5&DEV_9054"}, "Unknown", true, ""},
             {"PCI\\VEN_10B5&DEV_9054\\0002", {"PCI\\VEN_10B5&DEV_9054"}, "Unknown", false, ""}});
    EXPECT_EQ(YulAdStartSimulation(), 0);  // no driver installed yet
    YulAdStopSimulation();
    Write("SetupInfo.ini", "[Board]\nINFFILE=YulAd.inf\nHARDWAREID=PCI\\VEN_10B5&DEV_9054\n");
    int code = -1;
    Run(code);
    ASSERT_EQ(code, 0);
    // Start returns the number of boards brought up: one of the two, as both carry the installed
    // ID but only the first is present. A further start while running gives -1.
    ASSERT_EQ(YulAdStartSimulation(), 1);  // the absent device stays out
    EXPECT_EQ(YulAdStartSimulation(), -1);
    auto handle = platform::openDevice("\\\\.\\YulAd0");
    EXPECT_NE(handle, nullptr);
    handle.reset();
    YulAdStopSimulation();
    EXPECT_EQ(platform::openDevice("\\\\.\\YulAd0"), nullptr);
}

// The return value counts the drivers started by that call: 0 without a list, 1 for the present
// device with YulAd, since ROOT\OTHER has no driver, and 0 again when it already runs, where
// YulAdStartSimulation gives -1.
TEST_F(Installer, TheSystemStartsTheDriversOfPresentInstalledDevices) {
    EXPECT_EQ(platform::startInstalledDrivers(), 0);  // no device list yet
    Devices({{"PCI\\VEN_10B5&DEV_9054\\0001", {"PCI\\VEN_10B5&DEV_9054"}, "Unknown", true, ""},
             {"ROOT\\OTHER\\0001", {"ROOT\\OTHER"}, "Unknown", true, ""}});
    Write("SetupInfo.ini", "[Board]\nINFFILE=YulAd.inf\nHARDWAREID=PCI\\VEN_10B5&DEV_9054\n");
    int code = -1;
    Run(code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(platform::startInstalledDrivers(), 1);
    auto handle = platform::openDevice("\\\\.\\YulAd0");
    EXPECT_NE(handle, nullptr);
    handle.reset();
    EXPECT_EQ(platform::startInstalledDrivers(), 0) << "runs already";
    YulAdStopSimulation();
}

}  // namespace
