#pragma once
// CYulCore: the base of every device object. It keeps a list of registered callbacks, runs a
// message thread that turns thread messages into callbacks, an optional indirect-call thread that
// delivers callbacks away from the message thread, an optional process-wide hidden window through
// which callbacks run on the window's thread, a send list of objects that receive the same
// messages, a last-error triple and a share of the process-wide log task.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "board/core/yul_types.h"
#include "platform/kernel_objects.h"
#include "platform/message_queue.h"
#include "platform/thread.h"

// One indirect delivery: posted to the indirect-call thread with the record as lparam and freed
// there. The window form sends to a window, the thread form posts to a thread, otherwise the
// record's callback (or, without one, the object's callbacks) is called.
struct tagINDIRECT_CALL_RECORD {
    YUL_PARAM lparam;
    platform::ThreadId thread;
    platform::WindowHandle window;
    void* pointer1;
    void* pointer2;
    YUL_CALLBACK function;
    void* userData;
};

class CYulCore {
public:
    CYulCore();
    virtual ~CYulCore();
    // Callback entries and threads belong to one object: never copied.
    CYulCore(const CYulCore&) = delete;
    CYulCore& operator=(const CYulCore&) = delete;

    // ---- virtual operations, in slot order ----
    virtual tagYULRESULT Initialize(int32_t mode, int32_t* out) = 0;  // 0
    virtual tagYULRESULT Exit() = 0;                                   // 1
    virtual tagYULRESULT Reset() = 0;                                  // 2
    virtual tagYULRESULT SetDefaultState() = 0;                        // 3
    virtual tagYULRESULT GetCurrentSpec(int32_t* a, int32_t* b);        // 4
    virtual tagYULRESULT GetDefaultSpec(int32_t* a, int32_t* b);        // 5
    virtual uint32_t AddRef() = 0;                                     // 6
    virtual uint32_t Release() = 0;                                    // 7
    virtual tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam);  // 8
    virtual tagYULRESULT RegisterCallbackEx(YUL_CALLBACK function, void* userData);           // 9
    virtual tagYULRESULT UnregisterCallbackEx(YUL_CALLBACK function, void* userData);         // 10
    virtual tagYULRESULT RegisterCallback(YUL_CALLBACK function, void* userData);             // 11
    virtual tagYULRESULT RegisterCallbackHWND(platform::WindowHandle window);                 // 12
    virtual tagYULRESULT SetCallbackCondition(int32_t permission, uint32_t message, int32_t wparam,
                                              int32_t lparam);                               // 13
    virtual tagYULRESULT QueryComponentCategory(int32_t* a, int32_t* b);                      // 14
    virtual tagYULRESULT QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d,
                                               uint64_t* e) = 0;                              // 15
    virtual tagYULRESULT SetLoggingLevel(tagYUL_LOGGINGLEVEL level);                          // 16
    virtual tagYULRESULT AddSendList(CYulCore* object);                                       // 17
    virtual tagYULRESULT DeleteSendList(CYulCore* object);                                    // 18
    virtual tagYULRESULT SendYulMessage(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam);     // 19
    virtual tagYULRESULT SendYulMessageAll(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam);  // 20
    virtual tagCALLBACK_EX_MSG* CreateCallbackExMsg(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam,
                                                    void* pointer1, void* pointer2, intptr_t selector);  // 21
    virtual tagYULRESULT ReleaseCallbackExMsg(tagCALLBACK_EX_MSG* record);                    // 22
    virtual tagYULRESULT RequestCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                         void* pointer2, intptr_t selector);                  // 23
    virtual tagYULRESULT RequestCallback(tagCALLBACK_EX_MSG* record);                         // 24
    virtual int32_t GetLastYulErr(uint32_t* detail1, int32_t* detail2);                       // 25
    virtual tagYULRESULT InitializeBaseClass(void* startArgument) = 0;                        // 26
    virtual tagYULRESULT ExitBaseClass() = 0;                                                 // 27
    virtual tagYULRESULT CallbackFuncEx(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                        void* pointer2, intptr_t selector);                   // 28
    virtual tagYULRESULT CallbackFunc(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                      void* pointer2);                                        // 29
    // Positions in the callback list, -1 when absent.
    virtual intptr_t SearchCallback(YUL_CALLBACK function);                                   // 30
    virtual intptr_t SearchCallback(YUL_CALLBACK function, void* userData);                   // 31
    virtual tagYULRESULT ThrowEventIndirectly(platform::WindowHandle window, uint32_t message, YUL_PARAM wparam,
                                              YUL_PARAM lparam, void* pointer);               // 32
    virtual tagYULRESULT ThrowEventIndirectly(platform::ThreadId thread, uint32_t message, YUL_PARAM wparam,
                                              YUL_PARAM lparam, void* pointer);               // 33
    virtual tagYULRESULT AllocateMemory(void** out, int32_t byteCount);                       // 34
    virtual tagYULRESULT FreeMemory(void* block);                                             // 35
    virtual int WaitEvents();                                                                 // 36
    virtual int IndirectCall();                                                               // 37
    virtual void NoWaitEvents();                                                              // 38

    // ---- log operations (process-wide log task) ----
    // The calling thread's line buffer, or null when nothing would be logged from here.
    char* GetLogPointer();
    // Queues the text of `line` (cut to the line length) for the log thread.
    void RegisterLog(char* line);
    void FlushLog();
    tagYULRESULT SetLogBufferSize(int32_t lines, int32_t characters);
    static void SetLogFileName(const char* name);
    // Formats and queues one line when logging is on for the calling thread.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Trace lines print objects and buffers as 32-bit numbers, as the log readers expect.
    static int32_t LogNumber(const void* pointer) {
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(pointer));
    }

    // ---- non-virtual services ----
    tagYULRESULT SetPriorityWaitEvents(int32_t priority);
    tagYULRESULT SetPriorityIndirectCall(int32_t priority);
    tagYULRESULT CreateWindowProcForCallBack();
    tagYULRESULT DestroyWindowProcForCallBack();
    tagYULRESULT QueryFileVersion(const char* file, uint64_t* out);

    tagYUL_OBJECTTYPE ObjectType() const { return m_objectType; }
    platform::ThreadId WaitEventsThreadId() const { return m_waitThreadId.load(); }
    platform::ThreadId IndirectCallThreadId() const { return m_indirectThreadId.load(); }

    static tagYULRESULT NoCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                   void* pointer2, void* userData);

protected:
    // Starts the message thread, the indirect-call thread when asked, and takes a log share when
    // `logInterval` is not 0. Returns 6 when a thread cannot be made or does not start.
    tagYULRESULT InitializeYulCore(int32_t indirect, int32_t priorityBoost, int32_t priority, uint32_t logInterval,
                                   CYulCore* logObject);
    tagYULRESULT ExitYulCore();
    void NoIndirectCall();
    void NoLog();

    void SetLastYulErr(int32_t code, uint32_t detail1 = 0, int32_t detail2 = 0);

    // Stops a thread of this object: stop flag, quit message, bounded join (JoinThreadBounded).
    // True when the thread ended, false when it was let go or the stop came from the thread itself
    // (then nothing is done and the thread stays).
    bool StopThread(std::unique_ptr<platform::Thread>& thread, const char* what, bool postQuit);
    // The join of StopThread for threads with their own stop request: waits `boundMs`; a thread
    // still running then is reported and let go (platform::Thread::abandon): it ends as soon as
    // the callback or handler it is stuck in returns, without touching this object again, and
    // keeps its own state alive until then. A thread still in the object's own code gets up to a
    // minute to leave it. The handle is freed either way; never aborts. Called on the thread
    // itself (a handler stopping its own object) it neither waits nor lets go: the stop is
    // reported as impossible and the thread stays with the object.
    // Messages still queued for a let-go message thread are freed through DiscardQueuedMessage.
    void JoinThreadBounded(std::unique_ptr<platform::Thread>& thread, const char* what, uint32_t boundMs);
    // Told when a thread of this object missed its stop bound.
    virtual void ReportThreadStall(const char* what, uint32_t waitedMs);
    // Told when a thread that missed its stop bound is let go; `threadState` expires once that
    // thread has ended.
    virtual void ReportThreadLetGo(const char* what, const std::weak_ptr<const void>& threadState);
    // Bound for message, indirect-call and translate threads (3000 ms); tests may shorten it.
    void SetThreadStopBound(uint32_t ms) { m_threadStopBoundMs = ms; }
    uint32_t ThreadStopBound() const { return m_threadStopBoundMs; }

    // Registers, in front like RegisterCallback, a callback that is this object's own code (a
    // trampoline back into the object). A thread is not let go while in it: the trampoline marks
    // its own calls out to the application with platform::callOutsideOwner, so a thread let go in
    // there ends as that call returns instead of going on in an object that may be gone.
    // Own callbacks are delivered only on the object's own threads (message and indirect-call),
    // the threads it may let go. Precondition: on those it is never delivered inside an outer
    // callOutsideOwner (nested calls count once, so the thread would count as outside while in
    // the object); a delivery that breaks it ends the process.
    tagYULRESULT RegisterOwnCallback(YUL_CALLBACK function, void* userData);

    // Frees what a message left in a stopping thread's queue owns (the base frees callback requests).
    virtual void DiscardQueuedMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // Drains the calling thread's queue through DiscardQueuedMessage.
    void DrainOwnQueue();
    // Frees indirect-call records still queued when the indirect-call thread ended.
    void DrainIndirectRecords();
    // Posts a record to the indirect-call thread; on failure the record is freed and 1 returned.
    tagYULRESULT PostIndirectRecord(uint32_t message, YUL_PARAM wparam, tagINDIRECT_CALL_RECORD* record);
    // Takes ownership of an indirect record received on the indirect-call thread; null when
    // lparam is not one of this object's records.
    tagINDIRECT_CALL_RECORD* TakeIndirectRecord(YUL_PARAM lparam);
    // Runs one indirect record (window, thread, callback or the object's callbacks) and frees it.
    void RunIndirectRecord(uint32_t message, YUL_PARAM wparam, tagINDIRECT_CALL_RECORD* record);

    tagYUL_OBJECTTYPE m_objectType = YUL_OBJECT_NONE;
    std::atomic<platform::ThreadId> m_waitThreadId{0};
    std::unique_ptr<platform::Thread> m_waitThread;
    std::atomic<platform::ThreadId> m_indirectThreadId{0};
    std::unique_ptr<platform::Thread> m_indirectThread;
    std::unique_ptr<platform::Event> m_startupEvent;
    std::atomic<int32_t> m_stopFlag{0};

private:
    struct CallbackEntry;
    struct Delivery;
    static thread_local std::vector<const CallbackEntry*> t_deliveringEntries;

    tagYULRESULT DeliverToEntry(Delivery& delivery, uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam,
                                void* pointer1, void* pointer2);
    std::vector<Delivery> SnapshotAll();
    bool SnapshotFirst(Delivery& out);
    bool SnapshotFunction(YUL_CALLBACK function, Delivery& out);
    tagYULRESULT PostRecordToWindow(tagCALLBACK_EX_MSG* record);
    tagYULRESULT PostCopiesToWindow(const tagCALLBACK_EX_MSG& record);
    bool TextDeliveryActive(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1, void* pointer2);
    void WaitUntilNotDelivering(const std::shared_ptr<CallbackEntry>& entry);
    void RemovePlaceholderLocked();
    static int PreWaitEvents(CYulCore* self);
    static int PreIndirectCall(CYulCore* self);
    static intptr_t CallbackWndProc(platform::WindowHandle window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam);
    static tagYULRESULT PreCallbackHWND(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                        void* pointer2, void* userData);
    tagYULRESULT CallbackHWND(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                              void* pointer2);
    bool IsOwnThread() const;
    bool JoinOrLetGo(std::unique_ptr<platform::Thread>& thread, const char* what, uint32_t boundMs);
    // True (and reported) when the calling thread is `thread` itself.
    bool StoppedFromItself(const platform::Thread& thread, const char* what);

    // Callback list: snapshots are taken under the lock and called outside it, so a callback may
    // wait for other threads; unregistering waits until no other thread is inside the entry.
    mutable std::recursive_mutex m_callbackMutex;
    std::vector<std::shared_ptr<CallbackEntry>> m_callbacks;

    std::mutex m_sendListMutex;
    std::vector<CYulCore*> m_sendList;

    std::mutex m_indirectMutex;
    std::unordered_set<tagINDIRECT_CALL_RECORD*> m_indirectRecords;

    std::atomic<int32_t> m_windowDelivery{0};
    std::atomic<int32_t> m_textDelivery{0};
    std::atomic<platform::WindowHandle> m_textWindow{0};

    mutable std::mutex m_lastErrorMutex;
    int32_t m_lastError = YUL_NO_ERROR_YET;
    uint32_t m_lastErrorDetail1 = 0;
    int32_t m_lastErrorDetail2 = 0;

    bool m_logUser = false;
    uint32_t m_threadStopBoundMs = 3000;
};
