// The scripted board device.
#include "board/testing/scripted_board.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "board/core/yul_types.h"
#include "board/driverlink/yul_ioctl.h"

namespace zeph::testing {

namespace {

using platform::DeviceRequest;

// These two command words move one camera word through the send registers; commandWordLocked
// treats every other word as an instruction with a busy period.
constexpr uint16_t kWriteCommand = 0x1004;
constexpr uint16_t kReadCommand = 0x1003;
constexpr uint32_t kTableWords = YULAD_LUT_MAX_BYTES / 2;

// Callers pass a smaller `bytes` when a request may leave out trailing fields. Input longer than
// needed is accepted and its tail ignored; shorter input returns false and leaves `out` untouched.
template <typename T>
bool ReadInput(const DeviceRequest& request, T& out, size_t bytes = sizeof(T)) {
    const auto input = request.input();
    if (input.size() < bytes) return false;
    // Clearing first makes fields beyond the copied bytes read as 0, which matters for register
    // reads that carry no value field.
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, input.data(), std::min(bytes, sizeof out));
    return true;
}

// The size check runs inside the completion callback, so a short output buffer still completes the
// request, with the too-small status and 0 bytes, and nothing is written.
template <typename T>
void CompleteWith(DeviceRequest& request, const T& value) {
    request.complete([&](std::span<uint8_t> out) -> std::pair<uint32_t, uint32_t> {
        if (out.size() < sizeof value) return {platform::kStatusBufferTooSmall, 0};
        std::memcpy(out.data(), &value, sizeof value);
        return {platform::kStatusSuccess, static_cast<uint32_t>(sizeof value)};
    });
}

// The steady clock keeps the waits unaffected by changes to the system time.
auto Deadline(uint32_t timeoutMs) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs); }

}  // namespace

// One open handle on the board. It holds no state of its own and only a reference, so the board
// has to outlive it.
class ScriptedBoard::File final : public platform::DeviceFile {
public:
    explicit File(ScriptedBoard& board) : board_(board) {}
    void dispatch(std::shared_ptr<platform::DeviceRequest> request) override { board_.dispatch(request); }
    void close() override { board_.closed(); }

private:
    ScriptedBoard& board_;
};

ScriptedBoard::ScriptedBoard(std::string deviceName, std::string driverFile)
    : name_(std::move(deviceName)),
      tables_(4, std::vector<uint16_t>(kTableWords, 0)),
      boardWindow_(kBoardWindowBytes / 4, 0),
      bridgeWindow_(kBridgeWindowBytes / 4, 0) {
    platform::DeviceProviderInfo info;
    info.exclusive = true;
    info.driverFile = std::move(driverFile);
    // Registration comes after the member initialisers because the callback captures `this` and
    // locks mutex_; from here on an open may arrive. The id is kept for the destructor.
    providerId_ = platform::registerDeviceProvider(
        name_,
        [this](const std::string&, uint32_t&) -> std::unique_ptr<platform::DeviceFile> {
            std::lock_guard lock(mutex_);
            ++opens_;
            open_ = true;
            return std::make_unique<File>(*this);
        },
        info);
}

// Unregistering comes first so that no new open reaches a board being torn down; release() then
// wakes a dispatch still parked by hold().
ScriptedBoard::~ScriptedBoard() {
    platform::unregisterDeviceProvider(providerId_);
    release();
}

// Only per-handle queues are dropped. Camera words, tables, registers, the log and the prepared
// read size stay as they are for the next open.
void ScriptedBoard::closed() {
    std::lock_guard lock(mutex_);
    open_ = false;
    waits_.clear();
    reads_.clear();
    queuedNotifications_.clear();
    // Wakes waiters whose condition depends on the emptied queues, such as a wait for 0 pended
    // notifications.
    changed_.notify_all();
}

// ---------------------------------------------------------------- dispatch

void ScriptedBoard::dispatch(const std::shared_ptr<DeviceRequest>& request) {
    std::unique_lock lock(mutex_);
    // Logging comes before holding and refusing, so sent() and count() also show requests that are
    // held or refused.
    log_.push_back({request->code(), std::vector<uint8_t>(request->input().begin(), request->input().end())});
    if (holding_ && request->kind() == DeviceRequest::Kind::IoControl && request->code() == heldCode_) {
        ++heldCount_;
        changed_.notify_all();
        // The wait gives up mutex_, so a test can inspect and drive the board meanwhile. After 30
        // seconds the request goes on even without release(), which keeps a forgotten hold from
        // blocking for good.
        changed_.wait_until(lock, Deadline(30000), [this] { return !holding_; });
    }
    // The lookup follows the hold, so a refusal set while a request is held applies to that
    // request too.
    const auto refusal = refusals_.find(request->code());
    if (request->kind() == DeviceRequest::Kind::IoControl && refusal != refusals_.end()) {
        request->complete(refusal->second);
        return;
    }
    if (request->kind() == DeviceRequest::Kind::Read) {
        handleRead(request);
    } else {
        handleIoControl(request);
    }
    // Handling may have pended a request or read the notification code; this wakes the wait
    // functions that watch for either.
    changed_.notify_all();
}

void ScriptedBoard::handleRead(const std::shared_ptr<DeviceRequest>& request) {
    // The product is taken in 64 bits so that large counts cannot wrap. After a prepare with 4
    // packets of 1024 bytes only a read of exactly 4096 bytes is pended. Before any prepare the
    // product is 0 and every read is refused.
    const uint64_t expected = uint64_t(preparedPackets_) * preparedPacketBytes_;
    if (expected == 0 || request->outputCapacity() != expected) {
        request->complete(platform::kStatusInvalidParameter);
        return;
    }
    reads_.push_back(request);
}

// Runs with mutex_ held by dispatch. Each branch completes the request, except a notification wait
// with no record queued, which stays in waits_ until notifyLocked takes it.
void ScriptedBoard::handleIoControl(const std::shared_ptr<DeviceRequest>& request) {
    DeviceRequest& r = *request;
    const uint32_t ok = platform::kStatusSuccess;
    const uint32_t invalid = platform::kStatusInvalidParameter;
    const uint32_t tooSmall = platform::kStatusBufferTooSmall;
    uint32_t word = 0;
    switch (r.code()) {
    case IOCTL_YULAD_WAIT_MESSAGE:
        // Checking the size before pending is what lets notifyLocked later copy a record without a
        // check of its own.
        if (r.outputCapacity() < sizeof(tagYULAD_NOTIFICATION)) {
            r.complete(tooSmall);
        } else if (!queuedNotifications_.empty()) {
            const auto record = queuedNotifications_.front();
            queuedNotifications_.pop_front();
            const tagYULAD_NOTIFICATION n{static_cast<uint32_t>(record[0]), record[1], record[2]};
            CompleteWith(r, n);
        } else {
            // A request is pended only when no record is queued, and notifyLocked queues a record
            // only once waits_ is empty, so the two queues never both hold entries.
            waits_.push_back(request);
        }
        return;

    case IOCTL_YULAD_READ_DWORD:
    case IOCTL_YULAD_WRITE_DWORD: {
        const bool write = r.code() == IOCTL_YULAD_WRITE_DWORD;
        tagYULAD_REGISTER_ACCESS access{};
        // A read may send just the leading bytes that locate the register; a write needs the whole
        // structure because its value is used.
        if (!ReadInput(r, access, write ? sizeof access : YULAD_REGISTER_READ_BYTES)) {
            r.complete(tooSmall);
            return;
        }
        // Only spaces 0 and 2 have a window. Others fail with a different status than a bad offset
        // does.
        std::vector<uint32_t>* window = access.space == 0 ? &boardWindow_ : access.space == 2 ? &bridgeWindow_ : nullptr;
        if (!window) {
            r.complete(platform::kStatusUnsuccessful);
            return;
        }
        // A whole aligned word inside the window, as the driver checks it.
        if (access.offset % 4 != 0 || uint64_t(access.offset) + 4 > uint64_t(window->size()) * 4) {
            // For the 0x4000-byte board window, 0x3FFC is the last good offset: 0x3FFC + 4 equals
            // the size, while 0x4000 + 4 exceeds it. The 64-bit sum keeps offsets near the 32-bit
            // limit from wrapping to a small number.
            r.complete(invalid);
            return;
        }
        if (write) {
            (*window)[access.offset / 4] = access.value;
            r.complete(ok);
        } else {
            CompleteWith(r, (*window)[access.offset / 4]);
        }
        return;
    }

    case IOCTL_YULAD_ALLOC_MEMORY: {
        if (!ReadInput(r, word)) {
            r.complete(tooSmall);
            return;
        }
        void* block = r.mappings().map(word);
        if (!block) {
            r.complete(platform::kStatusUnsuccessful);
            return;
        }
        ++mappedBlocks_;
        // The block's address travels as an integer. The caller passes the same value back to free
        // the block and names it in table requests.
        CompleteWith(r, static_cast<YULAD_MEMORY_ADDRESS>(reinterpret_cast<uintptr_t>(block)));
        return;
    }
    case IOCTL_YULAD_FREE_MEMORY: {
        YULAD_MEMORY_ADDRESS address = 0;
        if (!ReadInput(r, address)) {
            r.complete(tooSmall);
            return;
        }
        // An address that cannot be unmapped is answered as invalid and leaves mappedBlocks_
        // unchanged.
        if (!r.mappings().unmap(reinterpret_cast<void*>(static_cast<uintptr_t>(address)))) {
            r.complete(invalid);
            return;
        }
        --mappedBlocks_;
        r.complete(ok);
        return;
    }

    case IOCTL_YULAD_QUERY_DRIVER_INFO: CompleteWith(r, tagYULAD_DRIVER_INFO{firmware_, bridge_}); return;

    case IOCTL_YULAD_PREPARE_TO_SCAN: {
        tagYULAD_PREPARE_TO_SCAN prepare{};
        if (!ReadInput(r, prepare)) {
            r.complete(tooSmall);
            return;
        }
        if (prepare.packetsPerTransfer == 0 || prepare.packetBytes == 0) {
            r.complete(invalid);
            return;
        }
        preparedPackets_ = prepare.packetsPerTransfer;
        preparedPacketBytes_ = prepare.packetBytes;
        r.complete(ok);
        return;
    }

    case IOCTL_YULAD_SET_CALLBACK_CONDITION: {
        tagYULAD_CALLBACK_CONDITION condition{};
        if (!ReadInput(r, condition)) {
            r.complete(tooSmall);
            return;
        }
        // The message number is checked but not stored, so notify() delivers records whatever
        // conditions were set.
        r.complete(condition.message >= 1224 && condition.message <= 1232 ? ok : invalid);
        return;
    }

    // ---- camera link ----
    case IOCTL_YULAD_SET_SEND_DATA: {
        tagYULAD_SEND_DATA data{};
        if (!ReadInput(r, data)) {
            r.complete(tooSmall);
            return;
        }
        // The three values are only latched here. They take effect when a write or read command
        // word arrives, so the send data has to be set before the command.
        sendNumber_ = data.number;
        sendIndex_ = data.index;
        sendValue_ = data.value;
        r.complete(ok);
        return;
    }
    case IOCTL_YULAD_SET_SEND_STATUS: {
        tagYULAD_STATUS_SET set{};
        if (!ReadInput(r, set)) {
            r.complete(tooSmall);
            return;
        }
        if (set.flag == 0 && set.value <= 1) {
            sendRequest_ = set.value == 1;
        } else if (set.flag == 3) {
            // Value 8 clears the done bit and any other value sets it, matching the 8 and 9 that
            // the status query returns for flag 3.
            sendDone_ = set.value != 8;
        } else {
            r.complete(invalid);
            return;
        }
        r.complete(ok);
        return;
    }
    case IOCTL_YULAD_GET_SEND_STATUS: {
        if (!ReadInput(r, word)) {
            r.complete(tooSmall);
            return;
        }
        uint32_t status = 0;
        switch (word) {
        case 0: status = sendRequest_ ? 1 : 0; break;
        // Each flag answers from its own number range: 0 or 1, 2 or 3, 4 and up, 8 or 9. The state
        // members hold the plain value and the base is added here.
        case 1: status = accepted_ ? 3 : 2; break;
        case 2: status = 4 + errorField_; break;
        case 3:
            // With 2 busy polls and the done bit clear, the first two queries count 2 to 1 to 0
            // and answer 8; the third finds 0 left, sets the bit and answers 9. A negative setting
            // never gets past this test.
            if (!sendDone_ && busyLeft_ == 0 && busyPolls_ >= 0) sendDone_ = true;
            if (!sendDone_ && busyLeft_ > 0) --busyLeft_;
            status = sendDone_ ? 9 : 8;
            break;
        default: r.complete(invalid); return;
        }
        CompleteWith(r, status);
        return;
    }
    case IOCTL_YULAD_GET_RECEIVE_DATA:
        CompleteWith(r, tagYULAD_RECEIVE_DATA{receiveNumber_, receiveIndex_, receiveValue_});
        return;
    case IOCTL_YULAD_SET_RECEIVE_STATUS: {
        tagYULAD_STATUS_SET set{};
        if (!ReadInput(r, set)) {
            r.complete(tooSmall);
            return;
        }
        if (set.flag == 0 && set.value <= 1) {
            received_ = set.value == 1;
        } else if (set.flag == 1 && (set.value == 2 || set.value == 3)) {
            // Stored without its base: value 3 is kept as 1, and the status query adds 2 again.
            // Flag 2 does the same with base 4.
            receiveSecond_ = set.value - 2;
        } else if (set.flag == 2 && set.value >= 4 && set.value <= 7) {
            receiveField_ = set.value - 4;
        } else {
            r.complete(invalid);
            return;
        }
        r.complete(ok);
        return;
    }
    case IOCTL_YULAD_GET_RECEIVE_STATUS: {
        if (!ReadInput(r, word)) {
            r.complete(tooSmall);
            return;
        }
        uint32_t status = 0;
        switch (word) {
        case 0: status = received_ ? 1 : 0; break;
        case 1: status = 2 + receiveSecond_; break;
        case 2: status = 4 + receiveField_; break;
        default: r.complete(invalid); return;
        }
        CompleteWith(r, status);
        return;
    }
    case IOCTL_YULAD_SET_INTRFACTOR_TO_LOCAL: {
        uint16_t command = 0;
        if (!ReadInput(r, command)) {
            r.complete(tooSmall);
            return;
        }
        // The request is completed before the command is carried out, so the notification that the
        // command may raise follows the completion of the write.
        r.complete(ok);
        commandWordLocked(command);
        return;
    }
    case IOCTL_YULAD_GET_INTRFACTOR_FROM_LOCAL:
        // Counted for waitCodeReads(), which is woken at the end of dispatch. Reading does not
        // clear the code.
        ++codeReads_;
        CompleteWith(r, notificationCode_);
        return;

    case IOCTL_YULAD_SET_LUT_DATA:
    case IOCTL_YULAD_GET_LUT_DATA: {
        tagYULAD_LUT_BLOCK block{};
        if (!ReadInput(r, block)) {
            r.complete(tooSmall);
            return;
        }
        // Four tables exist, and the length limit equals the size of one, so the copies below stay
        // inside the table.
        if (block.table > 3 || block.length > YULAD_LUT_MAX_BYTES) {
            r.complete(invalid);
            return;
        }
        // The data is not in the request: the block names an address in memory the caller mapped
        // earlier, and the lookup has to succeed before anything is copied.
        auto* memory = static_cast<uint8_t*>(r.mappings().find(block.address, block.length));
        if (!memory) {
            r.complete(invalid);
            return;
        }
        std::vector<uint16_t>& table = tables_[block.table];
        if (r.code() == IOCTL_YULAD_SET_LUT_DATA) {
            std::memcpy(table.data(), memory, block.length);
        } else {
            for (uint32_t i = 0; i < block.length / 2; ++i) {
                // A stored 0xFABC reads back as 0x0ABC. The table itself keeps all 16 bits, and
                // table() returns them unmasked.
                const uint16_t value = table[i] & 0x0FFF;  // 12 bits significant on read
                std::memcpy(memory + 2 * i, &value, 2);
            }
        }
        r.complete(ok);
        return;
    }

    // ---- acquisition registers: checked for size and kept ----
    case IOCTL_YULAD_SET_SMPCH:
    case IOCTL_YULAD_SET_SAMPLING_CLOCK:
    case IOCTL_YULAD_SET_CK_IN_EX_SEL:
    case IOCTL_YULAD_SET_SAMPLING_MODE:
    case IOCTL_YULAD_SET_ACTIVE_REGION:
    case IOCTL_YULAD_START_SCAN:
    case IOCTL_YULAD_STOP_SCAN:
    case IOCTL_YULAD_SET_SYNCHRONOUS_MODE:
        // The values go no further than the log; a test checks them through sent().
        r.complete(r.input().size() >= 4 ? ok : tooSmall);
        return;
    case IOCTL_YULAD_SET_LPF:
    case IOCTL_YULAD_ASSIGN_CHANNEL: r.complete(r.input().size() >= 8 ? ok : tooSmall); return;
    case IOCTL_YULAD_SET_GAIN_OFFSET: r.complete(r.input().size() >= 16 ? ok : tooSmall); return;
    case IOCTL_YULAD_SET_SYNCHRONOUS_TIMING: r.complete(r.input().size() >= 32 ? ok : tooSmall); return;

    default: r.complete(platform::kStatusInvalidDeviceRequest); return;
    }
}

// Called with mutex_ held, after the send data has been latched. It plays the camera's part: it
// updates the status and receive registers first and raises the notification last, so whoever is
// woken finds them ready.
void ScriptedBoard::commandWordLocked(uint16_t word) {
    commandWords_.push_back(word);
    // Numbers from 4096 up are the same parameters shifted by 4096, so 4100 and 4 share the stored
    // words of key 4.
    const uint32_t key = sendNumber_ >= 4096 ? sendNumber_ - 4096u : sendNumber_;
    if (word == kWriteCommand || word == kReadCommand) {
        // Without an acknowledgement nothing changes and no code is raised; the driver side sees
        // the statuses of the previous step.
        if (ack_ == Ack::None) return;
        accepted_ = ack_ != Ack::NotAccepted;
        errorField_ = ack_ == Ack::CameraError ? 1 : 0;
        if (word == kWriteCommand) {
            // A write that is not accepted leaves the stored word alone, while one answered with a
            // camera error still stores it. Both raise code 4.
            if (accepted_) cameraWords_[{key, sendIndex_}] = sendValue_;
            raiseCodeLocked(4);
            return;
        }
        // The echo carries the number as it was sent, not the reduced key.
        receiveNumber_ = sendNumber_;
        // In the wrong-echo case a request for index 7 is answered with index 8, though the value
        // still comes from index 7. The cast wraps 65535 + 1 to 0.
        receiveIndex_ = static_cast<uint16_t>(ack_ == Ack::WrongEcho ? sendIndex_ + 1 : sendIndex_);
        const auto found = cameraWords_.find({key, sendIndex_});
        receiveValue_ = found == cameraWords_.end() ? 0 : found->second;
        // A read that is not accepted still raises code 3, but with the received flag clear.
        received_ = accepted_;
        raiseCodeLocked(3);
        return;
    }
    // An instruction: the done bit comes after the scripted number of busy polls.
    busyLeft_ = busyPolls_ < 0 ? 0 : busyPolls_;
    // A negative setting clears the done bit itself. Otherwise the bit is left alone, and the
    // countdown shows only if the caller cleared it with flag 3, value 8.
    if (busyPolls_ < 0) sendDone_ = false;
}

// ---------------------------------------------------------------- notifications

void ScriptedBoard::notifyLocked(uint32_t message, int32_t wparam, int32_t lparam) {
    const tagYULAD_NOTIFICATION record{message, wparam, lparam};
    while (!waits_.empty()) {
        auto request = waits_.front();
        waits_.pop_front();
        bool delivered = false;
        request->complete([&](std::span<uint8_t> out) -> std::pair<uint32_t, uint32_t> {
            std::memcpy(out.data(), &record, sizeof record);
            delivered = true;
            return {platform::kStatusSuccess, static_cast<uint32_t>(sizeof record)};
        });
        // The flag is set only if complete() ran the callback. A request that did not take the
        // record is dropped and the next one is tried, so the record is not lost with it.
        if (delivered) return;
    }
    queuedNotifications_.push_back({static_cast<int32_t>(message), wparam, lparam});
}

// The code is stored before notifying because the record carries only zeros; the receiver has to
// read the register to learn the code. There is one register, so a second code overwrites an
// unread one.
void ScriptedBoard::raiseCodeLocked(uint16_t code) {
    notificationCode_ = code;
    notifyLocked(YUL_MSG_CAMERA_NOTIFICATION, 0, 0);
}

void ScriptedBoard::notify(uint32_t message, int32_t wparam, int32_t lparam) {
    std::lock_guard lock(mutex_);
    notifyLocked(message, wparam, lparam);
    changed_.notify_all();
}

void ScriptedBoard::raiseCameraCode(uint16_t code) {
    std::lock_guard lock(mutex_);
    raiseCodeLocked(code);
    changed_.notify_all();
}

// Cancelled requests can linger in waits_ until notifyLocked pops them, so they are left out of
// the count.
size_t ScriptedBoard::pendedNotifications() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(waits_.begin(), waits_.end(),
                                             [](const auto& request) { return !request->cancelled(); }));
}

// Waits for exactly `count`, unlike waitPendingReads, which is satisfied by more. This allows
// waiting for 0.
bool ScriptedBoard::waitPendedNotifications(size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Deadline(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(waits_.begin(), waits_.end(),
                                                 [](const auto& request) { return !request->cancelled(); })) ==
               count;
    });
}

int ScriptedBoard::codeReads() const {
    std::lock_guard lock(mutex_);
    return codeReads_;
}

// The counter is not reset by clearLog() or by closing, so wait for the earlier codeReads() value
// plus the reads expected.
bool ScriptedBoard::waitCodeReads(int count, uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Deadline(timeoutMs), [&] { return codeReads_ >= count; });
}

// ---------------------------------------------------------------- camera model

void ScriptedBoard::setAck(Ack ack) {
    std::lock_guard lock(mutex_);
    ack_ = ack;
}

// The number is used as the key directly, without taking off 4096: a word written through 4100 is
// found under 4. Words never set read as 0.
uint16_t ScriptedBoard::cameraWord(uint32_t number, uint16_t index) const {
    std::lock_guard lock(mutex_);
    const auto found = cameraWords_.find({number, index});
    return found == cameraWords_.end() ? 0 : found->second;
}

void ScriptedBoard::setCameraWord(uint32_t number, uint16_t index, uint16_t value) {
    std::lock_guard lock(mutex_);
    cameraWords_[{number, index}] = value;
}

// The count is loaded at the next instruction. Going from a negative value to 0 or more also ends
// an endless busy state at the next flag 3 query, since no polls are left to count.
void ScriptedBoard::setInstructionBusyPolls(int polls) {
    std::lock_guard lock(mutex_);
    busyPolls_ = polls;
}

std::vector<uint16_t> ScriptedBoard::commandWords() const {
    std::lock_guard lock(mutex_);
    return commandWords_;
}

std::vector<uint16_t> ScriptedBoard::table(uint32_t index) const {
    std::lock_guard lock(mutex_);
    return index < tables_.size() ? tables_[index] : std::vector<uint16_t>{};
}

// ---------------------------------------------------------------- reads

size_t ScriptedBoard::pendingReads() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(reads_.begin(), reads_.end(), [](const auto& request) { return !request->cancelled(); }));
}

bool ScriptedBoard::waitPendingReads(size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Deadline(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(reads_.begin(), reads_.end(),
                                                 [](const auto& request) { return !request->cancelled(); })) >=
               count;
    });
}

// `fill` runs with mutex_ held, so it must not call back into this board, which would deadlock.
// Returns false when no pending read could be completed.
bool ScriptedBoard::completeRead(const std::function<void(std::span<uint8_t>)>& fill, bool notifyDone) {
    std::lock_guard lock(mutex_);
    while (!reads_.empty()) {
        auto request = reads_.front();
        reads_.pop_front();
        const bool done = request->complete([&](std::span<uint8_t> out) -> std::pair<uint32_t, uint32_t> {
            fill(out);
            return {platform::kStatusSuccess, static_cast<uint32_t>(out.size())};
        });
        // A read that could not be completed is dropped without a notification, and the next
        // oldest is tried.
        if (!done) continue;
        // The notification follows the completion, so the image data is in place when the packet
        // message arrives.
        if (notifyDone) notifyLocked(YUL_MSG_PACKET_DONE, 0, 0);
        changed_.notify_all();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- registers and requests

uint32_t ScriptedBoard::reg(uint32_t space, uint32_t offset) const {
    std::lock_guard lock(mutex_);
    const auto& window = space == 0 ? boardWindow_ : bridgeWindow_;
    return offset / 4 < window.size() ? window[offset / 4] : 0;
}

void ScriptedBoard::setReg(uint32_t space, uint32_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    auto& window = space == 0 ? boardWindow_ : bridgeWindow_;
    // An offset past the window is ignored without a sign to the caller.
    if (offset / 4 < window.size()) window[offset / 4] = value;
}

std::vector<ScriptedBoard::Sent> ScriptedBoard::sent(uint32_t code) const {
    std::lock_guard lock(mutex_);
    std::vector<Sent> out;
    for (const auto& entry : log_) {
        if (entry.code == code) out.push_back(entry);
    }
    return out;
}

size_t ScriptedBoard::count(uint32_t code) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const auto& entry) { return entry.code == code; }));
}

// Forgets only what was sent. Camera words, tables, registers, refusals and counters stay.
void ScriptedBoard::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    commandWords_.clear();
}

void ScriptedBoard::refuse(uint32_t code, uint32_t status) {
    std::lock_guard lock(mutex_);
    if (status == platform::kStatusSuccess) {
        refusals_.erase(code);
    } else {
        refusals_[code] = status;
    }
}

// One code can be held at a time; a new call replaces the last one. Resetting the count makes
// waitHeld() speak of this hold only.
void ScriptedBoard::hold(uint32_t code) {
    std::lock_guard lock(mutex_);
    heldCode_ = code;
    holding_ = true;
    heldCount_ = 0;
}

// The count survives release(), so this stays true until the next hold().
bool ScriptedBoard::waitHeld(uint32_t timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Deadline(timeoutMs), [this] { return heldCount_ > 0; });
}

void ScriptedBoard::release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
}

void ScriptedBoard::setDriverInfo(uint64_t firmware, uint64_t bridge) {
    std::lock_guard lock(mutex_);
    firmware_ = firmware;
    bridge_ = bridge;
}

// Allocations minus successful frees since construction; closing the device does not lower it.
int ScriptedBoard::mappedBlocks() const {
    std::lock_guard lock(mutex_);
    return mappedBlocks_;
}

int ScriptedBoard::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

bool ScriptedBoard::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

}  // namespace zeph::testing
