// The A/D scan front: line averaging for line scanning (set-up, channel masks and the line thread).
#include <algorithm>
#include <cstring>

#include "board/boards/yul_ad.h"

namespace {

// Combines several raw lines into each output line on a thread of its own. Setting sequential
// lines or averages switches the mode on and starts the thread; PrepareLineAveraging then sizes a
// line buffer of two halves and sends the transfer set-up. For each packet-done message the thread
// folds one half into the next part of the output buffer, then notifies the callback and a waiting
// read. m_outputMutex keeps set-up, stop and averaging from touching the buffers at the same time.
constexpr uint16_t kSaturation = 4095;
// The longest the thread sleeps before it looks at m_lineStop again; it must stay well below
// kLineThreadBoundMs, the bound for joining.
constexpr uint32_t kLineThreadSliceMs = 1000;
// Largest line buffer half, in samples (the board's packets are at most 256 KiB).
constexpr int64_t kMaxLineBufferSamples = int64_t(1) << 26;

}  // namespace

// ---------------------------------------------------------------- set-up

tagYULRESULT CYulAd::SetLinesSequentialForLineScan(int32_t lines) {
    Log("yulSetLinesSequential(%d,%d)", LogNumber(this), lines);
    if (lines > 0) {
        m_linesInSequence = lines;
        // Remembers which of the two settings switched the mode on. Only that one can switch it
        // off; a value of 0 for the other merely sets it back to 1. After 3 lines and then 4
        // averages, 0 averages leaves 3 lines with 1 average, and 0 lines then ends the mode.
        if (!m_linesSetFirst && !m_averagesSetFirst) m_linesSetFirst = 1;
        if (m_averages <= 0) m_averages = 1;
        SetLineMode(true);
        return m_readMode == 1 ? YUL_SUCCESS : YUL_NO_RESOURCES;
    }
    if (m_averagesSetFirst) {
        m_linesInSequence = 1;
        return YUL_SUCCESS;
    }
    m_linesInSequence = lines;
    SetLineMode(false);
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::SetLineKalmanForLineScan(int32_t averages, int32_t saturatingSum) {
    Log("yulSetLineKalman(%d,%d)", LogNumber(this), averages);
    m_saturatingSum = saturatingSum ? 1 : 0;
    if (averages > 0) {
        m_averages = averages;
        if (!m_linesSetFirst && !m_averagesSetFirst) m_averagesSetFirst = 1;
        if (m_linesInSequence <= 0) m_linesInSequence = 1;
        SetLineMode(true);
        return m_readMode == 1 ? YUL_SUCCESS : YUL_NO_RESOURCES;
    }
    if (m_linesSetFirst) {
        m_averages = 1;
        return YUL_SUCCESS;
    }
    m_averages = averages;
    SetLineMode(false);
    return YUL_SUCCESS;
}

// Mode 1 is set only when the thread is running, so callers can read m_readMode to learn whether
// switching on worked. Switching off ends the thread before the buffers it uses are freed.
void CYulAd::SetLineMode(bool on) {
    if (on) {
        if (StartLineThread() != YUL_SUCCESS) {
            m_readMode = 0;
            return;
        }
        m_readMode = 1;
        return;
    }
    m_readMode = 0;
    StopLineThread();
    m_linesSetFirst = 0;
    m_averagesSetFirst = 0;
    FreeLineBuffers();
    m_maskArray.clear();
}

void CYulAd::FreeLineBuffers() {
    // No read may still be filling the line buffer when it goes.
    if (m_readRunning.load()) CancelReads();
    std::lock_guard lock(m_outputMutex);
    m_readRunning = 0;
    m_lineBuffer.clear();
    m_lineBuffer.shrink_to_fit();
    m_accumulator.clear();
    m_lineBufferSize = 0;
}

tagYULRESULT CYulAd::SetSequentialInputChannel(int32_t count, const uint32_t* masks) {
    Log("yulCreateMaskArrangement(%d,%d,%d)", LogNumber(this), count, LogNumber(masks));
    if (count < 0 || (count > 0 && !masks)) return YUL_INVALID_ARG;
    std::vector<uint32_t> kept(masks, masks + count);
    // A channel chosen by several sequential lines stays with the last of them.
    for (int32_t i = 0; i < count; ++i) {
        // Entries after i still hold the caller's masks, so one pass is enough. Masks 0x3 and 0x1
        // become 0x2 and 0x1: channel 0 goes to the second line and channel 1 stays with the
        // first.
        for (int32_t j = i + 1; j < count; ++j) kept[i] &= ~kept[j];
    }
    m_sequentialMasks = std::move(kept);
    BuildMaskArray();
    return YUL_SUCCESS;
}

void CYulAd::BuildMaskArray() {
    const int32_t factor = ChannelFactorFor(m_channels);
    const int32_t pixels = m_region.pixelsPerLine;
    if (m_linesInSequence <= 0 || factor <= 0 || pixels <= 0) {
        m_maskArray.clear();
        return;
    }
    std::lock_guard lock(m_outputMutex);
    // One entry per sample, ordered by sequential line, pixel and channel, the same order in which
    // the averaging walks the raw samples. Two lines of 1024 pixels and two channels take 4096
    // entries.
    m_maskArray.assign(size_t(m_linesInSequence) * size_t(pixels) * size_t(factor), 0);
    size_t at = 0;
    for (int32_t line = 0; line < m_linesInSequence; ++line) {
        // A sequential line without a mask of its own gets 0, so its samples add nothing to the
        // output.
        const uint32_t mask = size_t(line) < m_sequentialMasks.size() ? m_sequentialMasks[line] : 0;
        for (int32_t pixel = 0; pixel < pixels; ++pixel) {
            for (int32_t channel = 0; channel < factor; ++channel) {
                m_maskArray[at++] = (channel < 32 && (mask >> channel) & 1u) ? 0xFFFF : 0;
            }
        }
    }
}

tagYULRESULT CYulAd::PrepareLineAveraging(bool firstFlag, uint32_t packetBytes, int32_t packetsPerTransfer,
                                          int32_t linesPerPacket, int32_t averagingKind, uint32_t lineValue) {
    // The averaging works on 16-bit samples.
    if (m_packet.bytesPerSample != 2) return YUL_NOT_SUPPORTED;
    if (m_linesInSequence <= 0 || m_averages <= 0) return YUL_NOT_READY;
    const int64_t samplesPerLine = int64_t(m_region.pixelsPerLine) * m_packet.channelFactor;
    // One half holds all raw lines of one output packet. With 2 sequential lines, 4 averages, 1
    // line per packet and 2048 samples per line it is 16384 samples.
    const int64_t half = int64_t(m_linesInSequence) * linesPerPacket * m_averages * samplesPerLine;
    if (half <= 0 || half > kMaxLineBufferSamples) return YUL_NOT_SUPPORTED;
    const int64_t packets64 = int64_t(m_linesInSequence) * m_averages * 2;

    FreeLineBuffers();
    {
        std::lock_guard lock(m_outputMutex);
        try {
            m_accumulator.assign(size_t(samplesPerLine), 0);
            m_lineBuffer.assign(size_t(half) * 2, 0);
        } catch (...) {
            m_accumulator.clear();
            m_lineBuffer.clear();
            return YUL_NO_RESOURCES;
        }
        m_averagingKind = averagingKind;
        m_samplesPerLine = static_cast<int32_t>(samplesPerLine);
        m_lineBufferSize = static_cast<int32_t>(half);
        // The caller's packets per transfer become the number of output lines; the driver is given
        // the raw packet count instead.
        m_outputLines = packetsPerTransfer > 0 ? packetsPerTransfer : 1;
        m_outputLine = 0;
        m_bufferToggle = 0;
    }
    // FreeLineBuffers keeps the mask array, so it is rebuilt only when its size no longer fits the
    // set-up.
    if (m_maskArray.size() != size_t(m_linesInSequence) * size_t(samplesPerLine)) BuildMaskArray();

    const uint32_t packets = packets64 > 0 ? static_cast<uint32_t>(packets64) : 1u;
    // In the example above, 16 packets of 4096 bytes fill exactly the 65536 bytes of both halves.
    // More than that would run past the line buffer.
    if (uint64_t(packets) * packetBytes > uint64_t(half) * 2 * sizeof(uint16_t)) return YUL_NOT_SUPPORTED;
    return SendPrepare(firstFlag, true, packets, packetBytes, lineValue);
}

// ---------------------------------------------------------------- the line thread

tagYULRESULT CYulAd::StartLineThread() {
    if (m_lineThread) return YUL_SUCCESS;
    m_lineStartEvent = platform::Event::create(false, false);
    if (!m_lineStartEvent) return YUL_NO_RESOURCES;
    m_lineStop = 0;
    m_lineThread = platform::Thread::start([this] { return LineThreadMain(); }, "YulLine",
                                           platform::ThreadPriority::TimeCritical);
    if (!m_lineThread) {
        m_lineStartEvent.reset();
        return YUL_NO_RESOURCES;
    }
    // Waits until the thread has its message queue. Its id is published only afterwards, so no
    // packet message is posted to it too early.
    if (platform::waitForSingleObject(*m_lineStartEvent, kLineThreadBoundMs) != platform::kWaitObject0) {
        StopLineThread();
        return YUL_NO_RESOURCES;
    }
    m_lineThreadId = m_lineThread->id();
    return YUL_SUCCESS;
}

void CYulAd::StopLineThread() {
    if (!m_lineThread) return;
    // The id is withdrawn first so that the notification thread finds no target. The quit message
    // wakes the thread at once, and the flag ends its loop within one slice if the message does
    // not arrive.
    m_lineThreadId = 0;
    m_lineStop = 1;
    platform::postThreadMessage(m_lineThread->id(), YUL_MSG_THREAD_QUIT, 0, 0);
    JoinThreadBounded(m_lineThread, "line thread", kLineThreadBoundMs);
    m_lineStartEvent.reset();
    m_lineStop = 0;
}

uint32_t CYulAd::LineThreadMain() {
    platform::ensureMessageQueue();
    m_lineStartEvent->set();
    platform::Message message;
    while (!m_lineStop.load()) {
        const int got = platform::getMessageTimeout(message, kLineThreadSliceMs);
        // A result of 2 means the slice ran out without a message, so the loop only checks the
        // stop flag again.
        if (got == 2) continue;
        if (got <= 0 || message.message == YUL_MSG_THREAD_QUIT) break;
        if (message.message != YUL_MSG_PACKET_DONE) continue;
        if (AverageOnePacket()) {
            // The mutex is already released here, so the callback may call StopScan, which takes
            // it.
            CallbackFunc(YUL_MSG_PACKET_DONE, static_cast<YUL_PARAM>(message.wparam), message.lparam, nullptr, this);
            // A waiting ReadData learns here that its output lines are ready; without this it
            // could only run into its time-out.
            if (!m_noWaitRead.load() && m_readDone) m_readDone->set();
        }
    }
    return 1;
}

bool CYulAd::AverageOnePacket() {
    std::lock_guard lock(m_outputMutex);
    const int32_t linesPerPacket = m_linesPerPacketCopy;
    const int32_t samples = m_samplesPerLine;
    const int32_t sequence = m_linesInSequence;
    const int32_t averages = m_averages;
    const uint64_t packetBytes = uint64_t(linesPerPacket) * uint64_t(samples) * sizeof(uint16_t);
    if (!m_outputBuffer || linesPerPacket <= 0 || samples <= 0 || sequence <= 0 || averages <= 0) {
        Log("CYulAd: a line packet arrived without an output buffer");
        return false;
    }
    // The sizes must match exactly, because the loops below index without further checks. Any
    // early return leaves the output line and the half unchanged.
    if (int64_t(linesPerPacket) * sequence * averages * samples != m_lineBufferSize ||
        m_lineBuffer.size() < size_t(m_lineBufferSize) * 2 || m_accumulator.size() < size_t(samples)) {
        Log("CYulAd: line buffers do not match the packet set-up");
        return false;
    }
    const uint64_t offset = uint64_t(m_outputLine) * packetBytes;
    if (offset + packetBytes > m_outputBufferBytes) {
        Log("CYulAd: output line %d does not fit the output buffer of %llu bytes", m_outputLine,
            static_cast<unsigned long long>(m_outputBufferBytes));
        return false;
    }
    uint16_t* const outBase = m_outputBuffer + offset / sizeof(uint16_t);
    std::memset(outBase, 0, static_cast<size_t>(packetBytes));
    uint16_t* raw = m_lineBuffer.data() + (m_bufferToggle ? m_lineBufferSize : 0);
    const bool haveMasks = m_maskArray.size() >= size_t(sequence) * size_t(samples);

    for (int32_t line = 0; line < linesPerPacket; ++line) {
        uint16_t* out = outBase + size_t(line) * size_t(samples);
        for (int32_t s = 0; s < sequence; ++s) {
            const uint16_t* mask = haveMasks ? m_maskArray.data() + size_t(s) * size_t(samples) : nullptr;
            for (int32_t a = 0; a < averages; ++a) {
                for (int32_t j = 0; j < samples; ++j) {
                    const uint32_t value = mask ? (raw[j] & mask[j]) : raw[j];
                    if (m_saturatingSum) {
                        // Sums stop at the 12-bit maximum: 4000 + 200 gives 4095. The raw samples
                        // are cleared as they are used.
                        out[j] = static_cast<uint16_t>(std::min<uint32_t>(out[j] + value, kSaturation));
                        raw[j] = 0;
                    } else {
                        m_accumulator[j] += value;
                    }
                }
                raw += samples;
            }
            if (!m_saturatingSum) {
                for (int32_t j = 0; j < samples; ++j) {
                    // The mean is rounded down: 100, 102, 101 and 104 add up to 407 and give 101.
                    // It is then added to the output, which merges the sequential lines, since
                    // their masks share no channel.
                    const uint32_t mean = m_accumulator[j] / static_cast<uint32_t>(averages);
                    out[j] = static_cast<uint16_t>(std::min<uint32_t>(out[j] + mean, 0xFFFF));
                    // The accumulator must be back at 0 before the next sequential line adds to
                    // it.
                    m_accumulator[j] = 0;
                }
            }
        }
    }
    // Wraps to 0 after the last output line, so the next transfer fills the buffer from its start.
    // The toggle then selects the other half for the next packet message.
    m_outputLine = m_outputLines > 0 ? (m_outputLine + 1) % m_outputLines : 0;
    m_bufferToggle ^= 1;
    return true;
}
