// YulAd: device set-up, hardware identification, the I/O gate and open/close handling.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "driver/yulad/yulad_device.h"

namespace zeph::driver {

namespace {
constexpr size_t kDebugKeep = 512;
constexpr uint32_t kIdentKelo = 0x4B656C6Fu;
constexpr uint32_t kIdentGlid = 0x476C6964u;
constexpr uint32_t kIdentXalo = 0x58616C6Fu;
}  // namespace

YulAdDevice::YulAdDevice(int number, SimPciBoard& board, kmdf::Bus& bus)
    : number_(number),
      board_(board),
      bus_(bus),
      // The read call never waits for the service routine outside the interrupt lock; the wait
      // call may (stopping a scan in flow control waits for the DMA end).
      readDpc_(executor_, [this] { ReadDpcForIsr(); }, kmdf::Dpc::Runs::AfterServiceRoutine),
      readCopyDpc_(executor_, [this] { ReadDpcForIsr(); }),
      waitDpc_(executor_, [this] { WaitDpcRoutine(); }) {
    interrupt_ = std::make_unique<kmdf::Interrupt>(board_.Line(), [this] { return Isr(); }, &executor_);
}

YulAdDevice::~YulAdDevice() {
    interrupt_->Disconnect();
    executor_.Stop();
}

void YulAdDevice::Debug(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    static const bool toStderr = std::getenv("ZEPH_DRIVER_DEBUG") != nullptr;
    if (toStderr) std::fprintf(stderr, "YulAd%d: %s", number_, text);
    std::lock_guard lock(debugMutex_);
    debug_.emplace_back(text);
    if (debug_.size() > kDebugKeep) debug_.pop_front();
}

std::vector<std::string> YulAdDevice::DebugTexts() const {
    std::lock_guard lock(debugMutex_);
    return {debug_.begin(), debug_.end()};
}

// The board's short settling pauses: only the long ones sleep.
void YulAdDevice::Pause(uint32_t microseconds) {
    if (microseconds >= 1000) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// ---------------------------------------------------------------- hardware

NTSTATUS YulAdDevice::PrepareHardware() {
    const SimPciBoard::Options& resources = board_.Resources();
    if (resources.memoryRanges < 2 || !resources.interrupt) return kmdf::STATUS_INSUFFICIENT_RESOURCES;
    mapped_ = true;
    SP(0x68, 0x800);
    CP(0x68, 0x10000);
    const NTSTATUS init = InitializeHardware();
    if (!kmdf::NT_SUCCESS(init)) {
        mapped_ = false;
        return kmdf::STATUS_INSUFFICIENT_RESOURCES;
    }
    // 32-bit bus addresses, 8 MiB per transfer, and never more pages than the descriptor chain of
    // the board holds (64 descriptors on kind 1): a longer block goes in several transfers.
    const uint32_t maximum = kind_ == 1 ? 63u * kmdf::Bus::kPageBytes : 0x800000u;
    dmaTransaction_.reset();  // a board prepared again: the old transaction goes before its enabler
    dmaEnabler_ = std::make_unique<kmdf::DmaEnabler>(bus_, maximum);
    dmaTransaction_ = std::make_unique<kmdf::DmaTransaction>(*dmaEnabler_);
    ResetScanState();
    idle_ = true;
    InitializeCallbackCondition();
    gate_ = 1;
    interrupt_->Connect();
    return kmdf::STATUS_SUCCESS;
}

void YulAdDevice::ResetScanState() {
    std::lock_guard lock(readLock_);
    transferMode_ = 0;
    continuous_ = 0;
    blocksPerRequest_ = 1;
    blockLength_ = 1;
    remainingBlocks_ = 1;
    requestContinuous_ = 0;
    bytesSoFar_ = 0;
    scanBytes_ = 0;
    dmaInProgress_ = false;
    requestStarted_ = false;
    dmaDone_ = false;
    blockStartSeen_ = false;
    waitingFirstBlock_ = false;
    blockStartsAfterFirst_ = 0;
    driverBlockCounter_ = 1;
    checkedCounter_ = 0;
    lastHardwareCount_ = 0;
    lastDifference_ = 1;
    firstRead_ = true;
    stopped_ = false;
    stopRequested_ = false;
    stopFlag_ = false;
    dmaLocalAddress_ = 0x80000;
    scanCounter_ = 0;
    groupA_ = groupB_ = 0;
}

NTSTATUS YulAdDevice::D0Entry() {
    // The logic configures itself after power-up: a sleeping wait, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(configuredBoundMs_.load());
    while (!(RP(0x6C) & 0x20000u)) {
        if (std::chrono::steady_clock::now() >= deadline) return kmdf::STATUS_DEVICE_CONFIGURATION_ERROR;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EnableBridgeInterrupts();
    CP(0xA8, kind_ == 3 ? 0x1u : 0x100u);
    return kmdf::STATUS_SUCCESS;
}

void YulAdDevice::EnableBridgeInterrupts() {
    if (kind_ == 3) {
        SP(0x68, 0x900);
        CP(0x68, 0x10000);
    } else {
        SP(0x68, 0x90900);
    }
}

void YulAdDevice::InitPair(uint32_t a, uint32_t b, uint32_t filter) {
    const uint32_t writes[7][2] = {{0x2000, a}, {0x2004, 0}, {0x2000, b}, {0x2004, 0},
                                   {0x2000, b}, {0x2004, 0x1000}, {0x2008, filter}};
    for (const auto& write : writes) {
        Pause(25);
        WB(write[0], write[1]);
    }
}

NTSTATUS YulAdDevice::InitializeHardware() {
    bool configured = false;
    for (int i = 0; i < 3 && !configured; ++i) {
        configured = (RP(0x6C) & 0x20000u) != 0;
        if (!configured) Pause(50);
    }
    if (!configured) return kmdf::STATUS_DEVICE_CONFIGURATION_ERROR;
    RP(0x40);
    RP(0x44);
    const uint32_t id = RP(0x40);
    kind_ = (id == kIdentKelo || id == kIdentGlid) ? 2 : id == kIdentXalo ? 3 : 1;

    CB(0x1020, kind_ == 1 ? 0x2FFFFFu : 0x2BFFFFu);
    SB(0x1020, 0x200000u);
    WB(0x1028, 0xFFFFFFFFu);
    WB(0x102C, 0xFFFFFFFFu);
    AdStopScan();
    secondConverter_ = 0;
    if (kind_ == 1) {
        if (!(RB(0x1020) & 0x100000u)) return kmdf::STATUS_DEVICE_DOES_NOT_EXIST;
        if (((RB(0x2050) >> 8) & 0xFF) != 0x41) return kmdf::STATUS_NO_SUCH_DEVICE;
        RB(0x2054);
        const uint32_t options = RB(0x2040);
        secondConverter_ = (options >> 7) & 1u;
        optionBits_ = options & 3u;
        InitPair(1, 9, 0x11FF);
        InitPair(2, 10, 0x21FF);
        if (secondConverter_) {
            if (optionBits_ == 1) {
                InitPair(3, 11, 0x31FF);
                InitPair(4, 12, 0x41FF);
            } else if (optionBits_ == 3) {
                InitPair(5, 13, 0x51FF);
                InitPair(6, 14, 0x61FF);
            }
        }
    }
    WB(0x2030, 0x242);
    for (uint32_t offset : {0x2014u, 0x201Cu, 0x2020u, 0x2024u, 0x2028u, 0x202Cu}) WB(offset, 0);
    WB(0x2014, 0x3BC);
    WB(0x201C, 0x4FC);
    WB(0x2020, 0xBA);
    WB(0x2024, 0x2FE);
    WB(0x2028, 0xBA);
    WB(0x202C, 0x3FE);
    WB(0x2044, secondConverter_ ? 4u : 0x800u);
    WB(0x2044, 0x18F);
    WB(0x1000, 0x2FF03FF);
    WB(0x1004, 0x1F8000);
    const std::vector<uint32_t> fill(0x10000 / 4, 0x0FFF0FFFu);
    for (uint32_t block : {0x80000u, 0xC0000u}) {
        board_.WriteBuffer(SimPciBoard::kBoardSpace, block, fill.data(), static_cast<uint32_t>(fill.size()));
    }
    if (kind_ == 1) {
        channelConfig_ = RB(0x2030) & 0xF;
        CB(0x2048, 1);
    } else if (kind_ == 2) {
        CB(0x102C, 0x21);
    } else {
        CB(0x102C, 0x121);
    }
    return kmdf::STATUS_SUCCESS;
}

NTSTATUS YulAdDevice::ReleaseHardware() {
    if (!mapped_) return kmdf::STATUS_UNSUCCESSFUL;
    SP(0xA8, kind_ == 3 ? 0x8u : 0x800u);
    AdStopScan();
    WB(0x102C, 0xFFFFFFFFu);
    WB(0x1028, 0xFFFFFFFFu);
    CP(0x68, 0x800);
    const std::weak_ptr<const void> serviceThread = interrupt_->ThreadLifetime();
    const std::weak_ptr<const void> callThread = executor_.ThreadLifetime();
    const bool serviceEnded = interrupt_->Disconnect();
    // What the service routine queued still runs; after the stop no deferred call runs again, so
    // none can use what is freed below.
    executor_.WaitIdle(drainBoundMs_);
    // A service thread let go has waited its bounds already; a call it runs is recorded with it.
    const bool callsEnded = executor_.Stop(serviceEnded);
    mapped_ = false;
    FreeMemoryList();
    if (!serviceEnded || !callsEnded) {
        // A routine stuck past the bounds still runs on the ring, the DMA transaction and the
        // board: they are left to it, and the device with them (see ThreadsLetGo).
        Debug("Error: ReleaseHardware / a routine still runs; its state is left to it\n");
        std::lock_guard lock(letGoMutex_);
        if (!serviceEnded) letGo_.push_back(serviceThread);
        if (!callsEnded) letGo_.push_back(callThread);
        return kmdf::STATUS_UNSUCCESSFUL;
    }
    const bool ringFreed = FreeRingAndConditions(false);
    if (dmaTransaction_) dmaTransaction_->Release();
    return ringFreed ? kmdf::STATUS_SUCCESS : kmdf::STATUS_UNSUCCESSFUL;
}

void YulAdDevice::SetStopBounds(uint32_t stopMs, uint32_t routineMs) {
    drainBoundMs_ = stopMs;
    executor_.SetStopBounds(stopMs, routineMs);
    interrupt_->SetStopBounds(stopMs, routineMs);
}

std::vector<std::weak_ptr<const void>> YulAdDevice::ThreadsLetGo() const {
    std::lock_guard lock(letGoMutex_);
    return letGo_;
}

bool YulAdDevice::FreeRingAndConditions(bool restoreConditions) {
    std::unique_lock lock(interrupt_->Lock(), std::chrono::milliseconds(drainBoundMs_.load()));
    if (!lock.owns_lock()) {
        Debug("Error: the interrupt lock is still held; the ring is left as it is\n");
        ringStale_ = true;
        return false;
    }
    FreeRingAndConditionsLocked(restoreConditions);
    return true;
}

void YulAdDevice::FreeRingAndConditionsLocked(bool restoreConditions) {
    FreeRing();
    ringStale_ = false;
    if (!restoreConditions) return;
    for (int i = 0; i < kConditionRows; ++i) {
        conditions_[i].message = defaultConditions_[i].message;
        conditions_[i].wparam = defaultConditions_[i].wparam;
        conditions_[i].lparam = defaultConditions_[i].lparam;
        conditions_[i].blocked = defaultConditions_[i].blocked;
        conditions_[i].bits = defaultConditions_[i].bits;
    }
}

// ---------------------------------------------------------------- power and plug and play

void YulAdDevice::SelfManagedIoInit() {
    std::deque<RequestPtr> parked;
    {
        // Opened under the lock the gate parks under: no request is parked after the replay.
        std::lock_guard lock(cancelLock_);
        gate_ = 0;
        parked.swap(parked_);
    }
    for (const RequestPtr& request : parked) {
        if (request->Cancelled()) continue;  // its caller's cancel completed it
        const NTSTATUS status = Dispatch(request);
        if (status != kmdf::STATUS_PENDING) request->Complete(status);
    }
}

void YulAdDevice::SelfManagedIoSuspend() { gate_ = 1; }

void YulAdDevice::SelfManagedIoFlush() {
    std::deque<RequestPtr> parked;
    {
        std::lock_guard lock(cancelLock_);
        gate_ = 2;
        parked.swap(parked_);
    }
    for (const RequestPtr& request : parked) request->Complete(kmdf::STATUS_CANCELLED);
}

NTSTATUS YulAdDevice::QueryStopRemove() const { return idle_ ? kmdf::STATUS_SUCCESS : kmdf::STATUS_UNSUCCESSFUL; }

NTSTATUS YulAdDevice::QueryPower() const { return idle_ ? kmdf::STATUS_SUCCESS : kmdf::STATUS_UNSUCCESSFUL; }

// ---------------------------------------------------------------- files

NTSTATUS YulAdDevice::FileCreate(kmdf::FileObject file) {
    if (!mapped_) return kmdf::STATUS_UNSUCCESSFUL;
    // A close that could not take a lock left part of its work; a new handle starts only once it
    // is done, never on the last one's reads or notifications.
    if (!FinishStaleClose()) {
        Debug("Error: FileCreate / a routine still holds what the last close left; refused\n");
        return kmdf::STATUS_UNSUCCESSFUL;
    }
    idle_ = false;
    openFile_ = file;
    return kmdf::STATUS_SUCCESS;
}

bool YulAdDevice::FinishStaleClose() {
    // Never waits: the open runs with the whole system locked, and a routine still stuck refuses
    // it at once (the caller may try again).
    if (readEndOwed_) {
        std::unique_lock readPath(readLock_, std::try_to_lock);
        if (!readPath.owns_lock()) return false;
        EndReadOfClosedFile();
        // No handle is open: whatever a routine put back after the close belongs to a closed one.
        while (RequestPtr request = readQueue_.RetrieveNext()) request->Complete(kmdf::STATUS_CANCELLED);
        readEndOwed_ = false;
    }
    if (ringStale_) {
        std::unique_lock lock(interrupt_->Lock(), std::try_to_lock);
        if (!lock.owns_lock()) return false;
        FreeRingAndConditionsLocked(true);
    }
    return true;
}

void YulAdDevice::EndReadOfClosedFile() {
    EndDmaFinal();
    SP(0xA8, kind_ == 3 ? 0x8u : 0x800u);
    requestStarted_ = false;
}

void YulAdDevice::FileCleanup(kmdf::FileObject file) {
    // A board that does not come back is marked failed rather than looking healthy. A released
    // (removed) board is not touched.
    const NTSTATUS init = mapped_ ? InitializeHardware() : kmdf::STATUS_SUCCESS;
    if (!kmdf::NT_SUCCESS(init)) {
        Debug("Error: FileCleanup / InitializeHardware 0x%08X\n", init);
        failed_ = true;
    }
    scanCounter_ = 0;
    {
        std::unique_lock readPath(readLock_, std::chrono::milliseconds(drainBoundMs_.load()));
        if (readPath.owns_lock()) {
            FlushFileObjectSpecificRequests(file, true);
        } else {
            // A routine stuck under the read lock: the file's reads still leave the queue (it has
            // its own lock), so no later read meets them. The routine may itself hold one of them
            // out of the queue and put it back when it resumes, its transfer running: ending the
            // transfer and clearing the queue wait for the lock, at the next open.
            while (RequestPtr request = readQueue_.RetrieveOfFile(file)) request->Complete(kmdf::STATUS_CANCELLED);
            readEndOwed_ = true;
            Debug("Error: FileCleanup / the read path is still held; its reads are cancelled, the transfer "
                  "ends at the next open\n");
        }
    }
    std::deque<RequestPtr> done;
    {
        std::lock_guard lock(cancelLock_);
        for (auto it = waits_.begin(); it != waits_.end();) {
            if ((*it)->File() == file) {
                done.push_back(*it);
                it = waits_.erase(it);
            } else {
                ++it;
            }
        }
        for (RequestPtr& request : parked_) done.push_back(request);
        parked_.clear();
    }
    for (const RequestPtr& request : done) request->Complete(kmdf::STATUS_CANCELLED);
    FreeMemoryList();
    FreeRingAndConditions(true);
    openFile_.reset();
    idle_ = true;
}

// ---------------------------------------------------------------- the I/O gate

void YulAdDevice::Gate(const RequestPtr& request, NTSTATUS& status, bool& passed) {
    passed = false;
    const int gate = gate_.load();
    if (gate == 2) {
        request->Complete(kmdf::STATUS_UNSUCCESSFUL);
        status = kmdf::STATUS_UNSUCCESSFUL;
        return;
    }
    if (gate == 1) {
        std::unique_lock lock(cancelLock_);
        if (gate_.load() == 1) {
            parked_.push_back(request);
            status = kmdf::STATUS_PENDING;
            return;
        }
        lock.unlock();  // the gate moved meanwhile: decide again
        Gate(request, status, passed);
        return;
    }
    passed = true;
}

NTSTATUS YulAdDevice::IoControl(const RequestPtr& request) {
    NTSTATUS status = kmdf::STATUS_SUCCESS;
    bool passed = false;
    Gate(request, status, passed);
    if (!passed) return status;
    status = Dispatch(request);
    if (status != kmdf::STATUS_PENDING) request->Complete(status);
    return status;
}

}  // namespace zeph::driver
