// The capture values the camera manager reads come from the settings file through the store.
#include <gtest/gtest.h>

#include <string>

#include "controller/app/capture_settings_fill.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace controller::app {
namespace {

// Sends values along the whole path: write puts keys into a settings file, and load reads that
// file into a new store and fills a CaptureSettings from it. Keys a test does not write therefore
// show the table's defaults.
class CaptureSettingsFillTest : public testing::Test {
protected:
    std::string file = testenv::makeTempFolder("capturefill") + "/camera.ini";
    void write(const char* section, const char* key, const char* value) {
        // A failed assertion here returns only from this helper; the calling test records the
        // failure but carries on.
        ASSERT_TRUE(platform::writeProfileString(section, key, value, file));
    }
    CaptureSettings load(const SettingsCamera& camera) {
        SettingsStore store;
        // The 1 asks for every row, so the tests need no [Restore] keys for their values to be
        // read.
        LoadSettings(store, file, 1, camera);
        CaptureSettings capture;
        FillCaptureSettingsFromStore(store, camera, capture);
        return capture;
    }
};

TEST_F(CaptureSettingsFillTest, FileValuesReachTheCaptureSettings) {
    write("AVIMakeFile", "AVICompressTool", "CinepakCodecbyRadius");
    write("AVIMakeFile", "AVIDataRate", "1048576");
    write("AVIMakeFile", "AVIKeyFrame", "5");
    write("AVIMakeFile", "Quality", "6000");
    write("ExternalTrigger", "EnableExternalTrigger", "1");
    write("ExternalTrigger", "InputPolarity", "NEGATIVE");
    write("ExternalTrigger", "OutputPolarity", "POSITIVE");
    write("ExternalTrigger", "ExposureDelay", "250");
    write("Level Adjustment", "InputShadowRGB", "12");
    write("Level Adjustment", "InputGammaRGB", "0.45");
    write("Level Adjustment", "OutputHighlightBlue", "200");

    const CaptureSettings capture = load({"Xalo:1", false, false});
    // The compressor name arrives as code 3, Cinepak in the store's numbering; the other three
    // numbers pass through unchanged.
    EXPECT_EQ((std::array<int32_t, 4>{3, 1048576, 5, 6000}), capture.movieCompression);
    // Input polarity, output polarity, delay, enable: the manager's order.
    EXPECT_EQ((std::array<int32_t, 4>{1, 0, 250, 1}), capture.externalTrigger);
    EXPECT_EQ(4, capture.levelChannelCount);
    EXPECT_EQ(12, capture.levelSets[0][0].inputShadow);
    EXPECT_DOUBLE_EQ(0.45, capture.levelSets[0][0].inputGamma);
    // The second index follows the store's channel order of RGB, red, green, blue, so blue is 3.
    EXPECT_EQ(200, capture.levelSets[0][3].outputHighlight);
    // The capture set holds the default record while automatic level is off.
    EXPECT_EQ(LevelChannel{}, capture.levelSets[1][0]);
    EXPECT_EQ(LevelChannel{}, capture.levelSets[1][3]);
}

TEST_F(CaptureSettingsFillTest, MonochromeKeepsOneChannelAndAutomaticLevelRepeatsTheFirstSet) {
    write("Level Adjustment", "OutputShadowRGB", "9");
    write("AutoLevel", "AutoLevelOnOff", "ON");
    // The steps of load are repeated here because the test also needs to look at the store itself.
    SettingsStore store;
    const SettingsCamera camera{"Kelomo:1", true, false};
    LoadSettings(store, file, 1, camera);
    // Stops the test if the key was not read, since the comparison of the two level sets below
    // depends on automatic level being on.
    ASSERT_EQ(1, store.autoLevel) << "automatic-level key";
    CaptureSettings capture;
    FillCaptureSettingsFromStore(store, camera, capture);
    EXPECT_EQ(1, capture.levelChannelCount);
    EXPECT_EQ(9, capture.levelSets[0][0].outputShadow);
    // Compares whole sets, so the 9 written for the output shadow must be in the second set too,
    // where default records would stand with automatic level off.
    EXPECT_EQ(capture.levelSets[0], capture.levelSets[1]);
    // No file value: the table's defaults (no compression, 20 MB/s, every frame a key frame).
    EXPECT_EQ((std::array<int32_t, 4>{1, 20971520, 1, 7500}), capture.movieCompression);
    EXPECT_EQ((std::array<int32_t, 4>{0, 0, 0, 0}), capture.externalTrigger);
}

}  // namespace
}  // namespace controller::app
