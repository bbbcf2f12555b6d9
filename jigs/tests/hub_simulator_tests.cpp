// The whole chain as the wizard drives it: the entry library on a simulated camera of each
// family, four frames captured by the camera library from the board simulator.
//
// With the simulator's usual pictures the runs end in the jigs' refusal of a lit frame; with its
// dark frames and planted defects a run finds exactly what was planted and stores it in the
// simulated EEPROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera/include/camstack.h"
#include "jigs/capture/check_calib.h"
#include "jigs/include/jig_exports.h"
#include "jigs/tests/synthetic_frames.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace {

struct AppReports {
    std::mutex mutex;
    std::condition_variable changed;
    bool initDone = false;
};

void appCallback(void*, tagCAM_CALLBACK_ID id, uint32_t, intptr_t, tagCAM_ERROR, void* user) {
    auto* r = static_cast<AppReports*>(user);
    std::lock_guard lock(r->mutex);
    if (id == CAM_CB_INIT_COMPLETE) r->initDone = true;
    r->changed.notify_all();
}

std::vector<std::pair<int32_t, std::string>> progressSeen;
int recordProgress(int32_t user, int32_t percent, const char* text) {
    EXPECT_EQ(user, 9);
    progressSeen.emplace_back(percent, text);
    return 0;
}

struct Settings {
    tagCAM_SIA_CCD_IMAGE_TYPE ccdType{};
    int32_t width = 0, height = 0, iso = 0, isoGain = 0, option = 0;
    tagCAM_EXP_MODE mode{};
    tagCAM_SIA_PRECAPTUREMODE preCapture{};
    tagCAM_IP_ORIENTATION orientation{};
    std::vector<uint16_t> defectBlock = std::vector<uint16_t>(16);

    static Settings of(CAM_HANDLE camera) {
        Settings s;
        CAM_SIA_GetCCDImageTypeEx(camera, 1, &s.ccdType);
        CAM_SIA_GetImageSizeEx(camera, 1, &s.width, &s.height);
        CAM_EXP_GetIsoEx(camera, 1, &s.iso);
        CAM_EXP_GetIsoGainEx(camera, 1, &s.isoGain);
        CAM_EXP_GetModeEx(camera, 1, &s.mode);
        CAM_SIA_GetPreCaptureModeEx(camera, 1, &s.preCapture);
        CAM_IP_GetOrientationEx(camera, 1, &s.orientation, &s.option);
        CAM_EST_GetEepromDataEx(camera, 1, 8192, 16, s.defectBlock.data());
        return s;
    }
    void expectEqual(const Settings& o) const {
        EXPECT_EQ(ccdType, o.ccdType);
        EXPECT_EQ(width, o.width);
        EXPECT_EQ(height, o.height);
        EXPECT_EQ(iso, o.iso);
        EXPECT_EQ(isoGain, o.isoGain);
        EXPECT_EQ(mode, o.mode);
        EXPECT_EQ(preCapture, o.preCapture);
        EXPECT_EQ(orientation, o.orientation);
        EXPECT_EQ(defectBlock, o.defectBlock);
    }
};

// A simulated camera of one model, opened in a folder of its own.
class SimulatorCamera : public ::testing::Test {
protected:
    virtual const char* Model() const = 0;

    // `simulator` adds keys to the [Simulator] section.
    void Prepare(const std::string& simulator) {
        previous_ = std::filesystem::current_path();
        folder_ = testenv::makeTempFolder("hub");
        std::filesystem::current_path(folder_);
        std::filesystem::create_directory("tmp");
        std::filesystem::create_directory("JIGLIB");
        std::ofstream ini(folder_ + "/Camstack.ini");
        // A sensor temperature inside both families' windows: no wait.
        ini << "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardZephSimulator:" << Model() << "\n"
            << "[Simulator]\nCCDTemperature=22\n"
            << simulator;
        ini.close();
        std::ofstream colour("Jig_VornCalibPixelCheck.ini");
        colour << "[Dark Parameter]\nBrightccd_cntAddress =8192\nDefectDataStart=8200\n";
        colour.close();
        setenv("ZEPH_HOME", folder_.c_str(), 1);
        progressSeen.clear();
    }
    void TearDown() override {
        if (previous_.empty()) return;
        if (camera_) CAM_DeleteCameraEx(camera_, 1);
        unsetenv("ZEPH_HOME");
        std::filesystem::current_path(previous_);
    }

    void open() {
        camera_ = CAM_CreateCameraEx((std::string(Model()) + ":1").c_str(), 1);
        ASSERT_NE(camera_, nullptr);
        ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &appCallback, &reports_), 1);
        ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
        std::unique_lock lock(reports_.mutex);
        ASSERT_TRUE(reports_.changed.wait_for(lock, std::chrono::seconds(15), [&] { return reports_.initDone; }));
    }

    void expectApplicationCallback() {
        CAM_CALLBACK_FUNC f = nullptr;
        void* user = nullptr;
        ASSERT_EQ(CAM_GetRegisteredCallbackEx(camera_, &f, &user), 1);
        EXPECT_EQ(f, &appCallback);
        EXPECT_EQ(user, &reports_);
    }

    std::filesystem::path previous_;
    std::string folder_;
    CAM_HANDLE camera_ = nullptr;
    AppReports reports_;
};

class HubOnSimulator : public SimulatorCamera, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { Prepare(""); }
    const char* Model() const override { return GetParam(); }
};

TEST_P(HubOnSimulator, DefectRunCapturesFourFramesRefusesALitSensorAndPutsTheCameraBack) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Settings before = Settings::of(camera_);
    EXPECT_EQ(CAM_DetectAndSetPixelDefects(camera_, &recordProgress, 9), 0);
    const std::vector<std::pair<int32_t, std::string>> captured{
        {5, "Start Defect Setting"}, {20, "Get Black Data"}, {35, "Get Black Data"}, {50, "Get Black Data"},
        {65, "Get Black Data"}};
    ASSERT_GE(progressSeen.size(), captured.size() + 2);
    EXPECT_EQ(progressSeen.front(), (std::pair<int32_t, std::string>{0, "Start Defect Setting"}));
    EXPECT_TRUE(std::search(progressSeen.begin(), progressSeen.end(), captured.begin(), captured.end()) !=
                progressSeen.end());
    EXPECT_EQ(progressSeen.back(), (std::pair<int32_t, std::string>{100, "Complete"}));
    Settings::of(camera_).expectEqual(before);
    expectApplicationCallback();
    EXPECT_FALSE(std::filesystem::exists("Jig_Tmp.ini"));
}

TEST_P(HubOnSimulator, ShadingCheckSeesTheSimulatorsPictureAsLight) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Settings before = Settings::of(camera_);
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 0);
    Settings::of(camera_).expectEqual(before);
    expectApplicationCallback();
}

INSTANTIATE_TEST_SUITE_P(Families, HubOnSimulator, ::testing::Values("Kelomo", "Vorn", "Xalo"));

// A head that takes stills and never sends them, with the camera's own still time-out off: the
// first capture runs into the jig's wait (shortened here from its 15 s). The run ends with the
// capture error at the percent it reached, the capture stopped and the camera put back.
class CaptureTimeOutOnSimulator : public SimulatorCamera {
protected:
    void SetUp() override {
        Prepare("StillHold=1\n");
        jigs::setKelomoCaptureWaitForTests(kShortCaptureWaitMs);
    }
    void TearDown() override {
        jigs::setKelomoCaptureWaitForTests(jigs::CaptureTiming{}.captureTimeoutMs);
        SimulatorCamera::TearDown();
    }
    const char* Model() const override { return "Kelomo"; }
    static constexpr uint32_t kShortCaptureWaitMs = 300;
};

TEST_F(CaptureTimeOutOnSimulator, EndsWithTheCaptureErrorAndPutsTheCameraBack) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);
    const Settings before = Settings::of(camera_);
    EXPECT_EQ(CAM_DetectAndSetPixelDefects(camera_, &recordProgress, 9), 0);
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_EQ(progressSeen.back(), (std::pair<int32_t, std::string>{5, "Capture Error"}));
    Settings::of(camera_).expectEqual(before);
    expectApplicationCallback();
}

// The third colour model has no jig: nothing is called, nothing is reported.
class HubWithoutJig : public HubOnSimulator {};

TEST_P(HubWithoutJig, LeavesTheCameraAlone) {
    ASSERT_NO_FATAL_FAILURE(open());
    int32_t type = -1;
    ASSERT_EQ(CAM_EST_GetInternalParameterEx(camera_, 1, 2, &type), 1);
    ASSERT_EQ(type, 3);
    const Settings before = Settings::of(camera_);
    EXPECT_EQ(CAM_DetectAndSetPixelDefects(camera_, &recordProgress, 9), 0);
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 0);
    EXPECT_TRUE(progressSeen.empty());
    Settings::of(camera_).expectEqual(before);
    expectApplicationCallback();
}

INSTANTIATE_TEST_SUITE_P(ThirdColourModel, HubWithoutJig, ::testing::Values("Trel"));

// A defect as the EEPROM keeps it: position, the rank bits (T0 to T2 or D0 to D2) and the after flag.
struct Stored {
    int32_t x, y, rank;
    bool after;
    auto operator<=>(const Stored&) const = default;
};

// The list in the camera's EEPROM (counts at 8192, entries at 8200), sorted.
std::vector<Stored> readStoredList(CAM_HANDLE camera, const std::string& model, int countWords,
                                   std::vector<uint16_t>& counts) {
    counts.assign(size_t(countWords), 0);
    EXPECT_EQ(CAM_EST_GetEepromDataEx(camera, 1, 8192, uint32_t(countWords), counts.data()), 1);
    uint32_t n = 0;
    for (uint16_t c : counts) n += c;
    std::vector<uint16_t> words(2 * n);
    if (n > 0) {
        EXPECT_EQ(CAM_EST_GetEepromDataEx(camera, 1, 8200, 2 * n, words.data()), 1);
    }
    const bool mono = model == "Kelomo";
    std::vector<Stored> out;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t w0 = words[2 * i], w1 = words[2 * i + 1];
        if (mono) out.push_back({w0 & 0x7FF, w1 & 0x7FF, w0 >> 11 & 7, (w1 >> 15) != 0});
        else out.push_back({w0 & 0xFFF, w1 & 0xFFF, w0 >> 12 & 7, (w0 >> 15) != 0});
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct PlantedRun {
    const char* model;
    const char* defects;  // the simulator's DarkDefects
    int countWords;
    int afterCountWord;          // count word of the after-defects found in the dark
    std::vector<Stored> found;   // rank bits as the model stores them
};

void PrintTo(const PlantedRun& run, std::ostream* out) { *out << run.model << " " << run.defects; }

std::ostream& operator<<(std::ostream& out, const Stored& s) {
    return out << "(" << s.x << "," << s.y << " rank " << s.rank << (s.after ? " after" : "") << ")";
}

// Monochrome rank bits: A1 2, A2 3, B 5, C 6, neighbours 0; colour: every after-defect 0.
std::vector<Stored> monochromeExpected() {
    std::vector<Stored> out{{200, 300, 2, true},  {600, 500, 3, true}, {601, 500, 3, true}, {600, 501, 3, true},
                            {601, 501, 3, true},  {900, 700, 5, true}, {1100, 900, 6, true}};
    // The neighbours of the worst: all eight of an A1, the four nearest of an A2.
    const int32_t around[8][2] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const auto& d : around) out.push_back({200 + d[0], 300 + d[1], 0, true});
    for (const auto& [x, y] : {std::pair{600, 500}, {601, 500}, {600, 501}, {601, 501}}) {
        for (int k = 0; k < 4; ++k) out.push_back({x + around[k][0], y + around[k][1], 0, true});
    }
    return out;
}

class PlantedDefectsOnSimulator : public SimulatorCamera, public ::testing::WithParamInterface<PlantedRun> {
protected:
    const char* Model() const override { return GetParam().model; }
    const PlantedRun& Run() const { return GetParam(); }

    std::vector<uint16_t> eeprom(uint32_t address, uint32_t words) {
        std::vector<uint16_t> out(words);
        EXPECT_EQ(CAM_EST_GetEepromDataEx(camera_, 1, address, words, out.data()), 1);
        return out;
    }

    std::vector<Stored> storedList(std::vector<uint16_t>& counts) {
        return readStoredList(camera_, Run().model, Run().countWords, counts);
    }
};

TEST_P(PlantedDefectsOnSimulator, FindsWhatWasPlantedStoresItAndPutsTheCameraBack) {
    Prepare(std::string("StillImage_Bayer=Dark\nDarkSeed=5\nDarkDefects=") + Run().defects + "\n");
    ASSERT_NO_FATAL_FAILURE(open());
    const Settings before = Settings::of(camera_);
    ASSERT_EQ(CAM_DetectAndSetPixelDefects(camera_, &recordProgress, 9), 1);
    EXPECT_EQ(progressSeen.back(), (std::pair<int32_t, std::string>{100, "Complete"}));
    for (int step : {80, 85, 90}) {
        EXPECT_NE(std::find_if(progressSeen.begin(), progressSeen.end(), [&](auto& p) { return p.first == step; }),
                  progressSeen.end());
    }

    std::vector<uint16_t> counts;
    std::vector<Stored> expected = Run().found;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storedList(counts), expected);
    std::vector<uint16_t> expectedCounts(size_t(Run().countWords), 0);
    expectedCounts[size_t(Run().afterCountWord)] = uint16_t(expected.size());
    if (std::string(Run().model) == "Kelomo") {
        // After-dark A1 to B, after-dark C and the neighbours have words of their own.
        expectedCounts = {0, 0, 0, 0, 6, 1, uint16_t(expected.size() - 7), 0};
    }
    EXPECT_EQ(counts, expectedCounts);

    // The cooling words hold the model's resting value, the rest as it was.
    const bool mono = std::string(Run().model) == "Kelomo";
    EXPECT_EQ(eeprom(345, 3), (std::vector<uint16_t>{uint16_t(mono ? 5 : 10), 0, uint16_t(mono ? 5 : 10)}));
    const Settings after = Settings::of(camera_);
    Settings sameList = before;
    sameList.defectBlock = after.defectBlock;
    after.expectEqual(sameList);
    expectApplicationCallback();

    // The same dark sensor passes the shading check, which leaves the list alone.
    EXPECT_EQ(CAM_CheckShadingCamera(camera_), 1);
    Settings::of(camera_).expectEqual(after);
    expectApplicationCallback();
}

INSTANTIATE_TEST_SUITE_P(
    Families, PlantedDefectsOnSimulator,
    ::testing::Values(
        // Four seconds at 22 degrees: a hot pixel far over the top threshold, a 2 x 2 cluster in the
        // second band, a long-time pixel in rank B, a faint one in rank C, and a pixel that fails
        // only under light (no dark-time defect).
        PlantedRun{"Kelomo",
                   "dark:200,300,2500;cluster:600,500,1000;long:900,700,100;dark:1100,900,120;bright:400,400,0", 8, 4,
                   monochromeExpected()},
        // Two seconds: the hot pixel and the cluster in rank A, the long-time pixel in rank B.
        PlantedRun{"Vorn", "dark:200,300,2500;cluster:600,500,1000;long:900,700,250;bright:400,400,0", 5, 4,
                   {{200, 300, 0, true},
                    {600, 500, 0, true},
                    {601, 500, 0, true},
                    {600, 501, 0, true},
                    {601, 501, 0, true},
                    {900, 700, 0, true}}}),
    [](const auto& info) { return std::string(info.param.model); });

// The standalone setting through its library on the simulated camera: four dark frames and a
// bright-time list in, one block in the camera's EEPROM out.
struct StandaloneRun {
    const char* model;
    const char* settingsFile;
    const char* thresholdSection;
    std::vector<int32_t> brightList;  // a count, then entries of the model's layout
    std::vector<uint16_t> counts;
    std::vector<Stored> stored;       // rank bits as the model stores them
};

void PrintTo(const StandaloneRun& run, std::ostream* out) { *out << run.model; }

class StandaloneOnSimulator : public SimulatorCamera, public ::testing::WithParamInterface<StandaloneRun> {
protected:
    const char* Model() const override { return GetParam().model; }
};

TEST_P(StandaloneOnSimulator, WritesTheWholeListInOneBlock) {
    const StandaloneRun& run = GetParam();
    Prepare("");
    // Thresholds that keep the frame's noise out of the two lowest ranks.
    platform::writePrivateProfileString(run.thresholdSection, "DarkthLM", "60", run.settingsFile);
    platform::writePrivateProfileString(run.thresholdSection, "DarkthL", "30", run.settingsFile);
    ASSERT_NO_FATAL_FAILURE(open());
    std::vector<uint16_t> frame = jigtest::captureBuffer();
    // Far apart: a hot pixel, a faint one and a fainter one beside it, and for the colour model a
    // pixel in rank B under an entry of the bright-time list.
    jigtest::makeDarkFrame(frame.data(), {{600, 600, 4000}, {800, 300, 100}, {801, 300, 40}, {300, 800, 500}});
    uint16_t* frames[4] = {frame.data(), frame.data(), frame.data(), frame.data()};
    std::vector<int32_t> bright = run.brightList;
    const std::string model = run.model;
    const int result = model == "Kelomo"
                           ? Jig_KelomoCcdDarkTimeCalibPixelSettingFunc("Run1", camera_, frames, bright.data())
                           : Jig_VornCcdDarkTimeDefectSetting("Run1", camera_, frames, bright.data());
    ASSERT_EQ(result, 1);
    std::vector<uint16_t> counts;
    std::vector<Stored> expected = run.stored;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(readStoredList(camera_, model, int(run.counts.size()), counts), expected);
    EXPECT_EQ(counts, run.counts);
    EXPECT_EQ(platform::profileInt("DARK_TIME_DEFECT_CHECK", "LongTime2 Defects_cnt", -1, "./Run1.ini"), 1);
    expectApplicationCallback();
}

// Monochrome: the bright entry above the faint pixel, its rank 8 with T0 set; the A1 brings its
// eight neighbours (rank bits 0). Colour: a bright entry on the B pixel takes its place.
const int32_t kMonoBright[] = {1, 800, 299, 8, 1, 0, 0, 0, 0, 0, 0};
const int32_t kColourBright[] = {2, 1200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 300, 800, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::vector<Stored> monochromeStandalone() {
    std::vector<Stored> out{{800, 299, 1, false}, {600, 600, 2, false}, {800, 300, 6, false}, {801, 300, 7, false},
                            {300, 800, 5, false}};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) out.push_back({600 + dx, 600 + dy, 0, false});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Families, StandaloneOnSimulator,
    ::testing::Values(
        StandaloneRun{"Kelomo", "./Jig_KelomoCalibPixelCheck.ini", "Dark DefectRank Threshold",
                      std::vector<int32_t>(std::begin(kMonoBright), std::end(kMonoBright)),
                      {1, 2, 1, 1, 0, 0, 0, 8}, monochromeStandalone()},
        StandaloneRun{"Vorn", "./Jig_VornCalibPixelCheck.ini", "Dark Parameter",
                      std::vector<int32_t>(std::begin(kColourBright), std::end(kColourBright)),
                      {2, 1, 1, 1, 0},
                      {{1200, 200, 0, false}, {300, 800, 0, false}, {600, 600, 4, false}, {800, 300, 6, false},
                       {801, 300, 7, false}}}),
    [](const auto& info) { return std::string(info.param.model); });

}  // namespace
