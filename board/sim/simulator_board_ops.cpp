// Scan control, board memory, time-outs, names and versions of the simulated board.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/boards/command_lock.h"
#include "board/sim/camera_board_zeph_simulator.h"

namespace {

tagYULRESULT CopyText(const char* text, char* out, uint32_t size) {
    if (!out || size == 0) return YUL_INVALID_ARG;
    std::snprintf(out, size, "%s", text);
    return YUL_SUCCESS;
}

}  // namespace

// Accepts whatever condition it is given and stores none of it.
tagYULRESULT CCameraBoardZephSimulator::SetCallbackCondition(int32_t, uint32_t, int32_t, int32_t) {
    return YUL_SUCCESS;
}

tagYULRESULT CCameraBoardZephSimulator::GetVersion(char* text, uint32_t size) const {
    return LibraryVersionText(text, size);
}

tagYULRESULT CCameraBoardZephSimulator::GetSysVersion(char* text, uint32_t size) {
    return CopyText("2.3.14.1", text, size);
}

// There is no FPGA to load here, so the answer is the same from the first call on.
tagYULRESULT CCameraBoardZephSimulator::GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) {
    if (!status) return YUL_INVALID_ARG;
    *status = E_FPGA_CONFIGURED;
    return YUL_SUCCESS;
}

tagYULRESULT CCameraBoardZephSimulator::PrepareToScan(uint32_t message, uint32_t packetBytes, int32_t noWaitRead,
                                                      int32_t firstFlag, int32_t useDriverMemory,
                                                      int32_t packetsPerTransfer, int secondFlag) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    // Without the lock the command ends before it logs or changes anything; the other commands
    // here that take this lock do the same.
    if (!lock) return YUL_IO_ERROR;
    Log("yulPrepareToScan(%d, %d, %d, %d, %d, %d, %d, %d)", LogNumber(this), message, packetBytes, noWaitRead,
        firstFlag, useDriverMemory, packetsPerTransfer, secondFlag);
    // Data-packet messages reach the camera through its callback.
    m_noWaitRead = 1;
    // This is the size ReadData later gives to its buffer, so the preparation must come first:
    // 4096-byte packets with 8 per transfer make 32768. A packet count of zero or less is taken as
    // 1, which also keeps a negative number from becoming huge in the unsigned cast.
    m_preparedBytes = uint64_t{packetBytes} * static_cast<uint64_t>(std::max(packetsPerTransfer, 1));
    return YUL_SUCCESS;
}

tagYULRESULT CCameraBoardZephSimulator::StartScan(tagYUL_STARTSTOPMODES mode) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    Log("yulStartScan(%d, %d)", LogNumber(this), mode);
    m_stopped = 0;
    // Starting only adds one to the count of pending scans; no image data is produced in this
    // call.
    ++m_pendingScans;
    return YUL_SUCCESS;
}

tagYULRESULT CCameraBoardZephSimulator::StopScan(tagYUL_STARTSTOPMODES mode) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    Log("yulStopScan(%d, %d)", LogNumber(this), mode);
    // Drops all pending scans at once, however many starts came before. m_stopped is not touched
    // here.
    m_pendingScans = 0;
    return YUL_SUCCESS;
}

// Copies no data: it only records where data is to go and how much fits. The pointer is kept after
// the return, so the buffer has to outlive this call.
tagYULRESULT CCameraBoardZephSimulator::ReadData(void* buffer, void** out, uint32_t flag) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    Log("yulReadData(%d, %d, %d, %d)", LogNumber(this), LogNumber(buffer), LogNumber(out), flag);
    {
        // Pointer and size change under one lock, so that a thread holding the same mutex never
        // pairs a new buffer with an old size.
        std::lock_guard destination(m_destinationMutex);
        m_destination = static_cast<uint8_t*>(buffer);
        // A null buffer gets size 0, which leaves no destination set.
        m_destinationBytes = buffer ? static_cast<size_t>(m_preparedBytes.load()) : 0;
    }
    if (out) *out = buffer;
    return YUL_SUCCESS;
}

// Neither time-out call takes the command lock here, so they do not queue behind a running
// command.
tagYULRESULT CCameraBoardZephSimulator::SetTimeOut(int32_t ms) { return m_timeOut.Set(ms); }

tagYULRESULT CCameraBoardZephSimulator::GetTimeOut(int32_t* ms) { return m_timeOut.Get(ms); }

// offset counts bytes and count counts 32-bit words. Only the memory mutex is taken, not the
// command lock.
tagYULRESULT CCameraBoardZephSimulator::ReadRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count,
                                                     uint32_t* values) {
    Log("yulReadRegister(%d,%d,%d,%d,%d)", LogNumber(this), space, offset, count, LogNumber(values));
    if (count > 0 && !values) return YUL_INVALID_ARG;
    // Both spaces share one memory block, with the bridge space starting at kSpace2Offset.
    const uint64_t start = uint64_t{offset} + (space == YUL_SPACE_BRIDGE ? kSpace2Offset : 0);
    std::lock_guard lock(m_memoryMutex);
    // The 64-bit sum keeps a large offset from wrapping: 0xFFFFFFFC with count 2 ends at
    // 0x100000004 and is refused, where 32 bits would give 4. A range ending exactly at the end of
    // memory is accepted.
    if (start + uint64_t{count} * 4 > m_boardMemory.size()) return YUL_NOT_SUPPORTED;
    if (count) std::memcpy(values, m_boardMemory.data() + start, size_t{count} * 4);
    return YUL_SUCCESS;
}

// Uses the same addressing and limits as ReadRegister, so a value written can be read back with
// the same space and offset. A range that does not fit is refused whole, with nothing written.
tagYULRESULT CCameraBoardZephSimulator::WriteRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count,
                                                      const uint32_t* values) {
    Log("yulWriteRegister(%d,%d,%d,%d,%d)", LogNumber(this), space, offset, count, LogNumber(values));
    if (count > 0 && !values) return YUL_INVALID_ARG;
    const uint64_t start = uint64_t{offset} + (space == YUL_SPACE_BRIDGE ? kSpace2Offset : 0);
    std::lock_guard lock(m_memoryMutex);
    if (start + uint64_t{count} * 4 > m_boardMemory.size()) return YUL_NOT_SUPPORTED;
    if (count) std::memcpy(m_boardMemory.data() + start, values, size_t{count} * 4);
    return YUL_SUCCESS;
}

// The scan settings change nothing on the simulated head; they only take their turn at the lock.
tagYULRESULT CCameraBoardZephSimulator::WaitForTurn() {
    // The lock is released again on return, so this only waits until the command holding it is
    // done.
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    return lock ? YUL_SUCCESS : YUL_IO_ERROR;
}

// This and the next four setters ignore their arguments; a caller sees an error only when the lock
// cannot be had.
tagYULRESULT CCameraBoardZephSimulator::SetActiveExtent(tagYUL_AXIS, int32_t, int32_t) { return WaitForTurn(); }

tagYULRESULT CCameraBoardZephSimulator::SetSamplingMode(tagYUL_SAMPLINGMODE) { return WaitForTurn(); }

tagYULRESULT CCameraBoardZephSimulator::SetXYZSynchronous(tagYUL_SCANSYNCHRONOUSMODE) { return WaitForTurn(); }

tagYULRESULT CCameraBoardZephSimulator::SetNumberOfChannels(tagYUL_CHANNEL) { return WaitForTurn(); }

tagYULRESULT CCameraBoardZephSimulator::SetBitsPerSample(uint32_t) { return WaitForTurn(); }

// Lets callers tell this board from a real one without looking at its name.
tagE_INTERNAL_VIRTUAL_LEVEL CCameraBoardZephSimulator::GetVirtualLevel() const { return E_VIRTUAL_SIMULATOR; }

int CCameraBoardZephSimulator::GetVirtualName(char* buffer, uint32_t size) const {
    return CopyVirtualName("CCameraBoardZephSimulator", buffer, size);
}
