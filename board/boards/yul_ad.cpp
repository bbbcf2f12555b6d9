// The A/D scan front: start-up, channels, clock, region, amplifiers and the transfer set-up.
#include "board/boards/yul_ad.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "board/core/yul_version.h"
#include "platform/user_message.h"

namespace {

// Turns acquisition settings into driver requests and keeps the accepted values for later steps.
// Channel count and sample width come before the region, because ApplyRegion refuses to work
// without them, and the region comes before PrepareToScan, which derives the lines per packet from
// it. The clock source decides which timing ApplyRegion sends, so it belongs before the region as
// well. StartScan and StopScan then bracket the reads. In line-averaging mode the same preparation
// path branches into PrepareLineAveraging, and m_outputMutex guards the line buffer that StopScan
// clears.
constexpr int32_t kMaxClockHz = 20000000;
// Internal clocks up to this rate are expressed as this base divided by (divider + 1).
constexpr int32_t kDividerBaseHz = 10000000;
constexpr uint32_t kMaxClockDivider = 2048;
// Six channels of two bytes at 4095 pixels make 12285 32-bit words, which still fits the low 16
// bits of the region value.
constexpr int32_t kMaxPixelsPerLine = 4095;
constexpr int32_t kMaxLines = 4096;
constexpr int32_t kMaxBoards = 10;

}  // namespace

CYulAd::CYulAd() = default;

CYulAd::~CYulAd() {
    // Nothing may call back into this object or write into its buffers once it is gone.
    NoWaitEvents();
    // The line thread writes into the output buffer, so it ends before the reads are cancelled and
    // the driver buffer is given back.
    StopLineThread();
    CancelReads();
    // FreeMemory is called only while the device is open; after Exit the pointer is already null
    // and nothing is freed twice.
    if (m_driverBuffer && DeviceOpen()) FreeMemory(m_driverBuffer);
    m_driverBuffer = nullptr;
}

// Rounds the count up to the slots a sample group takes: 3 channels use 4 and 5 use 6. Any count
// outside 1 to 6 gives 0, which callers must treat as not set, because it would make a line zero
// bytes long.
int32_t CYulAd::ChannelFactorFor(int32_t channels) {
    switch (channels) {
    case 1: return 1;
    case 2: return 2;
    case 5:
    case 6: return 6;
    case 3:
    case 4: return 4;
    default: return 0;
    }
}

// ---------------------------------------------------------------- start and stop

tagYULRESULT CYulAd::Initialize(int32_t mode, int32_t* boardIndex) {
    Log("yulInitialize(%d, %d, %d)", LogNumber(this), mode, boardIndex ? *boardIndex : 0);
    int32_t board = 0;
    // With mode 0 the index is ignored and may be null. Otherwise it must lie in 0 to 9, so index
    // 3 opens the device path ending in YulAd3.
    if (mode) {
        if (!boardIndex || *boardIndex < 0 || *boardIndex >= kMaxBoards) return YUL_INVALID_ARG;
        board = *boardIndex;
    }
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\YulAd%d", board);
    const tagYULRESULT opened = InitializeBaseClass(name);
    if (opened != YUL_SUCCESS) return opened;

    bool made = true;
    // An allocation failure is caught here and reported as YUL_NO_RESOURCES, so no exception
    // leaves the method.
    try {
        m_readBlocks = std::make_unique<std::array<platform::Overlapped, kReadBlocks>>();
    } catch (...) {
        made = false;
    }
    for (int i = 0; made && i < kReadBlocks; ++i) {
        m_readEvents[i] = platform::Event::create(true, false);
        made = m_readEvents[i] != nullptr;
        // Each overlapped block keeps a plain pointer to its own event, so the events must live at
        // least as long as the blocks.
        if (made) (*m_readBlocks)[i].event = m_readEvents[i].get();
    }
    if (made) {
        m_readDone = platform::Event::create(true, false);
        made = m_readDone != nullptr;
    }
    if (!made) {
        // From here the device is already open, so a failure has to undo it. The blocks are
        // released before the events they point to.
        ExitBaseClass();
        m_readDone.reset();
        m_readBlocks.reset();
        for (auto& event : m_readEvents) event.reset();
        return YUL_NO_RESOURCES;
    }
    return YUL_SUCCESS;
}

// Stops the users of the buffers first, then frees the driver buffer, and closes the base class
// last so that the device is still there for FreeMemory.
tagYULRESULT CYulAd::Exit() {
    Log("yulExit(%d)", LogNumber(this));
    StopLineThread();
    CancelReads();
    if (m_driverBuffer) {
        FreeMemory(m_driverBuffer);
        m_driverBuffer = nullptr;
    }
    return ExitBaseClass();
}

tagYULRESULT CYulAd::Reset() {
    Log("yulReset(%d)", LogNumber(this));
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::SetDefaultState() {
    Log("yulSetDefaultState(%d)", LogNumber(this));
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::SetCallbackCondition(int32_t permission, uint32_t message, int32_t wparam, int32_t lparam) {
    Log("yulSetCallbackCondition(%d,%d,%d,%d,%d)", LogNumber(this), permission, message, wparam, lparam);
    const tagYULAD_CALLBACK_CONDITION condition{static_cast<uint32_t>(permission), message, wparam, lparam};
    return SendIoControl(IOCTL_YULAD_SET_CALLBACK_CONDITION, &condition, sizeof condition) ? YUL_SUCCESS
                                                                                           : YUL_IO_ERROR;
}

tagYULRESULT CYulAd::QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
    Log("yulQueryComponentVersion(%d, %d, %d,%d, %d, %d)", LogNumber(this), LogNumber(a), LogNumber(b),
        LogNumber(c), LogNumber(d), LogNumber(e));
    // All five pointers are needed, and all five values start at 0. The fourth is not filled
    // afterwards and stays 0, and a failed query leaves 0 in the values not yet reached.
    if (!a || !b || !c || !d || !e) return YUL_INVALID_ARG;
    *a = *b = *c = *d = *e = 0;
    // The scan front lives in the board library.
    if (YulQueryFileVersion("Boardlink.dll", a) != YUL_SUCCESS) return YUL_FAILED;
    return QueryDriverInfo(b, c, e) == YUL_SUCCESS ? YUL_SUCCESS : YUL_FAILED;
}

// ---------------------------------------------------------------- channels and clock

tagYULRESULT CYulAd::SetNumberOfChannels(tagYUL_CHANNEL count) {
    Log("yulSetNumberOfChannels(%d, %d)", LogNumber(this), count);
    uint32_t code = 0;
    uint32_t bits = 12;
    switch (count) {
    case 1:
        // One channel keeps the width chosen earlier, so after SetBitsPerSample(8) the code is 0,
        // while the initial width of 12 gives 1.
        if (m_bitsPerSample == 8 || m_bitsPerSample == 0) {
            code = 0;
            bits = 8;
        } else {
            code = 1;
        }
        break;
    case 2:
    case 4:
    case 6:
        // Several channels exist only at 12 bits; a width of 8 has to be changed first, while one
        // channel is selected.
        if (m_bitsPerSample == 8) return YUL_NOT_SUPPORTED;
        code = count == 2 ? 2 : count == 4 ? 4 : 8;
        break;
    default: return YUL_NOT_SUPPORTED;
    }
    if (!SendIoControl(IOCTL_YULAD_SET_SMPCH, &code, sizeof code)) return YUL_IO_ERROR;
    m_channels = count;
    m_bitsPerSample = bits;
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::GetNumberOfChannels(int32_t* count) {
    Log("yulGetNumberOfChannels(%d, %d)", LogNumber(this), LogNumber(count));
    if (!count) return YUL_INVALID_ARG;
    *count = m_channels;
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::AssignChannels(int32_t count, const int32_t* channels) {
    Log("yulAssignChannels(%d, %d, %d)", LogNumber(this), count, LogNumber(channels));
    // Two channels need one record per input: input 1 takes channels[0] and input 2 takes
    // channels[1]. If the second request fails, the first assignment has already been sent.
    if (count == 2) {
        if (!channels) return YUL_INVALID_ARG;
        for (uint32_t input = 1; input <= 2; ++input) {
            const tagYULAD_ASSIGN_CHANNEL record{input, static_cast<uint32_t>(channels[input - 1])};
            if (!SendIoControl(IOCTL_YULAD_ASSIGN_CHANNEL, &record, sizeof record)) return YUL_IO_ERROR;
        }
        return YUL_SUCCESS;
    }
    // A count of 0 sends a single record of zeros and does not look at the channels pointer.
    if (count == 0) {
        const tagYULAD_ASSIGN_CHANNEL record{0, 0};
        return SendIoControl(IOCTL_YULAD_ASSIGN_CHANNEL, &record, sizeof record) ? YUL_SUCCESS : YUL_IO_ERROR;
    }
    return YUL_NOT_SUPPORTED;
}

tagYULRESULT CYulAd::SetBitsPerSample(uint32_t bits) {
    Log("yulSetBitsPerSample(%d, %d)", LogNumber(this), bits);
    uint32_t code = 0;
    if (bits == 8) {
        // A width of 8 bits is possible with one channel or with none chosen yet; in the second
        // case the count becomes 1.
        if (m_channels != 0 && m_channels != 1) return YUL_NOT_SUPPORTED;
        code = 0;
        m_channels = 1;
    } else if (bits == 12) {
        // A width of 12 bits needs a channel count first, because the code depends on it. With
        // four channels the code is 4, with six it is 8.
        switch (m_channels) {
        case 1: code = 1; break;
        case 2: code = 2; break;
        case 4: code = 4; break;
        case 6: code = 8; break;
        default: m_channels = 0; return YUL_FAILED;
        }
    } else {
        return YUL_NOT_SUPPORTED;
    }
    if (!SendIoControl(IOCTL_YULAD_SET_SMPCH, &code, sizeof code)) return YUL_IO_ERROR;
    m_bitsPerSample = bits;
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::SetSamplingClock(int32_t source, int32_t frequency) {
    Log("yulSetSamplingClock(%d, %d, %d)", LogNumber(this), source, frequency);
    uint32_t code = 0;
    switch (source) {
    case YUL_CLOCK_INTERNAL: {
        if (frequency <= 0) return YUL_INVALID_ARG;
        uint32_t divider = 0;
        if (frequency > kMaxClockHz) return YUL_NOT_SUPPORTED;
        // The top rate of 20 MHz lies above the divider base, so it has a fixed value of its own.
        // Rates between 10 and 20 MHz are refused.
        if (frequency == kMaxClockHz) {
            divider = kMaxClockDivider;
        } else {
            if (frequency > kDividerBaseHz) return YUL_NOT_SUPPORTED;
            // 1 MHz gives 10000000 / 1000000 - 1 = 9, and 10 MHz gives 0. The division truncates,
            // so a rate that does not divide the base evenly gets the nearest faster clock: 3 MHz
            // gives 2, which is about 3.33 MHz.
            divider = static_cast<uint32_t>(kDividerBaseHz / frequency - 1);
            if (divider > kMaxClockDivider) return YUL_NOT_SUPPORTED;
        }
        if (!SendIoControl(IOCTL_YULAD_SET_SAMPLING_CLOCK, &divider, sizeof divider)) return YUL_IO_ERROR;
        code = 2;
        break;
    }
    // The external sources ignore the frequency and send no divider, only the selection below.
    case YUL_CLOCK_EXTERNAL_1: code = 14; break;
    case YUL_CLOCK_EXTERNAL_2: code = 12; break;
    default: return YUL_INVALID_ARG;
    }
    // The selection code sits from bit 5 upwards: the internal clock sends 2 << 5 = 64, the
    // external ones 448 and 384.
    const uint32_t bits = code << 5;
    if (!SendIoControl(IOCTL_YULAD_SET_CK_IN_EX_SEL, &bits, sizeof bits)) return YUL_IO_ERROR;
    // Kept only after the driver took the selection. The synchronous timing is not sent again
    // here, so a new source reaches it with the next SetActiveExtent.
    m_clockSource = source;
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::SetSamplingMode(tagYUL_SAMPLINGMODE mode) {
    Log("yulSetSamplingMode(%d, %d)", LogNumber(this), mode);
    const uint32_t value = static_cast<uint32_t>(mode);
    // A refusal by the driver is reported as an unsupported mode here, not as an I/O error as in
    // most setters.
    return SendIoControl(IOCTL_YULAD_SET_SAMPLING_MODE, &value, sizeof value) ? YUL_SUCCESS : YUL_NOT_SUPPORTED;
}

tagYULRESULT CYulAd::SetXYZSynchronous(tagYUL_SCANSYNCHRONOUSMODE mode) {
    Log("yulSetXYZSynchronous(%d,%d)", LogNumber(this), mode);
    const uint32_t value = static_cast<uint32_t>(mode);
    return SendIoControl(IOCTL_YULAD_SET_SYNCHRONOUS_MODE, &value, sizeof value) ? YUL_SUCCESS : YUL_IO_ERROR;
}

// ---------------------------------------------------------------- region

tagYULRESULT CYulAd::SetActiveExtent(tagYUL_AXIS axis, int32_t extent, int32_t margin) {
    Log("yulSetActiveExtent(%d, %d, %d, %d)", LogNumber(this), axis, extent, margin);
    // Works on a copy, so the other axis keeps its values and m_region stays unchanged when
    // ApplyRegion refuses the result.
    tagYUL_ACTIVEREGION region = m_region;
    if (axis == YUL_AXIS_HORIZONTAL) {
        region.pixelsPerLine = extent;
        region.horizontalMargin = margin;
    } else if (axis == YUL_AXIS_VERTICAL) {
        region.lines = extent;
        region.verticalMargin = margin;
    } else {
        return YUL_NOT_SUPPORTED;
    }
    return ApplyRegion(region);
}

tagYULRESULT CYulAd::GetActiveExtent(tagYUL_AXIS axis, int32_t* extent, int32_t* margin) {
    Log("yulGetActiveExtent(%d, %d, %d, %d)", LogNumber(this), axis, LogNumber(extent), LogNumber(margin));
    if (!extent || !margin) return YUL_INVALID_ARG;
    if (axis == YUL_AXIS_HORIZONTAL) {
        *extent = m_region.pixelsPerLine;
        *margin = m_region.horizontalMargin;
    } else if (axis == YUL_AXIS_VERTICAL) {
        *extent = m_region.lines;
        *margin = m_region.verticalMargin;
    } else {
        return YUL_NOT_SUPPORTED;
    }
    return YUL_SUCCESS;
}

// Checks the whole region, sends its packed size and, for two of the clock sources, the timing.
// The region, bytes per sample and channel factor are stored together at the very end, so
// LinesPerPacketFor sees a matching set.
tagYULRESULT CYulAd::ApplyRegion(const tagYUL_ACTIVEREGION& region) {
    if (m_channels == 0 || m_bitsPerSample == 0) return YUL_NOT_READY;
    if (region.pixelsPerLine > kMaxPixelsPerLine || region.lines > kMaxLines) return YUL_NOT_SUPPORTED;
    if (region.pixelsPerLine < 1 || region.lines < 1) return YUL_NOT_SUPPORTED;
    const int32_t bytesPerSample = m_bitsPerSample == 8 ? 1 : 2;
    if (m_channels < 1 || m_channels > 6) return YUL_NOT_SUPPORTED;
    const int32_t factor = ChannelFactorFor(m_channels);
    // The division drops a partial word. Three pixels of one 8-bit channel are 3 / 4 = 0 words and
    // are refused, while 1024 pixels of one 12-bit channel are 2048 / 4 = 512 words.
    const int32_t lineWords = region.pixelsPerLine * factor * bytesPerSample / 4;
    if (lineWords < 1) return YUL_NOT_SUPPORTED;  // the board counts lines in 32-bit words

    // Lines - 1 go into the high half and words - 1 into the low half. 768 lines of 512 words give
    // (767 << 16) + 511 = 0x02FF01FF.
    const uint32_t value = (static_cast<uint32_t>(region.lines - 1) << 16) + static_cast<uint32_t>(lineWords - 1);
    if (!SendIoControl(IOCTL_YULAD_SET_ACTIVE_REGION, &value, sizeof value)) return YUL_FAILED;

    const int32_t pixels = region.pixelsPerLine;
    const int32_t lines = region.lines;
    const int32_t hMargin = region.horizontalMargin;
    const int32_t vMargin = region.verticalMargin;
    if (m_clockSource == YUL_CLOCK_INTERNAL || m_clockSource == YUL_CLOCK_EXTERNAL_1) {
        tagYULAD_SYNCHRONOUS_TIMING timing{};
        if (m_clockSource == YUL_CLOCK_INTERNAL) {
            // The sums are formed in 64 bits because the margins come from the caller without a
            // range check, and a large one could overflow 32 bits.
            if (int64_t(pixels) + hMargin < 6 || int64_t(lines) + vMargin < 6) return YUL_NOT_SUPPORTED;
            // With 1024 x 768 and both margins at 15 the values are 2, 785, 2, 1049, 11, 766, 11
            // and 1022. The order is fixed by the record, vertical values before horizontal ones
            // in each group of four.
            const int32_t values[8] = {2, lines + vMargin + 2, 2, pixels + hMargin + 10,
                                       vMargin - 4, lines - 2, hMargin - 4, pixels - 2};
            for (int i = 0; i < 8; ++i) timing.value[i] = static_cast<uint32_t>(values[i]);
        } else {
            // The fourth value has no meaning for an external clock: 0.
            const int32_t values[8] = {vMargin - 4, lines - 2, hMargin - 4, 0, vMargin - 4, lines - 2,
                                       hMargin - 4, pixels - 2};
            for (int i = 0; i < 8; ++i) timing.value[i] = static_cast<uint32_t>(values[i]);
        }
        if (!SendIoControl(IOCTL_YULAD_SET_SYNCHRONOUS_TIMING, &timing, sizeof timing)) return YUL_IO_ERROR;
    }
    m_region = region;
    m_packet.bytesPerSample = bytesPerSample;
    m_packet.channelFactor = factor;
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- amplifiers

tagYULRESULT CYulAd::SetAmplifierGain(int32_t channel, int32_t gain) {
    Log("yulSetAmplifierGain(%d, %d, %d)", LogNumber(this), channel, gain);
    if (gain <= 0) return YUL_INVALID_ARG;  // the decibel value needs a positive gain
    // The gain counts in tenths and the result in hundredths of a decibel: 10 is a factor of 1 and
    // gives 0, 20 gives 602, 100 gives 2000, and 1 gives -2000.
    const double centiDb = std::round(2000.0 * std::log10(static_cast<double>(gain) / 10.0));
    // Gain, offset and black level share one request; the second field tells them apart as 0, 1
    // and 2. Only gain fills the last field.
    const tagYULAD_GAIN_OFFSET record{static_cast<uint32_t>(channel), 0, gain, static_cast<int32_t>(centiDb)};
    return SendIoControl(IOCTL_YULAD_SET_GAIN_OFFSET, &record, sizeof record) ? YUL_SUCCESS : YUL_IO_ERROR;
}

tagYULRESULT CYulAd::SetAmplifierOffset(int32_t channel, int32_t value) {
    Log("yulSetAmplifierOffset(%d, %d, %d)", LogNumber(this), channel, value);
    const tagYULAD_GAIN_OFFSET record{static_cast<uint32_t>(channel), 1, value, 0};
    return SendIoControl(IOCTL_YULAD_SET_GAIN_OFFSET, &record, sizeof record) ? YUL_SUCCESS : YUL_IO_ERROR;
}

tagYULRESULT CYulAd::SetBlackLevel(int32_t channel, int32_t value) {
    Log("yulSetBlackLevel(%d, %d, %d)", LogNumber(this), channel, value);
    const tagYULAD_GAIN_OFFSET record{static_cast<uint32_t>(channel), 2, value, 0};
    return SendIoControl(IOCTL_YULAD_SET_GAIN_OFFSET, &record, sizeof record) ? YUL_SUCCESS : YUL_IO_ERROR;
}

tagYULRESULT CYulAd::SetLowPassFilter(int32_t channel, int32_t cutOffHz) {
    Log("yulSetLowPassFilter(%d, %d, %d)", LogNumber(this), channel, cutOffHz);
    // Both limits are allowed, 5000 Hz and 20 MHz. A refusal by the driver is also returned as
    // YUL_INVALID_ARG.
    if (cutOffHz < 5000 || cutOffHz > kMaxClockHz) return YUL_INVALID_ARG;
    const tagYULAD_LOW_PASS_FILTER record{static_cast<uint32_t>(channel), static_cast<uint32_t>(cutOffHz)};
    return SendIoControl(IOCTL_YULAD_SET_LPF, &record, sizeof record) ? YUL_SUCCESS : YUL_INVALID_ARG;
}

tagYULRESULT CYulAd::QueryNumberOfChannels(int32_t* count) {
    Log("yulQueryNumberOfChannels(%d, %d)", LogNumber(this), LogNumber(count));
    if (!count) return YUL_INVALID_ARG;
    *count = 6;
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::QuerySamplingClock(int32_t* hz) {
    Log("yulQuerySamplingClock(%d, %d)", LogNumber(this), LogNumber(hz));
    if (!hz) return YUL_INVALID_ARG;
    *hz = kMaxClockHz;
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::SetMarkingCondition(int, uint32_t) { return YUL_SUCCESS; }
tagYULRESULT CYulAd::ScheduleForActivation() { return YUL_SUCCESS; }

tagYULRESULT CYulAd::GetPacketInfo(tagYUL_PACKETINFO* info) {
    if (!info) return YUL_INVALID_ARG;
    *info = m_packet;
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- transfer set-up

tagYULRESULT CYulAd::LinesPerPacketFor(uint32_t packetBytes, int32_t& linesPerPacket) const {
    linesPerPacket = 0;
    if (m_region.pixelsPerLine < 1 || m_region.lines < 1) return YUL_NOT_READY;
    if (m_packet.bytesPerSample < 1 || m_packet.channelFactor < 1) return YUL_NOT_READY;
    const uint64_t lineBytes =
        uint64_t(m_packet.bytesPerSample) * uint64_t(m_packet.channelFactor) * uint64_t(m_region.pixelsPerLine);
    const uint64_t lines = packetBytes / lineBytes;
    if (lines == 0) return YUL_INVALID_ARG;
    if (packetBytes % lineBytes != 0) return YUL_NOT_SUPPORTED;
    linesPerPacket = static_cast<int32_t>(lines);
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::SendPrepare(bool firstFlag, bool secondFlag, uint32_t packetsPerTransfer, uint32_t packetBytes,
                                 uint32_t lineValue) {
    // The product is formed in 64 bits so that a transfer of 4 GiB or more is refused instead of
    // wrapping to a small size.
    if (uint64_t(packetsPerTransfer) * packetBytes > std::numeric_limits<uint32_t>::max()) return YUL_NOT_SUPPORTED;
    const tagYULAD_PREPARE_TO_SCAN record{static_cast<uint8_t>(firstFlag ? 1 : 0),
                                          static_cast<uint8_t>(secondFlag ? 1 : 0),
                                          {0, 0},
                                          packetsPerTransfer,
                                          packetBytes,
                                          lineValue};
    if (!SendIoControl(IOCTL_YULAD_PREPARE_TO_SCAN, &record, sizeof record)) return YUL_IO_ERROR;
    // TransferBytes computes from these fields, so they change only when the driver has accepted
    // the same numbers.
    m_packet.secondFlag = secondFlag ? 1 : 0;
    m_packet.packetsPerTransfer = static_cast<int32_t>(packetsPerTransfer);
    m_packet.packetBytes = static_cast<int32_t>(packetBytes);
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::ReplaceDriverBuffer(uint32_t bytes) {
    if (m_driverBuffer) {
        // If the driver does not take the old buffer back, the pointer is kept, so Exit or the
        // destructor can try again.
        if (FreeMemory(m_driverBuffer) != YUL_SUCCESS) return YUL_IO_ERROR;
        m_driverBuffer = nullptr;
    }
    void* block = nullptr;
    if (bytes > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return YUL_NOT_SUPPORTED;
    const tagYULRESULT allocated = AllocateMemory(&block, static_cast<int32_t>(bytes));
    if (allocated != YUL_SUCCESS) return allocated;
    m_driverBuffer = static_cast<uint16_t*>(block);
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::PrepareToScan(uint32_t message, uint32_t packetBytes, int32_t noWaitRead, int32_t firstFlag,
                                   int32_t useDriverMemory, int32_t packetsPerTransfer, int secondFlag) {
    Log("yulPrepareToScan(%d, %d, %d, %d, %d, %d, %d, %d)", LogNumber(this), message, packetBytes, noWaitRead,
        firstFlag, useDriverMemory, packetsPerTransfer, secondFlag);
    if (packetsPerTransfer < 0) return YUL_INVALID_ARG;
    int32_t linesPerPacket = 0;
    const tagYULRESULT lines = LinesPerPacketFor(packetBytes, linesPerPacket);
    if (lines != YUL_SUCCESS) return lines;

    // A packet holds at most 4096 lines and 262144 bytes. The text shows the line value, which is
    // one less than the line count.
    if (linesPerPacket - 1 > 4095 || packetBytes > kMaxPacketBytes) {
        char text[96];
        std::snprintf(text, sizeof text, "bps = %d, ulPacketSize = %d", linesPerPacket - 1,
                      static_cast<int32_t>(packetBytes));
        Log("%s", text);
        platform::showUserMessage(platform::UserMessageKind::Error, "", text);
        return YUL_NOT_SUPPORTED;
    }

    const tagYULRESULT prepared =
        PrepareTransfer(packetBytes, noWaitRead, firstFlag, packetsPerTransfer, secondFlag, linesPerPacket,
                        static_cast<uint32_t>(linesPerPacket - 1), packetsPerTransfer == 1 ? 0 : 2);
    if (prepared != YUL_SUCCESS) return prepared;
    // The driver buffer is replaced last, so a refused set-up leaves the earlier one in place. It
    // holds one packet, not a whole transfer.
    if (useDriverMemory) return ReplaceDriverBuffer(packetBytes);
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::PrepareTransfer(uint32_t packetBytes, int32_t noWaitRead, int32_t firstFlag,
                                     int32_t packetsPerTransfer, int secondFlag, int32_t linesPerPacket,
                                     uint32_t lineValue, int32_t averagingKind) {
    m_packet.linesPerPacket = linesPerPacket;
    m_linesPerPacketCopy = linesPerPacket;
    // The countdown covers the packets of one line-buffer half: 2 sequential lines with 4 averages
    // make 8. StopScan restores the same value.
    m_packetCountdown = m_linesInSequence * m_averages;
    m_bufferToggle = 0;
    m_readRunning = 0;
    m_outputLine = 0;

    tagYULRESULT sent = YUL_SUCCESS;
    if (m_readMode == 0) {
        FreeLineBuffers();
        // In normal mode 0 packets per transfer means 1. The averaging path receives the number
        // unchanged and uses it as its count of output lines.
        const uint32_t packets = packetsPerTransfer == 0 ? 1u : static_cast<uint32_t>(packetsPerTransfer);
        sent = SendPrepare(firstFlag != 0, secondFlag != 0, packets, packetBytes, lineValue);
    } else if (m_readMode == 1) {
        sent = PrepareLineAveraging(firstFlag != 0, packetBytes, packetsPerTransfer, linesPerPacket, averagingKind,
                                    lineValue);
    } else {
        return YUL_NOT_SUPPORTED;
    }
    if (sent != YUL_SUCCESS) return sent;
    m_noWaitRead = noWaitRead != 0 ? 1 : 0;
    return YUL_SUCCESS;
}

tagYULRESULT CYulAd::StartScan(tagYUL_STARTSTOPMODES mode) {
    Log("yulStartScan(%d, %d)", LogNumber(this), mode);
    if (mode == 0) return YUL_NOT_SUPPORTED;
    // Cleared before the request, so the old stopped state is gone by the time the board starts.
    m_stopped = 0;
    const uint32_t value = static_cast<uint32_t>(mode);
    return SendIoControl(IOCTL_YULAD_START_SCAN, &value, sizeof value) ? YUL_SUCCESS : YUL_IO_ERROR;
}

tagYULRESULT CYulAd::StopScan(tagYUL_STARTSTOPMODES mode) {
    Log("yulStopScan(%d, %d)", LogNumber(this), mode);
    {
        // The line thread reads the toggle, the output line and the buffer under this mutex, so it
        // sees them either all before or all after the reset.
        std::lock_guard lock(m_outputMutex);
        m_readRunning = 0;
        m_bufferToggle = 0;
        m_outputLine = 0;
        m_packetCountdown = m_averages * m_linesInSequence;
        std::fill(m_lineBuffer.begin(), m_lineBuffer.end(), uint16_t{0});
    }
    const uint32_t value = static_cast<uint32_t>(mode);
    if (!SendIoControl(IOCTL_YULAD_STOP_SCAN, &value, sizeof value)) return YUL_IO_ERROR;
    m_stopped = 1;
    // Reads the stopped scan will never fill end here, so no buffer is written after the stop.
    CancelReads();
    return YUL_SUCCESS;
}

// Negative sizes count as 0 and the product is 64 bits wide, so a caller can compare it directly
// with a buffer size.
uint64_t CYulAd::TransferBytes() const {
    return uint64_t(m_packet.packetBytes > 0 ? m_packet.packetBytes : 0) *
           uint64_t(m_packet.packetsPerTransfer > 0 ? m_packet.packetsPerTransfer : 0);
}

// In averaging mode one pass yields one packet of output, so 4 output lines with 4096-byte packets
// need 16384 bytes. The packets per transfer are left out, because they describe the raw line
// buffer.
uint64_t CYulAd::LineOutputBytes() const {
    return uint64_t(m_packet.packetBytes > 0 ? m_packet.packetBytes : 0) *
           uint64_t(m_outputLines > 0 ? m_outputLines : 0);
}
