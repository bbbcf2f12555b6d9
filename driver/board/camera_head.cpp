// The camera head of the simulated board.
#include "driver/board/camera_head.h"

#include "board/sim/sim_register_defaults.h"

namespace zeph::driver {

CameraHead::CameraHead(SimModel model) { FillDefaultRegisters(registers_, model, 0); }

// Sending number 4101 with index 3 reaches register 5, bytes 6 and 7, low byte first. No lock is
// taken here; the board calls this while holding its own.
void CameraHead::WriteWord(uint16_t number, uint16_t index, uint16_t value) {
    const uint16_t reg = Register(number);
    const size_t at = size_t(index) * 2;
    registers_.SetByte(reg, at, static_cast<uint8_t>(value & 0xFF));
    registers_.SetByte(reg, at + 1, static_cast<uint8_t>(value >> 8));
}

uint16_t CameraHead::ReadWord(uint16_t number, uint16_t index) { return registers_.U16(Register(number), size_t(index) * 2); }

void CameraHead::RecordCommand(uint16_t word) {
    std::lock_guard lock(mutex_);
    commands_.push_back(word);
}

// The copy is made under the lock, so commands recorded later do not change the caller's list.
std::vector<uint16_t> CameraHead::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

const std::vector<uint8_t>& CameraHead::NextFrame(uint32_t lineBytes, uint32_t lines) {
    std::lock_guard lock(mutex_);
    // Widening before the multiplication keeps large frames from wrapping at 32 bits.
    lastFrame_.assign(size_t(lineBytes) * lines, 0);
    // Zero lines or zero line bytes give an empty frame, and the generator is not called.
    if (!lastFrame_.empty()) {
        pattern_.Generate(0, lastFrame_.data(), lastFrame_.size(), static_cast<int32_t>(lineBytes),
                          static_cast<int32_t>(lines));
    }
    return lastFrame_;
}

std::vector<uint8_t> CameraHead::LastFrame() const {
    std::lock_guard lock(mutex_);
    return lastFrame_;
}

}  // namespace zeph::driver
