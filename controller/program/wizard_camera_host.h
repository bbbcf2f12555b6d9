#pragma once
// The calibration wizard's camera and frame for the program: the camera manager, the live-view
// events, the jig entry library and the dialogs the wizard shows. The jig calls run on a thread
// of their own while the user-interface thread keeps the windows painted; their progress
// reaches the progress dialog through queued calls.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "controller/app/wizard_calibration.h"
#include "controller/core/abstract_camera_manager.h"
#include "controller/core/live_view_side.h"
#include "jigs/include/jig_exports.h"

namespace controller::program {

class DetectProgressDialog;

struct WizardHooks {
    // Starts or stops live view (the window pauses its hand-over around a stop); true on success.
    std::function<bool(bool on)> switchLiveView;
    std::function<void()> closeProgram;
    // The jig entry library's two calls (the library's own by default).
    std::function<int(CAM_HANDLE)> checkShading = &CAM_CheckShadingCamera;
    std::function<int(CAM_HANDLE, JIG_PROGRESS_FUNC, int32_t)> detectDefects = &CAM_DetectAndSetPixelDefects;
};

class WizardCameraHost : public app::CalibrationWizardHost {
public:
    // `manager` may be null (no camera: every camera call fails).
    WizardCameraHost(CAbstractCameraManager* manager, CLiveEvent& events, QWidget* window, WizardHooks hooks);
    ~WizardCameraHost() override;

    bool IsLiveViewRunning() override;
    bool StopLiveView() override;
    bool StartLiveView() override;
    bool GetOrientation(int32_t& cameraCode) override;
    bool SetOrientation(int32_t cameraCode) override;
    bool GetStillBinning(int32_t& binning) override;
    bool SetStillBinning(int32_t binning) override;
    int32_t GetColourMode() override;
    bool SetColourMode(int32_t mode) override;
    bool IsMonochrome() override;
    bool SetLightPathShutter(int32_t state) override;
    void ResetCameraShutterEvent() override;
    bool WaitCameraShutterEvent(uint32_t timeoutMs) override;
    bool CheckShading() override;
    bool DetectPixelDefects(const std::function<void(int32_t)>& progress) override;
    void ShowDetectProgress() override;
    void SetDetectProgress(int32_t percent) override;
    void CloseDetectProgress() override;
    void Report(int level, const std::string& text, bool box) override;
    void CloseProgram() override;

    DetectProgressDialog* Progress() const { return progress_; }

private:
    CAM_HANDLE camera() const;

    CAbstractCameraManager* manager_;
    CLiveEvent& events_;
    QPointer<QWidget> window_;
    WizardHooks hooks_;
    DetectProgressDialog* progress_ = nullptr;
};

// Runs `work` on a thread of its own and keeps this thread's event loop running until it ends;
// `work` must end by itself (the jig calls are bounded by the camera's time-outs). A step still
// running after `logAfterMs` is logged and still waited for: it uses the camera.
inline constexpr uint32_t kJigStepLogMs = 120'000;
int RunBesideEventLoop(const std::function<int()>& work, uint32_t logAfterMs = kJigStepLogMs);
// True while such work runs: calls queued to the window meanwhile must not use the camera.
bool JigStepRunning();
// Queues `call` to `receiver`'s thread as soon as no such work runs: at once when none does,
// else when the last step ends. A receiver gone by then drops the call. It may be called from
// any thread while `receiver` lives: the receiver is watched for deletion on its own thread only
// (an ask from elsewhere is passed there first). That thread must be the one that runs the
// steps, the user-interface thread, where held calls are looked at when the last step ends.
void AfterJigSteps(QObject* receiver, std::function<void()> call);

}  // namespace controller::program
