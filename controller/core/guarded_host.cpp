/*
 * Relays each report to the target host until CutOff severs the link. The overrides wrap their
 * host call in a lambda for forward, which reads the target and registers the calling thread in
 * m_inside under m_lock, then makes the call with the lock released. Reports from several threads
 * can therefore overlap or nest. CutOff clears the target and waits on m_left until no other
 * thread is registered.
 */
#include "controller/core/guarded_host.h"

#include <algorithm>
#include <chrono>

namespace controller {

template <class Call>
void GuardedHost::forward(Call&& call) {
    ICameraManagerHost* target = nullptr;
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(m_lock);
        target = m_target;
        if (target == nullptr) return;
        // Registered under the same lock as the null test, so a report either finds the target
        // gone or is already visible to CutOff; there is no gap between the two.
        m_inside.push_back(self);
    }
    // A destructor does the deregistering, so the entry also goes when the call throws. It erases
    // one matching entry only: a thread with a nested report keeps the entry of its outer one.
    struct Leave {
        GuardedHost& host;
        std::thread::id self;
        ~Leave() {
            std::lock_guard lock(host.m_lock);
            host.m_inside.erase(std::find(host.m_inside.begin(), host.m_inside.end(), self));
            host.m_left.notify_all();
        }
    } leave{*this, self};
    call(*target);
}

bool GuardedHost::CutOff(uint32_t boundMs) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(m_lock);
    m_target = nullptr;
    // With m_inside holding A, A, B and thread A cutting off, only B is waited for. The result is
    // the condition's own value at the end, so a bound of 0 simply tests it once.
    return m_left.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
        return std::all_of(m_inside.begin(), m_inside.end(), [&](std::thread::id id) { return id == self; });
    });
}

void GuardedHost::PostFrameNotice(int code, int32_t value) {
    forward([&](ICameraManagerHost& host) { host.PostFrameNotice(code, value); });
}
void GuardedHost::PostMessageId(uint32_t stringId) {
    forward([&](ICameraManagerHost& host) { host.PostMessageId(stringId); });
}
void GuardedHost::ShowMessageText(const std::string& text) {
    forward([&](ICameraManagerHost& host) { host.ShowMessageText(text); });
}
void GuardedHost::ControlCaptureProgress(int operation, int32_t value) {
    forward([&](ICameraManagerHost& host) { host.ControlCaptureProgress(operation, value); });
}
void GuardedHost::SetPreviewState(int live, int restart, int keepStopped) {
    forward([&](ICameraManagerHost& host) { host.SetPreviewState(live, restart, keepStopped); });
}
void GuardedHost::NotifyLiveState(int state) {
    forward([&](ICameraManagerHost& host) { host.NotifyLiveState(state); });
}
void GuardedHost::EnableMicroscopeHandSwitches(int enable) {
    forward([&](ICameraManagerHost& host) { host.EnableMicroscopeHandSwitches(enable); });
}
void GuardedHost::ExchangeLevelSets(int toCapture) {
    forward([&](ICameraManagerHost& host) { host.ExchangeLevelSets(toCapture); });
}
bool GuardedHost::AskYesNo(uint32_t stringId) {
    // Stays false when the target is cut off, since forward then returns without running the
    // lambda.
    bool yes = false;
    forward([&](ICameraManagerHost& host) { yes = host.AskYesNo(stringId); });
    return yes;
}
// The pixels are changed in place before this returns; after a cut-off they stay as they were.
void GuardedHost::ImprintOverlays(uint8_t* pixels, int32_t width, int32_t height, int bitsPerPixel) {
    forward([&](ICameraManagerHost& host) { host.ImprintOverlays(pixels, width, height, bitsPerPixel); });
}
std::string GuardedHost::FormatTimeStampText(int64_t captureTime) {
    std::string text;
    forward([&](ICameraManagerHost& host) { text = host.FormatTimeStampText(captureTime); });
    return text;
}

}  // namespace controller
