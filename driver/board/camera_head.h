#pragma once
// The camera head at the far end of the simulated board's camera link. Its parameter registers
// are the board simulator's register model (with the defaults of the head's model); parameters
// are written and read one 16-bit word at a time, instructions are command words, and frames
// come from the simulator's test patterns.
#include <cstdint>
#include <mutex>
#include <vector>

#include "board/sim/sim_model.h"
#include "board/sim/sim_register_map.h"
#include "board/sim/test_pattern.h"

namespace zeph::driver {

class CameraHead {
public:
    static constexpr uint16_t kReadCommand = 0x1003;
    static constexpr uint16_t kWriteCommand = 0x1004;
    static constexpr uint16_t kCodeReadDone = 3;
    static constexpr uint16_t kCodeWriteDone = 4;

    explicit CameraHead(SimModel model);

    // A parameter word by its send number (write numbers are the read number + 4096).
    void WriteWord(uint16_t number, uint16_t index, uint16_t value);
    uint16_t ReadWord(uint16_t number, uint16_t index);
    void RecordCommand(uint16_t word);
    std::vector<uint16_t> Commands() const;
    // Draws the next frame (lines of `lineBytes`). The frame stays valid until the next draw,
    // which only the board's engine makes.
    const std::vector<uint8_t>& NextFrame(uint32_t lineBytes, uint32_t lines);
    std::vector<uint8_t> LastFrame() const;
    CSimRegisterMap& Registers() { return registers_; }

private:
    static uint16_t Register(uint16_t number) { return number >= 4096 ? uint16_t(number - 4096) : number; }

    CSimRegisterMap registers_;
    mutable std::mutex mutex_;
    CTestPattern pattern_{1};
    std::vector<uint16_t> commands_;
    std::vector<uint8_t> lastFrame_;
};

}  // namespace zeph::driver
