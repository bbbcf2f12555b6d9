#pragma once
// Test rig of the exposure controller: a fake board, the camera's converters, a test clock and a
// settings file in the test's own scratch folder.
#include <cstdint>
#include <memory>
#include <string>

#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/core/tests/support/fake_board.h"
#include "camera/exposure/exposure_clock.h"
#include "camera/exposure/exposure_controller_kelo.h"
#include "camera/exposure/exposure_controller_vorn.h"
#include "platform/tests/support/test_env.h"

namespace exposure_test {

inline constexpr int32_t kParamAeCategory = 12;
inline constexpr int32_t kParamRegion = 13;
inline constexpr int32_t kParamStep = 14;
inline constexpr int32_t kParamAreaAverage = 16;
inline constexpr int32_t kParamShutter = 19;

class TestClock : public CExposureClock {
public:
    uint32_t NowMs() const override { return m_now; }
    void Advance(uint32_t ms) { m_now += ms; }
    void Set(uint32_t ms) { m_now = ms; }

private:
    uint32_t m_now = 100000;
};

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
};

// The parts of one camera.
struct Rig {
    explicit Rig(bool monochrome = false, bool withBoard = true) {
        hasBoard = withBoard;
        converter = monochrome ? std::unique_ptr<CCoordinatesConverterZeph>(new CCoordinatesConverterKelo)
                               : std::unique_ptr<CCoordinatesConverterZeph>(new CCoordinatesConverterVorn);
        errors = std::make_unique<CErrorConverterZeph>(withBoard ? &board : nullptr);
        environment.clock = &clock;
        environment.settingsFile = testenv::makeTempFolder("ae") + "/Camstack.ini";
    }
    tagEXPOSURE_PARTS Parts() { return {hasBoard ? &board : nullptr, converter.get(), errors.get()}; }

    // The area averages the camera answers for normal auto.
    void SetAverages(int red, int green, int blue) {
        board.SetValue(kParamAreaAverage,
                       {static_cast<uint16_t>(red | (green << 8)), static_cast<uint16_t>(blue)});
    }
    // The time of the last shutter write, in seconds.
    double LastShutterSeconds() const {
        auto words = board.LastWrite(kParamShutter);
        return words ? static_cast<double>((*words)[1]) / (*words)[0] : -1.0;
    }

    camera_test::FakeBoard board;
    bool hasBoard = true;
    std::unique_ptr<CCoordinatesConverterZeph> converter;
    std::unique_ptr<CErrorConverterZeph> errors;
    TestClock clock;
    ExposureEnvironment environment;
};

inline int32_t LastError(CExposureControllerCore& controller) {
    tagCAM_ERROR error{}, detail{};
    controller.GetDetailError(&error, &detail);
    return error;
}

// A 32-bit frame (blue, green, red, fourth byte) of one grey level.
inline std::vector<uint8_t> GreyFrame(int width, int height, uint8_t level) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4, level);
    for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 0;
    return frame;
}

}  // namespace exposure_test
