#pragma once
// The manager's reports pass through here on their way to the window, so that the window can
// cut them off before it goes: a manager that outlives its window (a thread still inside it at
// the program's end) then reports into nothing rather than into a destroyed window.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/core/camera_manager_host.h"

namespace controller {

class GuardedHost final : public ICameraManagerHost {
public:
    explicit GuardedHost(ICameraManagerHost* target) : m_target(target) {}
    GuardedHost(const GuardedHost&) = delete;
    GuardedHost& operator=(const GuardedHost&) = delete;

    // No report reaches the target once this returns true. Reports already inside it are waited
    // for up to `boundMs` (not one made by the calling thread itself, which is further up its own
    // stack); false when one was still there at the bound. Later reports are dropped: questions
    // are answered No, texts are empty.
    bool CutOff(uint32_t boundMs);

    void PostFrameNotice(int code, int32_t value) override;
    void PostMessageId(uint32_t stringId) override;
    void ShowMessageText(const std::string& text) override;
    void ControlCaptureProgress(int operation, int32_t value) override;
    void SetPreviewState(int live, int restart, int keepStopped) override;
    void NotifyLiveState(int state) override;
    void EnableMicroscopeHandSwitches(int enable) override;
    void ExchangeLevelSets(int toCapture) override;
    bool AskYesNo(uint32_t stringId) override;
    void ImprintOverlays(uint8_t* pixels, int32_t width, int32_t height, int bitsPerPixel) override;
    std::string FormatTimeStampText(int64_t captureTime) override;

private:
    // Runs `call` on the target unless it was cut off; the call is counted as inside meanwhile.
    template <class Call>
    void forward(Call&& call);

    std::mutex m_lock;
    std::condition_variable m_left;
    ICameraManagerHost* m_target;             // null once cut off
    std::vector<std::thread::id> m_inside;    // one entry for each call inside the target
};

}  // namespace controller
