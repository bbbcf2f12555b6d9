// YulAd: notifications, the condition table, the wait requests, the service routine and the
// deferred call that delivers notifications.
//
// The waiting notifications sit in one queue with a bounded capacity (the number of wait requests
// outstanding at once); a single deferred call drains it, one run per accepted notification, so
// nothing a queued call uses ever moves in memory.
#include <cstring>

#include "driver/yulad/yulad_device.h"

namespace zeph::driver {

using namespace kmdf;

namespace {

// These numbers reach the caller unchanged in the message field of the notification record, so
// changing one changes the driver's interface.
enum : uint32_t {
    // Treated apart from the rest in SetMessageToStruct: it goes to the front of the queue and is
    // governed by stopFlag_ instead of the condition table.
    kPacketDone = 1224,
    kError = 1225,
    kExtendedEvent = 1227,
    kStatus1 = 1229,
    kStatus0 = 1230,
    kCamera = 1231,
    // WaitDpcForIsr substitutes this for the notification in hand when the last outstanding wait
    // request is about to be used up.
    kStopped = 1924,
};

// Group A: 1225 codes 7-10 (bits 0-3). Group B: 1225 code 11 bit 0, 1227 bit 1, 1225 codes 12-16 bits 2-6.
int GroupBit(uint32_t message, int32_t wparam, bool& groupA) {
    // 1225 with wparam 9 gives bit 2 of group A; with wparam 14 it gives bit 4 of group B. A
    // result of -1 means the pair belongs to neither group.
    if (message == kError && wparam >= 7 && wparam <= 10) {
        groupA = true;
        return wparam - 7;
    }
    groupA = false;
    if (message == kError && wparam == 11) return 0;
    if (message == kExtendedEvent && wparam == 0) return 1;
    if (message == kError && wparam >= 12 && wparam <= 16) return wparam - 10;
    return -1;
}

}  // namespace

void YulAdDevice::InitializeCallbackCondition() {
    // The table is built in a local array and copied under the interrupt lock, so the service
    // routine cannot meet a half-filled one.
    std::array<ConditionRow, kConditionRows> rows{};
    int i = 0;
    // The last two arguments are the blocked flag and the row's bits in the mask register 0x102C,
    // where -1 marks a row without any. There is no check for room, so kConditionRows has to cover
    // every row added here.
    auto add = [&](uint32_t message, int32_t wparam, uint32_t blocked, int32_t bits) {
        rows[i++] = ConditionRow{message, wparam, 0, blocked, bits, 0};
    };
    add(kCamera, 0, 0, 0x20);
    add(kPacketDone, 0, 0, -1);
    for (int32_t w : {0, 1, 2}) add(kError, w, 0, -1);
    for (int32_t w : {3, 4}) add(kError, w, 1, 0);
    add(kError, 5, 1, 0x4);
    add(kError, 6, 1, 0x8);
    // These four share mask bit 0x10, and wparam 11-16 share 0x100 with kExtendedEvent. That
    // sharing is why the groups exist: a shared bit may be masked only when its whole group is
    // blocked.
    for (int32_t w : {7, 8, 9, 10}) add(kError, w, 1, 0x10);
    for (int32_t w = 11; w <= 16; ++w) add(kError, w, 1, 0x100);
    for (int32_t w : {17, 18}) add(kError, w, 0, -1);
    add(1226, 0, 1, 0x1000);
    add(kExtendedEvent, 0, 1, 0x100);
    add(1228, 0, 1, 0x80);
    add(kStatus1, 0, 1, 0x2);
    add(kStatus0, 0, 1, 0x1);
    add(kStopped, 0, 1, -1);
    add(1232, 0, 1, 0x40);
    std::lock_guard lock(interrupt_->Lock());
    conditions_ = rows;
    defaultConditions_ = rows;
}

// Needs the interrupt lock held by the caller, as do the two condition methods below that use it.
int YulAdDevice::FindRow(uint32_t message, int32_t wparam) const {
    for (int i = 0; i < kConditionRows; ++i) {
        if (conditions_[i].message == message && conditions_[i].wparam == wparam) return i;
    }
    return -1;
}

// A pair without a row counts as blocked.
bool YulAdDevice::CheckMessageCondition(uint32_t message, int32_t wparam) const {
    const int row = FindRow(message, wparam);
    return row >= 0 && conditions_[row].blocked == 0;
}

// Updates only the tables, not the board. The group masks run opposite to blocked: a set bit means
// the notification is allowed.
bool YulAdDevice::SetMessageCondition(uint32_t permission, uint32_t message, int32_t wparam) {
    const int row = FindRow(message, wparam);
    if (row < 0) return false;
    conditions_[row].blocked = permission;
    bool groupA = false;
    const int bit = GroupBit(message, wparam, groupA);
    if (bit >= 0) {
        uint32_t& mask = groupA ? groupA_ : groupB_;
        if (permission == 0) {
            mask |= 1u << bit;
        } else {
            mask &= ~(1u << bit);
        }
    }
    return true;
}

NTSTATUS YulAdDevice::SetCallbackCondition(const tagYULAD_CALLBACK_CONDITION& record) {
    std::lock_guard lock(interrupt_->Lock());
    if (!SetMessageCondition(record.permission, record.message, record.wparam)) {
        Debug("Error: SetMessageCondition: Message not found\n");
        return STATUS_INVALID_PARAMETER;
    }
    uint32_t bits = 0;
    bool any = false;
    for (const ConditionRow& row : conditions_) {
        if (row.message != record.message || row.wparam != record.wparam || row.bits == -1) continue;
        bool groupA = false;
        const int bit = GroupBit(row.message, row.wparam, groupA);
        // With wparam 7 and 8 both allowed, blocking 7 leaves groupA_ nonzero, so bit 0x10 stays
        // unmasked for 8. The row is skipped and the call succeeds without touching the register.
        if (record.permission == 1 && bit >= 0 && (groupA ? groupA_ : groupB_) != 0) continue;
        bits |= static_cast<uint32_t>(row.bits);
        any = true;
    }
    if (!any) return STATUS_SUCCESS;
    // A set bit in 0x102C masks the interrupt, so blocking sets bits and allowing clears them.
    if (record.permission != 0) {
        SB(0x102C, bits);
    } else {
        // An event that was latched while masked is acknowledged first; otherwise it would
        // interrupt as soon as the mask is cleared.
        if (record.message == kError && record.wparam == 5 && (RB(0x1024) & 0x4u)) {
            WB(0x1028, 4);
            RB(0x2040);
        }
        CB(0x102C, bits);
    }
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- the ring

bool YulAdDevice::SetMessageToStruct(uint32_t message, int32_t wparam, int32_t lparam) {
    // The caller must hold the interrupt lock. Until the first wait request arrives the capacity
    // is 0 and every notification is refused.
    if (slotCount_ == 0) return false;
    if (message == kPacketDone) {
        if (stopFlag_) {
            Debug("Error: SetMessageToStruct / FlgStopScan \n");
            // Reported as accepted although it is dropped, so a caller does not take a stop in
            // progress for a failure.
            return true;
        }
    } else if (!CheckMessageCondition(message, wparam)) {
        Debug(" Error: SetMessageToStruct()/ CheckMessageCondition FALSE\n");
        return false;
    }
    // Capacity first: a full ring drops the newest, never a waiting one.
    if (ring_.size() >= slotCount_) return false;
    const Notification n{message, wparam, lparam};
    if (message == kPacketDone) {
        ring_.push_front(n);  // delivered next; the others keep their order
    } else {
        ring_.push_back(n);
    }
    // Inserting a deferred call that is already queued does not queue it twice, so the count, not
    // the number of inserts, tells WaitDpcRoutine how many notifications to deliver.
    ++pendingRuns_;
    waitDpc_.Insert();
    return true;
}

bool YulAdDevice::GetMessageFromStruct(Notification& out) {
    if (slotCount_ == 0 || ring_.empty()) return false;
    out = ring_.front();
    ring_.pop_front();
    return true;
}

// Takes no lock, so the caller must hold the interrupt lock. Clearing pendingRuns_ makes a
// deferred call that is still queued return at once; the requests in waits_ are left alone.
void YulAdDevice::FreeRing() {
    ring_.clear();
    slotCount_ = 0;
    freeSlots_ = 0;
    pendingRuns_ = 0;
}

uint32_t YulAdDevice::RingSlots() const {
    std::lock_guard lock(interrupt_->Lock());
    return slotCount_;
}

size_t YulAdDevice::QueuedWaits() const {
    std::lock_guard lock(cancelLock_);
    size_t count = 0;
    // Cancelled requests stay in the list until TakeCurrentWait reaches them, so the list's size
    // alone would be too high.
    for (const RequestPtr& request : waits_) count += request->Cancelled() ? 0 : 1;
    return count;
}

// For callers that do not hold the interrupt lock; the service routine calls SetMessageToStruct
// directly.
bool YulAdDevice::Post(uint32_t message, int32_t wparam, int32_t lparam) {
    std::lock_guard lock(interrupt_->Lock());
    return SetMessageToStruct(message, wparam, lparam);
}

// Returns nothing: a refused notification shows up only as the failure text in the debug output.
void YulAdDevice::PostFromDpc(uint32_t message, int32_t wparam, int32_t lparam, const char* failure) {
    std::lock_guard lock(interrupt_->Lock());
    pendingMessage_ = {message, wparam, lparam};
    if (!SetMessageToStruct(pendingMessage_.message, pendingMessage_.wparam, pendingMessage_.lparam)) {
        Debug("%s", failure);
    }
}

// ---------------------------------------------------------------- wait requests

NTSTATUS YulAdDevice::WaitMessage(const RequestPtr& request) {
    {
        std::lock_guard lock(interrupt_->Lock());
        // slotCount_ is the ring's capacity and freeSlots_ the part whose requests have been
        // delivered. Three first waits give 3 and 0; a delivery makes it 3 and 1, and the next
        // wait takes that slot back instead of enlarging the ring.
        if (freeSlots_ > 0) {
            --freeSlots_;
        } else {
            ++slotCount_;
        }
    }
    {
        std::lock_guard lock(cancelLock_);
        if (request->Cancelled()) return STATUS_CANCELLED;
        waits_.push_back(request);
    }
    {
        // A notification that found no request waiting goes out with this one.
        std::lock_guard lock(interrupt_->Lock());
        // Each pending run already covers one queued notification. One queued with no run pending
        // needs a new run; one queued with one pending does not, as that run will find this
        // request.
        if (ring_.size() > pendingRuns_) {
            ++pendingRuns_;
            waitDpc_.Insert();
        }
    }
    return STATUS_PENDING;
}

// Hands out the oldest live request. Cancelled ones met on the way are dropped from the list
// without being completed here.
RequestPtr YulAdDevice::TakeCurrentWait() {
    std::lock_guard lock(cancelLock_);
    while (!waits_.empty()) {
        RequestPtr request = std::move(waits_.front());
        waits_.pop_front();
        if (!request->Cancelled()) return request;
    }
    return nullptr;
}

void YulAdDevice::WaitDpcRoutine() {
    // One call may stand for several inserts, so it loops until the count is used up. The lock is
    // released before each delivery because WaitDpcForIsr takes it again.
    for (;;) {
        {
            std::lock_guard lock(interrupt_->Lock());
            if (pendingRuns_ == 0) return;
            --pendingRuns_;
        }
        WaitDpcForIsr();
    }
}

void YulAdDevice::WaitDpcForIsr() {
    // The request is taken before the notification, so that a notification is never removed from
    // the ring with nobody to receive it.
    RequestPtr request = TakeCurrentWait();
    if (!request) return;  // the notification stays for a later run
    Notification n{};
    bool last = false;
    {
        std::lock_guard lock(interrupt_->Lock());
        if (!GetMessageFromStruct(n)) {
            Debug("WaitdpcForIsr : error in GetMessageFromStruct");
            // The request has already left the list, so it must be completed here or it would
            // never finish.
            request->Complete(STATUS_UNSUCCESSFUL);
            return;
        }
        // True when this delivery uses the last outstanding request: 3 slots with 2 free. A caller
        // that keeps only one wait outstanding meets this on each delivery, since 0 + 1 >= 1.
        last = freeSlots_ + 1 >= slotCount_;
    }
    if (last) {
        stopped_ = true;
        Debug(" Error: WaitDpcForIsr :: StopScan");
        AdStopScan();
        // Replaces the notification just taken from the ring, so the caller learns of the stop and
        // not of the original event.
        n = {kStopped, 0, 0};
    }
    if (request->OutputLength() < sizeof(tagYULAD_NOTIFICATION)) {
        request->Complete(STATUS_CANCELLED);
        return;
    }
    const tagYULAD_NOTIFICATION record{n.message, n.wparam, n.lparam};
    {
        std::lock_guard lock(interrupt_->Lock());
        // Counted before the request completes, so a caller that waits again on completion reuses
        // the slot.
        ++freeSlots_;
    }
    // This notification works once: delivering it acknowledges bit 2 and blocks its row until
    // SetCallbackCondition allows it again.
    if (n.message == kError && n.wparam == 5) {
        WB(0x1028, 4);
        std::lock_guard lock(interrupt_->Lock());
        SetMessageCondition(1, kError, 5);
    }
    // While a stop is requested, these errors mean the waiting read would get no more data, so it
    // is cancelled below.
    const bool stopError = n.message == kError && (n.wparam == 1 || n.wparam == 2 || n.wparam == 7 ||
                                                   (n.wparam >= 11 && n.wparam <= 16) || n.wparam == 18);
    if (stopRequested_ && stopError) {
        std::lock_guard lock(readLock_);
        RequestPtr read = readQueue_.RetrieveNext();
        if (!read) {
            Debug("WaitDpcForIsr :: Error in request retrieval");
        } else {
            Debug("WaitDpcForIsr / Cancel the read request");
            // The transfer is ended before the read is completed and its buffer goes back to the
            // caller.
            EndDmaFinal();
            read->Complete(STATUS_CANCELLED);
        }
        // The error itself still reaches the caller.
    }
    request->CompleteWithData(&record, sizeof record);
}

// ---------------------------------------------------------------- the service routine

bool YulAdDevice::Isr() {
    // Returning false tells the system that the interrupt was not ours. The routine changes the
    // ring and the counters without locking, so it depends on being called with the interrupt lock
    // held and must not use Post.
    if (!mapped_) {
        Debug(" Error: YuladIsr / Device is not in Working state \n");
        return false;
    }
    uint32_t status = RB(0x1024);
    // Only causes that are pending and not masked count.
    if ((status & ~RB(0x102C) & 0xFFFF) == 0) {
        Debug(" Error: YuladIsr / Interrupt is not from Yulad Device \n");
        return false;
    }
    if (status & 0xFFFF0000u) {
        status = RB(0x1024);
        if ((status & ~RB(0x102C) & 0xFFFF) == 0) return false;
    }
    const uint32_t flags = status & 0xFFFF;
    uint32_t detail = 0;
    auto ack = [&](uint32_t bit) { WB(0x1028, bit); };
    auto raise = [&](uint32_t message, int32_t wparam, int32_t lparam = 0) {
        // The result is ignored: a blocked notification or a full ring loses the message, but the
        // cause is still acknowledged.
        SetMessageToStruct(message, wparam, lparam);
    };
    // The scan is stopped before the error is queued, so it ends even if the notification is
    // refused.
    auto stopWith = [&](int32_t code, int32_t lparam) {
        stopped_ = true;
        AdStopScan();
        raise(kError, code, lparam);
    };

    if (flags & 0x1E67u) {
        if (flags & 0x1u) {
            ack(0x1);
            raise(kStatus0, 0);
        }
        if (flags & 0x2u) {
            ack(0x2);
            raise(kStatus1, 0);
        }
        if (flags & 0x4u) {
            // Read before the next line sets the same bit. A masked bit 2 can still appear in
            // flags when another, unmasked cause brought the call here, and then it raises
            // nothing.
            const bool masked = (RB(0x102C) & 0x4u) != 0;
            SB(0x102C, 0x4);
            ack(0x4);
            if (masked) return true;
            detail = RB(0x2040);
            // Bits 2-4 of 0x2040 become lparam: 0x14 gives 5. The value is kept for the bit 4 case
            // below, which reads the register only if this is 0.
            raise(kError, 5, static_cast<int32_t>((detail >> 2) & 7u));
        }
        if (flags & 0x20u) {
            ack(0x20);
            raise(kCamera, 0);
        }
        // Acknowledged without a notification. Bit 7 is not in the mask of the enclosing test, so
        // when it comes without one of those bits the end of the routine handles it.
        for (uint32_t bit : {0x200u, 0x1000u, 0x80u}) {
            if (flags & bit) ack(bit);
        }
        if (flags & 0x800u) {
            // A finished transfer before the first block start was seen is an error: the scan
            // stops with code 1 and lparam 3.
            if (waitingFirstBlock_ && !blockStartSeen_) {
                Debug(" Error:YuladIsr / bDetectADINT6: FALSE \n");
                stopped_ = true;
                Debug(" YuladIsr / AdStopScan \n");
                AdStopScan();
                ack(0x800);
                raise(kError, 1, 3);
                return true;
            }
            // Set before the read call is queued, so that call finds it in place.
            dmaDone_ = true;
            SP(0xA8, kind_ == 3 ? 0x8u : 0x800u);
            ack(0x800);
            if (!QueueReadCall()) {
                Debug(" Error:YuladIsr / ReadDpcEnqueue \n");
                stopWith(1, 3);
            }
        }
        if (flags & 0x400u) {
            ack(0x400);
            // The driver must have counted exactly one block since the last check. The mask
            // handles wrap-around: from 0xFFFF to 0x0000 is still 1. Any other difference stops
            // the scan with code 18 and is passed as lparam.
            const uint32_t d = (driverBlockCounter_ - checkedCounter_) & 0xFFFF;
            checkedCounter_ = driverBlockCounter_;
            lastDifference_ = d;
            if (d != 1) {
                Debug(" YuladIsr / Scan stop.\n");
                stopWith(18, static_cast<int32_t>(d));
            }
            const uint32_t hardware = RB(0x1020) & 0xFFFF;
            // The same test on the board's own 16-bit counter; a step other than 1 stops the scan
            // with code 2. A read call is queued only when both steps are 1.
            const uint32_t h = (hardware - lastHardwareCount_) & 0xFFFF;
            lastHardwareCount_ = hardware;
            if (h != 1) {
                Debug(" YuladIsr / MM_RD_OVERWRITE \n");
                stopWith(2, 0);
            } else if (d == 1 && !QueueReadCall()) {
                Debug("Erorr: YuladIsr / ReadDpcEnqueue\n");
                stopWith(1, 4);
            }
        } else if (flags & 0x40u) {
            // Reached only without bit 10. When both are set, bit 6 is left unacknowledged and
            // stays pending for a later call.
            ack(0x40);
            if (waitingFirstBlock_) {
                waitingFirstBlock_ = false;
                blockStartSeen_ = true;
                ack(0x40);
                // Both counters take their starting values at the first block start, so the first
                // bit 10 interrupt measures its steps from here.
                checkedCounter_ = driverBlockCounter_;
                lastHardwareCount_ = RB(0x1020) & 0xFFFF;
                if (!QueueReadCall()) {
                    Debug(" YuladIsr / Scan stop.\n");
                    stopWith(1, 4);
                }
            } else {
                ack(0x40);
                ++blockStartsAfterFirst_;
            }
        }
    }
    if (flags & 0x118u) {
        if (flags & 0x8u) ack(0x8);
        if (flags & 0x10u) {
            ack(0x10);
            // Falls back to the register when bit 2 was not handled in this call or its detail was
            // 0.
            const uint32_t options = detail ? detail : RB(0x2040);
            if (options & 0x20u) raise(kError, 7, 0);
        }
        if (flags & 0x100u) {
            ack(0x100);
            const uint32_t e = RB(0x1038);
            if (e & 0x2u) raise(kError, 11, 0);
            if (e & 0x4u) raise(kExtendedEvent, 0, 0);
            // Bits 3-7 map to codes 12-16, so bit 5 raises 14. One interrupt can raise several
            // notifications here.
            for (int bit = 3; bit <= 7; ++bit) {
                if (e & (1u << bit)) raise(kError, 12 + (bit - 3), 0);
            }
            WB(0x1038, 1);
        }
    }
    // A cause without a case (bit 7 alone, bits 13-15) is acknowledged too: a level line that
    // stays up would call the routine without end.
    const uint32_t unhandled = flags & ~(0x1E67u | 0x118u | 0x80u);
    if (unhandled || (flags & 0x80u && !(flags & 0x1E67u))) ack(unhandled | (flags & 0x80u));
    if (kind_ != 3) {
        // Everything is masked for a moment and the saved mask put back, which lets the line drop
        // and rise again for causes still pending. The read after each write pushes the posted PCI
        // write out to the board.
        const uint32_t saved = RB(0x102C);
        WB(0x102C, 0xFFFF);
        RB(0x102C);
        WB(0x102C, saved);
        RB(0x102C);
    }
    return true;
}

}  // namespace zeph::driver
