/*
 * Runs a camera calibration as three wizard cards, with a save and a restore of the camera state
 * around them. Begin records live view, orientation, still binning and colour mode, changes them
 * for the measurement and builds the cards. The Next callbacks of the first two cards then run the
 * shading check and the defect detection, and End writes back from what Begin recorded. Begin and
 * End therefore belong together as a pair on one object. A failed camera call in either of them
 * does not stop the sequence.
 */
#include "controller/app/wizard_calibration.h"

namespace controller::app {

const char* const kCalibrationStep3Failed =
    "Step 3\n\nCalibration of camera failed. Please try again. When an error\nmessage continues to display, even if "
    "you try again, please\ncontact ARVENTO customer service.\n\nPlease choose <Finish> to end calibration.";
const char* const kCalibrationNotShielded =
    "Camera may not be properly shielded. Please ensure that the\ncamera is properly shielded to avoid illumination.";

namespace {
constexpr int kErrorLevel = 1;
constexpr int32_t kShutterClosed = 2;
constexpr int32_t kShutterNeutral = 0;

// A case-sensitive search anywhere in the name, so an empty or unknown name gets the text that
// asks for shielding.
bool IsKeloFamily(const std::string& cameraName) { return cameraName.find("Kelo") != std::string::npos; }
}  // namespace

std::vector<CalibrationStepText> CalibrationWizardSteps(const std::string& cameraName) {
    const char* first =
        IsKeloFamily(cameraName)
            ? "Step 1\n\nApplication will automatically end when calibration is finished.\nWhen ready, please choose "
              "<Next>"
            : "Step 1\n\nPlease shield the light to avoid illumination of the camera.\nApplication will automatically "
              "end when calibration is\nfinished.\n\nWhen ready, please choose <Next>";
    // The positions matter: Begin ties its callbacks to entries 0 and 1, and DefectDetectionStep
    // rewrites the message of entry 2. A new or moved card needs both places changed.
    return {
        {"Camera calibration wizard Step 1", first, kWizardNext},
        {"Camera calibration wizard Step 2",
         "Step 2\n\nCalibration wizard calibrates the camera. Processing may\ntake a few minutes.\n\nWhen <Next> is "
         "chosen, the process starts. Processing cannot\nbe canceled.\n",
         kWizardBack | kWizardNext},
        {"Camera calibration wizard Step 3",
         "Step 3\n\nCalibration of the camera is completed. Thank you very much.\n\nPlease choose <Finish> to end "
         "Calibration. Application\nwill automatically end.",
         kWizardFinish},
    };
}

CalibrationWizard::CalibrationWizard(CalibrationWizardHost& host, std::string cameraName)
    : host_(host), cameraName_(std::move(cameraName)) {}

void CalibrationWizard::Begin() {
    // Read before the stop, because End restarts the preview from this flag. A second Begin
    // without an End would record the changed state as the one to restore.
    liveRan_ = host_.IsLiveViewRunning();
    if (liveRan_ && !host_.StopLiveView()) host_.Report(kErrorLevel, "Failed to stop preview.", false);

    orientationRead_ = host_.GetOrientation(orientation_);
    if (!orientationRead_) host_.Report(kErrorLevel, "Failed to get the image direction ", false);
    if (!host_.SetOrientation(0)) host_.Report(kErrorLevel, "Failed to rotate image.", false);

    // Binning is written just when it was read and is not 0 already. With a failed read it is left
    // alone here and in End.
    binningRead_ = host_.GetStillBinning(binning_);
    if (!binningRead_) {
        host_.Report(kErrorLevel, "Failed to get the binning mode for still-image.", false);
    } else if (binning_ != 0 && !host_.SetStillBinning(0)) {
        host_.Report(kErrorLevel, "Failed to set the binning mode of still-image.", false);
    }

    // Mode 4 is swapped for mode 0 during the calibration; any other mode stays as it is. A flag
    // is enough for the way back, as the value is fixed.
    colourModeKeptAside_ = host_.GetColourMode() == kColourModeKeptAside;
    if (colourModeKeptAside_) host_.SetColourMode(0);

    // Cleared first so that a repeated Begin does not append three more cards.
    cards_.clear();
    const std::vector<CalibrationStepText> steps = CalibrationWizardSteps(cameraName_);
    for (size_t i = 0; i < steps.size(); ++i) {
        StepCard card;
        card.title = steps[i].title;
        card.message = steps[i].text;
        card.buttons = steps[i].buttons;
        // The callbacks hold this object's address, so it must neither move nor be destroyed while
        // a card can still be used. The third card gets no callback, and its Next answers
        // kStepGoOn.
        if (i == 0) card.onNext = [this] { return ShadingCheckStep(); };
        if (i == 1) card.onNext = [this] { return DefectDetectionStep(); };
        cards_.push_back(std::move(card));
    }
}

// Keeps the user on step 1 until the shading check passes. A shutter timeout is reported but does
// not decide the result; CheckShading does.
int32_t CalibrationWizard::ShadingCheckStep() {
    if (host_.IsMonochrome()) {
        // A change that was never started raises no event: waiting for it would only cost the
        // user ten seconds. A stale event from an earlier change must not end the wait early.
        host_.ResetCameraShutterEvent();
        if (host_.SetLightPathShutter(kShutterClosed) && !host_.WaitCameraShutterEvent(kShutterEventTimeoutMs))
            host_.Report(kErrorLevel, "Timeout error occurred while opening or closing camera shutter", false);
    }
    if (host_.CheckShading()) return kStepGoOn;
    host_.Report(kErrorLevel, kCalibrationNotShielded, true);
    return kStepStay;
}

// Goes on to step 3 even when the detection failed: the failure is shown by replacing that card's
// message before the wizard turns to it. The size test covers a call made while no cards exist.
int32_t CalibrationWizard::DefectDetectionStep() {
    host_.ShowDetectProgress();
    const bool detected = host_.DetectPixelDefects([this](int32_t percent) { host_.SetDetectProgress(percent); });
    if (!detected && cards_.size() >= 3) cards_[2].message = kCalibrationStep3Failed;
    host_.CloseDetectProgress();
    return kStepGoOn;
}

// A finished run leaves live view, binning and shutter as they are, since the program is about to
// close; a cancelled run puts them back. Orientation and colour mode are restored in both cases.
// Do not call it from inside a card's callback, because clearing the cards destroys the function
// that is running.
void CalibrationWizard::End(bool finished) {
    // The orientation goes back only when it was read: an unknown value is never written.
    if (orientationRead_ && !host_.SetOrientation(orientation_))
        host_.Report(kErrorLevel, "Failed to rotate image.", false);
    if (finished) {
        host_.CloseProgram();
    } else {
        if (liveRan_ && !host_.StartLiveView()) host_.Report(kErrorLevel, "Failed to start preview.", false);
        if (binningRead_ && !host_.SetStillBinning(binning_))
            host_.Report(kErrorLevel, "Failed to set the binning mode of still-image.", false);
        if (host_.IsMonochrome()) host_.SetLightPathShutter(kShutterNeutral);
    }
    if (colourModeKeptAside_) host_.SetColourMode(kColourModeKeptAside);
    cards_.clear();
}

}  // namespace controller::app
