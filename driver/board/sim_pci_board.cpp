// The simulated PCI camera interface board.
#include "driver/board/sim_pci_board.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace zeph::driver {

namespace {

constexpr uint32_t kIdentKelo = 0x4B656C6Fu;
constexpr uint32_t kIdentGlid = 0x476C6964u;
constexpr uint32_t kIdentXalo = 0x58616C6Fu;

constexpr uint32_t kControl = 0x1020;
constexpr uint32_t kStatus = 0x1024;
constexpr uint32_t kAcknowledge = 0x1028;
constexpr uint32_t kMask = 0x102C;
constexpr uint32_t kExtended = 0x1038;
constexpr uint32_t kAcquisition = 1u << 18;
constexpr uint32_t kHalfBit = 1u << 19;
constexpr uint32_t kPresentBit = 1u << 20;
constexpr uint32_t kDmaCommand = 0xA8;
constexpr uint32_t kFifoPort = 0xC0000;

constexpr uint32_t kGateBoundMs = 5000;
constexpr uint32_t kTakenBoundMs = 2000;
constexpr uint32_t kAckBoundMs = 1000;
constexpr size_t kTraceCap = 1u << 21;
constexpr std::chrono::microseconds kDmaWatch{500};
// How long at most the service thread watches for an interrupt the board said is coming: a block
// once the camera has drawn its frame or the block is stored, a DMA end for the transfer at no
// less than 2 GB/s.
constexpr std::chrono::microseconds kBlockWatch{1000};
// The last bytes of a transfer during which the service thread is told of its end: a few tens of
// microseconds of copying, about what a sleeping thread takes to wake.
constexpr uint64_t kDmaEndNoticeBytes = 256 * 1024;
constexpr std::chrono::microseconds TransferWatch(uint64_t bytes) {
    return std::chrono::microseconds(std::min<uint64_t>(200 + bytes / 2000, 20000));
}

SimModel ModelFor(uint32_t identification) {
    switch (identification) {
    case kIdentKelo: return SimModel::Kelomo;
    case kIdentXalo: return SimModel::Xalo;
    default: return SimModel::Vorn;
    }
}

}  // namespace

SimPciBoard::SimPciBoard(kmdf::Bus& bus, Options options)
    : bus_(bus),
      options_(options),
      head_(std::make_unique<CameraHead>(ModelFor(options.identification))),
      board_(kBoardWindowBytes / 4, 0),
      bridge_(kBridgeWindowBytes / 4, 0),
      dmaWatch_(kDmaWatch) {
    bridge_[0x40 / 4] = options_.identification;
    bridge_[0x44 / 4] = options_.secondIdentification;
    bridge_[0x6C / 4] = options_.configured ? 0x20000u : 0u;
    board_[kControl / 4] = options_.adPresent ? kPresentBit : 0u;
    board_[0x2040 / 4] = options_.options;
    board_[0x2050 / 4] = options_.adSignature;
    board_[0x2054 / 4] = options_.adVersion;
    board_[0x103C / 4] = options_.firmware;
    engine_ = platform::Thread::start([this] { return EngineMain(); }, "SimPciBoard");
}

SimPciBoard::~SimPciBoard() {
    stopWatching_ = true;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (engine_) engine_->join(10000);
}

bool SimPciBoard::AcquiringLocked() const {
    return Kind() == 2 || (board_[kControl / 4] & kAcquisition) != 0;
}

uint32_t SimPciBoard::BlockBit() const { return Kind() == 1 ? 1u << 10 : 1u << 6; }

int SimPciBoard::Kind() const {
    const uint32_t id = options_.identification;
    if (id == kIdentKelo || id == kIdentGlid) return 2;
    if (id == kIdentXalo) return 3;
    return 1;
}

// ---------------------------------------------------------------- register access

uint32_t SimPciBoard::Read(uint32_t space, uint32_t offset) {
    std::lock_guard lock(mutex_);
    if (offset % 4 != 0 || offset + 4 > WindowBytes(space)) return 0xFFFFFFFFu;
    uint32_t value = Reg(space, offset);
    if (space == kBoardSpace) {
        if (offset >= 0x2800 && offset < 0x3000) {
            const uint32_t table = board_[0x2204 / 4] & 3;
            const uint32_t page = board_[0x2208 / 4] & 7;
            value = tables_[table][page * 512 + (offset - 0x2800) / 4] & 0x0FFF;
        } else if ((offset == 0x2000 || offset == 0x2004) && readBackTimes_ > 0) {
            value += readBackDelta_;
            if (offset == 0x2004) --readBackTimes_;
        }
        if (!blockTaken_ && offset == blockTakenAt_) {
            blockTaken_ = true;
            watchEvents_.fetch_add(1);
            changed_.notify_all();
        }
    }
    if (tracing_ && trace_.size() < kTraceCap) trace_.push_back({false, space, offset, value});
    return value;
}

void SimPciBoard::Write(uint32_t space, uint32_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    if (offset % 4 != 0 || offset + 4 > WindowBytes(space)) return;
    if (tracing_ && trace_.size() < kTraceCap) {
        trace_.push_back({true, space, offset, value});
        traced_.notify_all();
    }
    if (space == kBridgeSpace) {
        WriteBridgeLocked(offset, value);
    } else {
        WriteBoardLocked(offset, value);
    }
    // Only what the line or the engine watches wakes them.
    const bool watched = space == kBridgeSpace ? (offset == 0x68 || offset == kDmaCommand)
                                               : (offset == kControl || offset == kAcknowledge || offset == kMask ||
                                                  offset == kExtended || offset == 0x2100);
    if (watched) {
        UpdateLineLocked();
        WakeEngineLocked();
    }
}

void SimPciBoard::ReadBuffer(uint32_t space, uint32_t offset, uint32_t* out, uint32_t count) {
    std::lock_guard lock(mutex_);
    if (offset % 4 != 0 || uint64_t(offset) + uint64_t(count) * 4 > WindowBytes(space)) {
        std::fill(out, out + count, 0xFFFFFFFFu);
        return;
    }
    const std::vector<uint32_t>& window = space == kBridgeSpace ? bridge_ : board_;
    std::copy_n(window.begin() + offset / 4, count, out);
    if (tracing_) {
        for (uint32_t i = 0; i < count && trace_.size() < kTraceCap; ++i) {
            trace_.push_back({false, space, offset + 4 * i, out[i]});
        }
    }
    if (space == kBoardSpace && !blockTaken_ && blockTakenAt_ >= offset && blockTakenAt_ < offset + 4 * count) {
        blockTaken_ = true;
        watchEvents_.fetch_add(1);
        changed_.notify_all();
    }
}

void SimPciBoard::WriteBuffer(uint32_t space, uint32_t offset, const uint32_t* values, uint32_t count) {
    std::lock_guard lock(mutex_);
    if (offset % 4 != 0 || uint64_t(offset) + uint64_t(count) * 4 > WindowBytes(space)) return;
    std::vector<uint32_t>& window = space == kBridgeSpace ? bridge_ : board_;
    std::copy_n(values, count, window.begin() + offset / 4);
    if (tracing_) {
        for (uint32_t i = 0; i < count && trace_.size() < kTraceCap; ++i) {
            trace_.push_back({true, space, offset + 4 * i, values[i]});
        }
    }
}

void SimPciBoard::WriteBridgeLocked(uint32_t offset, uint32_t value) {
    switch (offset) {
    case 0x40:
    case 0x44:
    case 0x6C: return;  // identification and configuration status are the board's
    case kDmaCommand: {
        watchEvents_.fetch_add(1);
        const uint32_t old = bridge_[kDmaCommand / 4];
        uint32_t next = 0;
        for (int channel = 0; channel < 2; ++channel) {
            const int shift = channel * 8;
            const uint32_t in = (value >> shift) & 0xFF;
            uint32_t state = (old >> shift) & 0xFF;
            state = (state & ~1u) | (in & 1u);
            if (in & 0x8) state &= ~0x10u;  // clear interrupt: the done bit goes
            if (in & 0x4) state &= ~0x2u;   // abort
            if ((in & 0x3) == 0x3) state = (state | 0x2u) & ~0x10u;
            if (!(state & 1u)) state &= ~0x2u;
            next |= (state & 0x13u) << shift;
        }
        bridge_[kDmaCommand / 4] = next;
        return;
    }
    default: bridge_[offset / 4] = value; return;
    }
}

void SimPciBoard::WriteBoardLocked(uint32_t offset, uint32_t value) {
    if (offset >= 0x2800 && offset < 0x3000) {
        const uint32_t table = board_[0x2204 / 4] & 3;
        const uint32_t page = board_[0x2208 / 4] & 7;
        tables_[table][page * 512 + (offset - 0x2800) / 4] = static_cast<uint16_t>(value);
        return;
    }
    switch (offset) {
    case kStatus:
    case 0x103C:
    case 0x2040:
    case 0x2050:
    case 0x2054: return;  // the board's own
    case kAcknowledge: board_[kStatus / 4] &= ~(value & 0xFFFFu); return;
    case kExtended:
        if (value & 1u) board_[kExtended / 4] = 0;
        return;
    case kControl: {
        const uint32_t old = board_[kControl / 4];
        board_[kControl / 4] = (value & ~(kHalfBit | kPresentBit)) | (old & (kHalfBit | kPresentBit));
        if (!(value & kAcquisition) && Kind() != 1) firstBlock_ = true;
        return;
    }
    case 0x2100:
        board_[0x2100 / 4] = value & 0xFFFF;
        CameraCommandLocked(static_cast<uint16_t>(value));
        return;
    default: board_[offset / 4] = value; return;
    }
}

void SimPciBoard::CameraCommandLocked(uint16_t word) {
    head_->RecordCommand(word);
    uint32_t& send = board_[0x2104 / 4];
    if (word == CameraHead::kWriteCommand || word == CameraHead::kReadCommand) {
        const uint16_t number = static_cast<uint16_t>(board_[0x2108 / 4]);
        const uint32_t data = board_[0x210C / 4];
        const uint16_t index = static_cast<uint16_t>(data >> 16);
        send = (send & ~0xDu) | 0x2u;  // accepted, no error, request taken
        if (word == CameraHead::kWriteCommand) {
            head_->WriteWord(number, index, static_cast<uint16_t>(data));
            board_[0x2110 / 4] = CameraHead::kCodeWriteDone;
        } else {
            board_[0x2118 / 4] = number;
            board_[0x211C / 4] = (uint32_t(index) << 16) | head_->ReadWord(number, index);
            board_[0x2114 / 4] |= 1u;
            board_[0x2110 / 4] = CameraHead::kCodeReadDone;
        }
        RaiseLocked(1u << 5);
        return;
    }
    send |= 0x10u;  // an instruction: done at once
}

// ---------------------------------------------------------------- interrupts

void SimPciBoard::RaiseLocked(uint32_t bits) {
    board_[kStatus / 4] |= bits & 0xFFFFu;
    EndNoticesLocked(bits);
    UpdateLineLocked();
    WakeEngineLocked();
}

// The engine is woken only when what it waits for has come: a service routine's register
// accesses would otherwise wake it for nothing at every write and slow the routine down.
void SimPciBoard::WakeEngineLocked() {
    if (engineWatching_) {
        // What it waits for ends the watch as a DMA command does.
        if (stop_ || (*engineWaitsFor_)()) watchEvents_.fetch_add(1);
        return;
    }
    if (!engineWaiting_) return;
    const bool due = stop_ || DmaStartedLocked() || (engineWaitsFor_ ? (*engineWaitsFor_)() : framesQueued_ > 0);
    if (due) changed_.notify_all();
}

bool SimPciBoard::InterruptExpectedLocked(uint32_t bits) const {
    return (bridge_[0x68 / 4] & 0x800u) != 0 && (bits & ~board_[kMask / 4] & 0xFFFFu) != 0;
}

void SimPciBoard::ExpectInterruptLocked(uint32_t bits, std::chrono::microseconds within) {
    if (!InterruptExpectedLocked(bits)) return;
    const auto until = std::chrono::steady_clock::now() + within;
    for (int bit = 0; bit < 16; ++bit) {
        if (bits & (1u << bit)) {
            announcedUntil_[bit] = std::max(announcedUntil_[bit], until);
            noticeGivenAt_[bit] = until - within;
        }
    }
    line_.ExpectUntil(until);
}

// A raised interrupt ends its own notice; the notices of others still to come stand.
void SimPciBoard::EndNoticesLocked(uint32_t bits) {
    bool ended = false;
    for (int bit = 0; bit < 16; ++bit) {
        if ((bits & (1u << bit)) && announcedUntil_[bit] != std::chrono::steady_clock::time_point{}) {
            announcedUntil_[bit] = {};
            ended = true;
        }
    }
    if (ended) line_.ClearExpected();
}

void SimPciBoard::UpdateLineLocked() {
    const bool enabled = (bridge_[0x68 / 4] & 0x800u) != 0;
    const uint32_t pending = board_[kStatus / 4] & ~board_[kMask / 4] & 0xFFFFu;
    line_.Set(enabled && pending != 0);
    // An asserted line ends the line's notices: those of interrupts still to come are told again.
    const auto now = std::chrono::steady_clock::now();
    for (auto& until : announcedUntil_) {
        if (until > now) {
            line_.ExpectUntil(until);
        } else {
            until = {};
        }
    }
}

void SimPciBoard::RaiseStatus(uint32_t bits, uint32_t extended) {
    std::lock_guard lock(mutex_);
    board_[kExtended / 4] |= extended & 0xFEu;
    RaiseLocked(bits);
}

void SimPciBoard::CameraNotify(uint16_t code) {
    std::lock_guard lock(mutex_);
    board_[0x2110 / 4] = code;
    RaiseLocked(1u << 5);
}

// ---------------------------------------------------------------- tester controls

void SimPciBoard::SetConfigured(bool configured) {
    std::lock_guard lock(mutex_);
    bridge_[0x6C / 4] = configured ? 0x20000u : 0u;
}

void SimPciBoard::DisturbReadBack(uint32_t delta, int times) {
    std::lock_guard lock(mutex_);
    readBackDelta_ = delta;
    readBackTimes_ = times;
}

void SimPciBoard::SetDmaHang(bool hang) {
    std::lock_guard lock(mutex_);
    dmaHang_ = hang;
}

void SimPciBoard::SetDmaWatchBound(std::chrono::microseconds bound) {
    std::lock_guard lock(mutex_);
    dmaWatch_ = bound;
}

SimPciBoard::WatchCounts SimPciBoard::DmaWatches() const {
    std::lock_guard lock(mutex_);
    return watchCounts_;
}

std::chrono::steady_clock::time_point SimPciBoard::NoticeGivenAt(int bit) const {
    std::lock_guard lock(mutex_);
    return noticeGivenAt_.at(bit);
}

bool SimPciBoard::EngineHoldsAFrame() const {
    std::lock_guard lock(mutex_);
    return engineBusy_;
}

bool SimPciBoard::EngineAsleep() const {
    std::lock_guard lock(mutex_);
    return engineWaiting_;
}

std::weak_ptr<const void> SimPciBoard::EngineLifetime() const {
    return engine_ ? engine_->lifetime() : std::weak_ptr<const void>();
}

void SimPciBoard::SetPacing(std::function<void()> pacing) {
    std::lock_guard lock(mutex_);
    pacing_ = std::move(pacing);
}

uint16_t SimPciBoard::Table(uint32_t table, uint32_t entry) const {
    std::lock_guard lock(mutex_);
    return table < 4 && entry < 4096 ? tables_[table][entry] : 0;
}

void SimPciBoard::SetTable(uint32_t table, uint32_t entry, uint16_t value) {
    std::lock_guard lock(mutex_);
    if (table < 4 && entry < 4096) tables_[table][entry] = value;
}

int SimPciBoard::TableWindowEnable() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(board_[0x2200 / 4]);
}

void SimPciBoard::StartTrace() {
    std::lock_guard lock(mutex_);
    tracing_ = true;
    trace_.clear();
    ++traceEpoch_;
}

std::vector<SimPciBoard::Access> SimPciBoard::TakeTrace() {
    std::lock_guard lock(mutex_);
    std::vector<Access> out;
    out.swap(trace_);
    ++traceEpoch_;
    return out;
}

bool SimPciBoard::WaitWritten(const Access& write, uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!tracing_) return false;  // nothing would ever be traced
    size_t looked = 0;
    uint64_t epoch = traceEpoch_;
    return traced_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        if (epoch != traceEpoch_) {  // taken or restarted meanwhile: look from the start
            epoch = traceEpoch_;
            looked = 0;
        }
        for (; looked < trace_.size(); ++looked) {
            if (trace_[looked] == write) return true;
        }
        return false;
    });
}

uint32_t SimPciBoard::Peek(uint32_t space, uint32_t offset) const {
    std::lock_guard lock(mutex_);
    if (offset % 4 != 0 || offset + 4 > WindowBytes(space)) return 0;
    return (space == kBridgeSpace ? bridge_ : board_)[offset / 4];
}

std::chrono::steady_clock::time_point SimPciBoard::LastBlockReady() const {
    std::lock_guard lock(mutex_);
    return blockReady_;
}

void SimPciBoard::SendFrames(int count) {
    {
        std::lock_guard lock(mutex_);
        framesQueued_ += std::max(count, 0);
    }
    watchEvents_.fetch_add(1);
    changed_.notify_all();
}

bool SimPciBoard::WaitFramesDone(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return framesQueued_ == 0 && !engineBusy_; });
}

// ---------------------------------------------------------------- the engine

bool SimPciBoard::DmaStartedLocked() const {
    if (dmaHang_) return false;
    const int channel = Kind() == 3 ? 0 : 1;
    const uint32_t state = (bridge_[kDmaCommand / 4] >> (channel * 8)) & 0xFF;
    if ((state & 0x3u) != 0x3u) return false;
    const uint32_t pointer = bridge_[(channel == 0 ? 0x90 : 0xA4) / 4] & ~0xFu;
    const uint32_t local = board_[(pointer + 4) / 4 % board_.size()];
    // A FIFO transfer waits for data.
    return !(Kind() != 1 && local == kFifoPort && fifoRead_ >= fifo_.size);
}

void SimPciBoard::RunDmaLocked(std::unique_lock<std::mutex>& lock) {
    const int channel = Kind() == 3 ? 0 : 1;
    const uint32_t limit = Kind() == 1 ? 64 : 16384;
    uint32_t pointer = bridge_[(channel == 0 ? 0x90 : 0xA4) / 4] & ~0xFu;
    struct Piece {
        uint32_t host;
        const uint8_t* data;
        uint32_t bytes;
    };
    std::vector<Piece> pieces;
    std::deque<std::vector<uint8_t>> copies;  // board memory as it was when the channel ran
    // The FIFO's bytes move straight from the frame they belong to onto the bus, once; the copy
    // of the block held here keeps them alive while the lock is let go.
    const FifoBlock fifo = fifo_;
    size_t read = fifoRead_;
    for (uint32_t n = 0; n < limit && pointer + 16 <= kBoardWindowBytes; ++n) {
        const uint32_t host = board_[pointer / 4];
        const uint32_t local = board_[pointer / 4 + 1];
        const uint32_t count = board_[pointer / 4 + 2];
        const uint32_t next = board_[pointer / 4 + 3];
        if (Kind() != 1 && local == kFifoPort) {
            const size_t take = std::min<size_t>(count, fifo.size - read);
            const uint8_t* from = fifo.data + read;
            // Descriptors that continue both the bus range and the FIFO go as one burst.
            if (!pieces.empty() && pieces.back().host + pieces.back().bytes == host &&
                pieces.back().data + pieces.back().bytes == from) {
                pieces.back().bytes += static_cast<uint32_t>(take);
            } else {
                pieces.push_back({host, from, static_cast<uint32_t>(take)});
            }
            read += take;
        } else if (uint64_t(local) + count <= kBoardWindowBytes && local % 4 == 0) {
            const uint8_t* memory = reinterpret_cast<const uint8_t*>(board_.data()) + local;
            copies.emplace_back(memory, memory + count);
            pieces.push_back({host, copies.back().data(), count});
        }
        if (next & 0x2u) break;
        pointer = next & ~0xFu;
    }
    // The request's buffer is written without the board lock: completion may read registers.
    // The end interrupt follows the last byte: the service thread is told of it as the last
    // kDmaEndNoticeBytes go, time enough for it to wake and watch, so that it does not watch
    // (a processor's worth of time) through the whole transfer.
    uint64_t bytes = 0;
    for (const Piece& piece : pieces) bytes += piece.bytes;
    bool told = bytes <= kDmaEndNoticeBytes;
    if (told) ExpectInterruptLocked(1u << 11, TransferWatch(bytes));
    lock.unlock();
    uint64_t left = bytes;  // more than kDmaEndNoticeBytes while not told
    for (const Piece& piece : pieces) {
        uint32_t done = 0;
        if (!told && left - piece.bytes <= kDmaEndNoticeBytes) {
            // The notice falls inside this piece: its head first, then the notice.
            done = static_cast<uint32_t>(left - kDmaEndNoticeBytes);
            bus_.Write(piece.host, piece.data, done);
            lock.lock();
            ExpectInterruptLocked(1u << 11, TransferWatch(kDmaEndNoticeBytes));
            lock.unlock();
            told = true;
        }
        if (piece.bytes > done) bus_.Write(piece.host + done, piece.data + done, piece.bytes - done);
        left -= piece.bytes;
    }
    lock.lock();
    if (fifo_.data == fifo.data && fifo_.owner == fifo.owner) {
        // What is left stays queued; a drained FIFO lets go of its frame.
        fifoRead_ = read;
        if (fifoRead_ >= fifo_.size) {
            fifo_ = {};
            fifoRead_ = 0;
        }
    }
    const int shift = channel * 8;
    bridge_[kDmaCommand / 4] = (bridge_[kDmaCommand / 4] & ~(0x2u << shift)) | (0x10u << shift);
    if (fifoRead_ >= fifo_.size) blockTaken_ = true;
    RaiseLocked(1u << 11);
    changed_.notify_all();
}

bool SimPciBoard::WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                             const std::function<bool()>& ready) {
    const bool bounded = timeoutMs != kNoBound;
    const auto deadline = bounded ? std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)
                                  : std::chrono::steady_clock::time_point::max();
    while (!ready()) {
        if (stop_) return false;
        if (DmaStartedLocked()) {
            RunDmaLocked(lock);
            continue;
        }
        if (WatchForDmaStartLocked(lock, deadline, ready)) continue;
        engineWaiting_ = true;
        engineWaitsFor_ = &ready;
        std::cv_status waited = std::cv_status::no_timeout;
        if (bounded) {
            waited = changed_.wait_until(lock, deadline);
        } else {
            changed_.wait(lock);
        }
        engineWaiting_ = false;
        engineWaitsFor_ = nullptr;
        if (waited == std::cv_status::timeout) return ready();
    }
    return true;
}

void SimPciBoard::SendBlockLocked(std::unique_lock<std::mutex>& lock,
                                  const std::shared_ptr<const std::vector<uint8_t>>& owner, const uint8_t* data,
                                  uint32_t bytes) {
    const int kind = Kind();
    if (!WaitLocked(lock, kGateBoundMs, [this] { return AcquiringLocked(); })) {
        // No acquisition: the block is lost, and with it the interrupt the frame's notice told of.
        EndNoticesLocked(BlockBit());
        UpdateLineLocked();
        return;
    }
    if (!blockTaken_ && !WaitLocked(lock, kTakenBoundMs, [this] { return blockTaken_; })) ++blocksOverwritten_;
    WaitLocked(lock, kAckBoundMs, [this] { return (board_[kStatus / 4] & 0x0C40u & ~board_[kMask / 4]) == 0; });
    if (pacing_) {
        const std::function<void()> pacing = pacing_;
        lock.unlock();
        pacing();
        lock.lock();
    }
    if (stop_) return;
    ExpectInterruptLocked(BlockBit(), kBlockWatch);
    fifo_ = {};
    fifoRead_ = 0;
    uint8_t* memory = reinterpret_cast<uint8_t*>(board_.data());
    uint32_t& control = board_[kControl / 4];
    uint32_t stored = 0;
    if (kind == 1) {
        const uint32_t half = (control & kHalfBit) ? 0xC0000u : 0x80000u;
        stored = std::min(bytes, kHalfBytes) & ~3u;
        std::memcpy(memory + half, data, stored);
        control = half == 0x80000u ? (control | kHalfBit) : (control & ~kHalfBit);
        blockTakenAt_ = half + stored - 4;
    } else {
        stored = std::min(bytes, kBoardWindowBytes - kFifoPort) & ~3u;
        std::memcpy(memory + kFifoPort, data, stored);
        fifo_ = {owner, data, bytes};
        blockTakenAt_ = kFifoPort + stored - 4;
    }
    blockTaken_ = stored == 0;
    control = (control & ~0xFFFFu) | ((control + 1) & 0xFFFFu);
    ++blocksSent_;
    blockReady_ = std::chrono::steady_clock::now();
    if (kind == 1) {
        RaiseLocked(1u << 10);
    } else if (firstBlock_) {
        firstBlock_ = false;
        RaiseLocked(1u << 6);
    } else {
        RaiseLocked(1u << 6);
        WaitLocked(lock, kAckBoundMs, [this] { return (board_[kStatus / 4] & 0x40u) == 0; });
        RaiseLocked(1u << 10);
    }
}

// A DMA engine is ready the moment its channel is started; a thread asleep on the lock's condition
// would start the transfer tens of microseconds late, or milliseconds on a busy machine. Whenever
// the engine is about to sleep while a block waits in the FIFO untouched (within a frame or after
// its last block), it therefore watches the DMA command register for a short while first, without
// holding the lock, so that the service routine and the deferred call that program the transfer
// never wait for it. A DMA start, the block read from board memory instead, a stop or what the
// engine waits for ends the watch; a block watched in vain for the whole bound is not watched for
// again. True when it watched: with the lock let go, anything the engine waits for may have come,
// so the caller looks again first.
bool SimPciBoard::WatchForDmaStartLocked(std::unique_lock<std::mutex>& lock,
                                         std::chrono::steady_clock::time_point waitDeadline,
                                         const std::function<bool()>& ready) {
    if (Kind() == 1 || dmaHang_ || fifoRead_ >= fifo_.size || blockTaken_ ||
        watchedBlock_ == blocksSent_.load()) {
        return false;
    }
    ++watchCounts_.started;
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = waitDeadline - now > dmaWatch_ ? now + dmaWatch_ : waitDeadline;
    engineWatching_ = true;
    engineWaitsFor_ = &ready;
    while (!DmaStartedLocked() && !stop_ && !blockTaken_ && !ready() && std::chrono::steady_clock::now() < deadline) {
        const uint64_t events = watchEvents_.load();
        lock.unlock();
        while (watchEvents_.load() == events && !stopWatching_.load() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        lock.lock();
    }
    engineWatching_ = false;
    engineWaitsFor_ = nullptr;
    if (stop_) {
        ++watchCounts_.byStop;
    } else if (DmaStartedLocked()) {
        ++watchCounts_.byDmaStart;
    } else if (blockTaken_) {
        ++watchCounts_.byRead;
    } else if (ready()) {
        ++watchCounts_.byWaitEnd;
    } else {
        // Watched in vain for the whole bound: the block's start is slept for from now on. A watch
        // that ended on what the engine waited for leaves the block to the next wait's watch.
        watchedBlock_ = blocksSent_.load();
        ++watchCounts_.byBound;
    }
    return true;
}

uint32_t SimPciBoard::EngineMain() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (DmaStartedLocked()) {
            RunDmaLocked(lock);
            continue;
        }
        if (framesQueued_ == 0) {
            WaitLocked(lock, kNoBound, [this] { return framesQueued_ > 0; });
            continue;
        }
        engineBusy_ = true;
        const uint32_t region = board_[0x1000 / 4];
        const uint32_t lineBytes = ((region & 0xFFFFu) + 1) * 4;
        const uint32_t lines = (region >> 16) + 1;
        uint32_t blockLines = board_[0x1004 / 4] >> 16;
        if (Kind() == 1) ++blockLines;
        blockLines = std::clamp<uint32_t>(blockLines, 1, lines);
        lock.unlock();
        const std::shared_ptr<const std::vector<uint8_t>> frame = head_->NextFrame(lineBytes, lines);
        lock.lock();
        // The frame's first block follows its drawing: the service thread is woken now, so that it
        // watches for the block while the block is stored rather than sleeps when it comes. Not
        // before the drawing, which would keep it watching (a processor's worth of time) for as
        // long as the drawing takes. Without acquisition the block waits for it (seconds) or is
        // lost: no notice then.
        if (AcquiringLocked()) ExpectInterruptLocked(BlockBit(), kBlockWatch);
        const uint32_t blockBytes = lineBytes * blockLines;
        for (size_t at = 0; at < frame->size() && !stop_; at += blockBytes) {
            if (frame->size() - at >= blockBytes) {
                SendBlockLocked(lock, frame, frame->data() + at, blockBytes);
                continue;
            }
            auto last = std::make_shared<std::vector<uint8_t>>(blockBytes, 0);  // a short last block is padded
            std::memcpy(last->data(), frame->data() + at, frame->size() - at);
            SendBlockLocked(lock, last, last->data(), blockBytes);
        }
        --framesQueued_;
        engineBusy_ = false;
        changed_.notify_all();
    }
    return 0;
}

}  // namespace zeph::driver
