#pragma once
// The frame ring of one recording channel: N slots, each a 4-byte time stamp followed by one
// frame. One producer fills the slot of the write counter and then advances it; one consumer
// (the channel's writer thread) reads the slot of the read counter and then advances it. The
// counters are 64-bit and only grow, so neither side ever rewrites the other's counter; dropping
// the queued frames is done by the consumer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "camera/recorder/recorder_clock.h"

class CVQueue {
public:
    static constexpr uint32_t kStampSize = 4;

    explicit CVQueue(RecorderClock clock = {});
    CVQueue(const CVQueue&) = delete;
    CVQueue& operator=(const CVQueue&) = delete;

    // Slots of `dataSize` bytes plus the stamp, in the caller's memory when set, else in owned
    // memory. Needs dataSize > 0 and count > 1; resets both counters. Only while nobody reads.
    bool Allocate(uint32_t dataSize, uint32_t count);
    // Releases owned memory; caller memory stays set.
    void Free();
    // Memory of the caller to hold the slots (null forgets it).
    void SetCallerMemory(uint8_t* memory, size_t bytes);

    // Producer side.
    bool CanWrite() const;
    uint8_t* WriteSlot() const;
    // Stamps the slot (the preset stamp, or the clock when it is 0) and publishes it.
    void CommitWrite();
    // Copies one frame into the write slot and commits it; false when full.
    bool Push(const uint8_t* data);
    void SetNextStamp(uint32_t time) { m_nextStamp.store(time, std::memory_order_relaxed); }

    // Consumer side.
    bool CanRead() const;
    uint8_t* ReadSlot() const;
    uint32_t ReadStamp() const;
    void CommitRead();
    // Drops every queued frame.
    void Discard();

    uint64_t Queued() const;
    uint32_t DataSize() const { return m_slotSize > kStampSize ? m_slotSize - kStampSize : 0; }

private:
    uint8_t* Slot(uint64_t counter) const;

    RecorderClock m_clock;
    uint32_t m_slotSize = 0;
    uint32_t m_count = 0;
    std::atomic<uint64_t> m_read{0};
    std::atomic<uint64_t> m_write{0};
    std::unique_ptr<uint8_t[]> m_owned;
    uint8_t* m_slots = nullptr;
    uint8_t* m_callerMemory = nullptr;
    size_t m_callerBytes = 0;
    std::atomic<uint32_t> m_nextStamp{0};
};
