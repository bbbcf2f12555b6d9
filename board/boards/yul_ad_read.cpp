// The A/D scan front: image reads, packet-done notifications and the read-to-file helper.
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "board/boards/yul_ad.h"
#include "platform/errors.h"

// Takes the next block of the ring, position kReadBlocks - 1 being followed by 0, and starts an
// overlapped read on it. True means only that the read is under way, so `buffer` must stay alive
// until it ends. A read that finishes inside the call returns false with completedAtOnce set; a
// refused or failed one returns false with it clear.
bool CYulAd::StartRead(void* buffer, uint32_t bytes, bool& completedAtOnce) {
    completedAtOnce = false;
    if (!m_readBlocks || !DeviceOpen()) return false;
    m_readPosition = (m_readPosition + 1) % kReadBlocks;
    platform::Overlapped& block = (*m_readBlocks)[m_readPosition];
    if (block.pending.load()) {
        // Twenty reads are still outstanding: the block cannot be used twice.
        Log("CYulAd: read block %d is still in use", m_readPosition);
        return false;
    }
    // Set only once the block is known to be free, so later waits look at the last read attempted
    // and not at a refused block.
    m_lastReadBlock = m_readPosition;
    if (platform::readDevice(*Device(), buffer, bytes, nullptr, &block)) {
        completedAtOnce = true;
        return false;
    }
    return platform::lastError() == platform::kErrorIoPending;
}

void CYulAd::CancelReads() {
    if (!m_readBlocks || !DeviceOpen()) return;
    for (auto& block : *m_readBlocks) {
        if (block.pending.load()) platform::cancelIoEx(*Device(), &block);
    }
}

// Consumes the packet-done signal: the event is reset on both outcomes, so the next wait needs a
// new signal. Each wait result other than kWaitObject0 is reported as a timeout.
tagYULRESULT CYulAd::WaitReadDone() {
    if (!m_readDone) return YUL_NOT_READY;
    if (platform::waitForSingleObject(*m_readDone, m_readTimeoutMs) != platform::kWaitObject0) {
        m_readDone->reset();
        return YUL_TIMEOUT;
    }
    m_readDone->reset();
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::ReadData(void* buffer, void** out, uint32_t flag) {
    // The caller's buffer holds one prepared transfer by contract.
    const uint64_t bytes = m_readMode == 1 ? LineOutputBytes() : TransferBytes();
    return ReadDataInto(buffer, bytes, out, flag);
}

tagYULRESULT CYulAd::ReadDataInto(void* buffer, uint64_t bufferBytes, void** out, uint32_t flag) {
    Log("yulReadData(%d, %d, %d, %d)", LogNumber(this), LogNumber(buffer), LogNumber(out), flag);
    if (out) *out = nullptr;
    // The driver's own buffer (buffer null) and a read into `buffer` through READ_DATA (buffer
    // equal to the flag) both need READ_DATA, which the driver does not serve: without a driver
    // buffer that is "not set up", otherwise a plain failure.
    if (!buffer) return m_driverBuffer ? YUL_FAILED : YUL_NOT_READY;
    if (reinterpret_cast<uintptr_t>(buffer) == flag) return YUL_FAILED;
    if (!DeviceOpen() || !m_readBlocks) return YUL_NOT_READY;
    const uint64_t transfer = TransferBytes();
    if (transfer == 0) return YUL_NOT_READY;
    if (transfer > std::numeric_limits<uint32_t>::max()) return YUL_NOT_SUPPORTED;

    bool completedAtOnce = false;
    if (m_readMode == 0) {
        if (bufferBytes < transfer) return YUL_INVALID_ARG;
        // Reset before the read starts: packet-done may arrive while StartRead is still running,
        // and a later reset would wipe that signal and leave the wait to time out.
        m_readDone->reset();
        const bool pended = StartRead(buffer, static_cast<uint32_t>(transfer), completedAtOnce);
        if (out) *out = buffer;
        if (!pended) return YUL_FAILED;
    } else if (m_readMode == 1) {
        if (bufferBytes < LineOutputBytes() || m_lineBuffer.empty()) return bufferBytes < LineOutputBytes()
                                                                                ? YUL_INVALID_ARG
                                                                                : YUL_NOT_READY;
        // The line buffer counts 16-bit samples and the transfer counts bytes: a transfer of 4096
        // bytes needs 2048 elements.
        if (uint64_t(m_lineBuffer.size()) * sizeof(uint16_t) < transfer) return YUL_NOT_READY;
        {
            // Pointer and size change together under the mutex. The lock ends with this block, so
            // it is not held during the wait below.
            std::lock_guard lock(m_outputMutex);
            m_outputBuffer = static_cast<uint16_t*>(buffer);
            m_outputBufferBytes = bufferBytes;
        }
        if (out) *out = buffer;
        if (m_readRunning.load()) {
            if (m_averagingKind == 2) return YUL_FAILED;
            // The running read keeps filling the line buffer; only the output moved.
            return m_noWaitRead.load() ? YUL_SUCCESS : WaitReadDone();
        }
        m_readDone->reset();
        const bool pended = StartRead(m_lineBuffer.data(), static_cast<uint32_t>(transfer), completedAtOnce);
        if (!pended) return YUL_FAILED;
        // While this stays set, later calls take the branch above: they move the output and start
        // no read of their own.
        m_readRunning = 1;
    } else {
        return YUL_NOT_SUPPORTED;
    }
    if (m_noWaitRead.load()) return YUL_SUCCESS;
    const tagYULRESULT done = WaitReadDone();
    if (done != YUL_SUCCESS || m_readMode != 0) return done;
    // Packet-done may come per packet: the transfer is done only when the read itself is.
    platform::Overlapped& block = (*m_readBlocks)[m_lastReadBlock];
    uint32_t bytes = 0;
    // This wait has its own m_readTimeoutMs after the one in WaitReadDone: with 1000 ms set, the
    // call can block for about 2000 ms.
    if (platform::getOverlappedResult(*Device(), block, &bytes, m_readTimeoutMs)) return YUL_SUCCESS;
    return platform::lastError() == platform::kErrorIoIncomplete ? YUL_TIMEOUT : YUL_IO_ERROR;
}

tagYULRESULT CYulAd::ReadDataForLineScan(void* buffer) {
    Log("yulReadData(%d, %d)", LogNumber(this), LogNumber(buffer));
    const uint64_t transfer = TransferBytes();
    if (!buffer || transfer == 0 || transfer > std::numeric_limits<uint32_t>::max()) return YUL_FAILED;
    bool completedAtOnce = false;
    StartRead(buffer, static_cast<uint32_t>(transfer), completedAtOnce);
    return completedAtOnce ? YUL_SUCCESS : YUL_FAILED;
}

// Routes driver messages by read mode. In mode 0 packet-done wakes the waiting ReadDataInto and
// goes no further; with no-wait reads it goes to CallbackFunc instead, unless the scan is stopped.
// In mode 1 packet-done is only counted for the line thread. Other messages reach CallbackFunc in
// both modes.
tagYULRESULT CYulAd::HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    if (m_readMode == 0) {
        if (message == YUL_MSG_PACKET_DONE) {
            if (!m_noWaitRead.load()) {
                if (m_readDone) m_readDone->set();
                return YUL_SUCCESS;
            }
            if (m_stopped.load()) return YUL_SUCCESS;
        }
        return CallbackFunc(message, wparam, lparam, nullptr, this);
    }
    if (m_readMode == 1) {
        if (message != YUL_MSG_PACKET_DONE) return CallbackFunc(message, wparam, lparam, nullptr, this);
        if (m_stopped.load()) return YUL_SUCCESS;
        // One message is posted per full group of packets: 4 lines and 8 averages give one post
        // for 32 packet-done messages. The count is reloaded even when there is no line thread to
        // post to.
        if (--m_packetCountdown <= 0) {
            const platform::ThreadId line = m_lineThreadId.load();
            if (line) platform::postThreadMessage(line, YUL_MSG_PACKET_DONE, static_cast<uintptr_t>(wparam), lparam);
            m_packetCountdown = m_linesInSequence * m_averages;
        }
        return YUL_SUCCESS;
    }
    return YUL_NOT_SUPPORTED;
}

tagYULRESULT CYulAd::yul2ReadDataToFile(int32_t count) {
    if (count <= 0) return YUL_INVALID_ARG;
    // Negative fields become 0 before the unsigned conversion, which would otherwise turn them
    // into huge sizes. A count of 1000 with 2 bytes and a factor of 3 gives 6000 bytes.
    const uint64_t sampleBytes = uint64_t(m_packet.bytesPerSample > 0 ? m_packet.bytesPerSample : 0) *
                                 uint64_t(m_packet.channelFactor > 0 ? m_packet.channelFactor : 0);
    const uint64_t wanted = uint64_t(count) * sampleBytes;
    // The read fills a whole transfer, whatever the count: the buffer holds both.
    const uint64_t transfer = m_readMode == 1 ? LineOutputBytes() : TransferBytes();
    const uint64_t size = std::max(wanted, transfer);
    if (size == 0) return YUL_NOT_READY;
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(size, 0);
    } catch (...) {
        return YUL_NO_RESOURCES;
    }
    void* out = nullptr;
    const tagYULRESULT read = ReadDataInto(buffer.data(), size, &out, 0);
    // A read still under way (no-wait read) must end before its buffer goes.
    if (m_readMode == 0 && m_lastReadBlock >= 0 && m_readBlocks) {
        platform::Overlapped& block = (*m_readBlocks)[m_lastReadBlock];
        uint32_t bytes = 0;
        if (block.pending.load() && !platform::getOverlappedResult(*Device(), block, &bytes, m_readTimeoutMs) &&
            block.pending.load()) {
            platform::cancelIoEx(*Device(), &block);
        }
    }
    if (m_readMode == 1) {
        // ReadDataInto stored the address of the local vector, which dies on return, so it is
        // withdrawn under the same mutex, whether or not the read succeeded.
        std::lock_guard lock(m_outputMutex);
        m_outputBuffer = nullptr;
        m_outputBufferBytes = 0;
    }
    if (read != YUL_SUCCESS) return read;

    // Opened only after a good read, so a failed one leaves an earlier file in the working
    // directory untouched; "wb" replaces it otherwise.
    std::FILE* file = std::fopen("READFILE.BIN", "wb");
    if (!file) return YUL_FAILED;
    // `wanted` never exceeds the buffer, since size is the larger of the two; the rest of a longer
    // transfer is not saved. The close is checked too, because buffered bytes may reach the disk
    // only then.
    const size_t written = std::fwrite(buffer.data(), 1, static_cast<size_t>(wanted), file);
    const bool closed = std::fclose(file) == 0;
    return written == wanted && closed ? YUL_SUCCESS : YUL_FAILED;
}
