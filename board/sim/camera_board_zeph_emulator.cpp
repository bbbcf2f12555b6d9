/*
 * Overrides the simulator's wait hooks so that frames are held back by exposure times read from
 * the camera registers at each call. Both hooks end in WaitExposure, which an abort or a stop cuts
 * short.
 */
#include "board/sim/camera_board_zeph_emulator.h"

#include <algorithm>
#include <optional>

CCameraBoardZephEmulator::CCameraBoardZephEmulator() : CCameraBoardZephSimulator() {}

CCameraBoardZephEmulator::CCameraBoardZephEmulator(const SimulatorOptions& options)
    : CCameraBoardZephSimulator(options) {}

// The threads call the overrides below: they end before this part of the object goes.
CCameraBoardZephEmulator::~CCameraBoardZephEmulator() { StopThreads(); }

tagE_INTERNAL_VIRTUAL_LEVEL CCameraBoardZephEmulator::GetVirtualLevel() const { return E_VIRTUAL_EMULATOR; }

int CCameraBoardZephEmulator::GetVirtualName(char* buffer, uint32_t size) const {
    return CopyVirtualName("CCameraBoardZephEmulator", buffer, size);
}

void CCameraBoardZephEmulator::InitializeZephBoard() { Sleep(kInitialisationMs); }

void CCameraBoardZephEmulator::WaitSIAExposureTime(uint16_t count) {
    // A zero denominator gives no exposure time: no wait.
    const std::optional<uint32_t> ms = Registers().FractionMs(simreg::kExposure);
    // The bounds apply to one exposure, before multiplying: 20 ms with count 3 waits 60 ms, but 10
    // ms with count 100 returns at once.
    if (!ms || *ms < kShortestWaitMs || *ms > kLongestStillWaitMs) return;
    // Widened first, because 600000 ms times 65535 overflows 32 bits.
    WaitExposure(uint64_t{*ms} * count);
}

void CCameraBoardZephEmulator::WaitLVExposureTime(uint16_t count) {
    if (Model() == SimModel::Vorn) return;
    if (Registers().Byte(simreg::kLongLive, 0) != 1) return;
    const std::optional<uint32_t> first = Registers().FractionMs(simreg::kExposure);
    const std::optional<uint32_t> second = Registers().FractionMs(simreg::kSecondExposure);
    if (!first || !second) return;
    // The shorter exposure sets the wait: 40 and 20 ms with count 3 give 60 ms.
    const uint32_t ms = std::min(*first, *second);
    if (ms < kShortestWaitMs || ms > kLongestLiveWaitMs) return;
    WaitExposure(uint64_t{ms} * count);
}
