#pragma once
// CYulAd: the board's acquisition side over the driver link: channel count and sample width,
// sampling clock and its source, the active region with its synchronous timing, analogue gain,
// offset, black level and low-pass filter, transfer set-up, start, overlapped image reads and
// stop; and a line-averaging mode whose own thread accumulates or averages several lines per
// output line through channel masks.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "board/driverlink/yul_driver.h"
#include "platform/thread.h"

// The active region.
struct tagYUL_ACTIVEREGION {
    int32_t pixelsPerLine;
    int32_t lines;
    int32_t horizontalMargin;
    int32_t verticalMargin;
};
static_assert(sizeof(tagYUL_ACTIVEREGION) == 16);

// The transfer set-up.
struct tagYUL_PACKETINFO {
    int32_t secondFlag;
    int32_t packetsPerTransfer;
    int32_t packetBytes;
    int32_t bytesPerSample;  // 1 for 8 bits, 2 for 12 bits
    int32_t linesPerPacket;
    int32_t channelFactor;   // 1, 2, 4 or 6
};
static_assert(sizeof(tagYUL_PACKETINFO) == 24);

class CYulAd : public CYulDriver {
public:
    CYulAd();
    ~CYulAd() override;

    // ---- slots overridden here ----
    // `mode` is the board flag: nonzero opens the device of board *boardIndex, else board 0.
    tagYULRESULT Initialize(int32_t mode, int32_t* boardIndex) override;              // 0
    tagYULRESULT Exit() override;                                                      // 1
    tagYULRESULT Reset() override;                                                     // 2
    tagYULRESULT SetDefaultState() override;                                           // 3
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override;  // 8
    tagYULRESULT SetCallbackCondition(int32_t permission, uint32_t message, int32_t wparam,
                                      int32_t lparam) override;                        // 13
    tagYULRESULT QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d,
                                       uint64_t* e) override;                          // 15

    // ---- acquisition operations ----
    tagYULRESULT SetNumberOfChannels(tagYUL_CHANNEL count);
    tagYULRESULT GetNumberOfChannels(int32_t* count);
    tagYULRESULT AssignChannels(int32_t count, const int32_t* channels);
    tagYULRESULT SetBitsPerSample(uint32_t bits);
    tagYULRESULT SetSamplingClock(int32_t source, int32_t frequency);
    tagYULRESULT SetSamplingMode(tagYUL_SAMPLINGMODE mode);
    tagYULRESULT SetXYZSynchronous(tagYUL_SCANSYNCHRONOUSMODE mode);
    tagYULRESULT SetActiveExtent(tagYUL_AXIS axis, int32_t extent, int32_t margin);
    tagYULRESULT GetActiveExtent(tagYUL_AXIS axis, int32_t* extent, int32_t* margin);
    tagYULRESULT GetPacketInfo(tagYUL_PACKETINFO* info);
    tagYULRESULT PrepareToScan(uint32_t message, uint32_t packetBytes, int32_t noWaitRead, int32_t firstFlag,
                               int32_t useDriverMemory, int32_t packetsPerTransfer, int secondFlag);
    tagYULRESULT StartScan(tagYUL_STARTSTOPMODES mode);
    // Reads one prepared transfer into `buffer`, which must hold it (packet bytes × packets per
    // transfer; in line-averaging mode output lines × packet bytes). A null buffer, or one equal
    // to `flag`, asks for the driver's own buffer, which the driver does not serve: 2.
    tagYULRESULT ReadData(void* buffer, void** out, uint32_t flag);
    // ReadData with the buffer's size: 3 when it cannot hold the transfer.
    tagYULRESULT ReadDataInto(void* buffer, uint64_t bufferBytes, void** out, uint32_t flag);
    tagYULRESULT ReadDataForLineScan(void* buffer);
    tagYULRESULT StopScan(tagYUL_STARTSTOPMODES mode);
    tagYULRESULT SetAmplifierGain(int32_t channel, int32_t gain);
    tagYULRESULT SetAmplifierOffset(int32_t channel, int32_t value);
    tagYULRESULT SetBlackLevel(int32_t channel, int32_t value);
    tagYULRESULT SetLowPassFilter(int32_t channel, int32_t cutOffHz);
    tagYULRESULT QueryNumberOfChannels(int32_t* count);
    tagYULRESULT QuerySamplingClock(int32_t* hz);
    tagYULRESULT SetMarkingCondition(int a, uint32_t b);
    tagYULRESULT ScheduleForActivation();

    // ---- line averaging ----
    tagYULRESULT SetLinesSequentialForLineScan(int32_t lines);
    tagYULRESULT SetLineKalmanForLineScan(int32_t averages, int32_t saturatingSum);
    tagYULRESULT SetSequentialInputChannel(int32_t count, const uint32_t* masks);

    // Reads one transfer of `count` samples and writes them to "READFILE.BIN".
    tagYULRESULT yul2ReadDataToFile(int32_t count);

    static constexpr int kReadBlocks = 20;
    static constexpr uint32_t kReadTimeoutMs = 30000;
    static constexpr uint32_t kLineThreadBoundMs = 5000;
    static constexpr uint32_t kMaxPacketBytes = 262144;

protected:
    // Bytes one transfer fills: packet bytes × packets per transfer.
    uint64_t TransferBytes() const;
    // Bytes of the output buffer of line averaging: output lines × packet bytes.
    uint64_t LineOutputBytes() const;
    // Applies the region: the region value and, with a sampling clock, the timing.
    tagYULRESULT ApplyRegion(const tagYUL_ACTIVEREGION& region);
    // The packet set-up shared by the scan front and the camera board.
    tagYULRESULT LinesPerPacketFor(uint32_t packetBytes, int32_t& linesPerPacket) const;
    tagYULRESULT SendPrepare(bool firstFlag, bool secondFlag, uint32_t packetsPerTransfer, uint32_t packetBytes,
                             uint32_t lineValue);
    tagYULRESULT ReplaceDriverBuffer(uint32_t bytes);
    void FreeLineBuffers();
    // The transfer set-up once the lines per packet are known: the packet state, then the normal
    // or the line-averaging request, then the no-wait-read flag. `lineValue` is what the record
    // carries (the scan front sends lines per packet - 1, the camera board lines per packet) and
    // `averagingKind` the kind line averaging uses.
    tagYULRESULT PrepareTransfer(uint32_t packetBytes, int32_t noWaitRead, int32_t firstFlag,
                                 int32_t packetsPerTransfer, int secondFlag, int32_t linesPerPacket,
                                 uint32_t lineValue, int32_t averagingKind);
    // Line-averaging set-up for `packetBytes` packets; `averagingKind` and the line value sent to
    // the driver differ between the scan front and the camera board.
    tagYULRESULT PrepareLineAveraging(bool firstFlag, uint32_t packetBytes, int32_t packetsPerTransfer,
                                      int32_t linesPerPacket, int32_t averagingKind, uint32_t lineValue);
    tagYULRESULT StartLineThread();
    void StopLineThread();
    // Overlapped read of `bytes` into `buffer` at the next read position; true when it pended.
    bool StartRead(void* buffer, uint32_t bytes, bool& completedAtOnce);
    tagYULRESULT WaitReadDone();
    // Cancels this object's image reads still pending; none touches its buffer afterwards.
    void CancelReads();
    // The bytes per sample and channel factor of the current set-up (0 when not set).
    static int32_t ChannelFactorFor(int32_t channels);
    void BuildMaskArray();
    // Test seam: the bound of a waiting read.
    void SetReadTimeout(uint32_t ms) { m_readTimeoutMs = ms; }

    std::unique_ptr<platform::Event> m_readDone;
    uint16_t* m_driverBuffer = nullptr;
    tagYUL_ACTIVEREGION m_region{1024, 768, 15, 15};
    int32_t m_channels = 0;
    tagYUL_PACKETINFO m_packet{};
    std::atomic<int32_t> m_stopped{0};
    int32_t m_linesInSequence = 0;
    int32_t m_averages = 0;
    int32_t m_samplesPerLine = 0;
    int32_t m_bufferToggle = 0;
    std::atomic<int32_t> m_readRunning{0};
    std::atomic<int32_t> m_packetCountdown{0};
    int32_t m_linesPerPacketCopy = 0;
    int32_t m_outputLines = 0;
    int32_t m_outputLine = 0;
    std::atomic<int32_t> m_readMode{0};  // 0 normal, 1 line averaging
    int32_t m_lineBufferSize = 0;
    std::vector<uint16_t> m_lineBuffer;  // two halves of m_lineBufferSize samples
    std::vector<uint16_t> m_maskArray;
    std::vector<uint32_t> m_accumulator;
    int32_t m_averagingKind = 0;
    uint32_t m_bitsPerSample = 12;
    int32_t m_clockSource = 0;
    int32_t m_readPosition = 0;
    int32_t m_lastReadBlock = -1;
    std::array<std::unique_ptr<platform::Event>, kReadBlocks> m_readEvents;
    std::unique_ptr<std::array<platform::Overlapped, kReadBlocks>> m_readBlocks;
    // The output buffer of line averaging and its size, handed to the line thread.
    std::mutex m_outputMutex;
    uint16_t* m_outputBuffer = nullptr;
    uint64_t m_outputBufferBytes = 0;
    std::unique_ptr<platform::Thread> m_lineThread;
    std::atomic<platform::ThreadId> m_lineThreadId{0};  // read by the notification thread
    std::unique_ptr<platform::Event> m_lineStartEvent;
    std::atomic<int32_t> m_lineStop{0};
    int32_t m_saturatingSum = 0;
    int32_t m_linesSetFirst = 0;
    int32_t m_averagesSetFirst = 0;
    std::vector<uint32_t> m_sequentialMasks;
    uint32_t m_readTimeoutMs = kReadTimeoutMs;

private:
    uint32_t LineThreadMain();
    bool AverageOnePacket();
    void SetLineMode(bool on);
};
