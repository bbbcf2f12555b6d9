#pragma once
// CCameraBoardZephEmulator: the board simulator with real exposure timing. Still and live frames
// come only after the exposure time the camera set, so that a program above the driver sees the
// frame rate and delays of a real camera.
#include "board/sim/camera_board_zeph_simulator.h"

class CCameraBoardZephEmulator : public CCameraBoardZephSimulator {
public:
    CCameraBoardZephEmulator();
    explicit CCameraBoardZephEmulator(const SimulatorOptions& options);
    ~CCameraBoardZephEmulator() override;

    tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const override;
    int GetVirtualName(char* buffer, uint32_t size) const override;

    // Exposures outside these bounds (milliseconds) are not waited for.
    static constexpr uint32_t kShortestWaitMs = 16;
    static constexpr uint32_t kLongestStillWaitMs = 600000;
    static constexpr uint32_t kLongestLiveWaitMs = 600016;
    static constexpr uint32_t kInitialisationMs = 100;

protected:
    void InitializeZephBoard() override;
    void WaitSIAExposureTime(uint16_t count) override;
    void WaitLVExposureTime(uint16_t count) override;
};
