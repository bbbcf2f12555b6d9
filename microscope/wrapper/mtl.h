#pragma once
// Thin thread and kernel-object classes over the platform layer, for the wrapper's own threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/kernel_objects.h"
#include "platform/thread.h"

namespace MTL {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kCreateSuspended = 0x4u;
inline constexpr uint32_t kWaitAbandoned = platform::kWaitAbandoned0;
// How long an owner waits for one of its threads to end before it reports the thread and lets
// it go. The threads here end within one device call, which the transport bounds.
inline constexpr uint32_t kThreadStopBoundMs = 60000;

class CKernelObject {
public:
    CKernelObject() = default;
    virtual ~CKernelObject() = default;
    CKernelObject(const CKernelObject&) = delete;
    CKernelObject& operator=(const CKernelObject&) = delete;

    // True when it closed a handle.
    virtual bool Close();
    bool IsValid() const { return waitable() != nullptr; }

    // kWaitObject0, kWaitTimeout, kWaitFailed; kWaitAbandoned without a handle.
    virtual uint32_t Wait(uint32_t milliseconds);
    // Waits for this object or `other`: 0 for this one, 1 for the other; waiting for both at
    // once is not offered.
    uint32_t WaitWith(CKernelObject& other, uint32_t milliseconds);

protected:
    virtual platform::Waitable* waitable() const = 0;
};

class CEvent : public CKernelObject {
public:
    CEvent(bool manualReset, bool initiallySignalled, const char* name = nullptr);
    bool Close() override;
    bool Set();
    bool Reset();

protected:
    platform::Waitable* waitable() const override { return m_event.get(); }

private:
    std::unique_ptr<platform::Event> m_event;
};

// A counting semaphore of this process.
class CSemaphore : public CKernelObject {
public:
    CSemaphore(int32_t initialCount, int32_t maximumCount);
    bool Close() override;
    uint32_t Wait(uint32_t milliseconds) override;
    bool Release(int32_t count, int32_t* previous = nullptr);

protected:
    platform::Waitable* waitable() const override { return nullptr; }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        int32_t count = 0;
        int32_t maximum = 0;
    };
    std::unique_ptr<State> m_state;
};

class CThreadHandler {
public:
    virtual ~CThreadHandler() = default;
    virtual uint32_t Run() = 0;
};

class CThread : public CKernelObject {
public:
    // With kCreateSuspended the thread starts at Resume(), else at once. The handler must
    // outlive the thread unless the thread owns it.
    CThread(CThreadHandler* handler, uint32_t creationFlags, bool ownsHandler);
    // Deletes an owned handler after the thread ended; a thread still running is waited for up
    // to kThreadStopBoundMs and then reported and let go.
    ~CThread() override;

    bool Close() override;
    // 1 when the thread was started by this call, 0 when it already ran or could not start.
    uint32_t Resume();
    bool GetExitCode(uint32_t* code) const;
    bool SetPriority(platform::ThreadPriority priority);
    bool Started() const { return m_thread != nullptr; }
    // Waits the bound and reports a thread that did not end. True once it has ended.
    bool Join(const char* what, uint32_t boundMs = kThreadStopBoundMs);
    // Expires once the thread has ended, also after it was let go.
    std::weak_ptr<const void> Lifetime() const { return m_thread ? m_thread->lifetime() : m_letGoLifetime; }

protected:
    platform::Waitable* waitable() const override { return m_thread.get(); }

private:
    CThreadHandler* m_handler;
    bool m_ownsHandler;
    std::unique_ptr<platform::Thread> m_thread;
    bool m_startFailed = false;
    bool m_letGo = false;
    std::weak_ptr<const void> m_letGoLifetime;
};

class CCriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CScopedLock {
public:
    explicit CScopedLock(CCriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~CScopedLock() { m_section.Leave(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CCriticalSection& m_section;
};

}  // namespace MTL
