/*
 * Opens or creates one named mutex and eight named events, then maps codes 100 to 107 onto the
 * events for signalling, resetting and waiting. Create has to succeed first: while a slot is
 * empty, the lookup yields null and Signal, Reset and Wait return 0. A failed Create drops
 * whatever it had obtained, so the set is held whole or not at all.
 */
#include "controller/core/live_view_side.h"

namespace controller {

namespace {
// Index i serves code 100 + i, so code 106 reaches "ViewLVSIAEvent"; reordering the names would
// cross the signals.
constexpr const char* kEventNames[8] = {"ViewLVEvent",    "ViewLVAck",       "ViewLVStopEvent", "ViewLVEndEvent",
                                        "ViewLVEndAck",   "ViewLVInitEvent", "ViewLVSIAEvent",
                                        "ViewLVCameraShutterEvent"};
std::unique_ptr<platform::Event> openOrCreate(const char* name) {
    auto event = platform::Event::open(name);
    return event ? std::move(event) : platform::Event::create(false, false, name);
}
}  // namespace

int CLiveEvent::Create() {
    if (!m_mutex) {
        m_mutex = platform::Mutex::open("ViewLVMutex");
        if (!m_mutex) m_mutex = platform::Mutex::create(false, "ViewLVMutex");
    }
    for (size_t i = 0; i < m_events.size(); ++i)
        if (!m_events[i]) m_events[i] = openOrCreate(kEventNames[i]);
    for (const auto& e : m_events)
        if (!e || !m_mutex) {
            Close();
            return 0;
        }
    return 1;
}

int CLiveEvent::Close() {
    for (auto& e : m_events) e.reset();
    m_mutex.reset();
    return 1;
}

platform::Event* CLiveEvent::event(int code) {
    if (code < kLiveFrameReady || code > kLiveShutter) return nullptr;
    return m_events[size_t(code - kLiveFrameReady)].get();
}

int CLiveEvent::Signal(int code) {
    platform::Event* e = event(code);
    return e != nullptr && e->set() ? 1 : 0;
}

int CLiveEvent::Reset(int code) {
    platform::Event* e = event(code);
    return e != nullptr && e->reset() ? 1 : 0;
}

int CLiveEvent::Wait(uint32_t timeoutMs, int code) {
    platform::Event* e = event(code);
    return e != nullptr && platform::waitForSingleObject(*e, timeoutMs) == platform::kWaitObject0 ? 1 : 0;
}

}  // namespace controller
