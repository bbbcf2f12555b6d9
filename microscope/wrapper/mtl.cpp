/*
 * Gives the wrapper's threads their events, a semaphore and a thread object with bounded joining.
 * Events and threads wait through the platform handle they return from waitable(). The semaphore
 * is built on a mutex and a condition variable instead, so it overrides Wait and has no handle to
 * offer. A thread runs its handler once, from Resume until Run returns or the owner lets it go.
 */
#include "microscope/wrapper/mtl.h"

#include <chrono>
#include <cstdio>

namespace MTL {

bool CKernelObject::Close() { return false; }

uint32_t CKernelObject::Wait(uint32_t milliseconds) {
    platform::Waitable* object = waitable();
    if (!object) return kWaitAbandoned;
    return platform::waitForSingleObject(*object, milliseconds);
}

uint32_t CKernelObject::WaitWith(CKernelObject& other, uint32_t milliseconds) {
    platform::Waitable* own = waitable();
    platform::Waitable* theirs = other.waitable();
    // A semaphore or a closed event has no handle and ends here; the failure code differs from the
    // kWaitAbandoned that Wait gives.
    if (!own || !theirs) return platform::kWaitFailed;
    platform::Waitable* const objects[] = {own, theirs};
    return platform::waitForMultipleObjects(objects, milliseconds);
}

CEvent::CEvent(bool manualReset, bool initiallySignalled, const char* name)
    : m_event(platform::Event::create(manualReset, initiallySignalled, name)) {}

bool CEvent::Close() {
    if (!m_event) return false;
    m_event.reset();
    return true;
}

bool CEvent::Set() { return m_event && m_event->set(); }
bool CEvent::Reset() { return m_event && m_event->reset(); }

CSemaphore::CSemaphore(int32_t initialCount, int32_t maximumCount) {
    // Bad counts leave m_state empty, after which Wait returns kWaitAbandoned and Release returns
    // false.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return;
    m_state = std::make_unique<State>();
    m_state->count = initialCount;
    m_state->maximum = maximumCount;
}

bool CSemaphore::Close() {
    if (!m_state) return false;
    m_state.reset();
    return true;
}

uint32_t CSemaphore::Wait(uint32_t milliseconds) {
    if (!m_state) return kWaitAbandoned;
    std::unique_lock<std::mutex> lock(m_state->lock);
    // Tested under the lock before and after each sleep, so a spurious wake takes nothing and a
    // wait of 0 ms is a plain try.
    auto available = [this] { return m_state->count > 0; };
    if (milliseconds == kInfinite) {
        m_state->changed.wait(lock, available);
    } else if (!m_state->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), available)) {
        return platform::kWaitTimeout;
    }
    --m_state->count;
    return platform::kWaitObject0;
}

bool CSemaphore::Release(int32_t count, int32_t* previous) {
    if (!m_state || count <= 0) return false;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        // Subtracting avoids an overflow in the sum. With maximum 1 and count 1, releasing 1
        // compares 1 > 0 and is refused, leaving the count alone.
        if (count > m_state->maximum - m_state->count) return false;
        if (previous) *previous = m_state->count;
        m_state->count += count;
    }
    m_state->changed.notify_all();
    return true;
}

CThread::CThread(CThreadHandler* handler, uint32_t creationFlags, bool ownsHandler)
    : m_handler(handler), m_ownsHandler(ownsHandler) {
    if (!(creationFlags & kCreateSuspended)) Resume();
}

CThread::~CThread() {
    // Join also returns true when there is no thread object, as after an earlier let-go, so
    // m_letGo has to be checked too.
    const bool ended = Join("thread") && !m_letGo;
    // A thread let go keeps using its handler, so an owned handler is then left to it.
    if (m_ownsHandler && ended) delete m_handler;
}

bool CThread::Close() { return false; }

uint32_t CThread::Resume() {
    // One start per object: m_thread stays set after the handler returns, and a failed start is
    // not tried again.
    if (m_thread || m_startFailed) return 0;
    // The thread gets the handler pointer and not this object, which may be destroyed while a
    // thread that was let go still runs.
    CThreadHandler* handler = m_handler;
    m_thread = platform::Thread::start([handler]() -> uint32_t { return handler ? handler->Run() : 0; },
                                       "ZephYul");
    if (!m_thread) {
        m_startFailed = true;
        return 0;
    }
    return 1;
}

bool CThread::GetExitCode(uint32_t* code) const {
    if (!m_thread || !code || !m_thread->finished()) return false;
    *code = m_thread->exitCode();
    return true;
}

bool CThread::SetPriority(platform::ThreadPriority priority) { return m_thread && m_thread->setPriority(priority); }

bool CThread::Join(const char* what, uint32_t boundMs) {
    if (!m_thread) return true;
    if (m_thread->join(boundMs)) return true;
    std::fprintf(stderr, "ZephYul: the %s did not end within %u ms and is let go\n", what, boundMs);
    // Must be taken before the reset below, which drops the object that hands it out.
    m_letGoLifetime = m_thread->lifetime();
    m_thread.reset();  // detaches it
    m_letGo = true;
    return false;
}

}  // namespace MTL
