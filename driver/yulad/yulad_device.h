#pragma once
// YulAd: the board driver of the camera interface board, on the simulated kernel framework.
// One YulAdDevice is one board's device object with its context: register windows, board kind,
// I/O gate, read path, notification ring and condition table, mapped memory list.
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board/driverlink/yul_ioctl.h"
#include "driver/board/sim_pci_board.h"
#include "driver/framework/dma.h"
#include "driver/framework/executor.h"
#include "driver/framework/request.h"

namespace zeph::driver {

using kmdf::NTSTATUS;
using kmdf::RequestPtr;

class YulAdDevice {
public:
    static constexpr int kConditionRows = 28;
    static constexpr uint32_t kMaxAllocBytes = 16u << 20;     // largest block ALLOC_MEMORY gives
    static constexpr uint32_t kDmaDoneBoundMs = 500;          // waits of the stop on a DMA end
    static constexpr uint32_t kConfiguredBoundMs = 15000;     // power-up wait for the logic
    static constexpr uint32_t kDrainBoundMs = 1000;           // release: waits for queued calls

    YulAdDevice(int number, SimPciBoard& board, kmdf::Bus& bus);
    ~YulAdDevice();
    YulAdDevice(const YulAdDevice&) = delete;
    YulAdDevice& operator=(const YulAdDevice&) = delete;

    int Number() const { return number_; }
    std::string DeviceName() const { return "\\Device\\YULAD" + std::to_string(number_); }
    std::string LinkName() const { return "\\DosDevices\\YULAD" + std::to_string(number_); }

    // ---- framework callbacks
    NTSTATUS PrepareHardware();
    NTSTATUS ReleaseHardware();
    NTSTATUS D0Entry();
    void SelfManagedIoInit();  // init and restart
    void SelfManagedIoSuspend();
    void SelfManagedIoFlush();  // flush and clean-up
    NTSTATUS QueryStopRemove() const;
    NTSTATUS QueryPower() const;
    NTSTATUS FileCreate(kmdf::FileObject file);
    void FileCleanup(kmdf::FileObject file);
    // Device-control pre-processing: the I/O gate and the dispatcher.
    NTSTATUS IoControl(const RequestPtr& request);
    void Read(const RequestPtr& request);

    // ---- for tests and the framework
    int BoardKind() const { return kind_; }
    int GateState() const { return gate_.load(); }
    size_t ParkedRequests() const {
        std::lock_guard lock(cancelLock_);
        return parked_.size();
    }
    bool Idle() const { return idle_.load(); }
    bool Failed() const { return failed_.load(); }
    std::vector<std::string> DebugTexts() const;
    size_t QueuedReads() const { return readQueue_.Size(); }
    size_t QueuedWaits() const;
    uint32_t RingSlots() const;
    uint32_t ScanCounter() const { return scanCounter_.load(); }
    bool StoppedFlag() const { return stopped_.load(); }
    bool WaitDpcIdle(uint32_t timeoutMs) { return executor_.WaitIdle(timeoutMs); }
    // Holds the read path as an application call does (tests).
    std::unique_lock<std::recursive_timed_mutex> HoldReadPath() { return std::unique_lock(readLock_); }
    // How long the power-up waits for the logic to configure itself.
    void SetConfiguredBound(uint32_t ms) { configuredBoundMs_ = ms; }
    // Posts a notification as the service routine would (under the interrupt lock).
    bool Post(uint32_t message, int32_t wparam, int32_t lparam);
    // How long the release waits for the interrupt and deferred-call threads: `stopMs` for queued
    // calls, the interrupt lock and each thread's stop, `routineMs` more for a routine still
    // running before its thread is let go.
    void SetStopBounds(uint32_t stopMs, uint32_t routineMs);
    // Threads the release let go inside a routine of this device: the routine still uses the
    // device and its board, which must stay until each has ended (expired).
    std::vector<std::weak_ptr<const void>> ThreadsLetGo() const;
    // Holds the interrupt lock as a service routine does (tests).
    std::unique_lock<std::recursive_timed_mutex> HoldInterruptLock() {
        return std::unique_lock(interrupt_->Lock());
    }

private:
    struct ConditionRow {
        uint32_t message;
        int32_t wparam;
        int32_t lparam;
        uint32_t blocked;
        int32_t bits;
        uint32_t reserved;
    };
    struct Notification {
        uint32_t message;
        int32_t wparam;
        int32_t lparam;
    };
    struct MemoryBlock {
        uint64_t callerAddress;
        uint8_t* system;
        uint32_t bytes;
        platform::DeviceMappings* mappings;
    };

    // ---- registers (yulad_setup.cpp)
    uint32_t RB(uint32_t offset) { return board_.Read(SimPciBoard::kBoardSpace, offset); }
    void WB(uint32_t offset, uint32_t value) { board_.Write(SimPciBoard::kBoardSpace, offset, value); }
    void SB(uint32_t offset, uint32_t bits) { WB(offset, RB(offset) | bits); }
    void CB(uint32_t offset, uint32_t bits) { WB(offset, RB(offset) & ~bits); }
    uint32_t RP(uint32_t offset) { return board_.Read(SimPciBoard::kBridgeSpace, offset); }
    void WP(uint32_t offset, uint32_t value) { board_.Write(SimPciBoard::kBridgeSpace, offset, value); }
    void SP(uint32_t offset, uint32_t bits) { WP(offset, RP(offset) | bits); }
    void CP(uint32_t offset, uint32_t bits) { WP(offset, RP(offset) & ~bits); }
    void Pause(uint32_t microseconds);
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));

    NTSTATUS InitializeHardware();
    void EnableBridgeInterrupts();
    void InitPair(uint32_t a, uint32_t b, uint32_t filter);
    void ResetScanState();
    // What a close left for want of a lock, done under that lock if it is free now; false when not.
    bool FinishStaleClose();
    // Ends the transfer of a closed file's reads (under the read lock).
    void EndReadOfClosedFile();
    void Gate(const RequestPtr& request, NTSTATUS& status, bool& passed);

    // ---- dispatcher and handlers (yulad_ioctl.cpp)
    NTSTATUS Dispatch(const RequestPtr& request);
    NTSTATUS SetGainOffset(const tagYULAD_GAIN_OFFSET& record);
    NTSTATUS SetLpf(uint32_t channel, uint32_t frequency);
    NTSTATUS AssignChannel(uint32_t input, uint32_t channel);
    NTSTATUS LutData(const RequestPtr& request, bool write);
    NTSTATUS RegisterAccess(const RequestPtr& request);

    // ---- notifications (yulad_notify.cpp)
    void InitializeCallbackCondition();
    int FindRow(uint32_t message, int32_t wparam) const;
    bool CheckMessageCondition(uint32_t message, int32_t wparam) const;
    bool SetMessageCondition(uint32_t permission, uint32_t message, int32_t wparam);
    NTSTATUS SetCallbackCondition(const tagYULAD_CALLBACK_CONDITION& record);
    bool SetMessageToStruct(uint32_t message, int32_t wparam, int32_t lparam);
    bool GetMessageFromStruct(Notification& out);
    NTSTATUS WaitMessage(const RequestPtr& request);
    void WaitDpcRoutine();
    void WaitDpcForIsr();
    RequestPtr TakeCurrentWait();
    void FreeRing();
    // Frees the ring and restores the condition table under the interrupt lock; a lock not had
    // within the stop bound (a routine stuck under it) leaves both to that routine, marked stale,
    // and answers false.
    bool FreeRingAndConditions(bool restoreConditions);
    void FreeRingAndConditionsLocked(bool restoreConditions);
    bool Isr();
    void PostFromDpc(uint32_t message, int32_t wparam, int32_t lparam, const char* failure);

    // ---- image data (yulad_read.cpp)
    NTSTATUS PrepareToScan(const tagYULAD_PREPARE_TO_SCAN& record);
    NTSTATUS StartScan(uint32_t mode);
    NTSTATUS StopScan(uint32_t mode, kmdf::FileObject file);
    NTSTATUS AdStandBy();
    void AdStartScan();
    NTSTATUS AdStopScan();
    NTSTATUS FlushFileObjectSpecificRequests(kmdf::FileObject file, bool completeDma);
    void EndDmaFinal();
    NTSTATUS RegisterCopy(const RequestPtr& request);
    uint32_t DoubleBufferOffset();
    void ReadDpcForIsr();
    // Queues the read call for the transfer mode; false when one waits already.
    bool QueueReadCall();
    void CompleteReadRequest(const RequestPtr& request);
    void CompleteFailedRequest(const RequestPtr& request, NTSTATUS status);
    void RequeueOrCancel(const RequestPtr& request);
    bool ProgramDma(const std::vector<kmdf::SgElement>& list);
    bool WaitDmaDone();
    NTSTATUS AllocMemory(const RequestPtr& request);
    NTSTATUS FreeMemory(const RequestPtr& request);
    void FreeMemoryList();
    MemoryBlock* FindBlockLocked(uint64_t callerAddress);

    const int number_;
    SimPciBoard& board_;
    kmdf::Bus& bus_;

    // identity and resources
    int kind_ = 0;
    std::atomic<bool> idle_{true};
    std::atomic<bool> failed_{false};
    std::atomic<bool> mapped_{false};
    std::atomic<uint32_t> configuredBoundMs_{kConfiguredBoundMs};
    std::optional<kmdf::FileObject> openFile_;
    std::atomic<uint32_t> drainBoundMs_{kDrainBoundMs};
    // A close could not take the read lock after taking its reads off the queue / could not take
    // the interrupt lock to clear the ring: finished at the next open.
    std::atomic<bool> readEndOwed_{false};
    std::atomic<bool> ringStale_{false};
    mutable std::mutex letGoMutex_;
    std::vector<std::weak_ptr<const void>> letGo_;

    // I/O gate
    std::atomic<int> gate_{1};
    mutable std::mutex cancelLock_;  // the system cancel lock: wait requests and parked requests
    std::deque<RequestPtr> parked_;

    // read path
    kmdf::DpcExecutor executor_;
    std::unique_ptr<kmdf::Interrupt> interrupt_;
    kmdf::ManualQueue readQueue_;
    std::recursive_timed_mutex readLock_;  // timed: the close waits for it with a bound
    // The read call of a DMA transfer runs right after the service routine on its thread; that of
    // a register copy reads a whole block and waits for the read lock application calls hold, so
    // it runs on the executor thread and leaves the service routine free for the next interrupt.
    kmdf::Dpc readDpc_;
    kmdf::Dpc readCopyDpc_;
    std::unique_ptr<kmdf::DmaEnabler> dmaEnabler_;
    std::unique_ptr<kmdf::DmaTransaction> dmaTransaction_;
    std::atomic<uint32_t> transferMode_{0};  // read by the service routine too
    uint32_t continuous_ = 0, blocksPerRequest_ = 1, blockLength_ = 1;
    uint32_t remainingBlocks_ = 1, requestContinuous_ = 0, bytesSoFar_ = 0, scanBytes_ = 0;
    std::atomic<bool> dmaInProgress_{false};
    bool requestStarted_ = false;
    std::atomic<bool> dmaDone_{false};
    bool blockStartSeen_ = false, waitingFirstBlock_ = false;
    uint32_t blockStartsAfterFirst_ = 0;
    uint32_t driverBlockCounter_ = 1, checkedCounter_ = 0, lastHardwareCount_ = 0, lastDifference_ = 1;
    bool firstRead_ = true;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopFlag_{false};
    uint32_t dmaLocalAddress_ = 0x80000;
    std::atomic<uint32_t> scanCounter_{0};

    // notifications
    std::array<ConditionRow, kConditionRows> conditions_{};
    std::array<ConditionRow, kConditionRows> defaultConditions_{};
    uint32_t groupA_ = 0, groupB_ = 0;
    std::deque<Notification> ring_;  // waiting notifications in delivery order
    uint32_t slotCount_ = 0, freeSlots_ = 0, pendingRuns_ = 0;
    kmdf::Dpc waitDpc_;
    std::deque<RequestPtr> waits_;  // wait-request queue; the front is the current request
    Notification pendingMessage_{};

    // memory list
    std::mutex memoryLock_;
    std::vector<MemoryBlock> memory_;

    // A/D
    uint32_t channelConfig_ = 0;
    uint32_t secondConverter_ = 0;
    uint32_t optionBits_ = 0;
    std::array<uint32_t, 5> timing_{};
    uint32_t lineLength_ = 0;

    mutable std::mutex debugMutex_;
    std::deque<std::string> debug_;
};

}  // namespace zeph::driver
