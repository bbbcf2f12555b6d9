#pragma once
// CYulTaskCore: a device object whose message thread runs a state/event table. Events posted as
// message 1130 each run the handler the current state's row names; the handler's result picks
// the next state. Reports reserved by a handler go out after that state change; reports and
// indirect calls may run on the indirect-call thread; an optional polling thread calls
// PollingFunc at a fixed period; two status bit sets (wish, complete) and a small message ring
// complete the class.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "board/core/yul_core.h"

// One row of the dense table: rows are stored state by state (state × events per state + event).
struct tagEVENT_TABLE {
    int32_t handler;  // 0: no handler
    int32_t next[3];  // next state for handler results 0, 1, 2; 998 stay, 999 previous
};
static_assert(sizeof(tagEVENT_TABLE) == 16);

// One entry of the sparse table; an event index of -1 ends a state's list.
struct tagEVENT_TABLE2 {
    int32_t event;
    int32_t handler;
    int32_t next[3];
};
static_assert(sizeof(tagEVENT_TABLE2) == 20);

struct tagYUL_TASKCORE_BASE_PARAM {
    int32_t priorityBoost;     // default 1
    int32_t taskPriority;      // default 0, normal
    int32_t indirectCall;      // default 0
    int32_t polling;           // default 0
    int32_t forwardAll;        // default 0
    int32_t logInterval;       // default 0: no log share
};
static_assert(sizeof(tagYUL_TASKCORE_BASE_PARAM) == 24);

// Marks an event record that carries a report, and a report message on the indirect-call thread.
inline constexpr uint32_t YUL_RESERVED_REPORT_MARKER = 0xC4653601u;

inline constexpr int32_t YUL_STATE_STAY = 998;
inline constexpr int32_t YUL_STATE_PREVIOUS = 999;

class CYulTaskCore : public CYulCore {
public:
    CYulTaskCore();
    ~CYulTaskCore() override;

    tagYULRESULT Reset() override { return YUL_SUCCESS; }
    tagYULRESULT SetDefaultState() override { return YUL_SUCCESS; }
    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override;
    tagYULRESULT QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) override;
    tagYULRESULT InitializeBaseClass(void* startArgument) override;
    tagYULRESULT ExitBaseClass() override;
    tagYULRESULT ThrowEventIndirectly(platform::WindowHandle window, uint32_t message, YUL_PARAM wparam,
                                      YUL_PARAM lparam, void* pointer) override;
    tagYULRESULT ThrowEventIndirectly(platform::ThreadId thread, uint32_t message, YUL_PARAM wparam,
                                      YUL_PARAM lparam, void* pointer) override;
    int IndirectCall() override;

    // ---- operations added by the task core, in slot order ----
    // ConvertEvent, ExecEventFunc, TerminateEvent and PollingFunc run as the object's own code: a
    // thread is never let go inside them (a stop waits the core's longer bound for it to leave),
    // so an override that calls out to an application marks that call with
    // platform::callOutsideOwner; a thread let go in there ends as the call returns, unwinding
    // through the handler, which therefore holds none of the object's locks across the call.
    // A handler must not stop its own object (Exit, ExitBaseClass): a thread cannot wait for
    // itself, so such a stop is refused with a log line and leaves the object half stopped.
    virtual void ConvertEvent(int32_t* event, int32_t* parameter, void* data);                          // 39
    virtual int32_t ExecEventFunc(int32_t handler, int32_t event, int32_t parameter, void* data);       // 40
    virtual void TerminateEvent(int32_t event, int32_t parameter, void* data);                          // 41
    virtual tagYULRESULT SetTaskTable(const tagEVENT_TABLE* table, uint32_t states, uint32_t eventsPerState);  // 42
    virtual tagYULRESULT ReserveReportAbove(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                            void* pointer2, int immediate);                            // 43
    virtual tagYULRESULT SendEvent(int32_t event, int32_t parameter, void* data);                      // 44
    virtual tagYULRESULT GetEvent(YUL_PARAM record, int32_t* event, int32_t* parameter, void** data);  // 45
    virtual void PollingFunc(void* object);                                                            // 46

    static tagYULRESULT GetDefaultMTBP(tagYUL_TASKCORE_BASE_PARAM* param);
    tagYULRESULT SetTaskTable(const tagEVENT_TABLE2* table, uint32_t states, uint32_t eventsPerState);
    tagYULRESULT ResetTaskTable();
    tagYULRESULT GetCurrentState(int32_t* state);
    tagYULRESULT SetIndirectCallCallback(int32_t flag);
    tagYULRESULT ThrowEventIndirectly(YUL_CALLBACK callback, uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam,
                                      void* pointer1, void* pointer2, void* userData);

    tagYULRESULT SetPollingInterval(uint32_t ms);
    tagYULRESULT GetPollingInterval(uint32_t* ms);
    tagYULRESULT StartPolling();
    tagYULRESULT StopPolling();
    tagYULRESULT WaitStopPolling();
    // The polling thread's next wait after a pass that ran `runMs`.
    static uint32_t NextPollingWait(uint32_t intervalMs, uint32_t runMs);

    uint32_t GetWishStatus();
    uint32_t SetWishStatus(uint32_t value);
    uint32_t ClrWishStatus();
    uint32_t SetBitWishStatus(uint32_t bits);
    uint32_t ClrBitWishStatus(uint32_t bits);
    uint32_t ChkBitWishStatus(uint32_t bits);
    uint32_t GetCompleteStatus();
    uint32_t SetCompleteStatus(uint32_t value);
    uint32_t ClrCompleteStatus();
    uint32_t SetBitCompleteStatus(uint32_t bits);
    uint32_t ClrBitCompleteStatus(uint32_t bits);
    uint32_t ChkBitCompleteStatus(uint32_t bits);
    uint32_t ClrStatus();
    uint32_t ChkStatus();

protected:
    // A ring of 32 messages. A write that would overtake the reader is refused (1) and counted,
    // so unread messages are never lost silently.
    tagYULRESULT SetMessageQueue(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam);
    tagYULRESULT GetMessageQueue(uint32_t* message, YUL_PARAM* wparam, YUL_PARAM* lparam);
    uint32_t RefusedRingWrites() const { return m_ringRefused; }
    // Bound for the polling thread's stop (5000 ms); tests may shorten it.
    void SetPollingStopBound(uint32_t ms) { m_pollingStopBoundMs = ms; }
    // The polling part of ExitBaseClass: ends the polling thread within its bound (a pass still
    // running is waited for as own code, then given up). For a class whose passes use members it
    // frees before ExitBaseClass: it calls this first.
    void StopPollingThread();

    void DiscardQueuedMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    // Told when a reserved report is refused because another waits, or an event has no row.
    virtual void ReportTaskProblem(const char* text);

private:
    struct EventRecord {
        int32_t event;
        int32_t parameter;
        void* data;
    };
    struct ForwardedMessage {
        uint32_t message;
        YUL_PARAM wparam;
        YUL_PARAM lparam;
    };
    struct ReportRecord {
        uint32_t message;
        YUL_PARAM wparam;
        YUL_PARAM lparam;
        void* pointer1;
        void* pointer2;
    };

    // The task thread's work for one message: the event table for 1130, the base otherwise.
    tagYULRESULT RunTaskMessage(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam);
    // Forward-all mode: hands the message to the indirect-call thread, wrapped in a record and
    // marked as reports are; false when there is no such thread or the post failed (the task
    // thread then runs it itself).
    bool ForwardToIndirect(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam);
    ForwardedMessage* TakeForwarded(YUL_PARAM lparam);
    // Frees what forwarded messages that never ran still own (after both threads have ended).
    void DiscardForwarded();
    void DeliverReport(const ReportRecord& report);
    tagYULRESULT PostReportIndirect(const ReportRecord& report);
    ReportRecord* TakeReport(YUL_PARAM lparam);
    void FreeEventRecord(EventRecord* record);
    uint32_t PollingLoop();
    template <class Change>
    uint32_t UpdateStatus(uint32_t& set, Change change) {
        std::lock_guard lock(m_statusMutex);
        set = change(set);
        return set;
    }
    bool OnPollingThread() const;
    int32_t ResolveState(int32_t column) const;

    // Polling.
    std::unique_ptr<platform::Thread> m_pollingThread;
    std::atomic<platform::ThreadId> m_pollingThreadId{0};
    std::unique_ptr<platform::Event> m_pollingStop;     // auto-reset
    std::unique_ptr<platform::Event> m_pollingPassEnd;  // manual-reset: set while no pass runs
    std::unique_ptr<platform::Event> m_pollingEnabledEvent;  // manual-reset: set while enabled
    std::atomic<int32_t> m_pollingEnabled{0};
    std::atomic<uint32_t> m_pollingInterval{100};
    uint32_t m_pollingStopBoundMs = 5000;

    std::atomic<int32_t> m_indirectReports{0};
    std::atomic<int32_t> m_forwardAll{0};

    // Touched only on the task thread (handlers reserve reports there).
    bool m_reportReserved = false;
    ReportRecord m_reservedReport{};

    // The table; installed and read on the task thread or before it runs.
    std::mutex m_tableMutex;
    std::vector<tagEVENT_TABLE> m_table;
    uint32_t m_stateCount = 0;
    uint32_t m_eventsPerState = 0;
    std::atomic<int32_t> m_currentState{0};
    int32_t m_previousState = 0;

    std::mutex m_eventMutex;
    std::mutex m_statusMutex;
    uint32_t m_wishStatus = 0;
    uint32_t m_completeStatus = 0;

    // Messages forwarded to the indirect-call thread and not yet taken there.
    std::mutex m_forwardMutex;
    std::unordered_set<ForwardedMessage*> m_forwarded;

    std::mutex m_reportsMutex;
    std::unordered_set<ReportRecord*> m_reportsInFlight;

    std::mutex m_ringMutex;
    struct RingEntry {
        uint32_t message;
        YUL_PARAM wparam;
        YUL_PARAM lparam;
    };
    RingEntry m_ring[32]{};
    uint32_t m_ringRead = 0;
    uint32_t m_ringCount = 0;
    uint32_t m_ringRefused = 0;
};
