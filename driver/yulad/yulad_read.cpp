// YulAd: image data transfer (read requests, DMA and register copy, scan start and stop) and the
// memory mapped into the caller.
#include <chrono>
#include <cstring>
#include <thread>

#include "driver/yulad/yulad_device.h"

namespace zeph::driver {

using namespace kmdf;

namespace {
// CompleteReadRequest posts this code once per finished block, so a read of several blocks posts
// it several times before the request completes; kError is posted from the failure paths of
// ReadDpcForIsr.
constexpr uint32_t kPacketDone = 1224;
constexpr uint32_t kError = 1225;
}  // namespace

// ---------------------------------------------------------------- scan control

NTSTATUS YulAdDevice::PrepareToScan(const tagYULAD_PREPARE_TO_SCAN& record) {
    // The read call works from these settings under the same lock, so it cannot meet half of an
    // old set and half of a new one.
    std::lock_guard lock(readLock_);
    continuous_ = record.secondFlag;
    blocksPerRequest_ = record.packetsPerTransfer;
    blockLength_ = record.packetBytes;
    transferMode_ = record.firstFlag;
    // lineValue goes above bit 15 and the low half is kept: 0x1F8000 with a lineValue of 0x20
    // becomes 0x208000.
    WB(0x1004, (RB(0x1004) & 0xFFFF) | (record.lineValue << 16));
    stopped_ = false;
    stopRequested_ = false;
    return STATUS_SUCCESS;
}

// Clears the stop flags, lets AdStandBy end old transfers and reset the counters, and only then
// calls AdStartScan. A failed stand-by returns before the scan is started.
NTSTATUS YulAdDevice::StartScan(uint32_t mode) {
    if (kind_ == 3) requestStarted_ = false;
    stopped_ = false;
    stopRequested_ = false;
    if (kind_ >= 2) CB(0x102C, 0xC42);
    const NTSTATUS standBy = AdStandBy();
    if (!NT_SUCCESS(standBy)) return standBy;
    // Mode 2 adds 0x400, any other mode removes it, and the rest of the low 16 bits stays: 0x242
    // becomes 0x642 in mode 2.
    WB(0x2030, ((RB(0x2030) & ~0x400u) | (mode == 2 ? 0x400u : 0u)) & 0xFFFF);
    AdStartScan();
    return STATUS_SUCCESS;
}

NTSTATUS YulAdDevice::AdStandBy() {
    WB(0x1028, 0xFFFFFFFFu);
    WB(0x1038, 1);
    if (transferMode_ == 1) {
        std::lock_guard lock(readLock_);
        // Must run before scanBytes_ is zeroed below, because EndDmaFinal hands that total to the
        // transaction.
        EndDmaFinal();
        EnableBridgeInterrupts();
        RP(0x68);
        CP(0xA8, kind_ == 3 ? 0x1u : 0x100u);
        RP(0xA8);
    }
    CB(0x102C, 0xC00);
    std::lock_guard lock(interrupt_->Lock());
    // Kind 1 takes its starting block count from the low 16 bits read at 0x1020; the other kinds
    // count from zero.
    if (kind_ == 1) {
        CB(0x1020, 0xFFFF);
        lastHardwareCount_ = RB(0x1020) & 0xFFFF;
    } else {
        lastHardwareCount_ = 0;
    }
    lastDifference_ = 1;
    driverBlockCounter_ = 1;
    checkedCounter_ = 0;
    scanBytes_ = 0;
    requestStarted_ = false;
    return STATUS_SUCCESS;
}

void YulAdDevice::AdStartScan() {
    std::lock_guard lock(interrupt_->Lock());
    firstRead_ = false;
    stopFlag_ = false;
    scanCounter_ = scanCounter_ + 1;  // wraps at 2^32
    if (kind_ == 1) {
        SB(0x1020, 1u << 18);
    } else if (kind_ == 3) {
        CB(0x1020, 1u << 18);
        SB(0x1020, 1u << 18);
        waitingFirstBlock_ = true;
    } else {
        waitingFirstBlock_ = true;
        CB(0x1020, 1u << 18);
    }
}

// The service routine sets the DMA-done flag; a board that never ends the transfer must not hang
// the caller.
bool YulAdDevice::WaitDmaDone() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDmaDoneBoundMs);
    // The flag is tested before the deadline, so a transfer that ends during the last 3 ms sleep
    // still counts as done.
    while (!dmaDone_.load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

// Kind 1 returns early and keeps its block flags. The other kinds clear them even after a timeout,
// so the next scan does not start with a block half seen. Only kind 3 can return
// STATUS_IO_TIMEOUT.
NTSTATUS YulAdDevice::AdStopScan() {
    NTSTATUS status = STATUS_SUCCESS;
    if (kind_ != 3) CB(0x1020, 1u << 18);
    stopFlag_ = true;
    if (kind_ == 1) return status;
    // A block that has started but not ended is still in transfer. Kind 3 lets it finish within
    // the bound, the others write to 0xA8 instead.
    if (blockStartSeen_ && !dmaDone_) {
        if (kind_ == 3) {
            waitingFirstBlock_ = false;
            if (!(RP(0xA8) & 0x10u) && !WaitDmaDone()) {
                Debug("Error: AdStopScan / DMA end not seen\n");
                status = STATUS_IO_TIMEOUT;
            }
        } else {
            SP(0xA8, 0x800);
            SP(0xA8, 0xC00);
        }
    }
    dmaDone_ = false;
    blockStartSeen_ = false;
    waitingFirstBlock_ = false;
    blockStartsAfterFirst_ = 0;
    return status;
}

// On kind 3 with a block in transfer, the block is given time to end and the file's queued reads
// are then left alone. In every other case that succeeds, those reads are cancelled by the flush
// at the end.
NTSTATUS YulAdDevice::StopScan(uint32_t mode, FileObject file) {
    bool flush = true;
    if (kind_ == 3 && blockStartSeen_ && !dmaDone_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (!(RP(0xA8) & 0x10u) && !WaitDmaDone()) {
            Debug("Error: StopScan / DMA end not seen\n");
            stopRequested_ = true;
            // The block flags are still set as a rule, so AdStopScan may wait for the same bound
            // once more before it clears them.
            AdStopScan();
            return STATUS_IO_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        flush = false;
    }
    stopped_ = false;
    // Set before AdStopScan so that a read call running meanwhile sees a wanted stop:
    // ReadDpcForIsr then posts no error for an empty queue, and CompleteReadRequest ends the
    // request after its current block.
    stopRequested_ = true;
    if (kind_ >= 2) SB(0x102C, 0x441);
    WB(0x2030, ((RB(0x2030) & ~0x400u) | (mode == 2 ? 0x400u : 0u)) & 0xFFFF);
    const NTSTATUS stop = AdStopScan();
    if (!NT_SUCCESS(stop)) {
        Debug("Error: StopScan / AdStopScan.\n");
        return stop;
    }
    if (flush) {
        const NTSTATUS flushed = FlushFileObjectSpecificRequests(file, true);
        if (!NT_SUCCESS(flushed)) {
            Debug("Error: StopScan / FlushFileObjectSpecificRequests\n");
            return flushed;
        }
    }
    return STATUS_SUCCESS;
}

// Reports scanBytes_ as the final count, so callers clear that total afterwards, never before.
// Without an active transaction it just clears dmaInProgress_, which makes it usable before the
// first scan.
void YulAdDevice::EndDmaFinal() {
    if (dmaTransaction_ && dmaTransaction_->Active()) {
        dmaTransaction_->DmaCompletedFinal(scanBytes_);
        dmaTransaction_->Release();
    }
    dmaInProgress_ = false;
}

NTSTATUS YulAdDevice::FlushFileObjectSpecificRequests(FileObject file, bool completeDma) {
    std::lock_guard lock(readLock_);
    while (RequestPtr request = readQueue_.RetrieveOfFile(file)) {
        // The transfer is ended before the request completes, since the request's buffer belongs
        // to its caller again after that. If the file has no queued read, the transfer is not
        // touched at all.
        if (completeDma) EndReadOfClosedFile();
        request->Complete(STATUS_CANCELLED);
    }
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- reads

void YulAdDevice::Read(const RequestPtr& request) {
    // stopped_ is set when the read call gives up; it refuses new reads until PrepareToScan,
    // StartScan or StopScan clears it.
    if (!mapped_ || stopped_) {
        request->Complete(STATUS_UNSUCCESSFUL);
        return;
    }
    std::lock_guard lock(readLock_);
    const uint32_t length = request->OutputLength();
    if (length == 0 || length < blockLength_) {
        request->Complete(STATUS_INVALID_PARAMETER);
        return;
    }
    bytesSoFar_ = 0;
    // Working copies: CompleteReadRequest counts them down or zeroes them on a stop, while the
    // values from PrepareToScan stay intact for the next read.
    remainingBlocks_ = blocksPerRequest_;
    requestContinuous_ = continuous_;
    // True from the reset of the scan state until the first AdStartScan. bytesSoFar_ is not
    // advanced, so in register mode the first scan block overwrites this early copy.
    if (firstRead_) RegisterCopy(request);
    readQueue_.Forward(request);
}

// On kind 1, bit 19 picks the half to read: set gives 0x80000, clear gives 0xC0000. Other kinds
// use 0xC0000 only, as their descriptor chain sits at 0x80000. The result is also stored in
// dmaLocalAddress_, where ProgramDma starts on kind 1.
uint32_t YulAdDevice::DoubleBufferOffset() {
    const uint32_t offset = kind_ == 1 ? ((RB(0x1020) & (1u << 19)) ? 0x80000u : 0xC0000u) : 0xC0000u;
    dmaLocalAddress_ = offset;
    return offset;
}

NTSTATUS YulAdDevice::RegisterCopy(const RequestPtr& request) {
    const uint32_t source = DoubleBufferOffset();
    // Never past the block or past the window.
    uint32_t words = blockLength_ / 4;
    // With a window of 0x100000 bytes and a source of 0xC0000, 0x40000 bytes remain, so at most
    // 0x10000 words are read.
    const uint32_t windowWords = (board_.WindowBytes(SimPciBoard::kBoardSpace) - source) / 4;
    if (words > windowWords) words = windowWords;
    const uint64_t bytes = uint64_t(words) * 4;
    // Summed in 64 bits so it cannot wrap. With an 8192-byte buffer and 4096-byte blocks, a third
    // block would need 12288 bytes and is refused.
    if (uint64_t(bytesSoFar_) + bytes > request->OutputLength()) return STATUS_INVALID_PARAMETER;
    std::vector<uint32_t> block(words);
    board_.ReadBuffer(SimPciBoard::kBoardSpace, source, block.data(), words);
    const uint32_t at = bytesSoFar_;
    const bool pending = request->WithOutput([&](std::span<uint8_t> out) {
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!block.empty()) std::memcpy(out.data() + at, block.data(), bytes);
    });
    return pending ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void YulAdDevice::CompleteFailedRequest(const RequestPtr& request, NTSTATUS status) {
    Debug("CompleteFailedRequest/ Completing Failed Request- 0x%0x\n", status);
    EndDmaFinal();
    requestStarted_ = false;
    request->Complete(status);
    bytesSoFar_ = 0;
    scanBytes_ = 0;
}

void YulAdDevice::RequeueOrCancel(const RequestPtr& request) {
    if (request->Cancelled()) {
        request->Complete(STATUS_CANCELLED);
        return;
    }
    readQueue_.Requeue(request);
}

// Both deferred calls run ReadDpcForIsr; the transfer mode picks which one is inserted. The check
// looks at the other one, so a call left from the previous mode holds back a second.
bool YulAdDevice::QueueReadCall() {
    const bool dma = transferMode_ != 0;
    if ((dma ? readCopyDpc_ : readDpc_).Queued()) return false;  // one read call at a time
    return (dma ? readDpc_ : readCopyDpc_).Insert();
}

// Register mode handles a block in one call. DMA mode needs at least two: the first, with
// requestStarted_ false, starts the transfer, and a later one collects it. The request is taken
// off the queue each time, so every path must requeue or complete it.
void YulAdDevice::ReadDpcForIsr() {
    std::lock_guard lock(readLock_);
    RequestPtr request = readQueue_.RetrieveNext();
    if (!request || request->Cancelled()) {
        Debug(request ? " ReadDpcForIsr / Request Cancelled\n" : " ReadDpcForIsr / Request NULL\n");
        stopped_ = true;
        {
            std::lock_guard interruptLock(interrupt_->Lock());
            AdStopScan();
        }
        if (!stopRequested_) PostFromDpc(kError, 17, 0, "Error: ReadDpcForIsr / WdfInterruptSynchronize \n");
        if (request) {
            EndDmaFinal();
            request->Complete(STATUS_CANCELLED);
            bytesSoFar_ = 0;
            scanBytes_ = 0;
            requestStarted_ = false;
        }
        return;
    }
    if (transferMode_ == 0) {
        requestStarted_ = true;
        const NTSTATUS copied = RegisterCopy(request);
        if (!NT_SUCCESS(copied)) {
            CompleteFailedRequest(request, copied);
            return;
        }
        // Added before CompleteReadRequest, which reports bytesSoFar_ as the size of the finished
        // read.
        bytesSoFar_ += blockLength_;
        scanBytes_ += blockLength_;
        CompleteReadRequest(request);
        requestStarted_ = false;
        return;
    }
    // Setting stopped_ first turns new reads away. The current request is not failed: it returns
    // to the queue unless it was cancelled.
    auto failDma = [&](const char* text, int32_t code) {
        Debug("%s", text);
        stopped_ = true;
        {
            std::lock_guard interruptLock(interrupt_->Lock());
            AdStopScan();
        }
        PostFromDpc(kError, 1, code, "Error: ReadDpcForIsr / WdfInterruptSynchronize \n");
        dmaTransaction_->Release();
        dmaInProgress_ = false;
        requestStarted_ = false;
        RequeueOrCancel(request);
    };
    if (!requestStarted_) {
        requestStarted_ = true;
        // Cleared before Execute, because the service routine may set it as soon as the transfer
        // runs; clearing it later could lose that signal.
        dmaDone_ = false;
        NTSTATUS status = dmaTransaction_->Initialize(request, 0, blockLength_,
                                                      [this](const auto& list) { return ProgramDma(list); });
        if (!NT_SUCCESS(status)) {
            failDma("Error: ReadDpcForIsr / TransactionInitialize \n ", 1);
            return;
        }
        DoubleBufferOffset();
        status = dmaTransaction_->Execute();
        if (!NT_SUCCESS(status)) {
            failDma(" Error: ReadDpcForIsr / WdfDmaTransactionExecute failed \n", 1);
            return;
        }
        dmaInProgress_ = true;
        readQueue_.Requeue(request);
        return;
    }
    CP(0xA8, kind_ == 3 ? 0x1u : 0x100u);
    NTSTATUS status = STATUS_SUCCESS;
    const bool complete = dmaTransaction_->DmaCompleted(status);
    // The block needs another transfer. requestStarted_ stays true, so the next call comes back to
    // this point instead of starting the block again.
    if (!complete && status == STATUS_MORE_PROCESSING_REQUIRED) {
        readQueue_.Requeue(request);
        return;
    }
    if (!complete) {
        Debug("Error: ReadDpcForIsr / DmaTransferComleted: Unsuccessful \n");
        PostFromDpc(kError, 1, 5, "Error: ReadDpcForIsr / WdfInterruptSynchronize \n");
        dmaTransaction_->Release();
        dmaInProgress_ = false;
        requestStarted_ = false;
        RequeueOrCancel(request);
        return;
    }
    const uint32_t moved = dmaTransaction_->BytesTransferred();
    bytesSoFar_ += moved;
    scanBytes_ += moved;
    dmaTransaction_->Release();
    dmaInProgress_ = false;
    CompleteReadRequest(request);
    requestStarted_ = false;
}

// With four blocks and no continuous mode, the first three calls leave 3, 2 and 1 and requeue the
// request; the fourth leaves 0 and completes it. In continuous mode the fourth reloads the count
// and the request goes round again until a stop.
void YulAdDevice::CompleteReadRequest(const RequestPtr& request) {
    // A count of zero from PrepareToScan must not wrap to 2^32 - 1; such a request ends after its
    // first block.
    if (remainingBlocks_ > 0) --remainingBlocks_;
    if (stopRequested_) {
        remainingBlocks_ = 0;
        requestContinuous_ = 0;
    }
    const bool counted = kind_ >= 2 && transferMode_ != 0;
    PostFromDpc(kPacketDone, counted ? static_cast<int32_t>(blockStartsAfterFirst_) : 0,
                counted ? static_cast<int32_t>(scanCounter_.load()) : 0,
                " Error: CompleteReadRequest / WdfInterruptSynchronize \n");
    {
        std::lock_guard lock(interrupt_->Lock());
        // Kept to 16 bits, so 0xFFFF is followed by 0.
        driverBlockCounter_ = (driverBlockCounter_ + 1) & 0xFFFF;
    }
    if (stopFlag_) {
        SB(0x102C, 0x400);
        WB(0x1028, 0xFFFFFFFFu);
        if (transferMode_ == 0) {
            remainingBlocks_ = 0;
            requestContinuous_ = 0;
        }
    }
    if (remainingBlocks_ == 0 && !requestContinuous_) {
        if (request->Cancelled()) {
            SP(0xA8, kind_ == 3 ? 0x8u : 0x800u);
            dmaInProgress_ = false;
        } else {
            request->Complete(STATUS_SUCCESS, bytesSoFar_);
        }
        bytesSoFar_ = 0;
        scanBytes_ = 0;
        return;
    }
    if (remainingBlocks_ == 0) {
        remainingBlocks_ = blocksPerRequest_;
        bytesSoFar_ = 0;
        scanBytes_ = 0;
    }
    RequeueOrCancel(request);
}

bool YulAdDevice::ProgramDma(const std::vector<SgElement>& list) {
    const uint32_t chainBase = kind_ == 1 ? 0x1800u : 0x80000u;
    // At 16 bytes each, 64 descriptors fill 0x1800 to 0x1BFF. 16384 of them fill 0x80000 to
    // 0xBFFFF and stop just below the data at 0xC0000, so a larger capacity would overwrite it.
    const size_t capacity = kind_ == 1 ? 64 : 16384;
    // A list the chain cannot hold is refused, never cut short.
    if (list.empty() || list.size() > capacity) {
        Debug("Error: ProgramDma / scatter-gather list of %zu elements\n", list.size());
        return false;
    }
    uint32_t channel = 0;
    if (kind_ == 3) {
        SP(0x80, 0x20343);
        RP(0x80);
        channel = 0x84;
    } else {
        SP(0x94, 0x743);
        channel = 0x98;
    }
    uint32_t local = kind_ == 1 ? dmaLocalAddress_ : 0xC0000u;
    const uint32_t channelWrites[4] = {list[0].address, local, list[0].length, chainBase | 8u};
    for (int i = 0; i < 4; ++i) {
        WP(channel + 4 * i, channelWrites[i]);
        if (kind_ == 3) RP(channel + 4 * i);
    }
    std::vector<uint32_t> chain(list.size() * 4);
    for (size_t i = 0; i < list.size(); ++i) {
        const uint32_t at = chainBase + static_cast<uint32_t>(16 * i);
        const bool last = i + 1 == list.size();
        chain[4 * i] = list[i].address;
        chain[4 * i + 1] = kind_ == 1 ? local : 0xC0000u;
        chain[4 * i + 2] = list[i].length;
        // Descriptors are 16 bytes apart, which leaves the low four bits of a link free. With two
        // elements on kind 1, the first links to 0x1810 | 8 = 0x1818 and the last holds 0x180E.
        chain[4 * i + 3] = last ? (chainBase | 0xEu) : ((at + 16) | 8u);
        // Two elements of 0x1000 bytes from 0x80000 get 0x80000 and 0x81000. The end, 0x82000, is
        // saved below so that a further transfer of the same block continues there.
        if (kind_ == 1) local += list[i].length;
    }
    // Written before the last writes to 0xA8, so the whole chain is in place by then.
    board_.WriteBuffer(SimPciBoard::kBoardSpace, chainBase, chain.data(), static_cast<uint32_t>(chain.size()));
    if (kind_ == 1) dmaLocalAddress_ = local;
    RP(0xA8);
    if (kind_ == 3) {
        WP(0xA8, 1);
        WP(0xA8, 3);
    } else {
        WP(0xA8, 0x100);
        WP(0xA8, 0x300);
    }
    return true;
}

// ---------------------------------------------------------------- memory mapped into the caller

NTSTATUS YulAdDevice::AllocMemory(const RequestPtr& request) {
    uint32_t size = 0;
    // Precondition: the input holds at least four bytes, as its length is not checked here.
    std::memcpy(&size, request->Input().data(), sizeof size);
    // A size cap: the caller cannot make the driver take any amount of memory.
    if (size == 0 || size > kMaxAllocBytes) {
        Debug("YULAD: AllocMemory()/MmAllocateContiguousMemory() Fail.\n");
        return STATUS_UNSUCCESSFUL;
    }
    platform::DeviceMappings& mappings = request->Mappings();
    void* block = mappings.map(size);
    if (!block) {
        Debug("YULAD: MmMapLockedPagesSpecifyCache() Fail.\n");
        return STATUS_UNSUCCESSFUL;
    }
    const YULAD_MEMORY_ADDRESS address = reinterpret_cast<uintptr_t>(block);
    {
        // Recorded before the request completes, so the caller can free the address as soon as it
        // receives it.
        std::lock_guard lock(memoryLock_);
        memory_.push_back({address, static_cast<uint8_t*>(block), size, &mappings});
    }
    request->CompleteWithData(&address, sizeof address);
    return STATUS_SUCCESS;
}

// The caller must hold memoryLock_ and drop the pointer before memory_ changes. Only the exact
// start address matches, not one inside a block.
YulAdDevice::MemoryBlock* YulAdDevice::FindBlockLocked(uint64_t callerAddress) {
    for (MemoryBlock& block : memory_) {
        if (block.callerAddress == callerAddress) return &block;
    }
    return nullptr;
}

NTSTATUS YulAdDevice::FreeMemory(const RequestPtr& request) {
    YULAD_MEMORY_ADDRESS address = 0;
    std::memcpy(&address, request->Input().data(), sizeof address);
    MemoryBlock block{};
    {
        std::lock_guard lock(memoryLock_);
        MemoryBlock* found = FindBlockLocked(address);
        if (!found) return STATUS_UNSUCCESSFUL;
        // Copied before the erase, which invalidates the pointer. With the entry gone under the
        // lock, a second free of the same address fails, and the unmapping can run outside the
        // lock.
        block = *found;
        memory_.erase(memory_.begin() + (found - memory_.data()));
    }
    block.mappings->unmap(block.system);
    return STATUS_SUCCESS;
}

void YulAdDevice::FreeMemoryList() {
    std::vector<MemoryBlock> blocks;
    {
        std::lock_guard lock(memoryLock_);
        // The swap empties the list in one step, so a FreeMemory running at the same time cannot
        // unmap a block twice.
        blocks.swap(memory_);
    }
    for (const MemoryBlock& block : blocks) block.mappings->unmap(block.system);
}

}  // namespace zeph::driver
