/*
 * Gives the calibration wizard its access to the camera, the live view, progress and notices,
 * through a camera manager, an event object and optional hooks. Long steps go through
 * RunBesideEventLoop, which works on a second thread while the calling thread keeps handling
 * events, so windows stay alive but other handlers can run in the middle of a step. A shared count
 * of running steps lets AfterJigSteps hold calls back until the last step has ended. Progress
 * returns from the step's thread by a numbered receiver and is queued to the thread that started
 * it.
 */
#include "controller/program/wizard_camera_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "controller/program/wizard_detect_progress.h"
#include "controller/support/controller_log.h"
#include "platform/message_queue.h"
#include "platform/thread.h"

namespace controller::program {
namespace {

// The jig reports progress with a 32-bit user value: it names a receiver in this table.
std::mutex receiversMutex;
std::map<int32_t, std::function<void(int32_t)>>& receivers() {
    static std::map<int32_t, std::function<void(int32_t)>> table;
    return table;
}
// Guarded by receiversMutex like the table. Numbers go upwards, so a late report for an erased
// receiver does not reach the next one.
int32_t nextReceiver = 1;

// Calls the receiver with the lock held, so erasing an entry waits until a report in progress is
// done. A receiver must therefore only post its work and never take this lock itself. Unknown
// numbers are ignored.
int ForwardJigProgress(int32_t user, int32_t percent, const char*) {
    std::lock_guard lock(receiversMutex);
    const auto found = receivers().find(user);
    if (found != receivers().end()) found->second(percent);
    return 1;
}

}  // namespace

namespace {
// Changed only under heldMutex, to stay in step with the held calls; being atomic, it can be read
// without the lock in JigStepRunning.
std::atomic<int> stepsRunning{0};

// Calls waiting for the end of the steps, each with the object whose thread runs it.
struct HeldCall {
    QPointer<QObject> receiver;
    std::function<void()> call;
};
std::mutex heldMutex;
std::vector<HeldCall>& heldCalls() {
    static std::vector<HeldCall> calls;
    return calls;
}

void queueTo(QObject* receiver, std::function<void()> call) {
    QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
}

// Takes the whole list out under the lock and posts the calls after letting it go. Calls whose
// receiver has been destroyed meanwhile are dropped.
void releaseHeldCalls() {
    std::vector<HeldCall> calls;
    {
        std::lock_guard lock(heldMutex);
        calls.swap(heldCalls());
    }
    for (HeldCall& held : calls)
        if (held.receiver) queueTo(held.receiver.data(), std::move(held.call));
}
}  // namespace

bool JigStepRunning() { return stepsRunning.load() != 0; }

// The call is always queued, even when no step is running, so it never runs inside this function.
void AfterJigSteps(QObject* receiver, std::function<void()> call) {
    if (receiver == nullptr) return;
    if (receiver->thread() != QThread::currentThread()) {
        // Only the receiver's own thread may watch it for deletion: the ask is made again there
        // (a receiver gone before that takes its queued ask with it).
        queueTo(receiver, [receiver, call = std::move(call)]() mutable { AfterJigSteps(receiver, std::move(call)); });
        return;
    }
    {
        std::lock_guard lock(heldMutex);
        // The count is tested under the lock that the last step takes to bring it to 0. A call is
        // thus either in the list before the release or sees 0; without the lock it could be added
        // just after the release and wait for another step to end.
        if (stepsRunning.load() != 0) {
            heldCalls().push_back({receiver, std::move(call)});
            return;
        }
    }
    queueTo(receiver, std::move(call));
}

// Runs the work on its own thread and returns its result only once it has ended, however late that
// is. logAfterMs only sets when the delay is logged; it does not cancel anything.
int RunBesideEventLoop(const std::function<int()>& work, uint32_t logAfterMs) {
    // Declared first so that it is destroyed last, after the loop and the worker, on every way
    // out. Steps may nest: with two running the count goes 2, 1, 0 and only the last one releases
    // the held calls.
    struct Running {
        Running() {
            std::lock_guard lock(heldMutex);
            ++stepsRunning;
        }
        ~Running() {
            bool last = false;
            {
                std::lock_guard lock(heldMutex);
                last = --stepsRunning == 0;
            }
            // Outside the lock, because releaseHeldCalls takes the same mutex.
            if (last) releaseHeldCalls();
        }
    } running;
    QEventLoop loop;
    int result = 0;
    auto worker = platform::Thread::start(
        [&] {
            result = work();
            // Queued, so that work ending before exec() begins still stops the loop; a direct quit
            // at that moment would be lost.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            return 0u;
        },
        "JigStep");
    if (worker == nullptr) {
        WriteLog(1, "Error : no thread for a calibration step; it runs on the window's thread");
        return work();
    }
    QTimer late;
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, [] { WriteLog(1, "Error : a calibration step is late; still waiting for it"); });
    // The timer takes a signed int: a wait of 4294967295 ms is cut to 2147483647 instead of
    // turning negative.
    late.start(int(std::min<uint32_t>(logAfterMs, INT32_MAX)));
    loop.exec();
    // The loop ends when the work has posted its end (or the application quits): never left
    // behind, since the work uses the camera and this frame.
    if (!worker->join(logAfterMs)) {
        WriteLog(1, "Error : a calibration step is late; still waiting for it");
        worker->join(platform::kInfinite);
    }
    return result;
}

WizardCameraHost::WizardCameraHost(CAbstractCameraManager* manager, CLiveEvent& events, QWidget* window,
                                   WizardHooks hooks)
    : manager_(manager), events_(events), window_(window), hooks_(std::move(hooks)) {}

WizardCameraHost::~WizardCameraHost() { delete progress_; }

// The handle is asked for anew at each call and not kept. No manager, no camera and a failed
// request all give nullptr, which the callers treat as failure.
CAM_HANDLE WizardCameraHost::camera() const {
    CAM_HANDLE handle = nullptr;
    if (manager_ == nullptr || !manager_->HasCamera() || !manager_->GetCameraHandle(&handle)) return nullptr;
    return handle;
}

bool WizardCameraHost::IsLiveViewRunning() { return camera() != nullptr && manager_->IsLiveViewStopped() == 0; }
// A hook that was not supplied counts as a failed switch.
bool WizardCameraHost::StopLiveView() { return hooks_.switchLiveView && hooks_.switchLiveView(false); }
bool WizardCameraHost::StartLiveView() { return hooks_.switchLiveView && hooks_.switchLiveView(true); }

bool WizardCameraHost::GetOrientation(int32_t& cameraCode) {
    // Read through the handle: the manager's reading cannot tell a failure from normal.
    const CAM_HANDLE handle = camera();
    tagCAM_IP_ORIENTATION orientation = 0;
    int32_t option = 0;
    if (handle == nullptr || !CAM_IP_GetOrientationEx(handle, 1, &orientation, &option)) return false;
    cameraCode = int32_t(orientation);
    return true;
}

bool WizardCameraHost::SetOrientation(int32_t cameraCode) {
    return camera() != nullptr && manager_->SetOrientation(cameraCode) != 0;
}

bool WizardCameraHost::GetStillBinning(int32_t& binning) {
    int value = 0;
    if (camera() == nullptr || !manager_->GetStillBinningMode(&value)) return false;
    binning = value;
    return true;
}

bool WizardCameraHost::SetStillBinning(int32_t binning) {
    return camera() != nullptr && manager_->SetStillBinningMode(binning) != 0;
}

int32_t WizardCameraHost::GetColourMode() { return camera() != nullptr ? manager_->GetColorMode() : 0; }
bool WizardCameraHost::SetColourMode(int32_t mode) { return camera() != nullptr && manager_->SetColorMode(mode) != 0; }
bool WizardCameraHost::IsMonochrome() { return manager_ != nullptr && manager_->IsMonochrome() != 0; }

bool WizardCameraHost::SetLightPathShutter(int32_t state) {
    return camera() != nullptr && manager_->SetLightPathShutterState(state) != 0;
}

// Has to be called before the action that moves the shutter, so that the wait does not end on an
// earlier event.
void WizardCameraHost::ResetCameraShutterEvent() { events_.Reset(kLiveShutter); }

bool WizardCameraHost::WaitCameraShutterEvent(uint32_t timeoutMs) {
    return RunBesideEventLoop([&] { return events_.Wait(timeoutMs, kLiveShutter); }) != 0;
}

bool WizardCameraHost::CheckShading() {
    const CAM_HANDLE handle = camera();
    if (handle == nullptr || !hooks_.checkShading) return false;
    // Only a result of 1 counts as passed; any other value is a failure, like a missing hook or
    // camera.
    return RunBesideEventLoop([&] { return hooks_.checkShading(handle); }) == 1;
}

bool WizardCameraHost::DetectPixelDefects(const std::function<void(int32_t)>& progress) {
    const CAM_HANDLE handle = camera();
    if (handle == nullptr || !hooks_.detectDefects) return false;
    // Progress arrives on the jig's thread; it is shown on this one, and a report still queued
    // when the call has ended goes nowhere once the anchor is gone.
    QObject anchor;
    int32_t id = 0;
    {
        std::lock_guard lock(receiversMutex);
        id = nextReceiver++;
        // Registered before the step starts and erased after it ends, so `anchor` exists whenever
        // a report comes in. The queued calls run in the step's event loop, which is what shows
        // progress while the work goes on.
        receivers()[id] = [&anchor, progress](int32_t percent) {
            QMetaObject::invokeMethod(&anchor, [progress, percent] { progress(percent); }, Qt::QueuedConnection);
        };
    }
    const int result = RunBesideEventLoop([&] { return hooks_.detectDefects(handle, &ForwardJigProgress, id); });
    {
        std::lock_guard lock(receiversMutex);
        receivers().erase(id);
    }
    return result == 1;
}

void WizardCameraHost::ShowDetectProgress() {
    if (progress_ == nullptr) progress_ = new DetectProgressDialog(window_);
    progress_->SetProgress(0);
    progress_->show();
}

void WizardCameraHost::SetDetectProgress(int32_t percent) {
    if (progress_ != nullptr) progress_->SetProgress(percent);
}

void WizardCameraHost::CloseDetectProgress() {
    delete progress_;
    // Cleared so that later progress is ignored and the next ShowDetectProgress makes a new
    // dialog.
    progress_ = nullptr;
}

// The text is logged in every case, with a prefix at level 1. With `box` set, the call returns
// only after the user has closed the notice.
void WizardCameraHost::Report(int level, const std::string& text, bool box) {
    WriteLog(level, (level == 1 ? "Error : " : "") + text);
    if (!box) return;
    // Over the wizard when it is up, so that the notice is not hidden behind it.
    QWidget* over = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget() : window_.data();
    QMessageBox::warning(over, over != nullptr ? over->windowTitle() : QString(), QString::fromStdString(text));
}

void WizardCameraHost::CloseProgram() {
    if (hooks_.closeProgram) hooks_.closeProgram();
}

}  // namespace controller::program
