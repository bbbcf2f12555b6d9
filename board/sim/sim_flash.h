#pragma once
// The camera's firmware/FPGA flash as the update tools see it: erase, write and rewrite of
// blocks taken from board memory, a write log of everything written, four regions that a read
// address selects, a checksum, and test paths that make writes fail on purpose.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board/sim/sim_register_map.h"

class CSimFlash {
public:
    static constexpr size_t kWriteLogBytes = 2u << 20;
    static constexpr size_t kRegionBytes[4] = {1u << 20, 1u << 20, 2u << 20, 2u << 20};
    // Board-memory offset of the data a write takes.
    static constexpr size_t kSourceOffset = 0x40000;

    // Camera notification codes of the completions.
    static constexpr uint16_t kEraseDone = 3840;
    static constexpr uint16_t kWriteDone = 3841;
    static constexpr uint16_t kRewriteDone = 3842;
    static constexpr uint16_t kWriteFailed = 3843;

    explicit CSimFlash(CSimRegisterMap& registers) : m_registers(registers) {}

    // Instruction "erase": a fresh write log and four regions of 0xFF.
    void Erase(uint32_t nowMs);
    // Instructions "write" and "rewrite": the byte count of register 0F31 from board memory at
    // 0x40000, never beyond the memory. False when the flash was not erased first (nothing stored).
    bool Write(bool rewrite, const uint8_t* memory, size_t memoryBytes, uint32_t nowMs);
    // Read address (registers 0F13 and 0F14) and test path.
    void SetReadAddressHigh(uint16_t high);
    void SetReadAddressLow(uint16_t low);
    void SetTestPath(uint16_t path);
    uint16_t TestPath();
    // The byte at the read address as a word; 0 before an erase, 0xFF outside the regions.
    uint16_t ReadWord();

    // The completions due at `nowMs`, each reported once, as notification codes in order.
    std::vector<uint16_t> PollCompletion(uint32_t nowMs);

    // Writes the write log to `path` and frees the log; false when there was none or it could
    // not be written.
    bool SaveAndFreeWriteLog(const std::string& path);
    void Free();

private:
    static void CountDown(int32_t& countdown, int32_t reload);

    CSimRegisterMap& m_registers;
    std::mutex m_mutex;
    std::vector<uint8_t> m_writeLog;
    std::vector<uint8_t> m_regions[4];
    int64_t m_writePosition = 0;
    std::optional<uint32_t> m_eraseStart;
    std::optional<uint32_t> m_writeStart;
    std::optional<uint32_t> m_rewriteStart;
    uint32_t m_readAddress = 0;
    uint16_t m_testPath = 0;
    int32_t m_checksumCountdown = 0;
    int32_t m_writeErrorCountdown = 0;
};
