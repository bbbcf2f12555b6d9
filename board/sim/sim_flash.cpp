/*
 * Plays the flash with a status register and start times: Erase and Write do their storage work at
 * once and note when they began, and PollCompletion later turns that time into a notification
 * code. A non-empty write log marks the flash as erased, so after SaveAndFreeWriteLog or Free a
 * Write stores nothing until the next Erase. m_mutex guards the log, regions, times and
 * countdowns, while the register map has its own lock.
 */
#include "board/sim/sim_flash.h"

#include <algorithm>
#include <cstdio>

#include "board/sim/sim_model.h"

namespace {

enum FlashStatus : uint8_t {
    kIdle = 0,
    kErasing = 1,
    kErased = 2,
    kWriting = 3,
    kWritten = 4,
    kWriteError = 6,
};

}  // namespace

// Reloads once the count passes zero: with reload 3 the values run 3, 2, 1, 0, 3, so zero comes up
// on every fourth call. With reload 0 a count of 0 stays 0.
void CSimFlash::CountDown(int32_t& countdown, int32_t reload) {
    if (countdown >= 0) --countdown;
    if (countdown < 0) countdown = reload;
}

void CSimFlash::Erase(uint32_t nowMs) {
    m_registers.SetByte(simreg::kFlashStatus, 0, kErasing);
    {
        std::lock_guard lock(m_mutex);
        m_eraseStart = nowMs;
        m_writeLog.assign(kWriteLogBytes, 0);
        m_writePosition = 0;
        for (size_t r = 0; r < 4; ++r) m_regions[r].assign(kRegionBytes[r], 0xFF);
    }
    m_registers.SetByte(simreg::kFlashStatus, 0, kErased);
}

bool CSimFlash::Write(bool rewrite, const uint8_t* memory, size_t memoryBytes, uint32_t nowMs) {
    m_registers.SetByte(simreg::kFlashStatus, 0, kWriting);
    const uint32_t requested = m_registers.U32(simreg::kFlashByteCount, 0);
    const uint8_t region = m_registers.Byte(simreg::kFlashRegion, 0);
    // The block lies in board memory: never read past its end.
    const size_t available = memory && memoryBytes > kSourceOffset ? memoryBytes - kSourceOffset : 0;
    const size_t count = std::min<size_t>(requested, available);

    std::lock_guard lock(m_mutex);
    (rewrite ? m_rewriteStart : m_writeStart) = nowMs;
    const bool erased = !m_writeLog.empty();
    // A rewrite steps back by its own length to cover the block before it: after a 256-byte write
    // at 0, a 256-byte rewrite starts at 0 again. The position may go negative, hence the checks
    // in the loop.
    if (rewrite) m_writePosition -= static_cast<int64_t>(count);
    // Without an erase or with a region above 3 no region is written, yet the position still moves
    // and the checksum is still summed.
    std::vector<uint8_t>* target = region < 4 && erased ? &m_regions[region] : nullptr;
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = memory[kSourceOffset + i];
        const int64_t position = m_writePosition++;
        if (position >= 0 && static_cast<size_t>(position) < m_writeLog.size()) m_writeLog[position] = byte;
        if (target && position >= 0 && static_cast<size_t>(position) < target->size()) (*target)[position] = byte;
        sum += byte;
    }
    // The checksum's low byte carries the checksum-error countdown of the test paths.
    uint8_t checksum[4] = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum >> 16),
                           static_cast<uint8_t>(sum >> 24)};
    // The addition wraps inside the low byte and carries nothing on: 0xFE with a countdown of 3
    // becomes 0x01. Only a countdown of 0 leaves the true sum.
    checksum[0] = static_cast<uint8_t>(checksum[0] + static_cast<uint8_t>(m_checksumCountdown));
    m_registers.Write(simreg::kFlashChecksum, checksum, 4);
    // Path 1 gives a true sum on one write in four, path 2 on one in five.
    CountDown(m_checksumCountdown, m_testPath == 1 ? 3 : m_testPath == 2 ? 4 : 0);
    m_registers.SetByte(simreg::kFlashStatus, 0, kWritten);
    return erased;
}

void CSimFlash::SetReadAddressHigh(uint16_t high) {
    std::lock_guard lock(m_mutex);
    m_readAddress = (uint32_t{high} << 16) | (m_readAddress & 0xFFFF);
}

void CSimFlash::SetReadAddressLow(uint16_t low) {
    std::lock_guard lock(m_mutex);
    m_readAddress = (m_readAddress & 0xFFFF0000u) | low;
}

void CSimFlash::SetTestPath(uint16_t path) {
    std::lock_guard lock(m_mutex);
    m_testPath = path;
}

uint16_t CSimFlash::TestPath() {
    std::lock_guard lock(m_mutex);
    return m_testPath;
}

uint16_t CSimFlash::ReadWord() {
    std::lock_guard lock(m_mutex);
    // Free empties the regions too, so the word is 0 again after it.
    if (m_regions[0].empty()) return 0;
    const uint32_t a = m_readAddress;
    const auto at = [&](size_t region, uint32_t offset) -> uint16_t {
        return offset < m_regions[region].size() ? m_regions[region][offset] : 0xFF;
    };
    if (a <= 0x1FFFF) return at(0, a);
    // Each window subtracts its own base: address 0x80010 reads offset 0x10 of region 2.
    if (a >= 0x80000 && a <= 0x1FFFFF) return at(2, a - 0x80000);
    if (a >= 0x200000 && a <= 0x37FFFF) return at(3, a - 0x200000);
    if (a >= 0x390000 && a <= 0x3BFFFF) return at(1, a - 0x390000);
    return 0xFF;
}

std::vector<uint16_t> CSimFlash::PollCompletion(uint32_t nowMs) {
    std::vector<uint16_t> codes;
    std::lock_guard lock(m_mutex);
    // The unsigned difference survives a wrap of the millisecond counter: start 0xFFFFFFF0 and now
    // 0x400 give 1040, which is due.
    if (m_eraseStart && nowMs - *m_eraseStart > 1000) {
        m_eraseStart.reset();
        codes.push_back(kEraseDone);
    }
    // Resetting the start time keeps a completion to one report. Under path 3 a success reloads
    // the countdown with 3, so the next three completions fail before another succeeds.
    const auto finish = [&](std::optional<uint32_t>& start, uint32_t afterMs, uint16_t doneCode) {
        if (!start || nowMs - *start <= afterMs) return;
        start.reset();
        if (m_writeErrorCountdown == 0) {
            codes.push_back(doneCode);
        } else {
            m_registers.SetByte(simreg::kFlashStatus, 0, kWriteError);
            codes.push_back(kWriteFailed);
        }
        CountDown(m_writeErrorCountdown, m_testPath == 3 ? 3 : m_testPath == 4 ? 4 : 0);
    };
    finish(m_writeStart, 20, kWriteDone);
    finish(m_rewriteStart, 30, kRewriteDone);
    return codes;
}

bool CSimFlash::SaveAndFreeWriteLog(const std::string& path) {
    std::vector<uint8_t> log;
    {
        std::lock_guard lock(m_mutex);
        // Swapping under the lock keeps the slow file work outside it; the log is gone even if the
        // file cannot be opened.
        log.swap(m_writeLog);
    }
    if (log.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(log.data(), 1, log.size(), file) == log.size();
    // fclose comes first so that the file is closed after a short write too, and buffered data can
    // still fail there.
    return std::fclose(file) == 0 && written;
}

void CSimFlash::Free() {
    std::lock_guard lock(m_mutex);
    m_writeLog.clear();
    m_writeLog.shrink_to_fit();
    for (auto& region : m_regions) {
        region.clear();
        region.shrink_to_fit();
    }
    // Dropping the start times cancels completions that were still due.
    m_eraseStart.reset();
    m_writeStart.reset();
    m_rewriteStart.reset();
}
