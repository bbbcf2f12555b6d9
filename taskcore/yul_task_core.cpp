/*
 * Runs a state machine on a message thread: SendEvent posts a heap record, HookCallback receives
 * it, and RunTaskMessage unpacks it, looks up the row for the current state, calls the handler,
 * changes state and then sends any reserved report. Reports, and in forward-all mode whole
 * messages, can instead be posted to the indirect-call thread, where IndirectCall picks them up.
 * Whatever is posted there is also listed in a mutex-guarded set, and whoever erases the entry
 * owns the object. A separate polling thread is steered by three events. InitializeBaseClass comes
 * first, and ExitBaseClass must run before the object goes away.
 */
#include "taskcore/yul_task_core.h"

#include <cstdio>
#include <new>

#include "board/core/yul_version.h"
#include "platform/ticks.h"

namespace {
// Must equal the length of m_ring in the header, since indexes into that array are taken modulo
// this value.
constexpr uint32_t kRingSize = 32;
// Marks a message the task thread forwarded to the indirect-call thread (forward-all mode).
constexpr uintptr_t kForwardedMarker = 0xC4653602u;
}  // namespace

CYulTaskCore::CYulTaskCore() = default;

// By now the derived part is gone and virtual calls reach only this class's versions, so a derived
// class has to stop its threads in its own destructor, as long as its overrides can still be
// called.
CYulTaskCore::~CYulTaskCore() {
    // Exit must have run; anything left is stopped here before the members go.
    if (m_pollingThread) ExitBaseClass();
    // Runs before the members are destroyed because it needs the forward mutex and set, and may
    // free event records hanging off the forwarded messages.
    DiscardForwarded();
    std::lock_guard lock(m_reportsMutex);
    // Reports that were posted but not taken by the indirect-call thread have no other owner than
    // this set.
    for (ReportRecord* report : m_reportsInFlight) delete report;
    m_reportsInFlight.clear();
}

tagYULRESULT CYulTaskCore::GetDefaultMTBP(tagYUL_TASKCORE_BASE_PARAM* param) {
    if (!param) return YUL_INVALID_ARG;
    *param = {1, 0, 0, 0, 0, 0};
    return YUL_SUCCESS;
}

// Each output may be null. Only the first receives a version; the other four are just zeroed.
tagYULRESULT CYulTaskCore::QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
    for (uint64_t* p : {a, b, c, d, e}) {
        if (p) *p = 0;
    }
    uint64_t version = 0;
    const bool read = YulQueryFileVersion("YulTaskCore.dll", &version) == YUL_SUCCESS;
    if (a) *a = version;
    return read ? YUL_SUCCESS : YUL_FAILED;
}

// ---------------------------------------------------------------- start and stop

tagYULRESULT CYulTaskCore::InitializeBaseClass(void* startArgument) {
    // Starts from the defaults, so a null argument is valid; a given block replaces all six
    // fields, not single ones.
    tagYUL_TASKCORE_BASE_PARAM param;
    GetDefaultMTBP(&param);
    if (startArgument) param = *static_cast<const tagYUL_TASKCORE_BASE_PARAM*>(startArgument);
    // Stored before the core starts its threads, so that even the first message is routed by the
    // right mode.
    m_forwardAll = param.forwardAll;
    const tagYULRESULT result = InitializeYulCore(param.indirectCall, param.priorityBoost, param.taskPriority,
                                                  static_cast<uint32_t>(param.logInterval), this);
    if (result != YUL_SUCCESS) return result;
    // From here on the core is running; without the polling option no polling thread or events
    // exist, and StopPollingThread and WaitStopPolling return at once.
    SetPriorityWaitEvents(param.taskPriority);
    if (!param.polling) return YUL_SUCCESS;

    // All three events exist before the thread starts, because PollingLoop uses them without a
    // null check. Unless StartPolling was called earlier, the new thread goes to sleep as disabled
    // and calls no PollingFunc yet.
    m_pollingStop = platform::Event::create(false, false);
    m_pollingPassEnd = platform::Event::create(true, false);
    m_pollingEnabledEvent = platform::Event::create(true, false);
    if (m_pollingStop && m_pollingPassEnd && m_pollingEnabledEvent) {
        m_pollingThread = platform::Thread::start([this] { return PollingLoop(); }, "YulPolling");
    }
    // A null thread covers both a failed event and a failed start. The events are dropped again so
    // that the other polling methods see no half-built set.
    if (!m_pollingThread) {
        m_pollingStop.reset();
        m_pollingPassEnd.reset();
        m_pollingEnabledEvent.reset();
        return YUL_NO_RESOURCES;
    }
    m_pollingThreadId = m_pollingThread->id();
    return YUL_SUCCESS;
}

void CYulTaskCore::StopPollingThread() {
    if (!m_pollingThread) return;
    // Stop is set before the wake-up below: a thread woken by the enabled event then finds stop
    // already signalled at its next wait and leaves before another pass.
    m_pollingStop->set();
    StartPolling();  // wakes a thread that waits while polling is disabled
    JoinThreadBounded(m_pollingThread, "polling thread", m_pollingStopBoundMs);
    if (m_pollingThread) return;  // stopped from a pass: it ends once the pass returns
    m_pollingThreadId = 0;
    // Undoes the StartPolling used as a wake-up, so a thread started by a later initialisation
    // begins disabled.
    StopPolling();
    // The events may go only after the join, since the loop waits on them and sets the pass-end
    // event as its last step.
    m_pollingStop.reset();
    m_pollingPassEnd.reset();
    m_pollingEnabledEvent.reset();
}

// The order matters: polling ends first, then the core's threads, and only then are leftover
// forwarded messages freed, when no thread is left to take them. The returned result is that of
// the core's exit alone.
tagYULRESULT CYulTaskCore::ExitBaseClass() {
    StopPollingThread();
    const tagYULRESULT result = ExitYulCore();
    DiscardForwarded();
    return result;
}

// ---------------------------------------------------------------- task thread

int32_t CYulTaskCore::ResolveState(int32_t next) const {
    // Turns a table column into a real state. With current 2 and previous 0, column 998 gives 2,
    // column 999 gives 0 and column 1 gives 1. The range is checked by the caller.
    const int32_t current = m_currentState.load();
    if (next == YUL_STATE_STAY) return current;
    if (next == YUL_STATE_PREVIOUS) return m_previousState;
    return next;
}

tagYULRESULT CYulTaskCore::HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    // Forward all: the indirect-call thread does the task thread's work, message by message.
    if (m_forwardAll.load() && ForwardToIndirect(message, wparam, lparam)) return YUL_SUCCESS;
    // Also the fallback when forwarding returned false, so a message is still handled when the
    // other thread is absent or the post fails.
    return RunTaskMessage(message, wparam, lparam);
}

bool CYulTaskCore::ForwardToIndirect(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    const platform::ThreadId target = IndirectCallThreadId();
    if (target == 0) return false;
    auto* forwarded = new (std::nothrow) ForwardedMessage{message, wparam, lparam};
    if (!forwarded) return false;
    {
        // Registered before the post, because the receiver may run before postThreadMessage
        // returns and must already find the entry.
        std::lock_guard lock(m_forwardMutex);
        m_forwarded.insert(forwarded);
    }
    if (platform::postThreadMessage(target, YUL_MSG_TASK_EVENT, kForwardedMarker,
                                    reinterpret_cast<intptr_t>(forwarded))) {
        return true;
    }
    std::lock_guard lock(m_forwardMutex);
    // The set decides ownership even after a reported failure. If the entry is gone, the receiver
    // has it; returning false would make HookCallback run the message a second time.
    if (m_forwarded.erase(forwarded) == 0) return true;  // already taken and run
    delete forwarded;
    return false;
}

// The pointer is used only as a lookup key until the set confirms it, so a value that is not
// registered yields null and is not dereferenced.
CYulTaskCore::ForwardedMessage* CYulTaskCore::TakeForwarded(YUL_PARAM lparam) {
    auto* forwarded = reinterpret_cast<ForwardedMessage*>(lparam);
    std::lock_guard lock(m_forwardMutex);
    return m_forwarded.erase(forwarded) ? forwarded : nullptr;
}

void CYulTaskCore::DiscardForwarded() {
    std::unordered_set<ForwardedMessage*> left;
    {
        std::lock_guard lock(m_forwardMutex);
        // Swapping the set out keeps the lock short and lets DiscardQueuedMessage run without it.
        left.swap(m_forwarded);
    }
    for (ForwardedMessage* forwarded : left) {
        std::unique_ptr<ForwardedMessage> owned(forwarded);
        // The wrapper frees itself, but the message inside may carry its own heap record, such as
        // an event from SendEvent, which has to be freed separately.
        DiscardQueuedMessage(owned->message, static_cast<uintptr_t>(owned->wparam), owned->lparam);
    }
}

tagYULRESULT CYulTaskCore::RunTaskMessage(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    if (message != YUL_MSG_TASK_EVENT) return CYulCore::HookCallback(message, wparam, lparam);

    int32_t event = 0, parameter = 0;
    void* data = nullptr;
    // Frees the event record and leaves its contents in the locals; from here on lparam must not
    // be used as a record again.
    GetEvent(lparam, &event, &parameter, &data);

    // A report sent through the event queue. It is handled ahead of ConvertEvent and the table, so
    // it triggers no handler and no state change, and the ReportRecord in data is owned here.
    if (static_cast<uint32_t>(event) == YUL_RESERVED_REPORT_MARKER) {
        std::unique_ptr<ReportRecord> report(static_cast<ReportRecord*>(data));
        if (!report) return YUL_SUCCESS;
        if (m_indirectReports.load()) {
            PostReportIndirect(*report);
        } else {
            DeliverReport(*report);
        }
        return YUL_SUCCESS;
    }

    // The handlers are this object's own code (the derived class's part of it): a stop that
    // outwaits its bound waits on for a thread in one, since the object must outlive it. A handler
    // marks its own calls out to an application with platform::callOutsideOwner.
    ConvertEvent(&event, &parameter, data);

    tagEVENT_TABLE row{};
    bool haveTable = false;
    bool inRange = false;
    {
        // The row is copied under the lock and the lock released before the handler runs, so a
        // handler can install a new table without deadlocking on this mutex.
        std::lock_guard lock(m_tableMutex);
        haveTable = !m_table.empty();
        const int32_t state = m_currentState.load();
        if (haveTable && event >= 0 && static_cast<uint32_t>(event) < m_eventsPerState && state >= 0 &&
            static_cast<uint32_t>(state) < m_stateCount) {
            // Rows lie state by state: with 4 events per state, state 2 and event 3 read row 2 * 4
            // + 3 = 11.
            row = m_table[static_cast<size_t>(state) * m_eventsPerState + static_cast<uint32_t>(event)];
            inRange = true;
        }
    }
    // Without a table each event goes to handler 0 and its result is ignored, so the state stays
    // as it is.
    if (!haveTable) {
        ExecEventFunc(0, event, parameter, data);
        return YUL_SUCCESS;
    }
    if (!inRange) {
        // An event the table has no row for is handled like a row without handler.
        char text[96];
        std::snprintf(text, sizeof text, "event %d has no row in state %d", event, m_currentState.load());
        ReportTaskProblem(text);
        TerminateEvent(event, parameter, data);
        return YUL_SUCCESS;
    }
    if (row.handler == 0) {
        TerminateEvent(event, parameter, data);
        return YUL_SUCCESS;
    }

    const int32_t result = ExecEventFunc(row.handler, event, parameter, data);
    // Read again after the handler, since a SetTaskTable inside it resets the state to 0. Results
    // other than 0, 1, 2 and 999 keep this value.
    int32_t next = m_currentState.load();
    // Example: in state 2 with previous state 0 and next = {1, 998, 999}, result 0 goes to state
    // 1, result 1 stays in 2 and result 2 returns to 0.
    if (result >= 0 && result <= 2) {
        next = ResolveState(row.next[result]);
    } else if (result == YUL_STATE_PREVIOUS) {
        next = m_previousState;
    }
    {
        // Checked against the current count under the lock, because the handler may have replaced
        // the table with a smaller one.
        std::lock_guard lock(m_tableMutex);
        if (next < 0 || static_cast<uint32_t>(next) >= m_stateCount) {
            next = m_currentState.load();  // a state the table does not have: stay
        }
    }
    // Staying does not touch the previous state, so 999 leads back to the last different state and
    // not to the same one after an event without a change.
    if (next != m_currentState.load()) {
        m_previousState = m_currentState.load();
        m_currentState = next;
    }

    // Sent after the state change, so a receiver that asks for the current state sees the new one.
    // The flag is cleared first; a report reserved during delivery then waits for the next handled
    // event.
    if (m_reportReserved) {
        m_reportReserved = false;
        if (m_indirectReports.load()) {
            PostReportIndirect(m_reservedReport);
        } else {
            DeliverReport(m_reservedReport);
        }
    }
    return YUL_SUCCESS;
}

void CYulTaskCore::ConvertEvent(int32_t*, int32_t*, void*) {}
int32_t CYulTaskCore::ExecEventFunc(int32_t, int32_t, int32_t, void*) { return YULN_STAY; }
void CYulTaskCore::TerminateEvent(int32_t, int32_t, void*) {}
void CYulTaskCore::PollingFunc(void*) {}

void CYulTaskCore::ReportTaskProblem(const char* text) { Log("CYulTaskCore: %s", text); }

void CYulTaskCore::DeliverReport(const ReportRecord& report) {
    CallbackFunc(report.message, report.wparam, report.lparam, report.pointer1, report.pointer2);
}

// Works on a heap copy, since the reserved slot can be reused before the other thread delivers. As
// in ForwardToIndirect, the copy is registered before posting, and after a failed post it is
// deleted only if still registered.
tagYULRESULT CYulTaskCore::PostReportIndirect(const ReportRecord& report) {
    auto* copy = new (std::nothrow) ReportRecord(report);
    if (!copy) return YUL_NO_RESOURCES;
    {
        std::lock_guard lock(m_reportsMutex);
        m_reportsInFlight.insert(copy);
    }
    if (!platform::postThreadMessage(IndirectCallThreadId(), YUL_MSG_TASK_EVENT, YUL_RESERVED_REPORT_MARKER,
                                     reinterpret_cast<intptr_t>(copy))) {
        std::lock_guard lock(m_reportsMutex);
        if (m_reportsInFlight.erase(copy)) delete copy;
        return YUL_FAILED;
    }
    return YUL_SUCCESS;
}

CYulTaskCore::ReportRecord* CYulTaskCore::TakeReport(YUL_PARAM lparam) {
    auto* report = reinterpret_cast<ReportRecord*>(lparam);
    std::lock_guard lock(m_reportsMutex);
    return m_reportsInFlight.erase(report) ? report : nullptr;
}

// Frees data only for report records. For ordinary events, data stays the sender's and is left
// alone.
void CYulTaskCore::FreeEventRecord(EventRecord* record) {
    if (!record) return;
    if (static_cast<uint32_t>(record->event) == YUL_RESERVED_REPORT_MARKER) {
        delete static_cast<ReportRecord*>(record->data);
    }
    delete record;
}

void CYulTaskCore::DiscardQueuedMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // A wparam of 0 is how SendEvent marks its posts. Messages with a marker are not freed here,
    // because their objects belong to the forwarded and in-flight sets.
    if (message == YUL_MSG_TASK_EVENT && wparam == 0) {
        FreeEventRecord(reinterpret_cast<EventRecord*>(lparam));
        return;
    }
    CYulCore::DiscardQueuedMessage(message, wparam, lparam);
}

// ---------------------------------------------------------------- indirect-call thread

int CYulTaskCore::IndirectCall() {
    platform::Message msg;
    while (!m_stopFlag.load()) {
        const int got = platform::getMessage(msg);
        if (got <= 0 || msg.message == YUL_MSG_THREAD_QUIT) break;
        if (msg.message == YUL_MSG_TASK_EVENT && msg.wparam == kForwardedMarker) {
            if (ForwardedMessage* forwarded = TakeForwarded(msg.lparam)) {
                // Copied and freed before running, so nothing leaks if a handler ends the thread
                // by unwinding. For reports below, the unique_ptr serves the same purpose.
                const ForwardedMessage task = *forwarded;
                delete forwarded;
                RunTaskMessage(task.message, task.wparam, task.lparam);
            }
            continue;
        }
        if (msg.message == YUL_MSG_TASK_EVENT && msg.wparam == YUL_RESERVED_REPORT_MARKER) {
            if (ReportRecord* report = TakeReport(msg.lparam)) {
                std::unique_ptr<ReportRecord> owned(report);
                DeliverReport(*owned);
            }
            continue;
        }
        // Taken before the message is checked, so a record attached to a message that is then
        // skipped is still freed.
        tagINDIRECT_CALL_RECORD* record = TakeIndirectRecord(msg.lparam);
        if (msg.message == 0 || msg.lparam == 0) {
            delete record;
            continue;
        }
        if (record) RunIndirectRecord(msg.message, static_cast<YUL_PARAM>(msg.wparam), record);
    }
    return 1;
}

tagYULRESULT CYulTaskCore::ThrowEventIndirectly(platform::WindowHandle window, uint32_t message, YUL_PARAM wparam,
                                                YUL_PARAM lparam, void* pointer) {
    // The three overloads build the same record and differ in the target they fill in: here the
    // window, with thread 0 and no callback.
    auto* record = new (std::nothrow) tagINDIRECT_CALL_RECORD{lparam, 0, window, pointer, nullptr, nullptr, nullptr};
    if (!record) return YUL_NO_RESOURCES;
    return PostIndirectRecord(message, wparam, record);
}

tagYULRESULT CYulTaskCore::ThrowEventIndirectly(platform::ThreadId thread, uint32_t message, YUL_PARAM wparam,
                                                YUL_PARAM lparam, void* pointer) {
    auto* record = new (std::nothrow) tagINDIRECT_CALL_RECORD{lparam, thread, 0, pointer, nullptr, nullptr, nullptr};
    if (!record) return YUL_NO_RESOURCES;
    return PostIndirectRecord(message, wparam, record);
}

tagYULRESULT CYulTaskCore::ThrowEventIndirectly(YUL_CALLBACK callback, uint32_t message, YUL_PARAM wparam,
                                                YUL_PARAM lparam, void* pointer1, void* pointer2, void* userData) {
    auto* record =
        new (std::nothrow) tagINDIRECT_CALL_RECORD{lparam, 0, 0, pointer1, pointer2, callback, userData};
    if (!record) return YUL_NO_RESOURCES;
    return PostIndirectRecord(message, wparam, record);
}

tagYULRESULT CYulTaskCore::SetIndirectCallCallback(int32_t flag) {
    // Refused without an indirect-call thread, as reports would then be posted to thread id 0. A
    // nonzero flag reroutes later deliveries, including a report already reserved.
    if (IndirectCallThreadId() == 0) return YUL_FAILED;
    m_indirectReports = flag;
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- events and reports

tagYULRESULT CYulTaskCore::SendEvent(int32_t event, int32_t parameter, void* data) {
    if (WaitEventsThreadId() == 0) return YUL_FAILED;
    std::lock_guard lock(m_eventMutex);
    auto* record = new (std::nothrow) EventRecord{event, parameter, data};
    if (!record) return YUL_FAILED;
    if (!platform::postThreadMessage(WaitEventsThreadId(), YUL_MSG_TASK_EVENT, 0, reinterpret_cast<intptr_t>(record))) {
        delete record;  // the caller keeps ownership of `data`
        return YUL_FAILED;
    }
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::GetEvent(YUL_PARAM recordParam, int32_t* event, int32_t* parameter, void** data) {
    // Takes ownership and frees the record on return, so each record may be read only once. A null
    // record leaves the outputs untouched.
    std::unique_ptr<EventRecord> record(reinterpret_cast<EventRecord*>(recordParam));
    if (!record) return YUL_INVALID_ARG;
    if (event) *event = record->event;
    if (parameter) *parameter = record->parameter;
    if (data) *data = record->data;
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::ReserveReportAbove(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                              void* pointer2, int immediate) {
    const ReportRecord report{message, wparam, lparam, pointer1, pointer2};
    // Immediate reports skip the single reserved slot. They go to the indirect-call thread or, as
    // a marked event, to the end of the task queue, behind events already posted.
    if (immediate) {
        if (m_indirectReports.load()) return PostReportIndirect(report) == YUL_SUCCESS ? YUL_SUCCESS : YUL_FAILED;
        auto* copy = new (std::nothrow) ReportRecord(report);
        if (!copy) return YUL_NO_RESOURCES;
        if (SendEvent(static_cast<int32_t>(YUL_RESERVED_REPORT_MARKER), 0, copy) != YUL_SUCCESS) {
            delete copy;
            return YUL_FAILED;
        }
        return YUL_SUCCESS;
    }
    // There is one slot, and the first report keeps it; a second one before delivery is refused
    // and not stored over it.
    if (m_reportReserved) {
        char text[96];
        std::snprintf(text, sizeof text, "report %u refused: report %u is still waiting", message,
                      m_reservedReport.message);
        ReportTaskProblem(text);
        return YUL_FAILED;
    }
    m_reservedReport = report;
    m_reportReserved = true;
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- tables

tagYULRESULT CYulTaskCore::SetTaskTable(const tagEVENT_TABLE* table, uint32_t states, uint32_t eventsPerState) {
    if (!table || states == 0 || eventsPerState == 0) return YUL_INVALID_ARG;
    // Reads states * eventsPerState rows, so the caller's array must be that long; it may be freed
    // afterwards. Copying before the lock keeps the lock short.
    std::vector<tagEVENT_TABLE> copy(table, table + static_cast<size_t>(states) * eventsPerState);
    std::lock_guard lock(m_tableMutex);
    m_table = std::move(copy);
    m_stateCount = states;
    m_eventsPerState = eventsPerState;
    // The old state may not exist in the new table, so each installation starts again at state 0.
    m_currentState = 0;
    m_previousState = 0;
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::SetTaskTable(const tagEVENT_TABLE2* table, uint32_t states, uint32_t eventsPerState) {
    if (!table || states == 0 || eventsPerState == 0) return YUL_INVALID_ARG;
    // Rows without an entry keep handler 0, which sends their events to TerminateEvent.
    std::vector<tagEVENT_TABLE> dense(static_cast<size_t>(states) * eventsPerState, tagEVENT_TABLE{0, {0, 0, 0}});
    for (uint32_t s = 0; s < states; ++s) {
        for (uint32_t i = 0; i < eventsPerState; ++i) {
            const tagEVENT_TABLE2& entry = table[static_cast<size_t>(s) * eventsPerState + i];
            // Ends only this state's list: the next state still starts eventsPerState entries
            // later, so short lists need padding, while a full list needs no end mark.
            if (entry.event == -1) break;
            // An entry for an event the table has no row for is left out.
            if (entry.event < 0 || static_cast<uint32_t>(entry.event) >= eventsPerState) continue;
            // The entry's event number, not its position, picks the row: with 4 events per state,
            // event 2 of state 1 lands in row 6. If an event is listed twice, the later entry
            // wins.
            dense[static_cast<size_t>(s) * eventsPerState + static_cast<uint32_t>(entry.event)] =
                tagEVENT_TABLE{entry.handler, {entry.next[0], entry.next[1], entry.next[2]}};
        }
    }
    return SetTaskTable(dense.data(), states, eventsPerState);
}

tagYULRESULT CYulTaskCore::ResetTaskTable() {
    std::lock_guard lock(m_tableMutex);
    // An empty table switches RunTaskMessage back to calling handler 0 for each event. The current
    // state is not reset here.
    m_table.clear();
    m_stateCount = 0;
    m_eventsPerState = 0;
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::GetCurrentState(int32_t* state) {
    if (state) *state = m_currentState.load();
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- polling

uint32_t CYulTaskCore::NextPollingWait(uint32_t intervalMs, uint32_t runMs) {
    // Subtracts the pass time and 5 ms from the interval: 100 with a 30 ms pass waits 65, and with
    // 95 waits 0. From 96 on the unsigned subtraction would wrap, so a fixed 100 ms is used.
    if (intervalMs < runMs + 5) return 100;
    return intervalMs - runMs - 5;
}

uint32_t CYulTaskCore::PollingLoop() {
    uint32_t wait = m_pollingInterval.load();
    for (;;) {
        m_pollingPassEnd->set();
        if (!m_pollingEnabled.load()) {
            // Disabled: sleep until polling is started again or the thread is told to end.
            platform::Waitable* objects[] = {m_pollingStop.get(), m_pollingEnabledEvent.get()};
            if (platform::waitForMultipleObjects(objects, platform::kInfinite) == platform::kWaitObject0) break;
        }
        // The stop event doubles as the sleep: a timeout means the next pass is due, a signal ends
        // the thread at once. The first pass therefore comes one interval after polling is
        // enabled.
        if (platform::waitForSingleObject(*m_pollingStop, wait) == platform::kWaitObject0) break;
        // Must come before the enabled flag is read. A pass that still saw the flag set has then
        // already cleared this event, so StopPolling followed by WaitStopPolling cannot miss it.
        m_pollingPassEnd->reset();
        const uint32_t start = platform::tickCount();
        if (m_pollingEnabled.load()) PollingFunc(this);  // own code, as the handlers are
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        const uint32_t run = platform::tickCount() - start;
        wait = NextPollingWait(m_pollingInterval.load(), run);
    }
    m_pollingPassEnd->set();
    return 1;
}

bool CYulTaskCore::OnPollingThread() const {
    return m_pollingThreadId.load() != 0 && platform::currentThreadId() == m_pollingThreadId.load();
}

tagYULRESULT CYulTaskCore::SetPollingInterval(uint32_t ms) {
    // Takes effect when the next wait is computed; a sleep already under way keeps its old length.
    m_pollingInterval = ms;
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::GetPollingInterval(uint32_t* ms) {
    if (!ms) return YUL_INVALID_ARG;
    *ms = m_pollingInterval.load();
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::StartPolling() {
    // The flag is set before the event, so a thread woken by the event finds polling enabled and
    // does not skip the pass.
    m_pollingEnabled = 1;
    if (m_pollingEnabledEvent) m_pollingEnabledEvent->set();
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::StopPolling() {
    // Does not wait: a pass already running continues. Call WaitStopPolling afterwards when its
    // end matters.
    m_pollingEnabled = 0;
    if (m_pollingEnabledEvent) m_pollingEnabledEvent->reset();
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::WaitStopPolling() {
    // A pass that waited for its own end would block until the timeout, so the polling thread gets
    // success at once.
    if (OnPollingThread() || !m_pollingPassEnd) return YUL_SUCCESS;
    // Ten intervals, so 1000 ms at the default of 100.
    const uint32_t bound = m_pollingInterval.load() * 10;
    return platform::waitForSingleObject(*m_pollingPassEnd, bound) == platform::kWaitObject0 ? YUL_SUCCESS
                                                                                             : YUL_TIMEOUT;
}

// ---------------------------------------------------------------- status sets

// Both sets share one lock, so a check of the pair sees a consistent state.
uint32_t CYulTaskCore::GetWishStatus() { return UpdateStatus(m_wishStatus, [](uint32_t v) { return v; }); }
uint32_t CYulTaskCore::SetWishStatus(uint32_t value) {
    return UpdateStatus(m_wishStatus, [=](uint32_t) { return value; });
}
uint32_t CYulTaskCore::ClrWishStatus() { return UpdateStatus(m_wishStatus, [](uint32_t) { return 0u; }); }
uint32_t CYulTaskCore::SetBitWishStatus(uint32_t bits) {
    return UpdateStatus(m_wishStatus, [=](uint32_t v) { return v | bits; });
}
uint32_t CYulTaskCore::ClrBitWishStatus(uint32_t bits) {
    // Returns the new set, as the other changing calls do: 7 with bits 2 cleared gives 5.
    return UpdateStatus(m_wishStatus, [=](uint32_t v) { return v & ~bits; });
}
// Returns the matching bits, not a yes or no: status 6 checked with 3 gives 2. To test that all
// bits are set, compare the result with the mask.
uint32_t CYulTaskCore::ChkBitWishStatus(uint32_t bits) { return GetWishStatus() & bits; }
uint32_t CYulTaskCore::GetCompleteStatus() { return UpdateStatus(m_completeStatus, [](uint32_t v) { return v; }); }
uint32_t CYulTaskCore::SetCompleteStatus(uint32_t value) {
    return UpdateStatus(m_completeStatus, [=](uint32_t) { return value; });
}
uint32_t CYulTaskCore::ClrCompleteStatus() { return UpdateStatus(m_completeStatus, [](uint32_t) { return 0u; }); }
uint32_t CYulTaskCore::SetBitCompleteStatus(uint32_t bits) {
    return UpdateStatus(m_completeStatus, [=](uint32_t v) { return v | bits; });
}
uint32_t CYulTaskCore::ClrBitCompleteStatus(uint32_t bits) {
    return UpdateStatus(m_completeStatus, [=](uint32_t v) { return v & ~bits; });
}
uint32_t CYulTaskCore::ChkBitCompleteStatus(uint32_t bits) { return GetCompleteStatus() & bits; }
uint32_t CYulTaskCore::ClrStatus() {
    // One lock for both assignments, so ChkStatus cannot see one set cleared and the other not.
    std::lock_guard lock(m_statusMutex);
    m_wishStatus = 0;
    m_completeStatus = 0;
    return 0;
}
uint32_t CYulTaskCore::ChkStatus() {
    std::lock_guard lock(m_statusMutex);
    // Compares whole sets, so two empty sets also count as complete and give 1.
    return m_wishStatus == m_completeStatus ? 1 : 0;
}

// ---------------------------------------------------------------- message ring

tagYULRESULT CYulTaskCore::SetMessageQueue(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    std::lock_guard lock(m_ringMutex);
    // Fullness is judged by the count, because read and write positions coincide both when the
    // ring is empty and when it is full.
    if (m_ringCount == kRingSize) {
        ++m_ringRefused;
        return YUL_FAILED;
    }
    // The write position is derived from the read position: reading at 30 with 5 entries waiting
    // puts the new one in slot 35 % 32 = 3.
    m_ring[(m_ringRead + m_ringCount) % kRingSize] = {message, wparam, lparam};
    ++m_ringCount;
    return YUL_SUCCESS;
}

tagYULRESULT CYulTaskCore::GetMessageQueue(uint32_t* message, YUL_PARAM* wparam, YUL_PARAM* lparam) {
    std::lock_guard lock(m_ringMutex);
    if (m_ringCount == 0) return YUL_FAILED;
    const RingEntry& entry = m_ring[m_ringRead];
    // Null outputs are skipped, but the entry is still consumed, so a call with three nulls drops
    // the oldest message.
    if (message) *message = entry.message;
    if (wparam) *wparam = entry.wparam;
    if (lparam) *lparam = entry.lparam;
    m_ringRead = (m_ringRead + 1) % kRingSize;
    --m_ringCount;
    return YUL_SUCCESS;
}
