#pragma once
// A camera in the test process behind the jigs' camera table: settings that remember what was
// set, an EEPROM of 16384 words, a temperature sequence, and still captures that deliver a
// synthetic dark frame from a report thread (or never end, for the time-out cases).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jigs/common/jig_camera_api.h"

namespace jigtest {

class FakeCamera {
public:
    FakeCamera();
    ~FakeCamera();
    CAM_HANDLE handle() { return this; }
    static const jigs::JigCameraApi& api();

    // Camera type reported as internal parameter 2.
    int32_t type = 1;
    // Settings as the camera holds them.
    CAM_CALLBACK_FUNC callback = nullptr;
    void* callbackUser = nullptr;
    int32_t ccdImageType = 0, width = 1600, height = 1200, iso = 100, isoGain = 100, exposureMode = 1, aeLock = 0,
            aeAdjustment = 2, preCapture = 1, orientation = 1;
    tagCAM_RATIONAL manualShutter{1, 60}, aeShutter{1, 30};
    std::vector<uint16_t> eeprom = std::vector<uint16_t>(jigs::kEepromWords, 0);
    // Temperatures handed out one per reading; the last one repeats.
    std::vector<double> temperatures{25.0};

    // Names of setters that refuse ("setIso", ...), EEPROM failures.
    std::set<std::string> refused;
    bool refuseEepromReads = false, refuseEepromWrites = false;
    // Captures from this number on (0-based) never report completion.
    int hangFromCapture = 1000;
    // Captures from this number on end at once with this error (the frame never written).
    int failFromCapture = 1000;
    tagCAM_ERROR captureError{};
    bool stopRefused = false;
    // A stopped (or refused-stop) hung capture still reports its end, as a failure (error 1).
    bool reportEndOnStop = false;

    // Fills one frame of 1050 x 1434 values at the start of the capture buffer.
    std::function<void(uint16_t*)> frameMaker;

    int captures = 0, stops = 0;
    std::vector<std::string> setterLog;

    // Joins report threads; the frames they wrote are then complete.
    void settle();

    // Internals shared with the table's functions.
    bool refuses(const char* name);
    int capture(void* buffer);
    int stop();

private:
    std::mutex mutex_;
    std::vector<std::thread> reports_;
    void* hungBuffer_ = nullptr;
    size_t temperatureIndex_ = 0;
    friend int fakeTemperature(CAM_HANDLE, int, double*);
};

}  // namespace jigtest
