#pragma once
// The camera calibration wizard: the camera is put into the state the defect measurement needs
// (live view stopped, normal orientation, no still binning, colour mode 4 left), three step
// cards lead the user through shielding the camera, the defect detection and the end, and the
// camera is put back afterwards. A finished calibration ends the program.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controller/app/wizard_step_card.h"

namespace controller::app {

// What the wizard needs of the camera and the frame. The camera calls may block (the jig calls
// take minutes); the host keeps its window responsive meanwhile.
class CalibrationWizardHost {
public:
    virtual ~CalibrationWizardHost() = default;
    virtual bool IsLiveViewRunning() = 0;
    virtual bool StopLiveView() = 0;
    virtual bool StartLiveView() = 0;
    virtual bool GetOrientation(int32_t& cameraCode) = 0;
    virtual bool SetOrientation(int32_t cameraCode) = 0;
    virtual bool GetStillBinning(int32_t& binning) = 0;
    virtual bool SetStillBinning(int32_t binning) = 0;
    virtual int32_t GetColourMode() = 0;
    virtual bool SetColourMode(int32_t mode) = 0;
    virtual bool IsMonochrome() = 0;
    // True when a change of the light-path shutter was started (its end raises the camera-shutter
    // event); false when it failed or the shutter already stood there.
    virtual bool SetLightPathShutter(int32_t state) = 0;
    virtual void ResetCameraShutterEvent() = 0;
    virtual bool WaitCameraShutterEvent(uint32_t timeoutMs) = 0;
    virtual bool CheckShading() = 0;
    // Reports progress (percent) on the caller's thread.
    virtual bool DetectPixelDefects(const std::function<void(int32_t)>& progress) = 0;
    virtual void ShowDetectProgress() = 0;
    virtual void SetDetectProgress(int32_t percent) = 0;
    virtual void CloseDetectProgress() = 0;
    // A report (logged at `level`; `box` also shows it and waits for the user).
    virtual void Report(int level, const std::string& text, bool box) = 0;
    // Asks the frame to close (after the event that ends the wizard).
    virtual void CloseProgram() = 0;
};

inline constexpr uint32_t kShutterEventTimeoutMs = 10000;
inline constexpr int32_t kColourModeKeptAside = 4;

extern const char* const kCalibrationStep3Failed;
extern const char* const kCalibrationNotShielded;

// The step table: three cards for the camera (the Kelo family is told nothing about shielding).
struct CalibrationStepText {
    std::string title;
    std::string text;
    int32_t buttons = 0;
};
std::vector<CalibrationStepText> CalibrationWizardSteps(const std::string& cameraName);

class CalibrationWizard {
public:
    CalibrationWizard(CalibrationWizardHost& host, std::string cameraName);

    // Puts the camera into the state the calibration needs and builds the step cards.
    void Begin();
    // The cards for the wizard widget, in order; their callbacks run this object's steps.
    std::vector<StepCard>& Cards() { return cards_; }
    // Puts the camera back; `finished` ends the program.
    void End(bool finished);

    // The two step callbacks (Next of step 1 and of step 2).
    int32_t ShadingCheckStep();
    int32_t DefectDetectionStep();

    bool LiveViewWasRunning() const { return liveRan_; }

private:
    CalibrationWizardHost& host_;
    std::string cameraName_;
    std::vector<StepCard> cards_;
    bool liveRan_ = false;
    bool orientationRead_ = false;
    int32_t orientation_ = 0;
    bool binningRead_ = false;
    int32_t binning_ = 0;
    bool colourModeKeptAside_ = false;
};

}  // namespace controller::app
