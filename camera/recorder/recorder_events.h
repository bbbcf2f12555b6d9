#pragma once
// The recorder's callback as its writer threads reach it. The recorder and each writer share one
// sink; when the recorder goes it disconnects the sink, after which no call reaches the callback,
// even from a writer thread that outlived its stop bound.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "camera/recorder/recorder_types.h"

class RecorderEventSink {
public:
    void Set(RecorderCallback callback, intptr_t user);
    // Calls the callback, when there is one, on the calling thread.
    void Raise(int32_t code, uint32_t channel);
    // Stops all further calls and waits up to `timeoutMs` for calls in progress on other threads.
    // False when some call was still running at the bound.
    bool Disconnect(uint32_t timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    RecorderCallback m_callback = nullptr;
    intptr_t m_user = 0;
    bool m_disconnected = false;
    int m_inFlight = 0;
};
