/*
 * Passes hand-switch events from the calling thread to a dispatch thread. Each semaphore holds one
 * token, taken by an accepted press or release and given back by Run when the pair is finished.
 * Between them the events wake Run, and OnReply ends the wait of RunAction when the awaited item
 * arrives. The quit event ends whichever wait is in progress.
 */
#include "microscope/wrapper/sw_proc_disp_thread.h"

#include <cstdio>

namespace ZephYul {

CSwProcDispThread::CSwProcDispThread(CSwProcFactory* factory, uint32_t replyWaitMs)
    : m_factory(factory), m_thread(this, MTL::kCreateSuspended, false), m_replyWaitMs(replyWaitMs) {
    // Started here and not in the initialiser, because Run uses semaphores and events that are
    // declared after m_thread and constructed later.
    m_thread.Resume();
}

CSwProcDispThread::~CSwProcDispThread() {
    m_quitEvent.Set();
    m_thread.Join("hand-switch dispatch thread");
}

bool CSwProcDispThread::OnSwitchPressed(int32_t code) {
    if (m_pressSemaphore.Wait(0) != platform::kWaitObject0) return false;
    m_currentCode = code;
    if (m_pressEvent.Set()) return true;
    m_currentCode = -1;
    m_pressSemaphore.Release(1);
    return false;
}

bool CSwProcDispThread::OnSwitchReleased(int32_t code) {
    if (m_releaseSemaphore.Wait(0) != platform::kWaitObject0) return false;
    // A release of another button gives its token back: after press 9, release 10 is refused and
    // release 9 is still accepted.
    if (code == m_currentCode && m_releaseEvent.Set()) return true;
    m_releaseSemaphore.Release(1);
    return false;
}

void CSwProcDispThread::OnReply(int32_t item) {
    bool awaited = false;
    {
        MTL::CScopedLock guard(m_lock);
        awaited = item == m_awaitedReply;
    }
    if (awaited) m_replyEvent.Set();
}

template <class Action>
bool CSwProcDispThread::RunAction(int32_t replyCode, Action action) {
    {
        MTL::CScopedLock guard(m_lock);
        // Set up before the action runs, so a reply that arrives during it counts and one left
        // from earlier does not.
        m_awaitedReply = replyCode;
        if (replyCode != 0) m_replyEvent.Reset();
    }
    if (!action() || replyCode == 0) return true;
    const uint32_t result = m_replyEvent.WaitWith(m_quitEvent, m_replyWaitMs);
    // This wait has used up the self-resetting quit event, so Run must return on false and not
    // wait for it again.
    if (result == platform::kWaitObject0 + 1) return false;
    if (result == platform::kWaitTimeout) {
        std::fprintf(stderr, "ZephYul: no reply %d to a hand-switch action within %u ms\n", replyCode, m_replyWaitMs);
    }
    return true;
}

uint32_t CSwProcDispThread::Run() {
    for (;;) {
        if (m_pressEvent.WaitWith(m_quitEvent, MTL::kInfinite) != platform::kWaitObject0) return 0;
        // Null for a code without a procedure; the release is still awaited so that both tokens
        // return together.
        SwProc::CSwitchProc* procedure = m_factory->FindProcedure(m_currentCode);
        if (procedure && !RunAction(procedure->GetPressReplyCode(), [procedure] { return procedure->OnPress(); })) {
            return 0;
        }
        if (m_releaseEvent.WaitWith(m_quitEvent, MTL::kInfinite) != platform::kWaitObject0) return 0;
        if (procedure &&
            !RunAction(procedure->GetReleaseReplyCode(), [procedure] { return procedure->OnRelease(); })) {
            return 0;
        }
        // Cleared before the tokens go back, or it could overwrite the code of the next press.
        m_currentCode = -1;
        m_pressSemaphore.Release(1);
        m_releaseSemaphore.Release(1);
    }
}

}  // namespace ZephYul
