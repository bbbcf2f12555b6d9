/*
 * Passes events to one callback, with a mutex guarding the callback, its user value and the count
 * of running calls. Set after Disconnect has no effect.
 */
#include "camera/recorder/recorder_events.h"

#include <chrono>

void RecorderEventSink::Set(RecorderCallback callback, intptr_t user) {
    std::lock_guard lock(m_mutex);
    if (m_disconnected) return;
    m_callback = callback;
    m_user = user;
}

void RecorderEventSink::Raise(int32_t code, uint32_t channel) {
    RecorderCallback callback = nullptr;
    intptr_t user = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_callback) return;
        callback = m_callback;
        user = m_user;
        // Counted under the lock that copied the callback, so Disconnect either clears it first or
        // waits for this call.
        ++m_inFlight;
    }
    // Outside the lock: the callback may call back into the recorder.
    callback(code, channel, user);
    {
        std::lock_guard lock(m_mutex);
        --m_inFlight;
    }
    m_idle.notify_all();
}

bool RecorderEventSink::Disconnect(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    m_disconnected = true;
    m_callback = nullptr;
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_inFlight == 0; });
}
