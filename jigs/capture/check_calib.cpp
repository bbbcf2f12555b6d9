/*
 * Runs two camera jobs, a shading check on one frame and a defect run on a series of frames, each
 * in a session object that lives for that one call. The session swaps in its own capture callback,
 * saves the settings, configures the exposure, captures, hands the frames to the model's
 * functions, then restores the settings and the application's callback. The callback and the
 * waiting thread meet in one state variable guarded by a mutex. Buffers that a capture may still
 * be writing to move to a process-wide list instead of being freed.
 */
#include "jigs/capture/check_calib.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace jigs {
namespace {

using Buffer = std::unique_ptr<uint16_t[]>;

// Guards the list below, which sessions on different threads can share.
std::mutex retiredMutex;
// Allocated and not deleted, so no static destructor frees the buffers at exit while a capture
// could still be writing to them.
std::vector<Buffer>& retiredBuffers() {
    static auto* buffers = new std::vector<Buffer>;  // lives as long as the process
    return *buffers;
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Filled by save() and written back by restore(). A non-zero exposureMode decides that shutter
// holds the AE speed rather than the manual one, and that the two AE fields are used at all.
struct SavedSettings {
    tagCAM_EXP_MODE exposureMode{};
    tagCAM_RATIONAL shutter{};
    tagCAM_SIA_CCD_IMAGE_TYPE ccdImageType{};
    int32_t width = 0, height = 0;
    tagCAM_SIA_PRECAPTUREMODE preCapture{};
    int32_t iso = 0, isoGain = 0;
    tagCAM_AE_LOCK_STATE aeLock{};
    int32_t aeAdjustment = 0;
    tagCAM_IP_ORIENTATION orientation{};
};

// Keeps references to the api, model and timing, which must outlive it. Its address is the
// callback's user data, so it must stay in place while registered.
class CalibrationSession {
public:
    CalibrationSession(const JigCameraApi& api, CAM_HANDLE camera, const CaptureModel& model,
                       const CaptureTiming& timing)
        : api_(api), camera_(camera), model_(model), timing_(timing) {}
    virtual ~CalibrationSession() = default;

    // Runs `operation` with the session's capture-done callback registered, the application's
    // callback registered again afterwards.
    template <typename Operation>
    int withCaptureCallback(Operation operation) {
        // Without the application's callback in hand there would be nothing to put back, so a
        // failure here ends the call before anything is changed.
        if (api_.getRegisteredCallback(camera_, &appCallback_, &appUser_) != 1) return 0;
        if (api_.registerCallback(camera_, &CalibrationSession::captureDone, this) != 1) return 0;
        const int result = operation();
        // Done after a failed operation too. Success needs both, and any non-zero result of the
        // operation is reduced to 1.
        const int registered = api_.registerCallback(camera_, appCallback_, appUser_);
        return result != 0 && registered == 1 ? 1 : 0;
    }

    int shadingCheck();
    int defectRun(JIG_PROGRESS_FUNC progress, int32_t user);

private:
    // A capture that ended with an error is done too, but its frame was never written.
    static void captureDone(void*, tagCAM_CALLBACK_ID id, uint32_t param, intptr_t, tagCAM_ERROR error,
                            void* userData) {
        // Other events, and a completion with a non-zero param, leave the session waiting.
        if (id == CAM_CB_SIA_CAPTURE_COMPLETE && param == 0)
            static_cast<CalibrationSession*>(userData)->end(error == CAM_ERROR_NONE ? kDone : kFailed);
    }
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kDone = 1;
    static constexpr int32_t kFailed = 2;

    // Notified under the lock, so the waiting session cannot go away between the store and the
    // wake-up.
    void end(int32_t how) {
        std::lock_guard lock(endMutex_);
        done_ = how;
        endSeen_.notify_all();
    }
    // How the capture ended, kRunning when it did not within `ms`.
    int32_t waitForEnd(uint32_t ms) {
        std::unique_lock lock(endMutex_);
        // The predicate ignores spurious wake-ups and returns at once if the end was reported
        // before the wait began.
        endSeen_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_ != kRunning; });
        return done_;
    }

    void save();
    void restore();
    bool writeCooling(uint16_t value);
    void waitForTemperature(JIG_PROGRESS_FUNC progress, int32_t user);
    bool capture(Buffer& buffer);
    void release(Buffer& buffer);
    // A setter's result; for the monochrome model a refusal ends the run.
    bool accepted(int result) const { return result == 1 || !model_.failedSetterStops; }

    const JigCameraApi& api_;
    CAM_HANDLE camera_;
    const CaptureModel& model_;
    const CaptureTiming& timing_;
    CAM_CALLBACK_FUNC appCallback_ = nullptr;
    void* appUser_ = nullptr;
    SavedSettings saved_;
    std::mutex endMutex_;
    std::condition_variable endSeen_;
    int32_t done_ = kRunning;  // guarded by endMutex_
    // Set once the camera accepts a capture and cleared when its end is seen. After a time-out it
    // stays set, which tells release() that the buffer may still be in use.
    bool captureInFlight_ = false;
};

// Writes the same word to both addresses; the second is left alone if the first write fails.
bool CalibrationSession::writeCooling(uint16_t value) {
    uint16_t word = value;
    if (api_.setEeprom(camera_, 1, 345, 1, &word) != 1) return false;
    return api_.setEeprom(camera_, 1, 347, 1, &word) == 1;
}

// Also changes the camera: cooling, pre-capture mode and orientation are switched here, each of
// the latter two after its old value is read. Every exit after this call therefore needs
// restore().
void CalibrationSession::save() {
    api_.getCcdImageType(camera_, 1, &saved_.ccdImageType);
    api_.getImageSize(camera_, 1, &saved_.width, &saved_.height);
    api_.getIso(camera_, 1, &saved_.iso);
    api_.getIsoGain(camera_, 1, &saved_.isoGain);
    api_.getExposureMode(camera_, 1, &saved_.exposureMode);
    if (saved_.exposureMode != 0) {
        api_.getAeLock(camera_, 1, &saved_.aeLock);
        api_.getAeShutterSpeed(camera_, 1, &saved_.shutter);
        api_.getAeAdjustment(camera_, 1, &saved_.aeAdjustment);
    } else {
        api_.getManualShutterSpeed(camera_, 1, &saved_.shutter);
    }
    writeCooling(model_.coolingRun);
    api_.getPreCaptureMode(camera_, 1, &saved_.preCapture);
    api_.setPreCaptureMode(camera_, 1, tagCAM_SIA_PRECAPTUREMODE{0});
    int32_t ignored = 0;
    api_.getOrientation(camera_, 1, &saved_.orientation, &ignored);
    api_.setOrientation(camera_, 1, tagCAM_IP_ORIENTATION(model_.orientation), 0);
}

// Every setter is tried whatever the one before answered, so a refusal leaves no setting behind.
void CalibrationSession::restore() {
    api_.setCcdImageType(camera_, 1, saved_.ccdImageType);
    api_.setImageSize(camera_, 1, saved_.width, saved_.height);
    api_.setIso(camera_, 1, saved_.iso);
    api_.setIsoGain(camera_, 1, saved_.isoGain);
    api_.setManualShutterSpeed(camera_, 1, &saved_.shutter);
    api_.setExposureMode(camera_, 1, saved_.exposureMode);
    if (saved_.exposureMode != 0) {
        api_.setAeAdjustment(camera_, 1, saved_.aeAdjustment);
        api_.setAeLock(camera_, 1, saved_.aeLock);
    }
    // The cooling word is not read by save(), so the model's fixed value goes back instead of an
    // earlier one.
    writeCooling(model_.coolingRestore);
    api_.setPreCaptureMode(camera_, 1, saved_.preCapture);
    api_.setOrientation(camera_, 1, saved_.orientation, 0);
}

// Waits for the sensor to enter the model's window, but only delays the run and cannot fail it: a
// refused cooling write skips the wait, and running out of attempts, 100 x 500 ms = 50 s by
// default, lets the run go on.
void CalibrationSession::waitForTemperature(JIG_PROGRESS_FUNC progress, int32_t user) {
    double celsius = 0.0;
    api_.getCcdTemperature(camera_, 1, &celsius);
    if (!writeCooling(model_.coolingRun)) return;
    for (uint32_t i = 0; i < timing_.temperatureAttempts; ++i) {
        sleepMs(timing_.temperatureSleepMs);
        api_.getCcdTemperature(camera_, 1, &celsius);
        // The number passed is the attempt index, not the run's percentage, which starts at 5
        // later.
        if (progress) progress(user, static_cast<int32_t>(i), "Start Defect Setting");
        if (celsius > model_.temperatureAbove && celsius < model_.temperatureBelow) return;
    }
}

// False covers no memory, a refused start, a time-out and a capture that ended with an error. Only
// the time-out leaves captureInFlight_ set, so callers pass the buffer to release() in every case.
bool CalibrationSession::capture(Buffer& buffer) {
    // The non-throwing form turns lack of memory into a false result, so the caller still reaches
    // restore().
    buffer.reset(new (std::nothrow) uint16_t[kCaptureBufferBytes / sizeof(uint16_t)]);
    if (!buffer) return false;
    {
        // Reset before the capture starts; afterwards it could wipe out a quick completion and the
        // wait would run to its time-out.
        std::lock_guard lock(endMutex_);
        done_ = kRunning;
    }
    if (api_.capture(camera_, 0, buffer.get()) != 1) return false;
    captureInFlight_ = true;
    const int32_t done = waitForEnd(timing_.captureTimeoutMs);
    if (done == kRunning) return false;
    captureInFlight_ = false;
    return done == kDone;
}

// Frees a buffer, unless a capture into it may still be running: that capture is stopped and
// its end awaited first; a capture that will not end keeps its buffer alive.
void CalibrationSession::release(Buffer& buffer) {
    if (buffer && captureInFlight_) {
        const bool stopped = api_.stopCapture(camera_, 1) == 1;
        // Waits even when the stop was refused, since the capture may still end by itself. The
        // buffer is retired only if the stop failed and no end was reported.
        const bool ended = waitForEnd(timing_.stopGraceMs) != kRunning;
        captureInFlight_ = false;
        if (!stopped && !ended) {
            std::lock_guard lock(retiredMutex);
            retiredBuffers().push_back(std::move(buffer));
        }
    }
    buffer.reset();
}

int CalibrationSession::shadingCheck() {
    save();
    if (saved_.exposureMode != 0) {
        api_.setAeLock(camera_, 1, tagCAM_AE_LOCK_STATE(1));
        api_.setAeAdjustment(camera_, 1, 0);
    }
    tagCAM_RATIONAL shutter{2, 1};
    bool ok = accepted(api_.setExposureMode(camera_, 1, tagCAM_EXP_MODE(0)));
    // The shutter must be accepted for every model, while accepted() lets the other refusals pass
    // unless failedSetterStops is set. The first failure skips the remaining setters.
    ok = ok && api_.setManualShutterSpeed(camera_, 1, &shutter) == 1;
    ok = ok && accepted(api_.setCcdImageType(camera_, 1, tagCAM_SIA_CCD_IMAGE_TYPE(model_.ccdImageType)));
    ok = ok && accepted(api_.setImageSize(camera_, 1, 1360, 1024));
    ok = ok && accepted(api_.setIso(camera_, 1, 200));
    ok = ok && accepted(api_.setIsoGain(camera_, 1, 182));
    if (!ok) {
        restore();
        return 0;
    }
    Buffer frame;
    if (!capture(frame)) {
        release(frame);
        restore();
        return 0;
    }
    // The check reads the frame in place, so the buffer is released only after it returns.
    const int result = model_.shadingCheck(frame.get());
    release(frame);
    restore();
    return result;
}

int CalibrationSession::defectRun(JIG_PROGRESS_FUNC progress, int32_t user) {
    auto report = [&](int32_t percent, const char* text) {
        if (progress) progress(user, percent, text);
    };
    save();
    waitForTemperature(progress, user);
    if (saved_.exposureMode != 0) {
        api_.setAeLock(camera_, 1, tagCAM_AE_LOCK_STATE(1));
        api_.setAeAdjustment(camera_, 1, 0);
    }
    tagCAM_RATIONAL shutter = model_.defectShutter;
    bool ok = accepted(api_.setExposureMode(camera_, 1, tagCAM_EXP_MODE(0)));
    ok = ok && api_.setManualShutterSpeed(camera_, 1, &shutter) == 1;
    ok = ok && accepted(api_.setIso(camera_, 1, 200));
    ok = ok && accepted(api_.setIsoGain(camera_, 1, 182));
    if (ok) report(5, "Start Defect Setting");
    ok = ok && accepted(api_.setCcdImageType(camera_, 1, tagCAM_SIA_CCD_IMAGE_TYPE(model_.ccdImageType)));
    ok = ok && accepted(api_.setImageSize(camera_, 1, 1360, 1024));
    if (!ok) {
        restore();
        return 0;
    }

    Buffer frames[kFrameCount];
    int32_t percent = 5;
    for (int i = 0; i < kFrameCount; ++i) {
        if (!capture(frames[i])) {
            // The capture is stopped before its buffer goes; the camera is put back after.
            release(frames[i]);
            for (auto& frame : frames) release(frame);
            restore();
            report(percent, "Capture Error");
            return 0;
        }
        // Four frames report 20, 35, 50 and 65. A failure on the third repeats the last value
        // reached, 35.
        percent += 15;
        report(percent, "Get Black Data");
    }
    // Borrowed pointers, listed by hand, so the list has to follow any change of kFrameCount. The
    // frames stay owned by the array until the model's check is over.
    const uint16_t* const views[kFrameCount] = {frames[0].get(), frames[1].get(), frames[2].get(), frames[3].get()};
    const int result = model_.afterDefectCheck(api_, camera_, views, progress, user);
    restore();
    for (auto& frame : frames) release(frame);
    // Reported whatever the check answered; only the return value tells success.
    report(100, "Complete");
    return result;
}

}  // namespace

// The session sits on this stack frame, and withCaptureCallback() puts the application's callback
// back before it is destroyed.
int checkShadingCamera(const JigCameraApi& api, CAM_HANDLE camera, const CaptureModel& model,
                       const CaptureTiming& timing) {
    CalibrationSession session(api, camera, model, timing);
    return session.withCaptureCallback([&] { return session.shadingCheck(); });
}

int detectAndSetPixelDefects(const JigCameraApi& api, CAM_HANDLE camera, const CaptureModel& model,
                             JIG_PROGRESS_FUNC progress, int32_t user, const CaptureTiming& timing) {
    CalibrationSession session(api, camera, model, timing);
    return session.withCaptureCallback([&] { return session.defectRun(progress, user); });
}

size_t retiredBufferCount() {
    std::lock_guard lock(retiredMutex);
    return retiredBuffers().size();
}

}  // namespace jigs
