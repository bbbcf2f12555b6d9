// HistgramShift from the settings file: read once, kept within 0 to 1000.
#include <gtest/gtest.h>

#include <fstream>

#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

void WriteShift(const std::string& file, const char* value) {
    // Truncating replaces the earlier content, and the stream closes on return, so the value is in
    // the file before a controller reads it.
    std::ofstream out(file, std::ios::trunc);
    out << "[AE Parameter]\nHistgramShift=" << value << "\n";
}

TEST(ExposureSettings, HistogramShiftFromTheFile) {
    struct Case {
        const char* value;  // null: no file
        int32_t shift;
    };
    // Numbers out of range move to the nearer limit: 2000 gives 1000 and -5 gives 0. Text that is
    // no number gives 0, not the 5 that applies without a file.
    const Case cases[] = {{nullptr, 5}, {"0", 0}, {"250", 250}, {"1000", 1000},
                          {"2000", 1000}, {"-5", 0}, {"abc", 0}};
    for (const Case& c : cases) {
        Rig rig;
        if (c.value) WriteShift(rig.environment.settingsFile, c.value);
        CExposureControllerVorn controller(rig.Parts(), rig.environment);
        EXPECT_EQ(controller.PauseParam().histogramShift, 5) << "construction reads no file";
        ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
        EXPECT_EQ(controller.PauseParam().histogramShift, c.shift) << (c.value ? c.value : "no file");
    }
}

TEST(ExposureSettings, ReadOnceForEachController) {
    Rig rig;
    WriteShift(rig.environment.settingsFile, "100");
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
    EXPECT_EQ(controller.PauseParam().histogramShift, 100);
    WriteShift(rig.environment.settingsFile, "300");
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_NORMAL_PAUSE), 1);
    // The shift keeps the 100 of the first read although the file now says 300, while the
    // small-change limit follows the mode: 150 here and 300 after the next switch.
    EXPECT_EQ(controller.PauseParam().histogramShift, 100);
    EXPECT_EQ(controller.PauseParam().smallChange, 150);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL_PAUSE2), 1);
    EXPECT_EQ(controller.PauseParam().smallChange, 300);
    // A new controller reads the file as it is now.
    CExposureControllerVorn second(rig.Parts(), rig.environment);
    ASSERT_EQ(second.SetMode(1, CAM_EXP_AUTO_SFL), 1);
    EXPECT_EQ(second.PauseParam().histogramShift, 300);
}

TEST(ExposureSettings, ShiftDecidesHowMuchOfTheTopIsCut) {
    // 0.4 % of the pixels at 200, the rest at 100: the band is the 200s only.
    struct Case {
        const char* shift;
        uint32_t value;
    };
    for (const Case c : {Case{"0", 200}, Case{"1000", 0}}) {
        Rig rig;
        WriteShift(rig.environment.settingsFile, c.shift);
        CExposureControllerVorn controller(rig.Parts(), rig.environment);
        ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
        auto frame = GreyFrame(680, 512, 100);
        // The index counts bytes, four to a pixel, so this sets the first 1392 of 680 x 512 =
        // 348160 pixels, which is 0.4 %. The fourth byte of each is kept at 0.
        for (size_t i = 0; i < 1392 * 4; ++i) frame[i] = (i % 4 == 3) ? 0 : 200;
        // Auto exposure acts on the fourth frame, so with fewer there would be no measured value
        // to read.
        for (int i = 0; i < 4; ++i) controller.ExecAeControl(nullptr, frame.data(), 680, 512, 32, nullptr, nullptr);
        // Starts at 7, which neither case expects, so a call that left it unwritten would fail the
        // test.
        uint32_t value = 7;
        controller.GetSFLAeValue(1, &value);
        EXPECT_EQ(value, c.value) << c.shift;
    }
}

}  // namespace
