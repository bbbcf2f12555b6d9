#pragma once
// The simulated PCI camera interface board: a bridge window and a board window of 32-bit
// registers and board memory, one level-triggered interrupt line, a DMA engine that walks the
// descriptor chain in board memory, a FIFO and a double buffer for image blocks, and the camera
// link to a camera head.
//
// Inner working chosen for the simulation (the driver relies only on the registers it uses):
// - Interrupt status bits latch until acknowledged (write ones to 0x1028); the line is asserted
//   while an unmasked status bit is set and bridge 0x68 bit 11 is on.
// - A frame from the camera head is cut into blocks of the prepared size (active region 0x1000,
//   lines per block in the high half of 0x1004). Kind 1 writes each block into the double-buffer
//   half that bit 19 of 0x1020 names and raises bit 10. Kinds 2 and 3 write it into the FIFO and
//   into board memory at 0xC0000 and raise bit 6 (block start); every block but the first of a
//   scan also raises bit 10 once bit 6 was acknowledged. Kinds 1 and 3 send blocks only while
//   bit 18 of 0x1020 is set; a write that clears bit 18 starts a new scan.
// - The next block waits until the last one was taken (drained by DMA, or its last word read from
//   board memory; an untaken block is overwritten after a bound), its interrupts were
//   acknowledged and the host's pacing call returned.
// - A started DMA channel walks the chain from its descriptor pointer, moves each descriptor's
//   bytes from the FIFO (local address 0xC0000 on kinds 2 and 3) or board memory to the bus
//   address, sets its done bit and raises bit 11. While a block waits in the FIFO untouched the
//   engine watches for the start a short while before it sleeps, as hardware is ready at once.
//   The bytes of a large transfer reach the caller's buffer past the processor's caches, as a bus
//   master's do; a small one is copied plainly, which is faster there.
// - Before it raises an interrupt that will assert the line (a frame's first block once the camera
//   starts drawing it while acquiring, each block as it is stored, a DMA end as the transfer
//   starts) the board tells the line, so that the interrupt thread watches for it (bounded)
//   instead of sleeping. A raised interrupt ends its own notice, and a block lost at a closed
//   acquisition gate ends the frame's.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/board/camera_head.h"
#include "driver/framework/dma.h"
#include "driver/framework/executor.h"
#include "platform/thread.h"

namespace zeph::driver {

class SimPciBoard {
public:
    enum : uint32_t { kBoardSpace = 0, kBridgeSpace = 2 };
    static constexpr uint32_t kBoardWindowBytes = 0x100000;
    static constexpr uint32_t kBridgeWindowBytes = 0x100;
    static constexpr uint32_t kHalfBytes = 0x10000;

    struct Options {
        uint32_t identification = 0x476C6964;  // "Glid"
        uint32_t secondIdentification = 0x00010002;
        bool configured = true;                // programmable logic configured (bridge 0x6C bit 17)
        bool adPresent = true;                 // kind 1: bit 20 of 0x1020
        uint32_t adSignature = 0x4100;         // kind 1: 0x2050 ("A" in bits 8-15)
        uint32_t options = 0;                  // 0x2040
        uint32_t firmware = 0x0102;            // 0x103C
        uint32_t adVersion = 0x0304;           // 0x2054
        int memoryRanges = 2;                  // resources the board offers
        bool interrupt = true;
    };

    struct Access {
        bool write;
        uint32_t space;
        uint32_t offset;
        uint32_t value;
        bool operator==(const Access&) const = default;
    };

    SimPciBoard(kmdf::Bus& bus, Options options);
    ~SimPciBoard();
    SimPciBoard(const SimPciBoard&) = delete;
    SimPciBoard& operator=(const SimPciBoard&) = delete;

    // ---- the driver's side
    uint32_t Read(uint32_t space, uint32_t offset);
    void Write(uint32_t space, uint32_t offset, uint32_t value);
    // Buffered access to consecutive words of plain registers or board memory (one bus burst).
    void ReadBuffer(uint32_t space, uint32_t offset, uint32_t* out, uint32_t count);
    void WriteBuffer(uint32_t space, uint32_t offset, const uint32_t* values, uint32_t count);
    uint32_t WindowBytes(uint32_t space) const { return space == kBridgeSpace ? kBridgeWindowBytes : kBoardWindowBytes; }
    kmdf::InterruptLine& Line() { return line_; }
    const Options& Resources() const { return options_; }

    // ---- the tester's side
    CameraHead& Head() { return *head_; }
    // The camera sends `count` frames of the prepared size.
    void SendFrames(int count);
    // Waits until every frame sent was taken or dropped (bounded); true when idle.
    bool WaitFramesDone(uint32_t timeoutMs);
    // The camera raises a notification code on the link (status bit 5).
    void CameraNotify(uint16_t code);
    // Sets interrupt status bits as the board's own events would (and 0x1038 bits for bit 8).
    void RaiseStatus(uint32_t bits, uint32_t extended = 0);
    void SetConfigured(bool configured);
    // Gain read-back of 0x2000/0x2004 answers `delta` more than written, `times` times.
    void DisturbReadBack(uint32_t delta, int times);
    // A started DMA never ends (a board that hangs mid-transfer).
    void SetDmaHang(bool hang);
    // How long the engine watches for a DMA start before it sleeps, and how those watches ended.
    struct WatchCounts {
        uint64_t started = 0;
        uint64_t byDmaStart = 0;
        uint64_t byRead = 0;  // the block read from board memory
        uint64_t byStop = 0;
        uint64_t byWaitEnd = 0;  // what the engine waited for came
        uint64_t byBound = 0;
    };
    void SetDmaWatchBound(std::chrono::microseconds bound);
    WatchCounts DmaWatches() const;
    // The engine sleeps on the board's condition.
    bool EngineAsleep() const;
    // The engine took a frame and has not stored all its blocks yet.
    bool EngineHoldsAFrame() const;
    // When the line was last told that interrupt `bit` (0-15) comes; the epoch if never.
    std::chrono::steady_clock::time_point NoticeGivenAt(int bit) const;
    std::weak_ptr<const void> EngineLifetime() const;
    // Paces blocks as a camera's line time would: called before each block, once the last
    // block's interrupts were taken, to let the host finish its deferred work (bounded by it).
    void SetPacing(std::function<void()> pacing);
    uint16_t Table(uint32_t table, uint32_t entry) const;
    void SetTable(uint32_t table, uint32_t entry, uint16_t value);
    int TableWindowEnable() const;

    // Register trace (off until started).
    void StartTrace();
    std::vector<Access> TakeTrace();
    // Waits (bounded) until the trace holds `write`, a single register write; true when it does.
    // Needs the trace started first (false at once otherwise). A trace taken or restarted during
    // the wait is looked at again from its start, so a write taken away by it is missed; a trace
    // at its cap records nothing more, so a write after that is never matched.
    bool WaitWritten(const Access& write, uint32_t timeoutMs);
    uint32_t Peek(uint32_t space, uint32_t offset) const;
    uint64_t BlocksSent() const { return blocksSent_.load(); }
    // When the last block was complete on the board and its interrupt raised.
    std::chrono::steady_clock::time_point LastBlockReady() const;
    uint64_t BlocksOverwritten() const { return blocksOverwritten_.load(); }

private:
    // The block the FIFO holds: bytes of a frame that never changes while it is held.
    struct FifoBlock {
        std::shared_ptr<const std::vector<uint8_t>> owner;
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    uint32_t& Reg(uint32_t space, uint32_t offset) {
        return (space == kBridgeSpace ? bridge_ : board_)[offset / 4];
    }
    void WriteBoardLocked(uint32_t offset, uint32_t value);
    void WriteBridgeLocked(uint32_t offset, uint32_t value);
    void CameraCommandLocked(uint16_t word);
    void UpdateLineLocked();
    // Whether raising `bits` would assert the line; if so, the line is told it comes within `within`.
    bool InterruptExpectedLocked(uint32_t bits) const;
    void ExpectInterruptLocked(uint32_t bits, std::chrono::microseconds within);
    void EndNoticesLocked(uint32_t bits);
    bool AcquiringLocked() const;  // the board stores blocks (kind 2 always)
    uint32_t BlockBit() const;  // the interrupt a stored block raises first
    void WakeEngineLocked();
    void RaiseLocked(uint32_t bits);
    bool DmaStartedLocked() const;
    void RunDmaLocked(std::unique_lock<std::mutex>& lock);
    void SendBlockLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<const std::vector<uint8_t>>& owner,
                         const uint8_t* data, uint32_t bytes);
    static constexpr uint32_t kNoBound = UINT32_MAX;  // the idle engine waiting for a frame
    // Waits until `ready` or a stop, running a started DMA meanwhile; false on a stop or the bound.
    bool WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, const std::function<bool()>& ready);
    uint32_t EngineMain();
    bool WatchForDmaStartLocked(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point waitDeadline,
                                const std::function<bool()>& ready);
    int Kind() const;

    kmdf::Bus& bus_;
    Options options_;
    std::unique_ptr<CameraHead> head_;
    kmdf::InterruptLine line_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> board_;
    std::vector<uint32_t> bridge_;
    std::array<std::array<uint16_t, 4096>, 4> tables_{};
    FifoBlock fifo_;
    size_t fifoRead_ = 0;
    std::chrono::steady_clock::time_point blockReady_{};
    // Until when each interrupt the line was told of is due; the epoch when none is.
    std::array<std::chrono::steady_clock::time_point, 16> announcedUntil_{};
    std::array<std::chrono::steady_clock::time_point, 16> noticeGivenAt_{};
    uint32_t blockTakenAt_ = 0;  // board offset whose read marks the block taken (0: none)
    bool blockTaken_ = true;
    bool firstBlock_ = true;
    int framesQueued_ = 0;
    bool engineBusy_ = false;
    bool engineWaiting_ = false;                             // asleep on changed_
    bool engineWatching_ = false;                            // watching for a DMA start
    const std::function<bool()>* engineWaitsFor_ = nullptr;  // besides a DMA start, asleep or watching
    bool dmaHang_ = false;
    std::atomic<uint64_t> watchEvents_{0};  // DMA commands, blocks taken, frames sent, what the engine
                                            // waits for: they end the watch
    std::atomic<bool> stopWatching_{false};
    uint64_t watchedBlock_ = 0;             // the last block watched for in vain up to the bound
    std::chrono::microseconds dmaWatch_;
    WatchCounts watchCounts_;
    std::function<void()> pacing_;
    uint32_t readBackDelta_ = 0;
    int readBackTimes_ = 0;
    bool tracing_ = false;
    uint64_t traceEpoch_ = 0;  // counts each clearing of the trace
    std::vector<Access> trace_;
    std::condition_variable traced_;  // a single write was traced
    bool stop_ = false;
    std::atomic<uint64_t> blocksSent_{0};
    std::atomic<uint64_t> blocksOverwritten_{0};
    std::unique_ptr<platform::Thread> engine_;
};

}  // namespace zeph::driver
