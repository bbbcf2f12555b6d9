#include "board/core/yul_core.h"

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "board/core/yul_log_task.h"
#include "board/core/yul_version.h"
#include "platform/ticks.h"

// One registered callback. Deliveries count themselves in `inflight` so that unregistering can
// wait until no other thread is still inside the function. The count has its own lock: a delivery
// ends on a thread that may have been let go, after the object itself has gone.
struct CYulCore::CallbackEntry {
    explicit CallbackEntry(const tagCALLBACK_FUNC& registered) : func(registered) {}
    tagCALLBACK_FUNC func;
    std::mutex mutex;
    std::condition_variable done;
    int inflight = 0;      // guarded by `mutex`
    bool removed = false;  // unregistered: deliveries still holding it skip it; guarded by `mutex`
    bool ownCode = false;  // the object's own code (RegisterOwnCallback); guarded by the list lock
};

// A callback taken from the list for one delivery, called outside the list lock. It holds one
// in-flight count of its entry from the snapshot until it ends or goes, so every way out of a
// delivery (a let-go thread leaves by an exception) gives the count back. The thread that took
// it lists the entry in t_deliveringEntries meanwhile; a delivery never changes threads.
struct CYulCore::Delivery {
    Delivery() = default;
    explicit Delivery(const std::shared_ptr<CallbackEntry>& taken)
        : entry(taken), function(taken->func.function), userData(taken->func.userData), ownCode(taken->ownCode) {
        {
            std::lock_guard lock(entry->mutex);
            ++entry->inflight;
        }
        t_deliveringEntries.push_back(entry.get());
    }
    Delivery(Delivery&& other) noexcept = default;
    Delivery& operator=(Delivery&& other) noexcept {
        if (this != &other) {
            End();
            entry = std::move(other.entry);
            function = other.function;
            userData = other.userData;
            ownCode = other.ownCode;
        }
        return *this;
    }
    ~Delivery() { End(); }

    // Gives the count back; touches the entry only, never the object.
    void End() {
        const std::shared_ptr<CallbackEntry> ended = std::move(entry);
        if (!ended) return;
        const auto held = std::find(t_deliveringEntries.rbegin(), t_deliveringEntries.rend(), ended.get());
        if (held != t_deliveringEntries.rend()) t_deliveringEntries.erase(std::next(held).base());
        {
            std::lock_guard lock(ended->mutex);
            --ended->inflight;
        }
        ended->done.notify_all();
    }

    std::shared_ptr<CallbackEntry> entry;
    YUL_CALLBACK function = nullptr;
    void* userData = nullptr;
    bool ownCode = false;
};

thread_local std::vector<const CYulCore::CallbackEntry*> CYulCore::t_deliveringEntries;

namespace {

constexpr uint32_t kThreadStartBoundMs = 5000;
constexpr uint32_t kUnregisterBoundMs = 5000;
// A thread let go after its stop bound may still run in the object's own code (not in a callback):
// it is given this long to leave it before the object is given up all the same.
constexpr uint32_t kThreadLeaveObjectLimitMs = 60000;

// The process-wide hidden callback window and its owner.
std::mutex g_windowMutex;
platform::WindowHandle g_callbackWindow = 0;
CYulCore* g_callbackWindowOwner = nullptr;
char g_windowClass[64] = "Dummy";

// The calling thread's log line (see GetLogPointer).
thread_local std::vector<char> t_logLine;

// A callback as window text: six comma-separated numbers, pointers in full width.
void SendCallbackText(platform::WindowHandle window, uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam,
                      void* pointer1, void* pointer2, void* sixth) {
    char text[256];
    std::snprintf(text, sizeof text, "%" PRIdPTR ",%" PRIdPTR ",%" PRIdPTR ",%" PRIuPTR ",%" PRIuPTR ",%" PRIuPTR,
                  static_cast<intptr_t>(message), wparam, lparam, reinterpret_cast<uintptr_t>(pointer1),
                  reinterpret_cast<uintptr_t>(pointer2), reinterpret_cast<uintptr_t>(sixth));
    platform::sendMessage(window, platform::kMsgSetText, 0, reinterpret_cast<intptr_t>(text));
}

}  // namespace

// ---------------------------------------------------------------- construction

CYulCore::CYulCore() {
    RegisterCallback(&CYulCore::NoCallback, this);
}

CYulCore::~CYulCore() {
    // Exit must have stopped the threads; a thread still running here would use a freed object.
    if (m_indirectThread) StopThread(m_indirectThread, "indirect-call thread", true);
    if (m_waitThread) StopThread(m_waitThread, "message thread", true);
    DrainIndirectRecords();
    if (m_logUser) NoLog();
    {
        std::lock_guard lock(g_windowMutex);
        if (g_callbackWindowOwner == this) {
            platform::destroyWindow(g_callbackWindow);
            g_callbackWindow = 0;
            g_callbackWindowOwner = nullptr;
        }
    }
}

// ---------------------------------------------------------------- simple slots

tagYULRESULT CYulCore::GetCurrentSpec(int32_t*, int32_t*) { return YUL_NOT_SUPPORTED; }
tagYULRESULT CYulCore::GetDefaultSpec(int32_t*, int32_t*) { return YUL_NOT_SUPPORTED; }
tagYULRESULT CYulCore::SetCallbackCondition(int32_t, uint32_t, int32_t, int32_t) { return YUL_NOT_SUPPORTED; }
tagYULRESULT CYulCore::QueryComponentCategory(int32_t*, int32_t*) { return YUL_NOT_SUPPORTED; }

tagYULRESULT CYulCore::NoCallback(uint32_t, YUL_PARAM, YUL_PARAM, void*, void*, void*) { return YUL_SUCCESS; }

tagYULRESULT CYulCore::HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    return CallbackFunc(message, wparam, lparam, nullptr, this);
}

int32_t CYulCore::GetLastYulErr(uint32_t* detail1, int32_t* detail2) {
    std::lock_guard lock(m_lastErrorMutex);
    if (detail1) *detail1 = m_lastErrorDetail1;
    if (detail2) *detail2 = m_lastErrorDetail2;
    return m_lastError;
}

void CYulCore::SetLastYulErr(int32_t code, uint32_t detail1, int32_t detail2) {
    std::lock_guard lock(m_lastErrorMutex);
    m_lastError = code;
    m_lastErrorDetail1 = detail1;
    m_lastErrorDetail2 = detail2;
}

tagYULRESULT CYulCore::AllocateMemory(void** out, int32_t byteCount) {
    if (!out) return YUL_INVALID_ARG;
    *out = byteCount > 0 ? std::malloc(static_cast<size_t>(byteCount)) : nullptr;
    return *out ? YUL_SUCCESS : YUL_NO_RESOURCES;
}

tagYULRESULT CYulCore::FreeMemory(void* block) {
    std::free(block);
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- callback list

void CYulCore::RemovePlaceholderLocked() {
    auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                           [](const auto& e) { return e->func.function == &CYulCore::NoCallback; });
    if (it != m_callbacks.end()) m_callbacks.erase(it);
}

tagYULRESULT CYulCore::RegisterCallback(YUL_CALLBACK function, void* userData) {
    if (!function) return YUL_INVALID_ARG;
    std::lock_guard lock(m_callbackMutex);
    auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                           [&](const auto& e) { return e->func.function == function; });
    if (it != m_callbacks.end()) {
        auto entry = *it;
        entry->func.userData = userData;
        m_callbacks.erase(it);
        m_callbacks.insert(m_callbacks.begin(), entry);
        return YUL_SUCCESS;
    }
    if (function != &CYulCore::NoCallback) RemovePlaceholderLocked();
    std::shared_ptr<CallbackEntry> entry(new (std::nothrow) CallbackEntry{{function, userData}});
    if (!entry) return YUL_NO_RESOURCES;
    m_callbacks.insert(m_callbacks.begin(), std::move(entry));
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::RegisterOwnCallback(YUL_CALLBACK function, void* userData) {
    std::lock_guard lock(m_callbackMutex);
    const tagYULRESULT result = CYulCore::RegisterCallback(function, userData);
    if (result == YUL_SUCCESS) m_callbacks.front()->ownCode = true;
    return result;
}

tagYULRESULT CYulCore::RegisterCallbackEx(YUL_CALLBACK function, void* userData) {
    if (!function) return YUL_INVALID_ARG;
    std::lock_guard lock(m_callbackMutex);
    auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                           [&](const auto& e) { return e->func.function == function; });
    if (it != m_callbacks.end()) return YUL_SUCCESS;
    if (function != &CYulCore::NoCallback) RemovePlaceholderLocked();
    std::shared_ptr<CallbackEntry> entry(new (std::nothrow) CallbackEntry{{function, userData}});
    if (!entry) return YUL_NO_RESOURCES;
    m_callbacks.push_back(std::move(entry));
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::UnregisterCallbackEx(YUL_CALLBACK function, void* /*userData*/) {
    if (!function) return YUL_INVALID_ARG;
    std::shared_ptr<CallbackEntry> removed;
    {
        std::lock_guard lock(m_callbackMutex);
        auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                               [&](const auto& e) { return e->func.function == function; });
        if (it == m_callbacks.end()) return YUL_SUCCESS;
        removed = *it;
        m_callbacks.erase(it);
        if (m_callbacks.empty()) {
            std::shared_ptr<CallbackEntry> placeholder(
                new (std::nothrow) CallbackEntry{{&CYulCore::NoCallback, this}});
            if (placeholder) m_callbacks.push_back(std::move(placeholder));
        }
    }
    // Once this returns the function is not running on another thread and will not be called again.
    WaitUntilNotDelivering(removed);
    return YUL_SUCCESS;
}

void CYulCore::WaitUntilNotDelivering(const std::shared_ptr<CallbackEntry>& entry) {
    // This thread's own deliveries (the callback unregistering itself, or one that the delivery
    // under way would call next) are not waited for: they skip the entry from now on.
    const int own = static_cast<int>(
        std::count(t_deliveringEntries.begin(), t_deliveringEntries.end(), entry.get()));
    std::unique_lock lock(entry->mutex);
    entry->removed = true;
    if (!entry->done.wait_for(lock, std::chrono::milliseconds(kUnregisterBoundMs),
                              [&] { return entry->inflight <= own; })) {
        std::fprintf(stderr, "CYulCore: a callback still ran %u ms after it was unregistered\n", kUnregisterBoundMs);
    }
}

intptr_t CYulCore::SearchCallback(YUL_CALLBACK function) {
    std::lock_guard lock(m_callbackMutex);
    for (size_t i = 0; i < m_callbacks.size(); ++i) {
        if (m_callbacks[i]->func.function == function) return static_cast<intptr_t>(i);
    }
    return -1;
}

intptr_t CYulCore::SearchCallback(YUL_CALLBACK function, void* userData) {
    std::lock_guard lock(m_callbackMutex);
    for (size_t i = 0; i < m_callbacks.size(); ++i) {
        if (m_callbacks[i]->func.function == function && m_callbacks[i]->func.userData == userData) {
            return static_cast<intptr_t>(i);
        }
    }
    return -1;
}

std::vector<CYulCore::Delivery> CYulCore::SnapshotAll() {
    std::vector<Delivery> out;
    std::lock_guard lock(m_callbackMutex);
    out.reserve(m_callbacks.size());
    for (const auto& e : m_callbacks) out.emplace_back(e);
    return out;
}

bool CYulCore::SnapshotFirst(Delivery& out) {
    std::lock_guard lock(m_callbackMutex);
    if (m_callbacks.empty()) return false;
    out = Delivery(m_callbacks.front());
    return true;
}

bool CYulCore::SnapshotFunction(YUL_CALLBACK function, Delivery& out) {
    std::lock_guard lock(m_callbackMutex);
    for (const auto& e : m_callbacks) {
        if (e->func.function == function) {
            out = Delivery(e);
            return true;
        }
    }
    return false;
}

// Calls one snapshotted callback and gives its in-flight count back.
tagYULRESULT CYulCore::DeliverToEntry(Delivery& delivery, uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam,
                                      void* pointer1, void* pointer2) {
    bool removed = false;
    {
        std::lock_guard lock(delivery.entry->mutex);
        removed = delivery.entry->removed;
    }
    if (removed) {
        delivery.End();  // unregistered since the snapshot
        return YUL_SUCCESS;
    }
    if (delivery.ownCode && IsOwnThread() && platform::OwnerCodeExit::outsideOwner()) {
        // One of the object's threads that already counts as outside it: it could be let go inside
        // the object's own code, and go on in an object that is gone. (A thread of another owner is
        // never let go by this object.)
        std::fprintf(stderr, "CYulCore: an own callback was delivered inside a call out of the object\n");
        std::abort();
    }
    // The application's code: a thread let go while in there does not come back into the object;
    // the count then goes back as `delivery` goes. The object's own callbacks mark their calls out
    // to the application themselves.
    const auto call = [&] { return delivery.function(message, wparam, lparam, pointer1, pointer2, delivery.userData); };
    const tagYULRESULT result = delivery.ownCode ? call() : platform::callOutsideOwner(call);
    delivery.End();
    return result;
}

// ---------------------------------------------------------------- delivery

bool CYulCore::TextDeliveryActive(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                  void* pointer2) {
    const platform::WindowHandle window = m_textWindow.load();
    if (!m_textDelivery.load() || window == 0) return false;
    void* firstUser = nullptr;
    {
        std::lock_guard lock(m_callbackMutex);
        if (!m_callbacks.empty()) firstUser = m_callbacks.front()->func.userData;
    }
    platform::callOutsideOwner(
        [&] { SendCallbackText(window, message, wparam, lparam, pointer1, pointer2, firstUser); });
    return true;
}

tagYULRESULT CYulCore::PostRecordToWindow(tagCALLBACK_EX_MSG* record) {
    platform::WindowHandle window;
    {
        std::lock_guard lock(g_windowMutex);
        window = g_callbackWindow;
    }
    if (!window || !platform::postMessage(window, YUL_MSG_WINDOW_DISPATCH, reinterpret_cast<uintptr_t>(record),
                                          reinterpret_cast<intptr_t>(this))) {
        delete record;
        return YUL_FAILED;
    }
    return YUL_SUCCESS;
}

// One 1123 record per registered callback, each carrying that entry's function and user data.
tagYULRESULT CYulCore::PostCopiesToWindow(const tagCALLBACK_EX_MSG& record) {
    std::vector<tagCALLBACK_FUNC> entries;
    {
        std::lock_guard lock(m_callbackMutex);
        for (const auto& e : m_callbacks) entries.push_back(e->func);
    }
    for (const auto& f : entries) {
        auto* copy = new (std::nothrow) tagCALLBACK_EX_MSG(record);
        if (!copy) return YUL_NO_RESOURCES;
        copy->userData = f.userData;
        copy->selector = YulSelector(f.function);
        PostRecordToWindow(copy);
    }
    return YUL_SUCCESS;
}

static bool windowDeliveryPossible() {
    std::lock_guard lock(g_windowMutex);
    return g_callbackWindow != 0;
}

tagYULRESULT CYulCore::CallbackFunc(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                    void* pointer2) {
    if (TextDeliveryActive(message, wparam, lparam, pointer1, pointer2)) return YUL_SUCCESS;
    if (message == YUL_MSG_CALLBACK_REQUEST) {
        // The request belongs to this delivery: taken apart and freed before the callbacks run.
        std::unique_ptr<tagCALLBACK_EX_MSG> record(reinterpret_cast<tagCALLBACK_EX_MSG*>(lparam));
        if (!record) return YUL_INVALID_ARG;
        const tagCALLBACK_EX_MSG r = *record;
        record.reset();
        return CYulCore::CallbackFuncEx(r.message, r.wparam, r.lparam, r.pointer1, r.pointer2, r.selector);
    }
    const tagYULRESULT result =
        CYulCore::CallbackFuncEx(message, wparam, lparam, pointer1, pointer2, YUL_SELECT_FIRST);
    // An empty list (its placeholder could not be allocated) simply has nobody to call.
    return result == YUL_INVALID_ARG ? YUL_SUCCESS : result;
}

tagYULRESULT CYulCore::CallbackFuncEx(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                      void* pointer2, intptr_t selector) {
    if (selector == 0) return YUL_INVALID_ARG;
    const bool viaWindow = m_windowDelivery.load() && windowDeliveryPossible();
    if (selector == YUL_SELECT_ALL) {
        if (viaWindow) {
            const tagCALLBACK_EX_MSG record{message, wparam, lparam, pointer1, pointer2, nullptr, selector};
            return PostCopiesToWindow(record);
        }
        for (Delivery& d : SnapshotAll()) DeliverToEntry(d, message, wparam, lparam, pointer1, pointer2);
        return YUL_SUCCESS;
    }
    Delivery single;
    const bool found = selector == YUL_SELECT_FIRST
                           ? SnapshotFirst(single)
                           : SnapshotFunction(reinterpret_cast<YUL_CALLBACK>(selector), single);
    if (!found) return YUL_INVALID_ARG;
    if (viaWindow) {
        // The window's thread calls it later; this thread is not inside it.
        single.End();
        auto* record = new (std::nothrow) tagCALLBACK_EX_MSG{message,        wparam,           lparam, pointer1,
                                                             pointer2,       single.userData,
                                                             YulSelector(single.function)};
        if (!record) return YUL_NO_RESOURCES;
        PostRecordToWindow(record);
        return YUL_SUCCESS;
    }
    DeliverToEntry(single, message, wparam, lparam, pointer1, pointer2);
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- callback requests

tagCALLBACK_EX_MSG* CYulCore::CreateCallbackExMsg(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam,
                                                  void* pointer1, void* pointer2, intptr_t selector) {
    if (message == YUL_MSG_CALLBACK_REQUEST) return nullptr;
    return new (std::nothrow) tagCALLBACK_EX_MSG{message, wparam, lparam, pointer1, pointer2, nullptr, selector};
}

tagYULRESULT CYulCore::ReleaseCallbackExMsg(tagCALLBACK_EX_MSG* record) {
    if (!record) return YUL_INVALID_ARG;
    delete record;
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::RequestCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                       void* pointer2, intptr_t selector) {
    if (message == YUL_MSG_CALLBACK_REQUEST) return YUL_INVALID_ARG;
    tagCALLBACK_EX_MSG* record = CreateCallbackExMsg(message, wparam, lparam, pointer1, pointer2, selector);
    if (!record) return YUL_NO_RESOURCES;
    return RequestCallback(record);
}

tagYULRESULT CYulCore::RequestCallback(tagCALLBACK_EX_MSG* record) {
    if (!record) return YUL_INVALID_ARG;
    // The receiver owns the record; one that cannot be posted is freed here instead of leaking.
    if (!platform::postThreadMessage(m_waitThreadId.load(), YUL_MSG_CALLBACK_REQUEST, 0,
                                     reinterpret_cast<intptr_t>(record))) {
        delete record;
    }
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- send list

tagYULRESULT CYulCore::AddSendList(CYulCore* object) {
    std::lock_guard lock(m_sendListMutex);
    if (std::find(m_sendList.begin(), m_sendList.end(), object) != m_sendList.end()) return YUL_SUCCESS;
    m_sendList.push_back(object);
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::DeleteSendList(CYulCore* object) {
    std::lock_guard lock(m_sendListMutex);
    if (m_sendList.empty()) return YUL_FAILED;
    m_sendList.erase(std::remove(m_sendList.begin(), m_sendList.end(), object), m_sendList.end());
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::SendYulMessage(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    platform::postThreadMessage(m_waitThreadId.load(), message, static_cast<uintptr_t>(wparam), lparam);
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::SendYulMessageAll(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    std::vector<CYulCore*> targets;
    {
        std::lock_guard lock(m_sendListMutex);
        targets = m_sendList;
    }
    for (CYulCore* target : targets) target->SendYulMessage(message, wparam, lparam);
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- threads

int CYulCore::PreWaitEvents(CYulCore* self) {
    platform::ensureMessageQueue();
    self->m_startupEvent->set();
    return self->WaitEvents();
}

int CYulCore::PreIndirectCall(CYulCore* self) {
    platform::ensureMessageQueue();
    self->m_startupEvent->set();
    return self->IndirectCall();
}

int CYulCore::WaitEvents() {
    platform::Message msg;
    while (!m_stopFlag.load()) {
        const int got = platform::getMessage(msg);
        if (got <= 0 || msg.message == YUL_MSG_THREAD_QUIT) break;
        if (msg.message == 0) continue;
        HookCallback(msg.message, static_cast<YUL_PARAM>(msg.wparam), msg.lparam);
    }
    DrainOwnQueue();
    return 1;
}

void CYulCore::DrainOwnQueue() {
    platform::Message msg;
    while (platform::peekMessage(msg, true)) {
        if (msg.window == 0) DiscardQueuedMessage(msg.message, msg.wparam, msg.lparam);
    }
}

// Callback requests still queued when the message thread ends belong to it: free them.
void CYulCore::DiscardQueuedMessage(uint32_t message, uintptr_t, intptr_t lparam) {
    if (message == YUL_MSG_CALLBACK_REQUEST) delete reinterpret_cast<tagCALLBACK_EX_MSG*>(lparam);
}

int CYulCore::IndirectCall() {
    platform::Message msg;
    while (!m_stopFlag.load()) {
        const int got = platform::getMessage(msg);
        if (got <= 0 || msg.message == YUL_MSG_THREAD_QUIT) break;
        tagINDIRECT_CALL_RECORD* record = TakeIndirectRecord(msg.lparam);
        if (msg.message == 0) {
            delete record;  // message 0 is ignored, but its record must not linger
            continue;
        }
        if (record) RunIndirectRecord(msg.message, static_cast<YUL_PARAM>(msg.wparam), record);
    }
    return 1;
}

tagYULRESULT CYulCore::PostIndirectRecord(uint32_t message, YUL_PARAM wparam, tagINDIRECT_CALL_RECORD* record) {
    {
        std::lock_guard lock(m_indirectMutex);
        m_indirectRecords.insert(record);
    }
    if (!platform::postThreadMessage(m_indirectThreadId.load(), message, static_cast<uintptr_t>(wparam),
                                     reinterpret_cast<intptr_t>(record))) {
        std::lock_guard lock(m_indirectMutex);
        if (m_indirectRecords.erase(record)) delete record;
        return YUL_FAILED;
    }
    return YUL_SUCCESS;
}

tagINDIRECT_CALL_RECORD* CYulCore::TakeIndirectRecord(YUL_PARAM lparam) {
    auto* record = reinterpret_cast<tagINDIRECT_CALL_RECORD*>(lparam);
    std::lock_guard lock(m_indirectMutex);
    return m_indirectRecords.erase(record) ? record : nullptr;
}

void CYulCore::DrainIndirectRecords() {
    std::lock_guard lock(m_indirectMutex);
    for (tagINDIRECT_CALL_RECORD* record : m_indirectRecords) delete record;
    m_indirectRecords.clear();
}

void CYulCore::RunIndirectRecord(uint32_t message, YUL_PARAM wparam, tagINDIRECT_CALL_RECORD* record) {
    std::unique_ptr<tagINDIRECT_CALL_RECORD> owned(record);
    if (record->window) {
        platform::callOutsideOwner([&] {
            return platform::sendMessage(record->window,
                                         message == YUL_MSG_LOG_LINE ? platform::kMsgSetText : message,
                                         static_cast<uintptr_t>(wparam), record->lparam);
        });
    } else if (record->thread) {
        platform::postThreadMessage(record->thread, message, static_cast<uintptr_t>(wparam), record->lparam);
    } else if (record->function) {
        platform::callOutsideOwner([&] {
            return record->function(message, wparam, record->lparam, record->pointer1, record->pointer2,
                                    record->userData);
        });
    } else {
        CallbackFunc(message, wparam, record->lparam, record->pointer1, record->pointer2);
    }
}

tagYULRESULT CYulCore::ThrowEventIndirectly(platform::WindowHandle window, uint32_t message, YUL_PARAM wparam,
                                            YUL_PARAM lparam, void* pointer) {
    auto* record = new (std::nothrow) tagINDIRECT_CALL_RECORD{lparam, 0, window, pointer, this, nullptr, nullptr};
    if (!record) return YUL_NO_RESOURCES;
    PostIndirectRecord(message, wparam, record);
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::ThrowEventIndirectly(platform::ThreadId thread, uint32_t message, YUL_PARAM wparam,
                                            YUL_PARAM lparam, void* pointer) {
    auto* record = new (std::nothrow) tagINDIRECT_CALL_RECORD{lparam, thread, 0, pointer, this, nullptr, nullptr};
    if (!record) return YUL_NO_RESOURCES;
    PostIndirectRecord(message, wparam, record);
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::InitializeYulCore(int32_t indirect, int32_t /*priorityBoost*/, int32_t priority,
                                         uint32_t logInterval, CYulCore* /*logObject*/) {
    // Priority boosts have no counterpart here; the flag is accepted and has no effect.
    m_startupEvent = platform::Event::create(false, false);
    if (!m_startupEvent) return YUL_NO_RESOURCES;

    m_stopFlag = 0;
    m_waitThread = platform::Thread::start([this] { return static_cast<uint32_t>(PreWaitEvents(this)); },
                                           "YulWaitEvents", static_cast<platform::ThreadPriority>(priority));
    if (!m_waitThread) return YUL_NO_RESOURCES;
    m_waitThreadId = m_waitThread->id();
    if (platform::waitForSingleObject(*m_startupEvent, kThreadStartBoundMs) != platform::kWaitObject0) {
        StopThread(m_waitThread, "message thread", true);
        m_waitThreadId = 0;
        return YUL_NO_RESOURCES;
    }

    if (indirect) {
        m_startupEvent->reset();
        m_indirectThread = platform::Thread::start(
            [this] { return static_cast<uint32_t>(PreIndirectCall(this)); }, "YulIndirect");
        if (!m_indirectThread) return YUL_NO_RESOURCES;
        m_indirectThreadId = m_indirectThread->id();
        if (platform::waitForSingleObject(*m_startupEvent, kThreadStartBoundMs) != platform::kWaitObject0) {
            StopThread(m_indirectThread, "indirect-call thread", true);
            m_indirectThreadId = 0;
            return YUL_NO_RESOURCES;
        }
    }

    if (logInterval == 0) return YUL_SUCCESS;
    m_logUser = true;
    // The log is a diagnostic: a missing log file is reported by the writer and the object runs on.
    YulLogTask::instance().acquire(logInterval);
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::ExitYulCore() {
    NoLog();
    NoIndirectCall();
    NoWaitEvents();
    m_startupEvent.reset();
    return YUL_SUCCESS;
}

bool CYulCore::StoppedFromItself(const platform::Thread& thread, const char* what) {
    if (thread.id() != platform::currentThreadId()) return false;
    // A thread can neither wait for itself nor leave the object it is in: the stop is refused and
    // the thread stays with the object, for a stop from another thread.
    std::fprintf(stderr, "CYulCore: the %s cannot be stopped from itself\n", what);
    Log("CYulCore: the %s cannot be stopped from itself", what);
    return true;
}

bool CYulCore::StopThread(std::unique_ptr<platform::Thread>& thread, const char* what, bool postQuit) {
    if (!thread) return true;
    if (StoppedFromItself(*thread, what)) return false;
    const int32_t saved = m_stopFlag.exchange(1);
    if (postQuit) platform::postThreadMessage(thread->id(), YUL_MSG_THREAD_QUIT, 0, 0);
    const bool ended = JoinOrLetGo(thread, what, m_threadStopBoundMs);
    m_stopFlag = saved;
    return ended;
}

void CYulCore::JoinThreadBounded(std::unique_ptr<platform::Thread>& thread, const char* what, uint32_t boundMs) {
    JoinOrLetGo(thread, what, boundMs);
}

bool CYulCore::JoinOrLetGo(std::unique_ptr<platform::Thread>& thread, const char* what, uint32_t boundMs) {
    if (!thread) return true;
    if (StoppedFromItself(*thread, what)) return false;
    const bool ended = thread->join(boundMs);
    if (!ended) {
        // Marked before the stall is told: whoever hears of it may free what holds the thread.
        thread->markLetGo();
        ReportThreadStall(what, boundMs);
        const platform::ThreadId id = thread->id();
        // The thread is let go rather than waited for: once the callback it is stuck in returns it
        // ends without coming back into this object. A thread still in the object's own code is
        // waited for until it leaves it (at once when it is stuck in a callback).
        if (!thread->abandon(kThreadLeaveObjectLimitMs)) {
            std::fprintf(stderr, "CYulCore: the %s still runs inside the object after %u ms more; the object is "
                                 "given up all the same\n",
                         what, kThreadLeaveObjectLimitMs);
        }
        // What is still queued for it will never run; the message thread's records are freed here.
        const bool messageThread = id == m_waitThreadId.load();
        for (const platform::Message& left : platform::closeThreadQueue(id)) {
            if (messageThread) DiscardQueuedMessage(left.message, left.wparam, left.lparam);
        }
        ReportThreadLetGo(what, thread->lifetime());
    }
    thread.reset();
    return ended;
}

void CYulCore::ReportThreadStall(const char* what, uint32_t waitedMs) {
    std::fprintf(stderr, "CYulCore: the %s did not end within %u ms\n", what, waitedMs);
    Log("CYulCore: the %s did not end within %u ms", what, waitedMs);
}

void CYulCore::ReportThreadLetGo(const char*, const std::weak_ptr<const void>&) {}

void CYulCore::NoWaitEvents() {
    if (!m_waitThread) return;
    StopThread(m_waitThread, "message thread", true);
    if (m_waitThread) return;  // stopped from itself: it stays
    m_waitThreadId = 0;
}

void CYulCore::NoIndirectCall() {
    if (!m_indirectThread) return;
    StopThread(m_indirectThread, "indirect-call thread", true);
    if (m_indirectThread) return;  // stopped from itself: it stays
    m_indirectThreadId = 0;
    DrainIndirectRecords();
}

tagYULRESULT CYulCore::SetPriorityWaitEvents(int32_t priority) {
    if (!m_waitThread) return YUL_FAILED;
    m_waitThread->setPriority(static_cast<platform::ThreadPriority>(priority));
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::SetPriorityIndirectCall(int32_t priority) {
    if (!m_indirectThread) return YUL_FAILED;
    m_indirectThread->setPriority(static_cast<platform::ThreadPriority>(priority));
    return YUL_SUCCESS;
}

bool CYulCore::IsOwnThread() const {
    const platform::ThreadId self = platform::currentThreadId();
    return self == m_waitThreadId.load() || self == m_indirectThreadId.load();
}

// ---------------------------------------------------------------- hidden window and text delivery

intptr_t CYulCore::CallbackWndProc(platform::WindowHandle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == YUL_MSG_WINDOW_DISPATCH) {
        std::unique_ptr<tagCALLBACK_EX_MSG> record(reinterpret_cast<tagCALLBACK_EX_MSG*>(wparam));
        if (record && record->selector != 0 && record->selector != YUL_SELECT_ALL &&
            record->selector != YUL_SELECT_FIRST) {
            reinterpret_cast<YUL_CALLBACK>(record->selector)(record->message, record->wparam, record->lparam,
                                                             record->pointer1, record->pointer2, record->userData);
        }
        return 0;
    }
    if (message == YUL_MSG_CALLBACK_REQUEST) {
        auto* object = reinterpret_cast<CYulCore*>(lparam);
        std::unique_ptr<tagCALLBACK_EX_MSG> record(reinterpret_cast<tagCALLBACK_EX_MSG*>(wparam));
        if (!object || !record) return 0;
        if (record->selector == YUL_SELECT_ALL) {
            for (Delivery& d : object->SnapshotAll()) {
                object->DeliverToEntry(d, record->message, record->wparam, record->lparam, record->pointer1,
                                       record->pointer2);
            }
        } else if (record->selector != 0 && record->selector != YUL_SELECT_FIRST) {
            reinterpret_cast<YUL_CALLBACK>(record->selector)(record->message, record->wparam, record->lparam,
                                                             record->pointer1, record->pointer2, record->userData);
        }
        return 0;
    }
    return 0;
}

tagYULRESULT CYulCore::CreateWindowProcForCallBack() {
    std::lock_guard lock(g_windowMutex);
    if (!g_callbackWindow) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::snprintf(g_windowClass, sizeof g_windowClass, "Dummy %02d:%02d:%02d.%02u", local.tm_hour, local.tm_min,
                      local.tm_sec, static_cast<unsigned>(platform::tickCount64() % 1000));
        g_callbackWindow = platform::createWindow(&CYulCore::CallbackWndProc);
        if (!g_callbackWindow) {
            g_callbackWindowOwner = nullptr;
            return YUL_FAILED;
        }
        g_callbackWindowOwner = this;
    }
    m_windowDelivery = 1;
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::DestroyWindowProcForCallBack() {
    std::lock_guard lock(g_windowMutex);
    if (g_callbackWindowOwner == this) {
        platform::destroyWindow(g_callbackWindow);
        g_callbackWindow = 0;
        g_callbackWindowOwner = nullptr;
    }
    return YUL_SUCCESS;
}

tagYULRESULT CYulCore::RegisterCallbackHWND(platform::WindowHandle window) {
    if (!window) {
        m_textDelivery = 0;
        return YUL_INVALID_ARG;
    }
    const tagYULRESULT result = RegisterCallback(&CYulCore::PreCallbackHWND, this);
    if (result == YUL_SUCCESS) {
        m_textWindow = window;
        m_textDelivery = 1;
    }
    return result;
}

tagYULRESULT CYulCore::PreCallbackHWND(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                       void* pointer2, void* userData) {
    auto* self = static_cast<CYulCore*>(userData);
    return self ? self->CallbackHWND(message, wparam, lparam, pointer1, pointer2) : YUL_SUCCESS;
}

tagYULRESULT CYulCore::CallbackHWND(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                    void* pointer2) {
    const platform::WindowHandle window = m_textWindow.load();
    if (window) SendCallbackText(window, message, wparam, lparam, pointer1, pointer2, this);
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- logging

tagYULRESULT CYulCore::SetLoggingLevel(tagYUL_LOGGINGLEVEL level) {
    YulLogTask::instance().setLevel(level);
    return YUL_SUCCESS;
}

char* CYulCore::GetLogPointer() {
    YulLogTask& task = YulLogTask::instance();
    const int32_t level = task.level();
    if (level == YUL_LOG_OFF || !task.running()) return nullptr;
    if (level == YUL_LOG_NOT_OWN_THREADS && IsOwnThread()) return nullptr;
    // Each thread formats into its own line, so no line can be overwritten before it is queued.
    t_logLine.assign(static_cast<size_t>(task.lineLength()), '\0');
    return t_logLine.data();
}

void CYulCore::RegisterLog(char* line) {
    if (!line) return;
    YulLogTask& task = YulLogTask::instance();
    const int32_t level = task.level();
    if (level == YUL_LOG_OFF) return;
    if (level == YUL_LOG_NOT_OWN_THREADS && IsOwnThread()) return;
    task.queueLine(line);
}

void CYulCore::Log(const char* format, ...) {
    char* line = GetLogPointer();
    if (!line) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, t_logLine.size(), format, args);
    va_end(args);
    RegisterLog(line);
}

void CYulCore::FlushLog() { YulLogTask::instance().flush(); }

tagYULRESULT CYulCore::SetLogBufferSize(int32_t lines, int32_t characters) {
    return static_cast<tagYULRESULT>(YulLogTask::instance().setBufferSize(lines, characters));
}

void CYulCore::SetLogFileName(const char* name) { YulLogTask::instance().setFileName(name ? name : ""); }

void CYulCore::NoLog() {
    if (!m_logUser) return;
    m_logUser = false;
    YulLogTask::instance().release();
}

// ---------------------------------------------------------------- versions

tagYULRESULT CYulCore::QueryFileVersion(const char* file, uint64_t* out) {
    return static_cast<tagYULRESULT>(YulQueryFileVersion(file, out));
}
