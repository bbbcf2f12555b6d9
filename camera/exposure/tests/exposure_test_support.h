#pragma once
// Test rig of the exposure controller: a fake board, the camera's converters, a test clock and a
// settings file in the test's own scratch folder.
#include <cstdint>
#include <memory>
#include <string>

#include "camera/core/camera_parameters.h"
#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/core/tests/support/fake_board.h"
#include "camera/core/tests/support/part_test_support.h"
#include "camera/exposure/exposure_controller_kelo.h"
#include "camera/exposure/exposure_controller_vorn.h"
#include "platform/tests/support/test_env.h"

namespace exposure_test {

using camera_test::LastError;
using camera_test::TestClock;

// Reaches the protected steps that the table tests drive one by one.
template <typename Controller>
class Testable : public Controller {
public:
    using Controller::Controller;
    using Controller::CheckAutoPause;
    using Controller::ContinuityBinarySearch;
    using Controller::Snap;
    void ForceLockState(tagCAM_AE_LOCK_STATE lock) { this->m_lockState = lock; }
    int32_t PauseSkip() const { return this->m_pauseSkip; }
    std::recursive_timed_mutex& PartLock() { return this->m_lock; }
};

// The parts of one camera.
struct Rig {
    explicit Rig(bool isMonochrome = false, bool withBoard = true) : monochrome(isMonochrome), hasBoard(withBoard) {
        converter = monochrome ? std::unique_ptr<CCoordinatesConverterZeph>(new CCoordinatesConverterKelo)
                               : std::unique_ptr<CCoordinatesConverterZeph>(new CCoordinatesConverterVorn);
        errors = std::make_unique<CErrorConverterZeph>(withBoard ? &board : nullptr);
        environment.clock = &clock;
        environment.settingsFile = testenv::makeTempFolder("ae") + "/Camstack.ini";
    }
    tagEXPOSURE_PARTS Parts() { return {hasBoard ? &board : nullptr, converter.get(), errors.get()}; }
    // The monochrome model's controller on a monochrome rig, else the colour model's.
    std::unique_ptr<CExposureControllerZeph> MakeController() {
        if (monochrome) return std::make_unique<CExposureControllerKelo>(Parts(), environment);
        return std::make_unique<CExposureControllerVorn>(Parts(), environment);
    }

    // The area averages the camera answers for normal auto.
    void SetAverages(int red, int green, int blue) { board.SetAverages(cam_param::AeAreaAverage, red, green, blue); }
    // The time of the last shutter write, in seconds.
    double LastShutterSeconds() const {
        auto words = board.LastWrite(cam_param::Shutter);
        return words ? static_cast<double>((*words)[1]) / (*words)[0] : -1.0;
    }

    camera_test::FakeBoard board;
    bool monochrome = false;
    bool hasBoard = true;
    std::unique_ptr<CCoordinatesConverterZeph> converter;
    std::unique_ptr<CErrorConverterZeph> errors;
    TestClock clock;
    ExposureEnvironment environment;
};

// A 32-bit frame (blue, green, red, fourth byte) of one grey level.
inline std::vector<uint8_t> GreyFrame(int width, int height, uint8_t level) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4, level);
    for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 0;
    return frame;
}

}  // namespace exposure_test
