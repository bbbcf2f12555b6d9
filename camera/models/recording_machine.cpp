/*
 * Makes, swaps and frees the two frame buffers, moves the running and ended flags atomically, and
 * copies the origin in and out under m_mutex; the buffers take no lock here.
 */
#include "camera/models/recording_machine.h"

#include <new>

bool CRecordingMachine::MakeBuffers(uint32_t bytes) {
    if (!m_buffers[0].empty()) return true;
    try {
        m_buffers[0].assign(bytes, 0);
        m_buffers[1].assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        // A first buffer left behind would make the next call return true with the second one
        // missing.
        FreeBuffers();
        return false;
    }
    m_bufferBytes = bytes;
    return true;
}

void CRecordingMachine::FreeBuffers() {
    // Swapping with an empty vector gives the memory back, which clear would not.
    for (std::vector<uint8_t>& buffer : m_buffers) std::vector<uint8_t>().swap(buffer);
    m_bufferBytes = 0;
}

size_t CRecordingMachine::HeldBytes() const { return m_buffers[0].capacity() + m_buffers[1].capacity(); }

bool CRecordingMachine::IsBuffer(const uint8_t* data) const {
    return data != nullptr && (data == m_buffers[0].data() || data == m_buffers[1].data());
}

uint8_t* CRecordingMachine::FirstBuffer() {
    m_current = 0;
    return m_buffers[0].data();
}

uint8_t* CRecordingMachine::OtherBuffer() {
    m_current ^= 1;
    return m_buffers[m_current].data();
}

void CRecordingMachine::Begin() {
    m_active = 1;
    m_ended = 0;
}

bool CRecordingMachine::Finish() {
    int32_t active = 1;
    // Of several callers at once, one gets true.
    if (!m_active.compare_exchange_strong(active, 0)) return false;
    m_ended = 1;
    return true;
}

void CRecordingMachine::SetOrigin(const Origin& origin) {
    std::lock_guard lock(m_mutex);
    m_origin = origin;
}

CRecordingMachine::Origin CRecordingMachine::GetOrigin() const {
    std::lock_guard lock(m_mutex);
    return m_origin;
}
