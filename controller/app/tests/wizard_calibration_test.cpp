// The calibration wizard's steps: what the camera is set to before, during and after, the texts
// the user meets, and what ends the program.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controller/app/wizard_calibration.h"

namespace controller::app {
namespace {

// Stands in for the camera and the user interface. Commands append a line to `calls` in the order
// they arrive, so a test can compare whole sequences; plain getters leave no trace there. The
// public flags decide what succeeds, and tests change them between steps to provoke failures.
// Reports and progress values go to lists of their own.
class RecordingHost : public CalibrationWizardHost {
public:
    bool liveRunning = true, stopOk = true, startOk = true;
    bool orientationReadOk = true, orientationSetOk = true;
    // Orientation, binning and colour mode start at values the wizard has to change for Vorn:1, so
    // both the change and the restoring show up in `calls`.
    int32_t orientation = 3;
    bool binningReadOk = true, binningSetOk = true;
    int32_t binning = 2;
    int32_t colourMode = 4;
    bool monochrome = false, shutterChangeStarted = true, shutterEventComes = true;
    bool shadingOk = true, defectsOk = true;
    std::vector<int32_t> progressToReport{5, 50, 100};
    std::vector<std::string> calls;
    std::vector<std::string> reports;
    std::vector<int32_t> progressShown;

    bool IsLiveViewRunning() override { return liveRunning; }
    bool StopLiveView() override { return note("stop live", stopOk); }
    bool StartLiveView() override { return note("start live", startOk); }
    bool GetOrientation(int32_t& code) override {
        // A failed read leaves -99 behind. If the wizard used the value despite the false result,
        // "orientation -99" or "binning -99" would appear in `calls`.
        code = orientationReadOk ? orientation : -99;
        return orientationReadOk;
    }
    bool SetOrientation(int32_t code) override { return note("orientation " + std::to_string(code), orientationSetOk); }
    bool GetStillBinning(int32_t& value) override {
        value = binningReadOk ? binning : -99;
        return binningReadOk;
    }
    bool SetStillBinning(int32_t value) override { return note("binning " + std::to_string(value), binningSetOk); }
    int32_t GetColourMode() override { return colourMode; }
    bool SetColourMode(int32_t mode) override { return note("colour " + std::to_string(mode), true); }
    bool IsMonochrome() override { return monochrome; }
    bool SetLightPathShutter(int32_t state) override {
        return note("shutter " + std::to_string(state), shutterChangeStarted);
    }
    void ResetCameraShutterEvent() override { note("reset shutter event", true); }
    bool WaitCameraShutterEvent(uint32_t timeoutMs) override {
        return note("wait shutter " + std::to_string(timeoutMs), shutterEventComes);
    }
    bool CheckShading() override { return note("check shading", shadingOk); }
    bool DetectPixelDefects(const std::function<void(int32_t)>& progress) override {
        // Progress is delivered while the call is still running, before "detect" is noted, as a
        // real detection would do.
        for (const int32_t percent : progressToReport) progress(percent);
        return note("detect", defectsOk);
    }
    void ShowDetectProgress() override { note("show progress", true); }
    void SetDetectProgress(int32_t percent) override { progressShown.push_back(percent); }
    void CloseDetectProgress() override { note("close progress", true); }
    void Report(int level, const std::string& text, bool box) override {
        // Level, destination and text are joined into one string, for example "1 log Failed to
        // rotate image.", so one comparison covers all three.
        reports.push_back(std::to_string(level) + (box ? " box " : " log ") + text);
    }
    void CloseProgram() override { note("close program", true); }

private:
    // Notes the call even when it is set to fail, which lets tests tell a failed attempt from one
    // that was never made.
    bool note(const std::string& call, bool result) {
        calls.push_back(call);
        return result;
    }
};

using Calls = std::vector<std::string>;

TEST(CalibrationWizardSteps, TextsTitlesAndButtonsPerFamily) {
    const auto colour = CalibrationWizardSteps("Vorn:1");
    const auto mono = CalibrationWizardSteps("Kelomo:1");
    ASSERT_EQ(3u, colour.size());
    ASSERT_EQ(3u, mono.size());
    EXPECT_EQ("Camera calibration wizard Step 1", colour[0].title);
    EXPECT_EQ("Camera calibration wizard Step 3", colour[2].title);
    // Buttons are bit flags. The first step has no way back, and the last offers only Finish,
    // since detection has run by then.
    EXPECT_EQ(kWizardNext, colour[0].buttons);
    EXPECT_EQ(kWizardBack | kWizardNext, colour[1].buttons);
    EXPECT_EQ(kWizardFinish, colour[2].buttons);
    // Only the shading step differs between the two families checked here: the colour text asks
    // the user to shield the light, while the monochrome one has no such request. The second step
    // is the same for both.
    EXPECT_NE(std::string::npos, colour[0].text.find("Please shield the light"));
    EXPECT_EQ("Step 1\n\nApplication will automatically end when calibration is finished.\nWhen ready, please choose "
              "<Next>",
              mono[0].text);
    EXPECT_EQ(colour[1].text, mono[1].text);
}

TEST(CalibrationWizard, BeginSetsTheCameraUpAndCancelPutsItBack) {
    RecordingHost host;
    CalibrationWizard wizard(host, "Vorn:1");
    wizard.Begin();
    // Live view stops before any setting is touched, and each old value is read before it is
    // overwritten, because End needs it for restoring.
    EXPECT_EQ((Calls{"stop live", "orientation 0", "binning 0", "colour 0"}), host.calls);
    ASSERT_EQ(3u, wizard.Cards().size());
    EXPECT_EQ("Camera calibration wizard Step 2", wizard.Cards()[1].title);

    host.calls.clear();
    wizard.End(false);
    // On cancel the orientation goes back before live view restarts; binning and colour mode
    // follow it.
    EXPECT_EQ((Calls{"orientation 3", "start live", "binning 2", "colour 4"}), host.calls);
    EXPECT_TRUE(host.reports.empty());
    EXPECT_TRUE(wizard.Cards().empty());
}

TEST(CalibrationWizard, FinishRestoresOrientationAndEndsTheProgramWithoutRestartingLiveView) {
    RecordingHost host;
    // With these values there is nothing to change, so Begin leaves binning and colour mode alone
    // and End has neither to put back.
    host.colourMode = 1;
    host.binning = 0;
    CalibrationWizard wizard(host, "Xalo:1");
    wizard.Begin();
    EXPECT_EQ((Calls{"stop live", "orientation 0"}), host.calls);  // binning 0 and colour 1 stay
    host.calls.clear();
    wizard.End(true);
    // Finishing closes the program, so live view is not started again although it was running
    // before.
    EXPECT_EQ((Calls{"orientation 3", "close program"}), host.calls);
}

TEST(CalibrationWizard, UnreadableValuesAreReportedAndNeverWrittenBack) {
    RecordingHost host;
    host.liveRunning = false;
    host.orientationReadOk = false;
    host.binningReadOk = false;
    host.orientationSetOk = false;
    CalibrationWizard wizard(host, "Vorn:1");
    wizard.Begin();
    // The two failed reads are treated differently: orientation 0 is still tried, but binning is
    // not touched at all. Live view was not running, so it is not stopped either.
    EXPECT_EQ((Calls{"orientation 0", "colour 0"}), host.calls);
    EXPECT_EQ((Calls{"1 log Failed to get the image direction ", "1 log Failed to rotate image.",
                     "1 log Failed to get the binning mode for still-image."}),
              host.reports);
    host.calls.clear();
    wizard.End(false);
    EXPECT_EQ((Calls{"colour 4"}), host.calls);  // no orientation, no live view, no binning
}

TEST(CalibrationWizard, FailedSettersAreReported) {
    RecordingHost host;
    host.binningSetOk = false;
    host.orientationSetOk = false;
    CalibrationWizard wizard(host, "Vorn:1");
    wizard.Begin();
    wizard.End(false);
    // A setter that failed in Begin does not cancel the restoring: End still tries to write back
    // the values 3 and 2 it had read, so each message comes twice.
    EXPECT_EQ((Calls{"1 log Failed to rotate image.", "1 log Failed to set the binning mode of still-image.",
                     "1 log Failed to rotate image.", "1 log Failed to set the binning mode of still-image."}),
              host.reports);
}

TEST(CalibrationWizard, ShadingCheckGoesOnOrStaysWithTheShieldingNotice) {
    RecordingHost host;
    CalibrationWizard wizard(host, "Vorn:1");
    wizard.Begin();
    host.calls.clear();
    // The cards' callbacks run on the wizard itself, so pressing Next here is the same as running
    // its shading check.
    EXPECT_EQ(kStepGoOn, wizard.Cards()[0].Next());
    EXPECT_EQ((Calls{"check shading"}), host.calls);  // colour cameras have no light-path shutter

    host.shadingOk = false;
    EXPECT_EQ(kStepStay, wizard.Cards()[0].Next());
    ASSERT_EQ(1u, host.reports.size());
    // The failure is shown in a box, not just logged, because the user has to shield the light and
    // press Next again on the same card.
    EXPECT_EQ(std::string("1 box ") + kCalibrationNotShielded, host.reports[0]);
}

TEST(CalibrationWizard, MonochromeShadingCheckClosesTheLightPathFirst) {
    RecordingHost host;
    host.monochrome = true;
    CalibrationWizard wizard(host, "Kelomo:1");
    wizard.Begin();
    host.calls.clear();
    EXPECT_EQ(kStepGoOn, wizard.ShadingCheckStep());
    // The event is reset before the shutter moves; a reset afterwards could wipe out the very
    // event being waited for, and without one an older event could end the wait too early. The
    // wait is limited to 10000 ms.
    EXPECT_EQ((Calls{"reset shutter event", "shutter 2", "wait shutter 10000", "check shading"}), host.calls);
    EXPECT_TRUE(host.reports.empty());

    // A time-out is logged and the check still runs.
    host.calls.clear();
    host.shutterEventComes = false;
    EXPECT_EQ(kStepGoOn, wizard.ShadingCheckStep());
    EXPECT_EQ((Calls{"1 log Timeout error occurred while opening or closing camera shutter"}), host.reports);

    // A change that never started is not waited for.
    host.calls.clear();
    host.shutterChangeStarted = false;
    wizard.ShadingCheckStep();
    EXPECT_EQ((Calls{"reset shutter event", "shutter 2", "check shading"}), host.calls);

    host.calls.clear();
    wizard.End(false);
    // The shutter goes back to 0 after binning and before the colour mode, even though the last
    // attempt to close it did not start.
    EXPECT_EQ((Calls{"orientation 3", "start live", "binning 2", "shutter 0", "colour 4"}), host.calls);
}

TEST(CalibrationWizard, DefectDetectionShowsProgressAndTheLastTextFollowsTheResult) {
    RecordingHost host;
    CalibrationWizard wizard(host, "Vorn:1");
    wizard.Begin();
    // Copied before the detection runs, because a failure replaces this card's text.
    const std::string completed = wizard.Cards()[2].message;
    host.calls.clear();
    EXPECT_EQ(kStepGoOn, wizard.Cards()[1].Next());
    EXPECT_EQ((Calls{"show progress", "detect", "close progress"}), host.calls);
    EXPECT_EQ((std::vector<int32_t>{5, 50, 100}), host.progressShown);
    EXPECT_EQ(completed, wizard.Cards()[2].message);

    host.defectsOk = false;
    EXPECT_EQ(kStepGoOn, wizard.Cards()[1].Next());  // a failure still goes on to the last step
    EXPECT_EQ(kCalibrationStep3Failed, wizard.Cards()[2].message);
    // The progress window is closed on failure as well; otherwise it would stay open over the last
    // step.
    EXPECT_EQ("close progress", host.calls.back());
}

TEST(StepCard, CallbacksAndDefaults) {
    StepCard card;
    // A card without callbacks is usable: Next goes on, Finish returns 1 and Back returns 0.
    EXPECT_EQ(kStepGoOn, card.Next());
    EXPECT_EQ(1, card.Finish("anything"));
    EXPECT_EQ(0, card.Back());
    EXPECT_TRUE(card.Offers(kWizardNext));
    EXPECT_FALSE(card.Offers(kWizardFinish));
    std::string entered;
    int backs = 0, cancels = 0;
    card.onFinish = [&](const std::string& text) {
        entered = text;
        // The callback's result becomes that of Finish, so 0 here replaces the default 1.
        return 0;
    };
    card.onBack = [&] { ++backs; };
    card.onCancel = [&] { ++cancels; };
    card.onNext = [] { return kStepStay; };
    EXPECT_EQ(0, card.Finish("123456789012345"));
    EXPECT_EQ("1234567890", entered);  // the field holds ten characters
    EXPECT_EQ(0, card.Back());
    card.Cancel();
    EXPECT_EQ(kStepStay, card.Next());
    EXPECT_EQ(1, backs);
    EXPECT_EQ(1, cancels);
}

}  // namespace
}  // namespace controller::app
