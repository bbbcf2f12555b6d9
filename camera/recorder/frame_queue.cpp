/*
 * Passes frames from one writing thread to one reading thread without a lock, through a ring of
 * equal slots that each hold a time stamp and then the data. The writer checks CanWrite, fills
 * WriteSlot and calls CommitWrite; the reader checks CanRead, uses ReadSlot and calls CommitRead.
 * Each side advances its own counter with a release store, and the other side's acquire load makes
 * the slot contents visible. Allocate and Free change the slots themselves, so neither thread may
 * be active then.
 */
#include "camera/recorder/frame_queue.h"

#include <cstring>
#include <new>

CVQueue::CVQueue(RecorderClock clock) : m_clock(clock ? std::move(clock) : DefaultRecorderClock()) {}

bool CVQueue::Allocate(uint32_t dataSize, uint32_t count) {
    Free();
    m_read.store(0, std::memory_order_relaxed);
    m_write.store(0, std::memory_order_relaxed);
    m_slots = nullptr;
    m_slotSize = 0;
    m_count = 0;
    if (dataSize == 0 || count < 2 || dataSize > UINT32_MAX - kStampSize) return false;
    const uint32_t slotSize = dataSize + kStampSize;
    const uint64_t total = uint64_t{slotSize} * count;
    if (m_callerMemory) {
        if (total > m_callerBytes) return false;
        m_slots = m_callerMemory;
    } else {
        // Left uninitialised: the pages are committed only as the slots fill.
        m_owned.reset(new (std::nothrow) uint8_t[total]);
        if (!m_owned) return false;
        m_slots = m_owned.get();
    }
    m_slotSize = slotSize;
    m_count = count;
    return true;
}

void CVQueue::Free() {
    if (m_owned && m_slots == m_owned.get()) {
        m_slots = nullptr;
        m_count = 0;
        m_slotSize = 0;
    }
    m_owned.reset();
}

// The new memory takes effect at the next Allocate; until then the slots stay where they were.
void CVQueue::SetCallerMemory(uint8_t* memory, size_t bytes) {
    m_callerMemory = memory;
    m_callerBytes = memory ? bytes : 0;
}

uint8_t* CVQueue::Slot(uint64_t counter) const {
    // The counters run on past the slot count and the remainder picks the slot: with 4 slots,
    // counter 6 uses slot 2.
    return m_slots + (counter % m_count) * m_slotSize;
}

bool CVQueue::CanWrite() const {
    return m_count != 0 &&
           m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire) < m_count;
}

uint8_t* CVQueue::WriteSlot() const {
    return m_count ? Slot(m_write.load(std::memory_order_relaxed)) + kStampSize : nullptr;
}

void CVQueue::CommitWrite() {
    const uint64_t write = m_write.load(std::memory_order_relaxed);
    uint32_t stamp = m_nextStamp.load(std::memory_order_relaxed);
    // A stamp of 0 means none was set, so the time of the commit is used.
    if (stamp == 0) stamp = m_clock();
    std::memcpy(Slot(write), &stamp, kStampSize);
    m_write.store(write + 1, std::memory_order_release);
}

bool CVQueue::Push(const uint8_t* data) {
    if (!data || !CanWrite()) return false;
    std::memcpy(WriteSlot(), data, DataSize());
    CommitWrite();
    return true;
}

bool CVQueue::CanRead() const {
    return m_count != 0 &&
           m_read.load(std::memory_order_relaxed) < m_write.load(std::memory_order_acquire);
}

uint8_t* CVQueue::ReadSlot() const {
    return m_count ? Slot(m_read.load(std::memory_order_relaxed)) + kStampSize : nullptr;
}

uint32_t CVQueue::ReadStamp() const {
    uint32_t stamp = 0;
    if (m_count) std::memcpy(&stamp, Slot(m_read.load(std::memory_order_relaxed)), kStampSize);
    return stamp;
}

void CVQueue::CommitRead() {
    m_read.store(m_read.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void CVQueue::Discard() {
    // This moves the reader's counter, so it belongs to the reading side.
    m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release);
}

uint64_t CVQueue::Queued() const {
    // The read counter first: it never passes the write counter read after it.
    const uint64_t read = m_read.load(std::memory_order_acquire);
    // Both counters may move between the two loads, so the result can be a little high but does
    // not wrap below zero.
    return m_write.load(std::memory_order_acquire) - read;
}
