// Camera parameters and instructions of the simulated head.
#include <algorithm>
#include <array>
#include <cstring>

#include "board/boards/command_lock.h"
#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/sim_parameter_table.h"

namespace {

constexpr uint32_t kCameraControl = 0x1000;
constexpr uint32_t kShutterRelease = 0x1F20;
constexpr uint32_t kLinkControl = 0x1F0F;
constexpr uint32_t kFlashAddressHigh = 0x1F13;
constexpr uint32_t kFlashAddressLow = 0x1F14;
constexpr uint16_t kStartInitialisation = 10;
constexpr uint16_t kUpdateModeBit = 0x100;
constexpr uint32_t kInstructionSettleUs = 500;
constexpr uint64_t kInstructionCompletionUs = 10000;

// Both ranges include their ends. Writes to these numbers take m_modeLock in SetCameraParam, the
// lock a live frame holds while it is drawn and sent.
bool IsModeWrite(uint32_t writeNumber) {
    return (writeNumber >= 0x1600 && writeNumber <= 0x1602) || (writeNumber >= 0x1700 && writeNumber <= 0x1701);
}

// Gives 0 for a word the caller did not send in full: with 3 bytes, index 0 is read and index 1 is
// 0.
uint16_t Word(const uint16_t* words, int32_t bytes, int32_t index) {
    return bytes >= 2 * (index + 1) ? words[index] : 0;
}

// Tone-table sampling: entry i is word (i << shift) >> drop of the camera's curve.
struct ToneSampling {
    // Distance between sampled words as a power of two: 3 takes every 8th word, 4 every 16th.
    uint32_t shift;
    // Low bits removed to bring a curve word down to a byte: 2 maps 1023 to 255, 4 maps 4095 to
    // 255.
    uint32_t drop;
};

ToneSampling SamplingFor(SimModel model) {
    switch (model) {
    case SimModel::Vorn: return {3, 2};
    case SimModel::Kelomo: return {4, 4};
    default: return {4, 2};
    }
}

}  // namespace

// Checks run before anything is stored, and tone tables, camera control and the shutter branch off
// before the general register write. A command lock that cannot be had within its bound gives
// YUL_IO_ERROR.
tagYULRESULT CCameraBoardZephSimulator::SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    Log("SetCameraParameter(%ld, %ld, %ld)", static_cast<long>(LogNumber(this)), static_cast<long>(id),
        static_cast<long>(bytes));
    if (id < 0 || id > kLastParameterId) return YUL_INVALID_ARG;
    if (bytes < 0 || (bytes > 0 && !words)) return YUL_INVALID_ARG;
    if (IsToneTableId(id)) return WriteToneTable(id, words, bytes);
    const uint32_t writeNumber = ParameterWriteNumber(id);
    if (writeNumber == kNoParameterNumber) return YUL_INVALID_ARG;

    if (writeNumber == kCameraControl) {
        // Camera control acts at once or through the translate thread; its words are not stored in
        // the registers.
        ApplyCameraControl(words, bytes);
        return YUL_SUCCESS;
    }
    if (writeNumber == kShutterRelease) {
        // The position reads back as written once the shutter has been told to move.
        StoreParameter(writeNumber, words, bytes);
        // The shutter count and notification follow about 100 ms later from the translate thread,
        // so success here does not mean the shutter has moved. The result of the posting is not
        // passed on.
        PostTranslate(kMsgShutterRelease);
        return YUL_SUCCESS;
    }
    {
        // A mode change never lands in the middle of a live frame.
        const bool modeWrite = IsModeWrite(writeNumber);
        // Deferred so that ordinary parameters need not wait for a live frame to end. The order is
        // command lock first, then mode lock; code that takes both must keep it.
        std::unique_lock mode(m_modeLock, std::defer_lock);
        if (modeWrite) mode.lock();
        if (modeWrite || writeNumber == kLinkControl) ApplyLinkControl(words, bytes);
        StoreParameter(writeNumber, words, bytes);
    }
    // The flash object keeps its own copy of the address, so these writes reach it as well as the
    // registers. The second word, when sent, selects the test path.
    if (writeNumber == kFlashAddressHigh) {
        if (bytes >= 2) m_flash.SetReadAddressHigh(words[0]);
        if (bytes >= 4) m_flash.SetTestPath(words[1]);
    } else if (writeNumber == kFlashAddressLow && bytes >= 2) {
        m_flash.SetReadAddressLow(words[0]);
    }
    return YUL_SUCCESS;
}

void CCameraBoardZephSimulator::StoreParameter(uint32_t writeNumber, const uint16_t* words, int32_t bytes) {
    m_registers.Write(RegisterForWriteNumber(writeNumber), words, static_cast<size_t>(bytes));
}

// The start word 10 is compared whole before the update bit 0x100 is tested. Any other word
// without that bit, including a missing one that reads as 0, leaves update mode.
void CCameraBoardZephSimulator::ApplyCameraControl(const uint16_t* words, int32_t bytes) {
    const uint16_t first = Word(words, bytes, 0);
    if (first == kStartInitialisation) {
        PostTranslate(kMsgInitialize);
    } else if (first & kUpdateModeBit) {
        m_updateMode = true;
        PostTranslate(kMsgUpdateModeOn);
    } else if (m_updateMode.exchange(false)) {
        PostTranslate(kMsgUpdateModeOff);
        const std::string path = DataPath("_FWorFPGAMemory.mem");
        if (!m_flash.SaveAndFreeWriteLog(path)) Log("Simulator: no flash write log saved to %s", path.c_str());
    }
}

void CCameraBoardZephSimulator::ApplyLinkControl(const uint16_t* words, int32_t bytes) {
    using namespace simreg;
    // Word 0 clears the link state and the quiet flag, words 5, 6 and 7 set the third status byte
    // to 1, 2 and 4, and word 256 silences the send notification. Other words change nothing here.
    switch (Word(words, bytes, 0)) {
    case 0:
        m_registers.SetByte(kLinkStatus, 1, 0);
        m_registers.SetByte(kLinkStatus, 2, 0);
        m_linkQuiet = 0;
        break;
    case 5: m_registers.SetByte(kLinkStatus, 2, 1); break;
    case 6: m_registers.SetByte(kLinkStatus, 2, 2); break;
    case 7: m_registers.SetByte(kLinkStatus, 2, 4); break;
    case 256: m_linkQuiet = 1; break;
    default: break;
    }
}

// Reduces a long curve to 256 bytes. The caller has already ruled out a negative size and a null
// pointer with a size.
tagYULRESULT CCameraBoardZephSimulator::WriteToneTable(tagE_PRMID id, const uint16_t* words, int32_t bytes) {
    const ToneSampling sampling = SamplingFor(m_model);
    // The curve must reach the last word the table samples.
    const size_t needed = (size_t{255} << sampling.shift) + 1;
    // With shift 3 the last sample is word 2040, so 2041 words or 4082 bytes are needed; with
    // shift 4 it is word 4080, so 4081 words or 8162 bytes. A longer curve is accepted and its
    // tail ignored.
    if (static_cast<size_t>(bytes) / 2 < needed) {
        Log("Simulator: tone table %ld of %ld bytes is shorter than the %zu bytes it needs", static_cast<long>(id),
            static_cast<long>(bytes), needed * 2);
        return YUL_INVALID_ARG;
    }
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        // The cast keeps the low eight bits: with a drop of 2, word 1023 gives 255 but 1024 gives
        // 0.
        table[i] = static_cast<uint8_t>(words[i << sampling.shift] >> sampling.drop);
    }
    // The table is complete before the lock is taken, so the lock covers just the copy and a
    // reader holding it cannot meet a half-written curve.
    std::lock_guard lock(m_toneMutex);
    m_toneTables[static_cast<size_t>(id - kFirstToneTableId)] = table;
    return YUL_SUCCESS;
}

// Outside echo mode the words are accepted and ignored. In echo mode they are kept for
// GetCameraParam, which hands them back whatever its id; an odd last byte is dropped.
tagYULRESULT CCameraBoardZephSimulator::SetCameraParam(uint32_t number, const uint16_t* words, int32_t bytes) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    Log("SetCameraParameter(%ld, %ld, %ld)", static_cast<long>(LogNumber(this)), static_cast<long>(number),
        static_cast<long>(bytes));
    if (m_echoMode) {
        if (bytes < 0 || (bytes > 0 && !words)) return YUL_INVALID_ARG;
        std::lock_guard echo(m_echoMutex);
        m_echoWords.assign(words, words + bytes / 2);
    }
    return YUL_SUCCESS;
}

tagYULRESULT CCameraBoardZephSimulator::GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    Log("GetCameraParameter(%ld, %ld, %ld)", static_cast<long>(LogNumber(this)), static_cast<long>(id),
        static_cast<long>(bytes ? *bytes : 0));
    if (!bytes || *bytes < 0 || (*bytes > 0 && !out)) return YUL_INVALID_ARG;
    const int32_t count = *bytes;
    if (m_echoMode) {
        std::lock_guard echo(m_echoMutex);
        // Asking for more than was kept fails, asking for less gives the beginning: after 3 words,
        // 4 bytes return the first two and 8 bytes fail.
        if (m_echoWords.empty() || m_echoWords.size() * 2 < static_cast<size_t>(count)) return YUL_FAILED;
        std::memcpy(out, m_echoWords.data(), static_cast<size_t>(count / 2) * 2);
        return YUL_SUCCESS;
    }
    if (id < 0 || id > kLastParameterId) return YUL_INVALID_ARG;
    // The simulated head cannot give its tables back.
    if (IsToneTableId(id)) return YUL_NOT_SUPPORTED;
    const uint32_t readNumber = ParameterReadNumber(id);
    if (readNumber == kNoParameterNumber) return YUL_INVALID_ARG;
    if (readNumber == simreg::kFlashReadByte) {
        const uint16_t word = m_flash.ReadWord();
        // At most one word is copied; the rest of a larger buffer stays as the caller left it.
        std::memcpy(out, &word, std::min<size_t>(static_cast<size_t>(count), sizeof word));
        return YUL_SUCCESS;
    }
    m_registers.Read(static_cast<uint16_t>(readNumber), out, static_cast<size_t>(count));
    return YUL_SUCCESS;
}

tagYULRESULT CCameraBoardZephSimulator::GetCameraParam(uint32_t number, uint16_t*, int32_t* bytes) {
    Log("GetCameraParameter(%ld, %ld, %ld)", static_cast<long>(LogNumber(this)), static_cast<long>(number),
        static_cast<long>(bytes ? *bytes : 0));
    return YUL_SUCCESS;
}

// Reads parameter 1 and then clears it by writing 0. The lock held here keeps other commands from
// coming between the two, and both calls take it again, so it has to allow nesting on one thread.
// A failed read leaves *error alone, and the result is that of the clearing write.
tagYULRESULT CCameraBoardZephSimulator::GetCameraError(int32_t* error) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    uint16_t code = 0;
    int32_t bytes = sizeof code;
    if (GetCameraParam(1, &code, &bytes) == YUL_SUCCESS && error) *error = code;
    const uint16_t zero = 0;
    return SetCameraParam(1, &zero, static_cast<int32_t>(sizeof zero));
}

tagYULRESULT CCameraBoardZephSimulator::InstructCamera(tagE_INSID id) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    Log("InstructCamera(%d, %d)", LogNumber(this), id);
    // Echo mode answers before the range check, so here even an id outside 8 to 42 succeeds.
    if (m_echoMode) return YUL_SUCCESS;
    if (id < 8 || id > 42) return YUL_INVALID_ARG;
    switch (id) {
    case 11:  // start live
        m_scanKind = 0;
        m_markerCounter = 0;
        // A stop of an earlier capture must not cut this exposure short.
        m_exposureAbort = 0;
        ++m_pendingScans;
        break;
    case 16:  // start still
        m_scanKind = 1;
        m_exposureAbort = 0;
        m_captureAbort = 0;
        // Old stop and transfer flags are cleared before the scan is counted. Left set, they would
        // end the new capture at its first check or release its held part too early.
        m_shiftRequested = 0;
        // RunStillCapture notes this count when it begins, which ties the capture to its start
        // instruction.
        ++m_stillStarts;
        ++m_pendingScans;
        m_clock->Notify();
        break;
    case 19:  // transfer the shifted image
        m_shiftRequested = 1;
        m_clock->Notify();
        break;
    case 17:  // stop still
    case 20:  // stop the transfer: the part waiting for its acknowledgement is not sent
        // A stop raises all the flags before the single wake-up, so whichever wait is running
        // finds its own. The part wait tests the abort before the acknowledgement, so m_partDone
        // does not pass for a real one.
        m_pendingScans = 0;
        m_exposureAbort = 1;
        m_captureAbort = 1;
        m_partDone = 1;
        m_clock->Notify();
        break;
    case 21:
    case 22:
    case 23:  // part acknowledged
        m_partDone = 1;
        m_clock->Notify();
        break;
    case 30:
    case 31:
    case 32: StartFlashOperation(id); break;
    case 33: PostTranslate(kMsg100A); break;
    case 35: PostTranslate(kMsg1008); break;
    case 37: PostTranslate(kMsgLinkReset); break;
    case 39: PostTranslate(kMsgLinkSend); break;
    default: break;
    }
    // The real head takes a moment to take an instruction; a completion check that overran its
    // 10 ms window counts as a time-out. The window starts after the settle: the instruction has
    // been carried out by then, and a settle stretched by the host taking the thread away (as on
    // a loaded machine) must not report a time-out for it.
    m_clock->BusyWaitUs(kInstructionSettleUs);
    const uint64_t start = m_clock->NowUs();
    return m_clock->NowUs() - start > kInstructionCompletionUs ? YUL_TIMEOUT : YUL_SUCCESS;
}

void CCameraBoardZephSimulator::StartFlashOperation(tagE_INSID id) {
    const uint32_t now = m_clock->NowMs();
    if (id == 30) {
        m_flash.Erase(now);
        return;
    }
    // The write takes its data from the board memory, which LinkEcho also changes, so the memory
    // stays locked throughout. Erasing does not use it and needs no lock.
    std::lock_guard memory(m_memoryMutex);
    if (!m_flash.Write(id == 32, m_boardMemory.data(), m_boardMemory.size(), now)) {
        Log("Simulator: flash written before it was erased; nothing stored");
    }
}
