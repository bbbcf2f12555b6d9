/*
 * Drives the defect run and the shading check through a fake camera in this process and checks the
 * result code, the progress reports, the stored list and the settings afterwards. A test first
 * shapes the camera (temperatures, a planted frame, a refusal, a hung or failed capture), then
 * picks one of the two models and makes the call; the fake delivers frames from threads of its
 * own. Progress lands in a file-level list that the fixture empties, and the fixture changes the
 * folder of the whole process, so two of these tests cannot run at once in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "jigs/capture/check_calib.h"
#include "jigs/kelomo/kelomo_jig.h"
#include "jigs/tests/fake_camera.h"
#include "jigs/tests/synthetic_frames.h"
#include "jigs/vorn/vorn_jig.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace {

using jigtest::FakeCamera;
using jigtest::Planted;

struct Report {
    int32_t user, percent;
    std::string text;
    bool operator==(const Report&) const = default;
};
// The progress callback is a plain function that gets a number as its user value, not a pointer,
// so what it records has to live at file scope.
std::vector<Report> reports;
int recordProgress(int32_t user, int32_t percent, const char* text) {
    reports.push_back({user, percent, text});
    return 0;
}

// Its address alone serves as the callback's user pointer; the value is never read.
int applicationCallbackMarker;
void applicationCallback(void*, tagCAM_CALLBACK_ID, uint32_t, intptr_t, tagCAM_ERROR, void*) {}

// The jigs read their settings and write their dumps in the current folder.
class JigRun : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        folder_ = testenv::makeTempFolder("jig");
        std::filesystem::current_path(folder_);
        // Dumps go to ./tmp under the current folder; the first test looks for one of them there.
        std::filesystem::create_directory("tmp");
        reports.clear();
        // Set directly on the fake, not through its table, so setterLog stays empty until the code
        // under test calls a setter.
        camera.callback = &applicationCallback;
        camera.callbackUser = &applicationCallbackMarker;
        timing.captureTimeoutMs = 2000;
        timing.temperatureSleepMs = 1;
        timing.stopGraceMs = 20;
    }
    void TearDown() override {
        // Report threads call back through the camera, so they are joined before the folder
        // changes and the fixture is destroyed.
        camera.settle();
        std::filesystem::current_path(previous_);
    }

    // The defects are captured by value because the frame is made later, on a report thread, when
    // the caller's list is long gone.
    void plant(std::vector<Planted> defects, uint16_t black = jigtest::kBlack) {
        camera.frameMaker = [defects, black](uint16_t* frame) { jigtest::makeDarkFrame(frame, defects, black); };
    }

    // Settings as the fake camera starts with them, and the application's callback, are back.
    void expectCameraPutBack(uint16_t cooling) {
        EXPECT_EQ(camera.callback, &applicationCallback);
        EXPECT_EQ(camera.callbackUser, &applicationCallbackMarker);
        EXPECT_EQ(camera.ccdImageType, 0);
        EXPECT_EQ(camera.width, 1600);
        EXPECT_EQ(camera.height, 1200);
        EXPECT_EQ(camera.iso, 100);
        EXPECT_EQ(camera.isoGain, 100);
        EXPECT_EQ(camera.exposureMode, 1);
        EXPECT_EQ(camera.aeLock, 0);
        EXPECT_EQ(camera.aeAdjustment, 2);
        EXPECT_EQ(camera.preCapture, 1);
        EXPECT_EQ(camera.orientation, 1);
        // Unlike the settings above, these two words are not restored to a starting value: the
        // fake's EEPROM begins as zeros, and the run has to leave the model's own cooling value in
        // both.
        EXPECT_EQ(camera.eeprom[345], cooling);
        EXPECT_EQ(camera.eeprom[347], cooling);
    }

    std::filesystem::path previous_;
    std::string folder_;
    FakeCamera camera;
    jigs::CaptureTiming timing;
};

// The values are given by position, so they must follow the order of CaptureModel's fields. The
// second one, 5 here and 10 in vornModel, is what the tests expect in the cooling words at the
// end.
jigs::CaptureModel kelomoModel() {
    jigs::CaptureModel m{23, 5, 19.0, 27.0, {4, 1}, 3, 3, true, &jigs::kelomo::checkDarkTimeShading,
                         &jigs::kelomo::afterDefectCheck};
    return m;
}
jigs::CaptureModel vornModel() {
    jigs::CaptureModel m{25, 10, 20.0, 30.0, {2, 1}, 1, 0, false, &jigs::vorn::checkDarkTimeShading,
                         &jigs::vorn::afterDefectCheck};
    return m;
}

using Found = std::set<std::tuple<int32_t, int32_t, int32_t>>;  // x, y, rank

TEST_F(JigRun, MonochromeRunFindsThePlantedDefectsAndStoresThemWithTheFactoryList) {
    // A factory entry that must survive the run.
    camera.eeprom[8193] = 1;
    // Column 40 sits in the low 11 bits and the rank bits start at bit 11, so 1 << 12 sets the
    // middle one, which decodes to rank 1. The second word has its top bit clear, which marks the
    // entry as not found by a run.
    camera.eeprom[8200] = static_cast<uint16_t>(40 | 1 << 12);  // A1 bits 010
    camera.eeprom[8201] = 40;
    // One value goes out per reading and the last repeats, so the run sees 30, 35, 35 and then 22
    // for as long as it asks.
    camera.temperatures = {30, 35, 35, 22};
    // Four levels, one for each of the ranks 1 to 4 that are checked below.
    plant({{300, 200, 3000}, {500, 250, 1200}, {900, 800, 600}, {1200, 900, 300}});
    const auto model = kelomoModel();
    ASSERT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 77, timing), 1);

    // The whole sequence is compared, so an extra, lost or reordered report fails too. The percent
    // rises by 15 with each of the four frames, from 20 to 65.
    const std::vector<Report> expected{
        {77, 0, "Start Defect Setting"}, {77, 1, "Start Defect Setting"}, {77, 2, "Start Defect Setting"},
        {77, 5, "Start Defect Setting"}, {77, 20, "Get Black Data"},      {77, 35, "Get Black Data"},
        {77, 50, "Get Black Data"},      {77, 65, "Get Black Data"},      {77, 80, "Defect Check Step1"},
        {77, 85, "Defect Check Step2"},  {77, 90, "Defect Check Step3"},  {77, 100, "Complete"}};
    EXPECT_EQ(reports, expected);
    expectCameraPutBack(5);
    EXPECT_EQ(camera.captures, 4);

    // The list has room for thousands of entries, so it is kept on the heap rather than on the
    // stack.
    auto list = std::make_unique<jigs::kelomo::EepromList>();
    ASSERT_TRUE(jigs::kelomo::readList(FakeCamera::api(), camera.handle(), {}, *list));
    Found after, factory;
    for (int i = 0; i < list->total(); ++i) {
        // k4 is the top bit of an entry's second word; it parts what this run added from what was
        // there before.
        const auto& e = list->entries[i];
        (e.k4 ? after : factory).insert({e.x, e.y, e.rank});
    }
    EXPECT_EQ(factory, (Found{{40, 40, 1}}));
    Found expectedAfter{{300, 200, 1}, {500, 250, 2}, {900, 800, 3}, {1200, 900, 4}};
    // The order matters, because the loops below take the first 8, 4 or 2 offsets: above and below
    // come first, then right and left, then the diagonals. A rank 1 defect brings all eight
    // neighbours, rank 2 the four nearest, rank 3 the two in its column and rank 4 none, which
    // makes the 14 counted under AfterH.
    const int32_t offsets[8][2] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 8; ++k) expectedAfter.insert({300 + offsets[k][0], 200 + offsets[k][1], 7});
    for (int k = 0; k < 4; ++k) expectedAfter.insert({500 + offsets[k][0], 250 + offsets[k][1], 7});
    for (int k = 0; k < 2; ++k) expectedAfter.insert({900 + offsets[k][0], 800 + offsets[k][1], 7});
    EXPECT_EQ(after, expectedAfter);
    EXPECT_EQ(list->count[jigs::kelomo::EepromList::AfterA1B], 4);
    EXPECT_EQ(list->count[jigs::kelomo::EepromList::AfterH], 14);
    // The run's own files are gone; the dumps stay in ./tmp.
    EXPECT_FALSE(std::filesystem::exists("Jig_Tmp.ini"));
    EXPECT_FALSE(std::filesystem::exists("Jig_PicUpList.txt"));
    EXPECT_TRUE(std::filesystem::exists("tmp/imgStrPixelDefectList_AFTER.dat"));
}

TEST_F(JigRun, ColourRunFindsThePlantedDefectsAndStoresThemAsAfterDefects) {
    camera.type = 0;
    plant({{300, 200, 2000}, {801, 600, 600}});
    const auto model = vornModel();
    // Without a settings file the list's count block and entries would share address 0: the
    // write is refused rather than letting the entries overwrite the counts.
    EXPECT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 1, timing), 0);
    // The look stops at word 300 because the refused run still writes its cooling value to words
    // 345 and 347.
    EXPECT_EQ(std::count(camera.eeprom.begin(), camera.eeprom.begin() + 300, 0), 300);
    expectCameraPutBack(10);

    // The five count words fill 4096 to 4100, so the entries can start right behind them at 4101.
    const jigs::vorn::EepromAddresses at{4096, 4101};
    platform::writePrivateProfileString("Dark Parameter", "Brightccd_cntAddress ", "4096", jigs::vorn::kSettingsFile);
    platform::writePrivateProfileString("Dark Parameter", "DefectDataStart", "4101", jigs::vorn::kSettingsFile);
    ASSERT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 1, timing), 1);
    expectCameraPutBack(10);
    auto list = std::make_unique<jigs::vorn::EepromList>();
    ASSERT_TRUE(jigs::vorn::readList(FakeCamera::api(), camera.handle(), at, *list));
    ASSERT_EQ(list->count[jigs::vorn::EepromList::After], 2);
    EXPECT_EQ(list->total(), 2);
    Found found;
    // The third member of the tuple holds the after flag here, not a rank.
    for (int i = 0; i < list->slots; ++i) found.insert({list->entries[i].x, list->entries[i].y, list->entries[i].after});
    EXPECT_EQ(found, (Found{{300, 200, 1}, {801, 600, 1}}));
    // The reports of both runs are in the list by now, so just the last one is compared.
    EXPECT_EQ(reports.back(), (Report{1, 100, "Complete"}));
}

TEST_F(JigRun, ACaptureThatTimesOutIsStoppedBeforeItsBufferIsFreed) {
    // Numbering starts at 0: the first capture completes and brings the percent to 20, and the
    // second never ends, which is why the error is reported at 20.
    camera.hangFromCapture = 1;
    timing.captureTimeoutMs = 50;
    plant({});
    const auto model = kelomoModel();
    EXPECT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 3, timing), 0);
    EXPECT_EQ(camera.stops, 1);  // the fake writes its last lines into the buffer as it stops
    EXPECT_EQ(reports.back(), (Report{3, 20, "Capture Error"}));
    expectCameraPutBack(5);
    // The list area starts at word 8192. The cooling words lie below it and are left out, since a
    // failed run sets them as well.
    EXPECT_EQ(std::count_if(camera.eeprom.begin() + 8192, camera.eeprom.end(), [](uint16_t w) { return w != 0; }), 0);
}

TEST_F(JigRun, ACaptureThatEndsInAnErrorFailsTheRunAtOnce) {
    // Captures 0 and 1 succeed, so the percent stands at 35 when the third fails; that one is
    // counted too, hence 3 captures.
    camera.failFromCapture = 2;
    camera.captureError = tagCAM_ERROR(5);
    plant({{300, 200, 3000}});
    const auto model = kelomoModel();
    EXPECT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 3, timing), 0);
    EXPECT_EQ(camera.captures, 3) << "no capture after the failed one";
    EXPECT_EQ(reports.back(), (Report{3, 35, "Capture Error"}));
    expectCameraPutBack(5);
    EXPECT_EQ(std::count_if(camera.eeprom.begin() + 8192, camera.eeprom.end(), [](uint16_t w) { return w != 0; }), 0);
}

TEST_F(JigRun, ARefusedListWriteIsAFailedRun) {
    plant({{300, 200, 3000}});
    camera.refuseEepromWrites = true;
    const auto model = kelomoModel();
    // The last report is still "Complete" at 100, so a caller has to go by the result to learn
    // that the list was not stored. The cooling words are not checked, as their writes are refused
    // as well.
    EXPECT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 4, timing), 0);
    EXPECT_EQ(reports.back(), (Report{4, 100, "Complete"}));
    EXPECT_EQ(camera.captures, 4);
}

TEST_F(JigRun, ABufferOfACaptureThatCannotBeStoppedIsKeptRatherThanFreed) {
    camera.hangFromCapture = 0;
    camera.stopRefused = true;
    timing.captureTimeoutMs = 20;
    // The count belongs to the jig code and not to the fixture, so earlier tests may have raised
    // it and only the difference is compared.
    const size_t before = jigs::retiredBufferCount();
    const auto model = vornModel();
    EXPECT_EQ(jigs::checkShadingCamera(FakeCamera::api(), camera.handle(), model, timing), 0);
    // After a refused stop the camera may still write into the buffer, so freeing it could corrupt
    // memory; one more buffer is therefore held back.
    EXPECT_EQ(jigs::retiredBufferCount(), before + 1);
    expectCameraPutBack(10);
}

// A capture that misses its bound, whose stop is refused but whose end is still reported: the
// end is awaited as it comes, well within the grace, and the buffer is freed rather than kept.
TEST_F(JigRun, AnEndReportedAfterARefusedStopFreesTheBuffer) {
    camera.hangFromCapture = 0;
    camera.stopRefused = true;
    camera.reportEndOnStop = true;
    timing.captureTimeoutMs = 20;
    // This is a ceiling and not a delay: the fake starts its report inside stop(), and the long
    // bound leaves room for a slow machine to run that thread.
    timing.stopGraceMs = 15'000;
    const size_t before = jigs::retiredBufferCount();
    const auto model = kelomoModel();
    EXPECT_EQ(jigs::checkShadingCamera(FakeCamera::api(), camera.handle(), model, timing), 0);
    EXPECT_EQ(camera.stops, 1);
    EXPECT_EQ(jigs::retiredBufferCount(), before) << "the buffer was kept although the capture's end came";
    expectCameraPutBack(5);
}

TEST_F(JigRun, ARefusedSetterStopsTheMonochromeRunButNotTheColourOneAndEverySettingIsRestored) {
    camera.refused = {"setIso"};
    plant({});
    auto model = kelomoModel();
    EXPECT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 0, timing), 0);
    EXPECT_EQ(camera.captures, 0);
    // The restore went past the refused ISO: every later setting is back too.
    expectCameraPutBack(5);

    camera.refused = {"setIso"};
    camera.type = 0;
    model = vornModel();
    EXPECT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 0, timing), 1);
    // The counter was never reset: the first run took no frame, so all four belong to this one.
    EXPECT_EQ(camera.captures, 4);
    expectCameraPutBack(10);
}

TEST_F(JigRun, ShadingCheckTellsAShieldedCameraFromALitOne) {
    // The levels lie on both sides of each model's limit: 700 passes and 900 fails for the one,
    // 150 passes and 170 fails for the other.
    struct Case {
        bool colour;
        uint16_t black;
        int expected;
    } cases[] = {{false, 700, 1}, {false, 900, 0}, {true, 150, 1}, {true, 170, 0}};
    for (const Case& c : cases) {
        plant({}, c.black);
        // The model alone selects the check here; camera.type keeps its default throughout. One
        // camera serves all the cases, so each starts from what the previous one put back.
        const auto model = c.colour ? vornModel() : kelomoModel();
        EXPECT_EQ(jigs::checkShadingCamera(FakeCamera::api(), camera.handle(), model, timing), c.expected) << c.black;
        expectCameraPutBack(c.colour ? 10 : 5);
    }
}

TEST_F(JigRun, ALostCallbackRegistrationEndsTheRunBeforeTheCameraIsTouched) {
    camera.refused = {"registerCallback"};
    const auto model = kelomoModel();
    EXPECT_EQ(jigs::detectAndSetPixelDefects(FakeCamera::api(), camera.handle(), model, &recordProgress, 0, timing), 0);
    // The fake logs a setter even when it refuses it, so an empty log means that none was tried.
    // The callback registration itself is not logged.
    EXPECT_TRUE(camera.setterLog.empty());
    EXPECT_EQ(camera.eeprom[345], 0);
}

}  // namespace
