// The controller's setters and getters: enable table, call modes, argument checks, mode changes,
// lock and the shutter speeds.
#include <gtest/gtest.h>

#include "camera/exposure/ae_func_enable_table.h"
#include "camera/exposure/tests/exposure_test_support.h"

namespace {

using namespace exposure_test;

// Samples function ids against the four controller states. Each row is indexed by the state
// number, so id 8 with {0, 0, 1, 1} must be refused in states 0 and 1 and allowed in 2 and 3. A
// change to the enable table has to be mirrored here for the ids listed.
TEST(ExposureFuncEnable, TableRows) {
    struct Case {
        int32_t id;
        int allowed[4];
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0}},  {1, {1, 1, 1, 1}},  {6, {1, 1, 1, 0}},  {8, {0, 0, 1, 1}},  {9, {0, 1, 1, 1}},
        {12, {0, 1, 1, 1}}, {13, {0, 1, 1, 1}}, {15, {1, 1, 0, 0}}, {16, {1, 1, 0, 0}}, {17, {1, 0, 1, 1}},
        {19, {0, 1, 0, 0}}, {20, {1, 1, 1, 1}}, {25, {1, 1, 1, 1}}, {31, {1, 1, 1, 1}}, {32, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (int32_t state = 0; state < 4; ++state) {
            EXPECT_EQ(AeFuncEnable(c.id, state), c.allowed[state]) << "id " << c.id << " state " << state;
        }
    }
    // State 4 is one past the last column. Id 1 is allowed in all four real states, so the 0 can
    // only come from the state being out of range.
    EXPECT_EQ(AeFuncEnable(1, 4), 0);
}

// Reads a controller that has had no setter call and no frame, so these are the values AE begins
// from. The status stays unjudged because no exposure step has run yet.
TEST(ExposureController, StartValues) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    tagCAM_EXP_MODE mode{};
    ASSERT_EQ(controller.GetMode(1, &mode), 1);
    EXPECT_EQ(mode, CAM_EXP_AUTO_NORMAL);
    EXPECT_EQ(controller.ControllerState(), E_EXP_STATE_RUNNING);
    // Starts at 0 so that a getter which leaves its output untouched shows up as a mismatch with
    // 163.
    uint32_t target = 0;
    controller.GetTargetValue(1, &target);
    EXPECT_EQ(target, 163u);
    tagCAM_RATIONAL speed{};
    ASSERT_EQ(controller.GetAeShutterSpeed(1, &speed), 1);
    EXPECT_EQ(speed, (tagCAM_RATIONAL{1, 44000}));
    tagCAM_AE_STATUS status{};
    controller.GetExposedStatus(1, &status);
    EXPECT_EQ(status, CAM_AE_NOT_JUDGED);
    int32_t frames = 0, timeout = 0;
    controller.GetOneTimeAEConditions(1, &frames, &timeout);
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(timeout, 10000);
}

// All cases share one controller, so each refusal must also leave the state alone. The custom mode
// case needs the null registration before it to have stored nothing, and the last two expect error
// 4 because AE is still running in its start mode.
TEST(ExposureController, ArgumentChecks) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    struct Case {
        const char* what;
        // The call is stored and made only in the loop below, so each error number is read right
        // after the call that caused it and before the next case can replace it.
        std::function<int()> call;
        int32_t error;
    };
    // The first argument of most calls is the call mode. The continuous modes need 1 and the
    // one-time modes need 0, and either mix-up gives error 7, the same as a bad call mode on a
    // plain setter.
    const Case cases[] = {
        {"target 256", [&] { return controller.SetTargetValue(1, 256); }, 28},
        {"call mode 0", [&] { return controller.SetTargetValue(0, 100); }, 7},
        {"step 7", [&] { return controller.SetAdjustment(1, 7); }, 24},
        {"step -7", [&] { return controller.SetAdjustment(1, -7); }, 24},
        {"null function", [&] { return controller.RegisterEvaluateFunction(1, nullptr, nullptr); }, 25},
        {"lock 2", [&] { return controller.SetLock(1, static_cast<tagCAM_AE_LOCK_STATE>(2)); }, 27},
        {"mode 9", [&] { return controller.SetMode(1, static_cast<tagCAM_EXP_MODE>(9)); }, 33},
        {"mode 1 asynchronously", [&] { return controller.SetMode(0, CAM_EXP_AUTO_SFL); }, 7},
        {"one-time synchronously", [&] { return controller.SetMode(1, CAM_EXP_ONETIME_NORMAL); }, 7},
        {"custom without function", [&] { return controller.SetMode(1, CAM_EXP_AUTO_CUSTOM); }, 30},
        {"iso 100", [&] { return controller.SetIso(1, 100); }, 35},
        {"iso gain 1024", [&] { return controller.SetIsoGain(1, 1024); }, 36},
        {"frames 0", [&] { return controller.SetOneTimeAEConditions(1, 0, 100); }, 40},
        {"frames 101", [&] { return controller.SetOneTimeAEConditions(1, 101, 100); }, 40},
        {"time-out 100001", [&] { return controller.SetOneTimeAEConditions(1, 5, 100001); }, 41},
        {"adjustment mode 3", [&] { return controller.SetAdjustmentMode(static_cast<tagE_EXP_ADJUSTMENT_MODE>(3)); }, 2},
        {"real limit on the colour model", [&] { return controller.SetRealExposureLimit(1, nullptr); }, 10},
        {"weights on the colour model", [&] { return controller.SetCustomBWCoefficient(1, 1, 1); }, 10},
        {"manual speed while AE runs", [&] {
             // A valid speed, so that the refusal comes from the controller state (4) and not from
             // the range check (34).
             tagCAM_RATIONAL s{1, 100};
             return controller.SetManualShutterSpeed(1, &s);
         }, 4},
        {"stop one-time while AE runs", [&] { return controller.StopOneTime(1); }, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(LastError(controller), c.error) << c.what;
    }
    // The accepted side of the limits: 255, 100 frames and 100000 are the largest values that
    // pass, next to the refused 256, 101 and 100001 above.
    EXPECT_EQ(controller.SetTargetValue(1, 255), 1);
    EXPECT_EQ(controller.SetOneTimeAEConditions(1, 100, 100000), 1);
}

TEST(ExposureController, LockedAeRefusesModeAndSpeedChangesUntilUnlocked) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    ASSERT_EQ(controller.SetLock(1, CAM_AE_LOCKED), 1);
    EXPECT_EQ(controller.ControllerState(), E_EXP_STATE_LOCKED);
    EXPECT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 0);
    EXPECT_EQ(LastError(controller), 4);

    // Reads the speed back instead of assuming it, because the shortcut tested next applies only
    // when the requested time equals the current one.
    tagCAM_RATIONAL current{};
    controller.GetAeShutterSpeed(1, &current);
    // Forgets the writes made so far, so the emptiness check below speaks only of the next call.
    rig.board.ClearWrites();
    // The same speed succeeds at once, touching nothing.
    EXPECT_EQ(controller.SetAeShutterSpeed(1, &current), 1);
    EXPECT_TRUE(rig.board.Writes().empty());
    // A new one passes through manual mode, which the lock refuses.
    tagCAM_RATIONAL wanted{1, 50};
    EXPECT_EQ(controller.SetAeShutterSpeed(1, &wanted), 0);
    EXPECT_EQ(LastError(controller), 4);

    ASSERT_EQ(controller.SetLock(1, CAM_AE_RUNNING), 1);
    EXPECT_EQ(controller.SetAeShutterSpeed(1, &wanted), 1);
    tagCAM_RATIONAL speed{};
    controller.GetAeShutterSpeed(1, &speed);
    // Compared as a quotient, so the test does not depend on which numerator and denominator stand
    // for 0.02 s.
    EXPECT_DOUBLE_EQ(static_cast<double>(speed.numerator) / speed.denominator, 0.02);
    tagCAM_EXP_MODE mode{};
    controller.GetMode(1, &mode);
    // Setting the AE speed detours through manual mode, so the automatic mode has to be restored
    // afterwards.
    EXPECT_EQ(mode, CAM_EXP_AUTO_NORMAL);
    EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), 0.02);
}

// Follows one exposure time through auto, manual, auto and one-time modes. The steps build on each
// other: each switch must start from the time the previous step left behind.
TEST(ExposureController, ModeChangesCarryTheSpeedAcross) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    // Far from the start time of 1/44000 s, so a mode change that fell back to the start value
    // would be noticed.
    tagCAM_RATIONAL wanted{1, 50};
    ASSERT_EQ(controller.SetAeShutterSpeed(1, &wanted), 1);
    // Auto to manual: the AE time becomes the manual time.
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_MANUAL), 1);
    EXPECT_EQ(controller.ControllerState(), E_EXP_STATE_MANUAL);
    tagCAM_RATIONAL manual{};
    ASSERT_EQ(controller.GetManualShutterSpeed(1, &manual), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(manual.numerator) / manual.denominator, 0.02);
    // A manual time snaps to the nearest table time.
    tagCAM_RATIONAL asked{1, 178};  // between 1/179 and 1/177
    // Nearest is judged by time: 1/178 s is about 0.0000314 s from 1/179 and about 0.0000317 s
    // from 1/177, so the shorter time wins narrowly.
    ASSERT_EQ(controller.SetManualShutterSpeed(1, &asked), 1);
    controller.GetManualShutterSpeed(1, &manual);
    EXPECT_EQ(manual, (tagCAM_RATIONAL{1, 179}));
    // The shutter parameter takes the denominator first and the numerator second.
    EXPECT_EQ(rig.board.LastWrite(cam_param::Shutter), (std::vector<uint16_t>{179, 1}));
    // Outside the table.
    tagCAM_RATIONAL tooLong{61, 1};
    EXPECT_EQ(controller.SetManualShutterSpeed(1, &tooLong), 0);
    EXPECT_EQ(LastError(controller), 34);
    tagCAM_RATIONAL zero{1, 0};
    // A zero denominator is refused with the same range error as a time outside the table.
    EXPECT_EQ(controller.SetManualShutterSpeed(1, &zero), 0);
    EXPECT_EQ(LastError(controller), 34);
    // Manual to auto: AE starts at the manual time; the status is judged again.
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
    tagCAM_RATIONAL ae{};
    controller.GetAeShutterSpeed(1, &ae);
    // AE takes over the snapped 1/179 s, not the 1/178 s that was asked for.
    EXPECT_EQ(ae, (tagCAM_RATIONAL{1, 179}));
    // One-time modes report themselves as one-time.
    ASSERT_EQ(controller.SetMode(0, CAM_EXP_ONETIME_SFL), 1);
    EXPECT_EQ(controller.ControllerState(), E_EXP_STATE_ONETIME);
    // Stopping live view ends one-time AE in manual mode.
    ASSERT_EQ(controller.StopExposure(), 1);
    tagCAM_EXP_MODE mode{};
    controller.GetMode(1, &mode);
    EXPECT_EQ(mode, CAM_EXP_MANUAL);
}

// The monochrome model takes manual times that its automatic modes do not. Entering AE shortens
// the time to 60 s, and going back to manual keeps those 60 s instead of restoring the earlier 120
// s. The AE category written on each switch is checked along the way: 2 for manual, 1 for SFL, 0
// for normal with pause.
TEST(ExposureController, MonochromeAutoStartsAtSixtySecondsAtMost) {
    Rig rig(true);
    CExposureControllerKelo controller(rig.Parts(), rig.environment);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_MANUAL), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeCategory), (std::vector<uint16_t>{2}));
    tagCAM_RATIONAL long_{120, 1};
    // Accepted here, while the colour controller above refuses 61 s, so the later cut to 60 s
    // comes from the switch to AE.
    ASSERT_EQ(controller.SetManualShutterSpeed(1, &long_), 1);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_SFL), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeCategory), (std::vector<uint16_t>{1}));
    tagCAM_RATIONAL ae{}, manual{};
    controller.GetAeShutterSpeed(1, &ae);
    EXPECT_EQ(ae, (tagCAM_RATIONAL{60, 1}));
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_MANUAL), 1);
    controller.GetManualShutterSpeed(1, &manual);
    EXPECT_EQ(manual, (tagCAM_RATIONAL{60, 1}));
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_AUTO_NORMAL_PAUSE), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeCategory), (std::vector<uint16_t>{0}));
}

// Choosing sensitivity mode 2 has two effects on manual exposure: a longer time already set is
// shortened to 60 s at once, and later requests above that are refused, not shortened.
TEST(ExposureController, MonochromeSensitivityCapsTheExposure) {
    Rig rig(true);
    CExposureControllerKelo controller(rig.Parts(), rig.environment);
    ASSERT_EQ(controller.SetMode(1, CAM_EXP_MANUAL), 1);
    tagCAM_RATIONAL long_{300, 1};
    ASSERT_EQ(controller.SetManualShutterSpeed(1, &long_), 1);
    ASSERT_EQ(controller.SetCCDSensitivityMode(1, static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(2)), 1);
    // The mode number appears in both bytes of the word: mode 2 becomes 0x202.
    EXPECT_EQ(rig.board.LastWrite(cam_param::Sensitivity), (std::vector<uint16_t>{0x202}));
    tagCAM_RATIONAL manual{};
    controller.GetManualShutterSpeed(1, &manual);
    EXPECT_EQ(manual, (tagCAM_RATIONAL{60, 1}));
    // Beyond 60 s is refused while the mode holds.
    EXPECT_EQ(controller.SetManualShutterSpeed(1, &long_), 0);
    EXPECT_EQ(LastError(controller), 34);
    EXPECT_EQ(controller.SetCCDSensitivityMode(1, static_cast<tagCAM_EXP_CCD_SENSITIVITY_MODE>(3)), 0);
    EXPECT_EQ(LastError(controller), 38);
    // Plants the word that mode 3 would have in the same pattern. The getter must report an error
    // for a mode the setter does not accept, not pass it on to the caller.
    rig.board.SetValue(cam_param::Sensitivity, {0x303});
    tagCAM_EXP_CCD_SENSITIVITY_MODE read{};
    EXPECT_EQ(controller.GetCCDSensitivityMode(1, &read), 0);
    EXPECT_EQ(LastError(controller), 121);
}

// The codes count doublings from the model's lowest ISO tested here: 6400 is 100 doubled six
// times, code 6, and 3200 is 200 doubled four times, code 4. The same code therefore means a
// different ISO on each model.
TEST(ExposureController, IsoCodesPerModel) {
    struct Case {
        bool monochrome;
        int32_t iso;
        uint16_t code;
    };
    const Case cases[] = {{true, 100, 0}, {true, 6400, 6}, {false, 200, 0}, {false, 3200, 4}};
    for (const Case& c : cases) {
        Rig rig(c.monochrome);
        const std::unique_ptr<CExposureControllerZeph> controller = rig.MakeController();
        ASSERT_EQ(controller->SetIso(1, c.iso), 1) << c.iso;
        EXPECT_EQ(rig.board.LastWrite(cam_param::Iso), (std::vector<uint16_t>{c.code}));
        int32_t read = 0;
        ASSERT_EQ(controller->GetIso(1, &read), 1);
        EXPECT_EQ(read, c.iso);
        // A code that fits neither model. The failure also shows that the getter asks the board
        // and does not simply return the value stored by the setter.
        rig.board.SetValue(cam_param::Iso, {9});
        EXPECT_EQ(controller->GetIso(1, &read), 0);
        EXPECT_EQ(LastError(*controller), 121);
    }
}

// First checks the word sent for a step, then moves the compensation from the camera to software
// and back. At any time only one side may apply the step, otherwise the exposure would be
// corrected twice.
TEST(ExposureController, CompensationStepTravelsAsMagnitudeAndSign) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    ASSERT_EQ(controller.SetAdjustment(1, -3), 1);
    // Bit 0x80 carries the sign and the low bits the magnitude, so -3 is 0x80 + 3 = 0x83, not a
    // two's complement value.
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeStep), (std::vector<uint16_t>{0x83}));
    ASSERT_EQ(controller.SetAdjustment(1, 2), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeStep), (std::vector<uint16_t>{2}));

    // Software compensation: the camera gets 0, AE runs on the shortened time.
    tagCAM_RATIONAL second{1, 1};
    // One second makes the effect easy to read: three steps amount to a factor of two, so the
    // shutter gets 0.5 s and the table gain becomes 2.0 to make up for it.
    ASSERT_EQ(controller.SetAeShutterSpeed(1, &second), 1);
    ASSERT_EQ(controller.SetAdjustment(1, 3), 1);
    ASSERT_EQ(controller.SetAdjustmentMode(E_EXP_ADJUST_SOFTWARE), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeStep), (std::vector<uint16_t>{0}));
    EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(controller.GetAdjustmentGainForLUT(), 2.0);
    tagCAM_RATIONAL reported{};
    // Callers still see the uncompensated 1 s, although the board was given 0.5 s.
    controller.GetAeShutterSpeed(1, &reported);
    EXPECT_EQ(reported, (tagCAM_RATIONAL{1, 1}));
    // Back to the camera doing it.
    ASSERT_EQ(controller.SetAdjustmentMode(E_EXP_ADJUST_CAMERA), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeStep), (std::vector<uint16_t>{3}));
    EXPECT_DOUBLE_EQ(rig.LastShutterSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(controller.GetAdjustmentGainForLUT(), 1.0);
    // A failed write leaves the mode.
    rig.board.FailWrites(cam_param::AeStep, YUL_TIMEOUT);
    // The mode may change only once the camera has accepted its step; otherwise the controller and
    // the camera would disagree about who compensates.
    EXPECT_EQ(controller.SetAdjustmentMode(E_EXP_ADJUST_NONE), 0);
    EXPECT_EQ(LastError(controller), 102);
    tagE_EXP_ADJUSTMENT_MODE adjustment{};
    controller.GetAdjustmentMode(&adjustment);
    EXPECT_EQ(adjustment, E_EXP_ADJUST_CAMERA);
}

TEST(ExposureController, RegionIsWrittenInSensorCoordinates) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    // The corners are inclusive, so this is 100 by 50 pixels. The sensor has twice the resolution
    // of this picture, and the board gets left, top, width and height: 20, 40, 200, 100.
    const tagCAM_RECTANGLE_EX region{10, 20, 109, 69};
    ASSERT_EQ(controller.SetRegion(1, &region), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeRegion), (std::vector<uint16_t>{20, 40, 200, 100}));
    tagCAM_RECTANGLE_EX read{};
    ASSERT_EQ(controller.GetRegion(1, &read), 1);
    EXPECT_EQ(read, region);
    // The camera zooms by 2 at the top left: the same sensor area is twice as large on screen.
    ASSERT_EQ(rig.converter->SetLVZoom(0, 0, 1), 1);
    // No new region is set: the getter converts the sensor rectangle with the zoom in force at the
    // time of the call. Width 200 from 20 ends at 219, height 100 from 40 ends at 139.
    ASSERT_EQ(controller.GetRegion(1, &read), 1);
    EXPECT_EQ(read, (tagCAM_RECTANGLE_EX{20, 40, 219, 139}));
    // Outside the sensor.
    const tagCAM_RECTANGLE_EX outside{0, 0, 2000, 10};
    EXPECT_EQ(controller.SetRegion(1, &outside), 0);
    EXPECT_EQ(LastError(controller), 26);
    // Null means the whole picture.
    ASSERT_EQ(rig.converter->SetLVZoom(0, 0, 0), 1);
    ASSERT_EQ(controller.SetRegion(1, nullptr), 1);
    // With the zoom back at its start the whole picture covers the full sensor, 1360 by 1024.
    EXPECT_EQ(rig.board.LastWrite(cam_param::AeRegion), (std::vector<uint16_t>{0, 0, 1360, 1024}));
}

// The second argument builds the rig without a board. Setters must still succeed and getters must
// return the stored values, so the controller can be used with no camera attached.
TEST(ExposureController, WithoutBoardValuesAreOnlyStored) {
    Rig rig(false, false);
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    EXPECT_EQ(controller.SetIso(1, 800), 1);
    int32_t iso = 0;
    EXPECT_EQ(controller.GetIso(1, &iso), 1);
    EXPECT_EQ(iso, 800);
    EXPECT_EQ(controller.SetIsoGain(1, 100), 1);
    int32_t gain = 0;
    EXPECT_EQ(controller.GetIsoGain(1, &gain), 1);
    EXPECT_EQ(gain, 100);
    tagCAM_RATIONAL wanted{1, 100};
    EXPECT_EQ(controller.SetAeShutterSpeed(1, &wanted), 1);
    EXPECT_EQ(controller.SetDefaultParameters(), 1);
}

// Covers the largest gain, how the word read back is masked, and the refusal while the FPGA is not
// configured.
TEST(ExposureController, IsoGainNeedsAConfiguredBoard) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    ASSERT_EQ(controller.SetIsoGain(1, 1023), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::IsoGain), (std::vector<uint16_t>{1023}));
    // Only the low ten bits are the gain, matching the limit of 1023: 0xFC05 & 0x3FF is 5.
    rig.board.SetValue(cam_param::IsoGain, {0xFC05});
    int32_t gain = 0;
    ASSERT_EQ(controller.GetIsoGain(1, &gain), 1);
    EXPECT_EQ(gain, 5);
    rig.board.SetFpgaStatus(E_FPGA_NOT_CONFIGURED);
    // A gain of 1 is within range, so error 122 comes from the FPGA status alone.
    EXPECT_EQ(controller.SetIsoGain(1, 1), 0);
    EXPECT_EQ(LastError(controller), 122);
}

// Exercises the calls that the colour model above refuses with error 10: the real exposure limit
// and the grey weights.
TEST(ExposureController, SuccessorModelExtras) {
    Rig rig;
    CExposureControllerXalo controller(rig.Parts(), rig.environment);
    tagCAM_RATIONAL limit{1, 50};
    ASSERT_EQ(controller.SetRealExposureLimit(1, &limit), 1);
    EXPECT_EQ(rig.board.LastWrite(cam_param::RealLimit), (std::vector<uint16_t>{50, 1}));
    tagCAM_RATIONAL tooShort{1, 200};
    EXPECT_EQ(controller.SetRealExposureLimit(1, &tooShort), 0);
    EXPECT_EQ(LastError(controller), 42);
    tagCAM_RATIONAL read{};
    // The refused 1/200 s must not have replaced the limit accepted before it.
    ASSERT_EQ(controller.GetRealExposureLimit(1, &read), 1);
    EXPECT_EQ(read, limit);
    EXPECT_EQ(controller.SetGainedExposureMode(1, static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(2)), 0);
    EXPECT_EQ(LastError(controller), 37);
    // Weights in use mix the three averages into one grey value.
    rig.SetAverages(100, 200, 50);
    // These arguments are the red, green and blue weights, with no call mode: 0.5 x 100 + 0.5 x
    // 200 + 0 x 50 = 150. The result replaces all three averages, even blue with its weight of 0.
    ASSERT_EQ(controller.SetCustomBWCoefficient(0.5, 0.5, 0.0), 1);
    ASSERT_EQ(controller.SetAECoefficientUse(1), 1);
    tagCAM_AREA_AVE_EX averages{};
    ASSERT_EQ(controller.AvePixels(1, &averages), 1);
    EXPECT_EQ(averages.red, 150);
    EXPECT_EQ(averages.green, 150);
    EXPECT_EQ(averages.blue, 150);
    // The weights need not add up to 1: 2 x (100 + 200 + 50) = 700, which is clipped to 255.
    ASSERT_EQ(controller.SetCustomBWCoefficient(2.0, 2.0, 2.0), 1);
    controller.AvePixels(1, &averages);
    EXPECT_EQ(averages.red, 255);
}

// This model takes its measurements from the image information passed to the constructor, so the
// test sets no averages on the rig.
TEST(ExposureController, NewestModelReadsTheFrameRecord) {
    Rig rig;
    CAM_IMAGE_INFO info{};
    // Packed one value per byte from the lowest up: 0x10 is the red average and 0x20 the green
    // one. The AE value read below is 0x30, the third byte and also the largest.
    info.foot2 = 0x00302010;
    CExposureControllerTrel controller(rig.Parts(), &info, rig.environment);
    uint32_t value = 0;
    ASSERT_EQ(controller.GetAeValue(1, &value), 1);
    EXPECT_EQ(value, 0x30u);
    tagCAM_AREA_AVE_EX averages{};
    controller.AvePixels(1, &averages);
    EXPECT_EQ(averages.red, 0x10);
    EXPECT_EQ(averages.green, 0x20);
}

// A failed write gives two numbers, a general error and a detail, and GetDetailError returns both.
// The failure and the camera's own error code are set up before the call, so that the controller
// finds both when the shutter write fails.
TEST(ExposureController, BoardFailuresBecomeTheErrorPair) {
    Rig rig;
    CExposureControllerVorn controller(rig.Parts(), rig.environment);
    rig.board.FailWrites(cam_param::Shutter, YUL_INVALID_ARG);
    rig.board.SetCameraError(0x2C);
    tagCAM_RATIONAL wanted{1, 100};
    EXPECT_EQ(controller.SetAeShutterSpeed(1, &wanted), 0);
    tagCAM_ERROR error{}, detail{};
    controller.GetDetailError(&error, &detail);
    EXPECT_EQ(error, 113);
    EXPECT_EQ(detail, 1013);
    // The mode came back.
    tagCAM_EXP_MODE mode{};
    // The speed change passes through manual mode, so a failure halfway must still lead back to
    // the automatic mode.
    controller.GetMode(1, &mode);
    EXPECT_EQ(mode, CAM_EXP_AUTO_NORMAL);
}

}  // namespace
