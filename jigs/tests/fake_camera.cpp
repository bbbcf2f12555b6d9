/*
 * Plays the camera for the jigs: a table of functions turns the handle back into a FakeCamera and
 * reads or changes its fields. A capture returns at once, and its outcome follows from a thread
 * that calls the registered callback, unless the capture is set to hang. The mutex guards the list
 * of those threads and not the settings, so a test should call settle() before it looks at what a
 * report thread may still be writing. The threads use the camera and the buffer, so both must
 * outlive them.
 */
#include "jigs/tests/fake_camera.h"

#include <cstring>

#include "jigs/common/jig_frame.h"

namespace jigtest {
namespace {

// Valid just for handles from FakeCamera::handle(), which are the object's own address.
FakeCamera& cam(CAM_HANDLE h) { return *static_cast<FakeCamera*>(h); }

// T is deduced from the field and the value alike, so both need the same type; that is why the
// table casts its enums to int32_t.
template <typename T>
int setValue(CAM_HANDLE h, const char* name, T& field, T value) {
    FakeCamera& c = cam(h);
    // Logged before the refusal, so setterLog shows attempts and not just changes.
    c.setterLog.push_back(name);
    if (c.refuses(name)) return 0;
    field = value;
    return 1;
}

}  // namespace

// The index is held at the last element once the list is used up, so temperatures must contain at
// least one value.
int fakeTemperature(CAM_HANDLE h, int, double* celsius) {
    FakeCamera& c = cam(h);
    *celsius = c.temperatures[std::min(c.temperatureIndex_, c.temperatures.size() - 1)];
    ++c.temperatureIndex_;
    return 1;
}

FakeCamera::FakeCamera() = default;
// Destroying a thread that was not joined ends the process, so the join cannot be left to the
// test.
FakeCamera::~FakeCamera() { settle(); }

void FakeCamera::settle() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // The list is taken over under the lock but joined without it: a report whose callback
        // starts another capture needs the same mutex and would otherwise never finish.
        threads.swap(reports_);
    }
    for (auto& t : threads) t.join();
}

bool FakeCamera::refuses(const char* name) { return refused.count(name) != 0; }

// 1 means that the capture was accepted, not that it is done. Without a callback it is refused and
// not counted. Hanging is tested before failing, so it wins when both apply.
int FakeCamera::capture(void* buffer) {
    if (!callback) return 0;
    const int index = captures++;
    if (index >= hangFromCapture) {
        // Kept so that stop() can still write into the buffer of a capture under way.
        hungBuffer_ = buffer;
        return 1;
    }
    std::lock_guard lock(mutex_);
    if (index >= failFromCapture) {
        reports_.emplace_back([this] { callback(this, CAM_CB_SIA_CAPTURE_COMPLETE, 0, 0, captureError, callbackUser); });
        return 1;
    }
    // The frame is complete before either callback runs, so the receiver may read the buffer as
    // soon as the end is reported.
    reports_.emplace_back([this, buffer] {
        if (frameMaker) frameMaker(static_cast<uint16_t*>(buffer));
        callback(this, CAM_CB_SIA_EXPOSURE_FINISHED, 0, 0, tagCAM_ERROR{}, callbackUser);
        callback(this, CAM_CB_SIA_CAPTURE_COMPLETE, 0, 0, tagCAM_ERROR{}, callbackUser);
    });
    return 1;
}

int FakeCamera::stop() {
    ++stops;
    // This comes before the refusal, so a stop that returns 0 can still be followed by the
    // capture's end.
    if (hungBuffer_ && reportEndOnStop) {
        std::lock_guard lock(mutex_);
        reports_.emplace_back([this] { callback(this, CAM_CB_SIA_CAPTURE_COMPLETE, 0, 0, tagCAM_ERROR(1), callbackUser); });
    }
    if (stopRefused) return 0;
    // The capture's last lines land in the buffer before the stop returns.
    if (hungBuffer_) std::memset(hungBuffer_, 0, 1024);
    // Forgotten once stopped, because the caller may free the buffer now and a second stop must
    // not write to it.
    hungBuffer_ = nullptr;
    return 1;
}

const jigs::JigCameraApi& FakeCamera::api() {
    // One table serves every fake, since the handle picks the camera. The entries go by position,
    // so their order must match JigCameraApi.
    static const jigs::JigCameraApi table{
        [](CAM_HANDLE h, int, int32_t parameter, int32_t* value) {
            if (parameter != 2 || !value) return 0;
            *value = cam(h).type;
            return 1;
        },
        [](CAM_HANDLE h, CAM_CALLBACK_FUNC* f, void** user) {
            *f = cam(h).callback;
            *user = cam(h).callbackUser;
            return 1;
        },
        [](CAM_HANDLE h, CAM_CALLBACK_FUNC f, void* user) {
            if (!f || cam(h).refuses("registerCallback")) return 0;
            cam(h).callback = f;
            cam(h).callbackUser = user;
            return 1;
        },
        [](CAM_HANDLE h, int, tagCAM_SIA_CCD_IMAGE_TYPE* t) { *t = tagCAM_SIA_CCD_IMAGE_TYPE(cam(h).ccdImageType); return 1; },
        [](CAM_HANDLE h, int, tagCAM_SIA_CCD_IMAGE_TYPE t) { return setValue(h, "setCcdImageType", cam(h).ccdImageType, int32_t(t)); },
        [](CAM_HANDLE h, int, int32_t* w, int32_t* ht) { *w = cam(h).width; *ht = cam(h).height; return 1; },
        [](CAM_HANDLE h, int, int32_t w, int32_t ht) {
            // One name covers both sides: if the width is refused, the height stays as it was too.
            if (!setValue(h, "setImageSize", cam(h).width, w)) return 0;
            cam(h).height = ht;
            return 1;
        },
        [](CAM_HANDLE h, int, int32_t* v) { *v = cam(h).iso; return 1; },
        [](CAM_HANDLE h, int, int32_t v) { return setValue(h, "setIso", cam(h).iso, v); },
        [](CAM_HANDLE h, int, int32_t* v) { *v = cam(h).isoGain; return 1; },
        [](CAM_HANDLE h, int, int32_t v) { return setValue(h, "setIsoGain", cam(h).isoGain, v); },
        [](CAM_HANDLE h, int, tagCAM_EXP_MODE* v) { *v = tagCAM_EXP_MODE(cam(h).exposureMode); return 1; },
        [](CAM_HANDLE h, int, tagCAM_EXP_MODE v) { return setValue(h, "setExposureMode", cam(h).exposureMode, int32_t(v)); },
        [](CAM_HANDLE h, int, tagCAM_AE_LOCK_STATE* v) { *v = tagCAM_AE_LOCK_STATE(cam(h).aeLock); return 1; },
        [](CAM_HANDLE h, int, tagCAM_AE_LOCK_STATE v) { return setValue(h, "setAeLock", cam(h).aeLock, int32_t(v)); },
        [](CAM_HANDLE h, int, int32_t* v) { *v = cam(h).aeAdjustment; return 1; },
        [](CAM_HANDLE h, int, int32_t v) { return setValue(h, "setAeAdjustment", cam(h).aeAdjustment, v); },
        [](CAM_HANDLE h, int, tagCAM_RATIONAL* s) { *s = cam(h).aeShutter; return 1; },
        [](CAM_HANDLE h, int, tagCAM_RATIONAL* s) { *s = cam(h).manualShutter; return 1; },
        [](CAM_HANDLE h, int, tagCAM_RATIONAL* s) { return setValue(h, "setManualShutterSpeed", cam(h).manualShutter, *s); },
        [](CAM_HANDLE h, int, tagCAM_SIA_PRECAPTUREMODE* v) { *v = tagCAM_SIA_PRECAPTUREMODE(cam(h).preCapture); return 1; },
        [](CAM_HANDLE h, int, tagCAM_SIA_PRECAPTUREMODE v) { return setValue(h, "setPreCaptureMode", cam(h).preCapture, int32_t(v)); },
        [](CAM_HANDLE h, int, tagCAM_IP_ORIENTATION* v, int32_t* option) {
            *v = tagCAM_IP_ORIENTATION(cam(h).orientation);
            *option = 7;
            return 1;
        },
        [](CAM_HANDLE h, int, tagCAM_IP_ORIENTATION v, int32_t) { return setValue(h, "setOrientation", cam(h).orientation, int32_t(v)); },
        [](CAM_HANDLE h, int mode, uint32_t address, uint32_t count, uint16_t* words) {
            FakeCamera& c = cam(h);
            // A block that reaches past the last word is refused whole and the caller's words stay
            // untouched.
            if (mode != 1 || c.refuseEepromReads || address + count > c.eeprom.size()) return 0;
            std::memcpy(words, &c.eeprom[address], count * sizeof(uint16_t));
            return 1;
        },
        [](CAM_HANDLE h, int mode, uint32_t address, uint32_t count, uint16_t* words) {
            FakeCamera& c = cam(h);
            if (mode != 1 || c.refuseEepromWrites || address + count > c.eeprom.size()) return 0;
            std::memcpy(&c.eeprom[address], words, count * sizeof(uint16_t));
            return 1;
        },
        &fakeTemperature,
        [](CAM_HANDLE h, int mode, void* buffer) { return mode == 0 ? cam(h).capture(buffer) : 0; },
        [](CAM_HANDLE h, int) { return cam(h).stop(); },
    };
    return table;
}

}  // namespace jigtest
