#pragma once
// Runs one hand-switch press and release at a time on its own thread: the press action and its
// reply, the matching release, the release action and its reply. Presses and releases that come
// meanwhile are refused.
#include <atomic>
#include <cstdint>

#include "microscope/wrapper/mtl.h"
#include "microscope/wrapper/sw_proc_factory.h"

namespace ZephYul {

class CSwProcDispThread final : public MTL::CThreadHandler {
public:
    // A reply that does not come within this bound ends the wait, so that one lost reply does
    // not refuse every later press. It covers the longest offset time-out the wrapper sets.
    static constexpr uint32_t kDefaultReplyWaitMs = 40000;

    explicit CSwProcDispThread(CSwProcFactory* factory, uint32_t replyWaitMs = kDefaultReplyWaitMs);
    ~CSwProcDispThread() override;
    bool Running() const { return m_thread.Started(); }

    bool OnSwitchPressed(int32_t code);
    bool OnSwitchReleased(int32_t code);
    void OnReply(int32_t item);

    uint32_t Run() override;

private:
    // Runs one action and waits for its reply; false when the quit event ended the wait.
    template <class Action>
    bool RunAction(int32_t replyCode, Action action);

    CSwProcFactory* m_factory;
    MTL::CThread m_thread;
    MTL::CSemaphore m_pressSemaphore{1, 1};
    MTL::CSemaphore m_releaseSemaphore{1, 1};
    MTL::CEvent m_pressEvent{false, false};
    MTL::CEvent m_releaseEvent{false, false};
    MTL::CEvent m_quitEvent{false, false};
    MTL::CEvent m_replyEvent{false, false};
    int32_t m_awaitedReply = 0;
    MTL::CCriticalSection m_lock;
    std::atomic<int32_t> m_currentCode{-1};
    uint32_t m_replyWaitMs;
};

}  // namespace ZephYul
