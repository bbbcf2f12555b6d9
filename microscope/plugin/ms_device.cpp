/*
 * Drives a microscope of either series through one communication task. Operations queue command
 * lines as a packet, wait for it or return at once, and read back fields that the receiving side
 * has filled. Incoming lines are classified, then complete a waiting packet or are decoded into
 * the state fields; notices go as posted messages to HookCallback, which calls the user's
 * callback. Nothing can be sent until Initialize has made the task, and Exit stops tickers and
 * polling before the task goes. m_taskMutex keeps Initialize and Exit apart, m_taskPointerMutex
 * guards the exchange of the task, and m_textMutex guards the texts and the unit table.
 */
#include "microscope/plugin/ms_device.h"

#include "microscope/plugin/ms_command_log.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

using namespace msproto;

// ---------------------------------------------------------------- ticker

bool CMsTicker::Start(CYulCore* target, int32_t id, uint32_t periodMs) {
    // The old thread has to be gone before m_thread is assigned below: assigning over a joinable
    // std::thread ends the process.
    Stop();
    // A zero wait would time out at once on every round and flood the message thread with timer
    // messages.
    if (periodMs == 0) periodMs = 1;
    m_stop = false;
    m_id = id;
    try {
        m_thread = std::thread([this, target, id, periodMs] {
            std::unique_lock lock(m_mutex);
            // wait_for returns false when the period ran out, which is a tick, and true once
            // m_stop is set, which ends the loop. The message is sent with m_mutex held, so Stop
            // can set the flag only between two sends.
            while (!m_wake.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return m_stop; })) {
                target->SendYulMessage(TASKCOMM_MSG_TIMER, id, 0);
            }
        });
    } catch (...) {
        // std::thread throws when no thread can be had. The id goes back to 0, the mark of a
        // ticker that is not running.
        m_id = 0;
        return false;
    }
    return true;
}

// May be called when nothing runs. The flag is set under the mutex so that the wake-up cannot fall
// between the thread's test of m_stop and its wait. A thread cannot join itself, so a call from
// the ticker's own thread detaches it instead.
void CMsTicker::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The ticker never waits on anything but its own condition, so the join is bounded by one
    // message post.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    else if (m_thread.joinable()) m_thread.detach();
    m_id = 0;
}

// ---------------------------------------------------------------- construction

namespace {

// The notification item numbers that differ between the two series. The values are positional, so
// their order must follow the fields of MsItems.
MsItems ItemsOf(Series series) {
    if (series == Series::Inverted) return {120, 121, 123, 124, 129, 130, 133, 0, 141, 143};
    return {142, 120, 122, 123, 128, 129, 132, 139, 140, 0};
}

}  // namespace

// Series differences are settled here once, and the decoders rely on them. With the focus scale of
// 10000, a position reply of 12 from the upright series is held as 120000; the inverted series
// keeps 12. The lens rows are allocated without throwing, so m_lensRows is null when memory is
// short.
CYulMsDevice::CYulMsDevice(Series series, int32_t objectType, int32_t transportKind)
    : m_series(series),
      m_items(ItemsOf(series)),
      m_focusScale(series == Series::Upright ? 10000 : 1),
      m_transportKind(transportKind),
      m_positions(series == Series::Upright ? 7 : 6),
      m_lensRows(new (std::nothrow) msoptics::AFLensRow[msoptics::kLensRows]),
      m_typeWord(objectType) {
    if (series == Series::Inverted) mslog::Attach();
    for (auto& table : m_jogTable) {
        for (int32_t& size : table) size = series == Series::Upright ? 1 : 9;
    }
}

CYulMsDevice::~CYulMsDevice() {
    if (m_series == Series::Inverted) mslog::Detach();
    // The ticker threads hold a plain pointer to this object, so they must end before any part of
    // it is torn down.
    m_focusTicker.Stop();
    m_afTicker.Stop();
    StopPollingThread();  // no pass may use the task once it goes
    if (CTaskComm* task = Task()) {
        task->Exit();
        ReplaceTask(nullptr);
    }
    m_magic = 0;
}

uint32_t CYulMsDevice::Release(int32_t value, int32_t* pointer) {
    if (CTaskComm* task = Task()) task->Release(value, pointer);
    return 0;
}

msproto::UnitTable CYulMsDevice::Units() const {
    std::lock_guard lock(m_textMutex);
    return m_units;
}

// Runs the change with m_textMutex held, so several fields can be altered as one step. The
// function passed in should be short and keep clear of methods that take the same lock, such as
// Units.
void CYulMsDevice::WithUnits(const std::function<void(msproto::UnitTable&)>& change) {
    std::lock_guard lock(m_textMutex);
    change(m_units);
}

// ---------------------------------------------------------------- life cycle

tagYULRESULT CYulMsDevice::Initialize(int32_t count, int32_t* arguments) {
    if (count < 12 || !arguments) return YUL_INVALID_ARG;
    std::lock_guard lock(m_taskMutex);
    // A repeated Initialize drops the old task first. If a later step fails, the device is left
    // without a task, and sends answer YUL_NOT_READY until an Initialize succeeds.
    if (CTaskComm* old = Task()) {
        old->Exit();
        ReplaceTask(nullptr);
    }
    auto task = std::unique_ptr<CTaskComm>(new (std::nothrow) CTaskComm(m_transportKind));
    if (!task) return YUL_NO_RESOURCES;
    // The device's message thread runs the completion actions, the timers and the callbacks.
    if (!WaitEventsThreadId()) {
        const tagYULRESULT base = InitializeTaskBase2();
        if (base != YUL_SUCCESS) return base;
    }
    if (count > 12 && arguments[12] != 0) CreateWindowProcForCallBack();
    int32_t settings[13];
    // Exactly 12 values are taken from the caller, however many were given. The caller's element
    // 12 is the switch for the callback window tested above and is not passed on; the task's own
    // element 12 has another meaning.
    std::memcpy(settings, arguments, 12 * sizeof(int32_t));
    settings[12] = 1;  // every packet completes with a result
    const tagYULRESULT result = task->Initialize(13, settings);
    if (result != YUL_SUCCESS) {
        task->Exit();
        return result;
    }
    int32_t type = 0;
    task->GetCommunicationType(&type);
    m_communicationType = OnPipe() ? type : 0;
    // The callback is registered before the task is published, so that a sender who finds the task
    // also has its reports delivered.
    const tagYULRESULT registered = task->RegisterCallback(&CYulMsDevice::OnPreUnitCommComplete, this);
    ReplaceTask(std::move(task));
    return registered;
}

void CYulMsDevice::ReplaceTask(std::unique_ptr<CTaskComm> task) {
    // Declared outside the inner block, so that the old task is destroyed after the pointer lock
    // is released and its destructor does not hold up others who need the pointer.
    std::unique_ptr<CTaskComm> old;
    {
        std::lock_guard lock(m_taskPointerMutex);
        old = std::exchange(m_task, std::move(task));
    }
}

tagYULRESULT CYulMsDevice::Exit() {
    DestroyWindowProcForCallBack();  // only the object that made the shared window removes it
    m_focusTicker.Stop();
    m_afTicker.Stop();
    // Keeps a concurrent Initialize from replacing the task while it is being shut down. With no
    // task, Exit succeeds at once, so it may be called twice. When the task refuses to exit, it
    // stays in place and Exit can be tried again.
    std::lock_guard lock(m_taskMutex);
    CTaskComm* task = Task();
    if (!task) return YUL_SUCCESS;
    // A polling pass talks to the microscope through the task: it ends while the task is there.
    BeforeTaskExit();
    StopPollingThread();
    if (task->Exit() != YUL_SUCCESS) return YUL_FAILED;
    ReplaceTask(nullptr);
    return CYulMicroscopeCore::Exit();
}

tagYULRESULT CYulMsDevice::ChangeTimeOut(int32_t transmitUs, int32_t receiveUs) {
    CTaskComm* task = Task();
    if (!task) return YUL_FAILED;
    return task->ChangeTimeOut(transmitUs, receiveUs);
}

tagYULRESULT CYulMsDevice::ChangeOffsetTimeOut(int32_t transmitMs, int32_t receiveMs) {
    CTaskComm* task = Task();
    if (!task || !task->Transport()) return YUL_FAILED;
    return task->Transport()->ChangeOffsetTimeOut(transmitMs, receiveMs);
}

// ---------------------------------------------------------------- last error

tagYULRESULT CYulMsDevice::GetMSLastError(int32_t* value, char* text, int32_t* length) {
    // On entry the length counts characters without the terminator, so the buffer must hold one
    // byte more: a length of 10 needs 11 bytes. On return it is the number of characters copied.
    if (!value || !text || !length || *length < 0 || *length > 1023) return YUL_INVALID_ARG;
    std::lock_guard lock(m_textMutex);
    *value = static_cast<int32_t>(m_lastErrorValue);
    const size_t n = std::min<size_t>(static_cast<size_t>(*length), m_lastErrorText.size());
    std::memcpy(text, m_lastErrorText.data(), n);
    text[n] = '\0';
    *length = static_cast<int32_t>(n);
    return YUL_SUCCESS;
}

tagYULRESULT CYulMsDevice::SetMSLastError(int32_t value, const char* text, int32_t length) {
    // The cast makes a negative length a huge one, so a single comparison refuses both: -1 becomes
    // 4294967295. The text ends at its first zero byte or after length characters, whichever comes
    // first.
    if (!text || static_cast<uint32_t>(length) > 1023) return YUL_INVALID_ARG;
    std::lock_guard lock(m_textMutex);
    m_lastErrorValue = value;
    m_lastErrorText.assign(text, strnlen(text, static_cast<size_t>(length)));
    return YUL_SUCCESS;
}

void CYulMsDevice::SetLastErrorText(int64_t value, bool storeValue, const std::string& text) {
    std::lock_guard lock(m_textMutex);
    // Without storeValue the earlier number stays and only the text changes, as for a refusal code
    // that is not hexadecimal.
    if (storeValue) m_lastErrorValue = value;
    m_lastErrorText = text.substr(0, kTextSize - 1);
}

tagYULRESULT CYulMsDevice::CheckFocusStatus() {
    return CallbackFunc(kClassNotice, 107, 0, nullptr, this);
}

// ---------------------------------------------------------------- sending

std::string CYulMsDevice::Command(int unit, const char* word, const std::string& argument) const {
    return std::string(UnitAddress(unit)) + word + " " + argument;
}

std::string CYulMsDevice::Query(int unit, const char* word) const {
    return std::string(UnitAddress(unit)) + word + "?";
}

tagYULRESULT CYulMsDevice::SendCommands(int32_t packetId, int32_t count, uint32_t completion, int32_t asynchronous) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    CTaskComm* task = Task();
    if (!task) return YUL_NOT_READY;
    return task->SendCommands(packetId, count, completion, 1, asynchronous);
}

// Queues the lines as one packet and sends it. A synchronous call waits for the outcome and
// returns the mapped result of the packet; an asynchronous one returns when the packet is handed
// over, and its outcome arrives later through OnUnitCommComplete.
tagYULRESULT CYulMsDevice::RunPacket(const Line* lines, int count, int32_t packetId, uint32_t completion,
                                     int32_t asynchronous) {
    if (asynchronous != 0 && asynchronous != 1) return YUL_INVALID_ARG;
    CTaskComm* task = Task();
    if (!task) return YUL_NOT_READY;
    std::vector<int32_t> queued;
    queued.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        const Line& line = lines[i];
        int32_t node = 0;
        if (task->AddInQueue(line.text.c_str(), line.commandId, packetId, line.extraMs, 0, line.singleFlight,
                             line.retries, &node) != YUL_SUCCESS) {
            // The lines this call queued go with it, silently: the caller's failure is the only
            // answer, and another caller's packet of the same id is left alone.
            for (const int32_t number : queued) task->WithdrawUnsent(number);
            return YUL_FAILED;
        }
        // The node number, not the packet id, identifies what this call queued, since another
        // caller may be using the same id.
        queued.push_back(node);
        if (m_series == Series::Inverted) mslog::Write(mslog::kSent, line.text);
    }
    const tagYULRESULT sent = SendCommands(packetId, count, completion, asynchronous);
    if (sent == YUL_TIMEOUT && !asynchronous && packetId != 0) {
        // The caller has given up: the packet is withdrawn, so that its late reply is not taken
        // for the reply to the next command with the same word.
        const int32_t late = static_cast<int32_t>(static_cast<uint32_t>(kClassTimeOut) << 16);
        // The packet may still have unsent lines as well as lines awaiting a reply, so both queues
        // are cleared. The result carries its class in the upper 16 bits and a detail, here 0, in
        // the lower 16.
        task->RemovePacketInSndQue(packetId, late);
        task->RemovePacketInRcvQue(packetId, late);
    }
    // Packet id 0 has no result of its own to look up, so only the outcome of the sending is
    // returned.
    if (sent != YUL_SUCCESS || asynchronous || packetId == 0) return sent;
    int32_t packetResult = 0;
    task->GetPacketResult(packetId, &packetResult);
    return MapPacketResult(packetResult);
}

tagYULRESULT CYulMsDevice::QueryRemoteStatus(const Line& query, tagYUL_MS_REMOTESTATUS* status) {
    // Decoded before the completion that wakes this caller, which is queued behind the line.
    const uint32_t linesBefore = m_remoteStatusLines.load();
    const tagYULRESULT result = Run(query, 2, kClassData, 0);
    if (result != YUL_SUCCESS) return result;
    // The counter tells whether a LOG line was decoded during the call. Comparing the status
    // itself would not do, since a repeated answer carries the same value. An accepted packet
    // without such a line counts as a timeout.
    if (m_remoteStatusLines.load() == linesBefore) return YUL_TIMEOUT;
    *status = m_remoteStatus.load();
    return YUL_SUCCESS;
}

// Turns the command id back into its word and answers with "+" as the argument. The line goes out
// asynchronously under packet id 0, so nobody waits for it. An id without a word is refused before
// anything is queued.
tagYULRESULT CYulMsDevice::SendReplyCommand(int32_t unit, int32_t commandId) {
    CTaskComm* task = Task();
    if (!task) return YUL_NOT_READY;
    char word[64] = {};
    if (!CYulMicroscopeCore::ExchangeEnumToString(commandId, CommandTable(m_series), EndId(m_series), word,
                                                  sizeof word)) {
        return YUL_INVALID_ARG;
    }
    const std::string line = Command(unit < 0 ? 0 : unit, word, "+");
    if (task->AddInQueue(line.c_str(), 0, 0, 0, 0, 0, 0) != YUL_SUCCESS) return YUL_NO_RESOURCES;
    return task->SendCommands(0, 1, kClassNotice, 1, 1);
}

// Outside peer mode this does nothing, so the decoders can call it unconditionally after storing a
// value. In peer mode the line is acknowledged first and then the change is posted to the user's
// callback.
void CYulMsDevice::Notify(int32_t unit, int32_t commandId, int32_t item, YUL_PARAM value) {
    if (!PeerMode()) return;
    SendReplyCommand(unit, commandId);
    Post(kClassNotice, item, value);
}

// ---------------------------------------------------------------- receiving

tagYULRESULT CYulMsDevice::OnPreUnitCommComplete(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void*, void*,
                                                 void* user) {
    // The user pointer is the device that Initialize passed to RegisterCallback.
    return static_cast<CYulMsDevice*>(user)->OnUnitCommComplete(message, wparam, lparam);
}

tagYULRESULT CYulMsDevice::OnUnitCommComplete(uint32_t report, YUL_PARAM value1, YUL_PARAM value2) {
    switch (report) {
    case TASKCOMM_MSG_LINE: OnReceiveCommand(); break;
    case TASKCOMM_MSG_PACKET_DONE: {
        // An asynchronous packet: its class and detail go to the message thread.
        const uint32_t result = static_cast<uint32_t>(value2);
        // Splits the packed packet result: 16 bits of class above 16 bits of detail. A refusal
        // with number 5 is thus posted with kClassRefused as the message and 5 as the last
        // parameter.
        Post(result >> 16, value1, static_cast<YUL_PARAM>(result & 0xFFFFu));
        break;
    }
    case TASKCOMM_MSG_FAULT: OnCommError(static_cast<int32_t>(value1), value2); break;
    default: break;
    }
    return YUL_SUCCESS;
}

void CYulMsDevice::StoreFreeReply(const std::string& line) {
    std::lock_guard lock(m_textMutex);
    m_freeReply = line.substr(0, kTextSize);
}

void CYulMsDevice::OnReceiveCommand() {
    CTaskComm* task = Task();
    if (!task) return;
    char buffer[CTaskComm::kReplySize] = {};
    task->GetReceivedCommands(buffer, sizeof buffer);
    const ReceivedLine line = ParseReceivedLine(m_series, buffer);
    // Only a line with a blank is checked against the commands awaiting a reply; the others are
    // classified as not awaited.
    const int32_t awaiting = line.hasBlank ? task->CheckCommandInRcvQueue(line.commandId) : 0;
    const int32_t kind = ClassifyLine(line, awaiting);
    const bool free = line.commandId == FreeCommandId(m_series);
    if (m_series == Series::Inverted && kind != kClassRefused && kind != kClassNotice && kind != kClassUnawaitedError) {
        mslog::Write(mslog::kReceived, line.line);
    }
    switch (kind) {
    case kClassAccepted:
        // The reply is stored before the node is removed, because the removal can complete the
        // packet and wake FreeCommand, which then reads the text.
        if (free) StoreFreeReply(line.line);
        task->RemoveNodeForCmdInRcvQue(line.commandId);
        break;
    case kClassRefused: {
        if (free) StoreFreeReply(line.line);
        int32_t packet = 0;
        task->GetPacketIdForCmdInRcvQue(line.commandId, &packet);
        const RefusalCode code = DecodeRefusal(line.value);
        // The error text is stored before the packet is completed, so that a caller woken by the
        // refusal already finds it. The whole packet is removed, not just the refused line, since
        // its remaining lines will not be carried out as a unit.
        SetLastErrorText(code.hexValue, code.hexadecimal, code.text);
        task->RemovePacketInRcvQue(packet, static_cast<int32_t>((static_cast<uint32_t>(kClassRefused) << 16) |
                                                                (static_cast<uint32_t>(code.number) & 0xFFFFu)));
        break;
    }
    case kClassData:
        // The decoder runs before the completion that wakes the caller is handled: the
        // completion is queued behind this report.
        task->RemoveNodeForCmdInRcvQue(line.commandId);
        if (free) StoreFreeReply(line.line);
        else Decode(line, false);
        break;
    case kClassNotice:
        if (free) StoreFreeReply(line.line);
        else Decode(line, true);
        break;
    default: break;  // unawaited errors and unclassified lines are dropped
    }
}

// Kinds 2 and 4 concern one packet, whose id is the value: it is removed with a failure class in
// the upper 16 bits, which completes it instead of leaving it queued. Kinds 1 and 3 belong to no
// packet and are posted as general faults.
void CYulMsDevice::OnCommError(int32_t kind, YUL_PARAM value) {
    CTaskComm* task = Task();
    switch (kind) {
    case 1: Post(kClassReceiveFault, 1, 0); break;
    case 2:
        if (task) task->RemovePacketInSndQue(static_cast<int32_t>(value), static_cast<int32_t>(kClassSendFailure) << 16);
        break;
    case 3: Post(kClassTransportFault, 3, 0); break;
    case 4:
        if (task) task->RemovePacketInRcvQue(static_cast<int32_t>(value), static_cast<int32_t>(kClassTimeOut) << 16);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- message hook

void CYulMsDevice::OnTimer(int32_t timerId) {
    // A tick posted just before Stop can still arrive afterwards. The ticker's id is 0 by then, so
    // the tick is ignored. Once focus polling is no longer 1, the next tick stops the ticker.
    if (timerId == m_focusTicker.Id() && timerId != 0) {
        if (m_focusPolling.load() == 1) CheckFocusStatus();
        else m_focusTicker.Stop();
    }
}

tagYULRESULT CYulMsDevice::HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    switch (message) {
    case TASKCOMM_MSG_TIMER: OnTimer(static_cast<int32_t>(wparam)); return YUL_SUCCESS;
    case kClassAccepted:
    case kClassRefused:
        // The device handles the reply itself first and then falls through, so that the user's
        // callback hears of it too.
        ReplyToCommand(message, static_cast<int32_t>(wparam));
        [[fallthrough]];
    case kClassNotice:
    case kClassUnawaitedError:
    case kClassSendFailure:
    case kClassTimeOut:
        if (m_series == Series::Inverted && (message == kClassRefused || message == kClassUnawaitedError)) {
            // The inverted series hands the error text along instead of a value.
            // Kept in the device, since a callback through the hidden window runs later.
            {
                std::lock_guard lock(m_textMutex);
                m_deliveredErrorText = m_lastErrorText;
            }
            return CallbackFunc(message, wparam, 0, m_deliveredErrorText.data(), this);
        }
        return CallbackFunc(message, wparam, lparam, nullptr, this);
    case kClassUnclassified:
        // The parameter is the period in milliseconds. A request while the ticker runs is ignored,
        // so a new period needs message 1038 first.
        if (!m_focusTicker.Id()) m_focusTicker.Start(this, kTimerFocus, static_cast<uint32_t>(wparam));
        return YUL_SUCCESS;
    case 1038: m_focusTicker.Stop(); return YUL_SUCCESS;
    default: return CYulMicroscopeCore::HookCallback(message, wparam, lparam);
    }
}

// ---------------------------------------------------------------- free command and versions

tagYULRESULT CYulMsDevice::FreeCommand(const char* line, int32_t* length, char* reply) {
    // Clears the previous reply first, so that a command that gets no answer returns an empty text
    // and not an old one.
    StoreFreeReply("");
    if (!line || !*line || !length || !reply || *length < 0) return YUL_INVALID_ARG;
    std::string word = line;
    // Cuts the line down to its bare word: "1ABC? 5" becomes "1ABC?", then "1ABC", and without the
    // leading unit character "ABC". A line of one character leaves an empty word.
    word = word.substr(0, word.find(' '));
    word = word.substr(0, word.find('?'));
    word = word.size() > 1 ? word.substr(1) : std::string();
    // Known words are reached through their own operations only.
    if (Id(word.c_str()) != FreeCommandId(m_series)) return YUL_INVALID_ARG;
    const tagYULRESULT result =
        Run(Line{line, FreeCommandId(m_series), 0, 1, 0}, 18, kClassAccepted, 0);
    std::string stored;
    {
        std::lock_guard lock(m_textMutex);
        stored = m_freeReply;
    }
    // The text is copied even when the command failed, since a refusal also stores its line. The
    // terminator comes on top of the length, so the buffer needs *length + 1 bytes.
    const size_t n = std::min<size_t>(stored.size(), static_cast<size_t>(*length));
    std::memcpy(reply, stored.data(), n);
    reply[n] = '\0';
    *length = static_cast<int32_t>(n);
    return result;
}

tagYULRESULT CYulMsDevice::GetMicroscopeVersionString(int32_t versionId, int32_t length, char* buffer) {
    if (versionId != 0 && versionId != 1) return YUL_INVALID_ARG;
    if (!buffer || length <= 0) return YUL_INVALID_ARG;
    // With focusKind 0 nothing is sent for version 1, which spares the caller a wait for a reply.
    if (m_series == Series::Inverted && versionId == 1 && Units().focusKind == 0) return kAbsent;
    const tagYULRESULT result =
        Run(Line{Query(versionId, "ver"), Id("ver")}, m_series == Series::Inverted ? 142 : 141, kClassAccepted, 0);
    if (result != YUL_SUCCESS) return result;
    std::lock_guard lock(m_textMutex);
    // Always terminated: at most length - 1 characters of the text.
    const std::string& text = m_version[versionId];
    // Here the length includes the terminator, unlike in FreeCommand: a length of 1 gives an empty
    // string.
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(length) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- decoders of both series

tagYULRESULT CYulMsDevice::DecodeCommon(const ReceivedLine& line, bool* handled) {
    *handled = true;
    const std::string& v = line.value;
    const int32_t id = line.commandId;
    const bool inverted = m_series == Series::Inverted;
    const int unit = line.unit;
    // Leaves the target unchanged and returns false when the value is neither ON nor OFF.
    auto onOff = [&](std::atomic<int32_t>& target) -> bool {
        if (StartsWith(v, "OFF")) target = 0;
        else if (StartsWith(v, "ON")) target = 1;
        else return false;
        return true;
    };
    const std::string w = line.word;
    // Words are matched by their beginning, so a longer word must be tested before its own prefix:
    // OBM before OB, LMPSEL and LMPSW before LMP, JOGSNS and JOGSEL before JOG. A line that is not
    // dealt with here returns success with handled false, so the caller has to look at the flag
    // and not only at the result.
    if (StartsWith(w, "LOG")) {
        if (v == "OUT") m_remoteStatus = 0;
        else if (v == "IN") m_remoteStatus = 1;
        else return YUL_FAILED;
        // Raised after the status is stored, so that QueryRemoteStatus finds the new status once
        // it sees the count move.
        ++m_remoteStatusLines;
        Notify(unit, id, 2, 0);
    } else if (StartsWith(w, "OBM")) {
        // An X keeps the last known position here, whereas in an OB line it sets position 1. The
        // position is posted outside peer mode as well.
        if (v != "X") m_nosepiece = static_cast<int32_t>(DecimalPrefix(v));
        Post(kClassNotice, 106, m_nosepiece.load());
        if (PeerMode()) Notify(unit, id, 106, 0);
    } else if (StartsWith(w, "OB")) {
        if (v == "X") m_nosepiece = 1;
        else m_nosepiece = static_cast<int32_t>(DecimalPrefix(v));
        Notify(unit, id, 4, m_nosepiece.load());
    } else if (StartsWith(w, "ver")) {
        if (unit == 0 || unit == 1) {
            std::lock_guard lock(m_textMutex);
            m_version[unit] = v.substr(0, kTextSize - 1);
        }
        // The notification names the unit whose version arrived.
        Notify(unit, id, 4, unit);
    } else if (StartsWith(w, inverted ? "MU" : "CUBE")) {
        m_cube = static_cast<int32_t>(DecimalPrefix(v));
        Notify(unit, id, 5, m_cube.load());
    } else if ((inverted && StartsWith(w, "CD") && !StartsWith(w, "CDTOP")) || (!inverted && StartsWith(w, "TURRET"))) {
        m_condenser = v == "X" ? 102 : static_cast<int32_t>(DecimalPrefix(v));
        Notify(unit, id, 101, m_condenser.load());
    } else if (StartsWith(w, "SHUT")) {
        int32_t state;
        if (v == "X" || StartsWith(v, "OUT")) state = 3;
        else if (StartsWith(v, "IN")) state = 2;
        else return YUL_FAILED;
        const int index = StartsWith(w, "SHUT1") ? 1 : StartsWith(w, "SHUT2") ? 2 : 0;
        m_shutter[index] = state;
        Notify(unit, id, 6, state);
    } else if (StartsWith(w, "FW")) {
        // Ids 11 to 13 map to indexes 0 to 2, and the notification carries the wheel as 1 to 3.
        // The check keeps any other FW word from writing outside the array.
        if (id < 11 || id > 13) return YUL_INVALID_ARG;
        m_filterPosition[id - 11] = static_cast<int32_t>(DecimalPrefix(v));
        Notify(unit, id, 14, id - 10);
    } else if (StartsWith(w, "LMPSEL")) {
        m_lampType = StartsWith(v, "DIA") ? 30 : 50;
        Notify(unit, id, m_items.lampSelection, m_lampType.load());
    } else if (StartsWith(w, "LMPSW")) {
        *handled = false;
    } else if (StartsWith(w, "LMP")) {
        // The upright series is stored in hundredths: a reply of 12 becomes 1200, while the
        // inverted series keeps 12.
        m_lampVoltage = v == "X" ? 0 : static_cast<int32_t>(DecimalPrefix(v) * (inverted ? 1 : 100));
        Notify(unit, id, 13, m_lampVoltage.load());
    } else if (StartsWith(w, "LED")) {
        Notify(unit, id, m_items.led, static_cast<YUL_PARAM>(HexPrefix(v)));
    } else if (StartsWith(w, "JOGSNS")) {
        // The line counts from 0 and the stored value from 1, so a reply of 0 is reported as 1.
        m_jogSensitivity = static_cast<int32_t>(DecimalPrefix(v) + 1);
        Notify(unit, id, m_items.jogSensitivity, m_jogSensitivity.load());
    } else if (StartsWith(w, "JOGSEL")) {
        *handled = false;
    } else if (StartsWith(w, "JOG")) {
        if (!onOff(m_jogStatus)) return YUL_FAILED;
        Notify(unit, id, 119, m_jogStatus.load());
    } else if (StartsWith(w, "zex")) {
        if (!onOff(m_motorExcitation)) return YUL_FAILED;
        Notify(unit, id, 119, m_motorExcitation.load());
    } else if (StartsWith(w, "joglmt")) {
        if (!onOff(m_jogLimitStatus)) return YUL_FAILED;
        Notify(unit, id, m_items.jogLimit, m_jogLimitStatus.load());
    } else if (StartsWith(w, "SW")) {
        const uint64_t word = HexPrefix(v);
        // Compares with the previous word, so that only changed bits are reported: 104 for a bit
        // now set, 105 for one now cleared. From 0x100 to 0x400, bit 8 gives 105 and bit 10 gives
        // 104; with the button swap on, these carry the numbers 10 and 8.
        const uint64_t old = m_switchWord.exchange(word);
        for (int bit = 0; bit < 32; ++bit) {
            const uint64_t mask = uint64_t{1} << bit;
            if ((word & mask) == (old & mask)) continue;
            int number = bit;
            if (m_buttonSwap.load() && (bit == 8 || bit == 10)) number = bit == 8 ? 10 : 8;
            Post(kClassNotice, (word & mask) ? 104 : 105, number);
        }
        Notify(unit, id, m_items.switchReport, 0);
    } else if (StartsWith(w, "sm")) {
        if (v == "0") m_mirrorSensor = 0;
        else if (v == "1") m_mirrorSensor = 1;
        else return YUL_FAILED;
        Notify(unit, id, m_items.mirrorSensor, m_mirrorSensor.load());
    } else if (StartsWith(w, "dipsw")) {
        m_dipSwitch = static_cast<uint32_t>(HexPrefix(v));
        Notify(unit, id, 17, static_cast<YUL_PARAM>(m_dipSwitch.load()));
    } else if (StartsWith(w, "POS")) {
        m_focusPosition = v == "X" ? -1 : DecimalPrefix(v) * m_focusScale;
        Notify(unit, id, 7, 0);
    } else if (StartsWith(w, "fointvl")) {
        // An interval of 0 is ignored and the last one kept. Unlike the position, the interval is
        // stored without the focus scale.
        if (v == "X") m_focusInterval = -1;
        else if (DecimalPrefix(v) != 0) m_focusInterval = DecimalPrefix(v);
        Notify(unit, id, 7, 0);
    } else if (StartsWith(w, "maxspd")) {
        if (StartsWith(v, "X")) {
            for (auto& m : m_movement) m = -1;
        } else {
            size_t start = 0;
            // Reads up to three values separated by commas. A shorter list leaves the remaining
            // entries as they were: "300,20" changes the first two only.
            for (int i = 0; i < 3 && start <= v.size(); ++i) {
                m_movement[i] = DecimalPrefix(v.substr(start)) * m_focusScale;
                const size_t comma = v.find(',', start);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        Notify(unit, id, 7, 0);
    } else if (StartsWith(w, "MOV")) {
        Notify(unit, id, 7, 0);
    } else if (StartsWith(w, "INITORG")) {
        Notify(unit, id, 9, 0);
    } else if (StartsWith(w, "NEARLMT") || StartsWith(w, "FARLMT")) {
        const bool near = StartsWith(w, "NEARLMT");
        (near ? m_nearLimit : m_farLimit) = DecimalPrefix(v) * m_focusScale;
        Notify(unit, id, near ? 111 : 112, 0);
    } else if (StartsWith(w, "LMTSTS")) {
        // The value 6 stands for a text that is not recognised. It is stored, and reported by the
        // upright series, before the line is failed, so an old status does not linger.
        int32_t status = 6;
        if (StartsWith(v, "HNEAR")) status = 0;
        else if (StartsWith(v, "SNEAR")) status = 1;
        else if (StartsWith(v, "NML")) status = 2;
        else if (StartsWith(v, "SFAR")) status = 3;
        else if (StartsWith(v, "HFAR")) status = 4;
        m_focusStatus = status;
        if (!inverted) Notify(unit, id, 116, status);
        if (status == 6) return YUL_FAILED;
    } else if (StartsWith(w, "AFSTS")) {
        int32_t status = 15;
        if (StartsWith(v, "OFF")) status = 0;
        else if (StartsWith(v, "FOCUS")) status = 2;
        else if (StartsWith(v, "TRACE")) status = 3;
        else if (StartsWith(v, "WAIT")) status = 4;
        else if (StartsWith(v, "SRCH")) status = 5;
        else if (StartsWith(v, "NLMT")) status = 8;
        else if (StartsWith(v, "FLMT")) status = 9;
        else if (!inverted && StartsWith(v, "OVER")) status = 10;
        else if (!inverted && StartsWith(v, "UNDER")) status = 11;
        m_afStatus = status;
        Notify(unit, id, 12, status);
        if (status == 15) return YUL_FAILED;
    } else if (StartsWith(w, "AFNLMT") || StartsWith(w, "AFFLMT")) {
        const bool near = StartsWith(w, "AFNLMT");
        (near ? m_afNear : m_afFar) = v == "X" ? -1 : DecimalPrefix(v) * m_focusScale;
        const int64_t n = m_afNear.load(), f = m_afFar.load();
        // Computed only when both limits are known; until then the last centre and zone stay. A
        // near limit of 900 and a far limit of 500 give the centre 700 and the zone 200, which is
        // half the span.
        if (n != -1 && f != -1) {
            m_afCentre = (n + f) / 2;
            m_afZone = (n - f) / 2;
        }
        Notify(unit, id, near ? m_items.afNear : m_items.afFar, 0);
    } else if (StartsWith(w, "ERR")) {
        // The first character of the value is dropped and the rest is the code. The code "12" is
        // kept as hexadecimal 0x12, but the upright series posts it as decimal 12. The inverted
        // series posts 0, because HookCallback hands the stored text along instead.
        const std::string code = v.size() > 1 ? v.substr(1) : std::string();
        SetLastErrorText(static_cast<int64_t>(HexPrefix(code)), IsHexText(code), code);
        Post(kClassUnawaitedError, 0, inverted ? 0 : static_cast<YUL_PARAM>(DecimalPrefix(code)));
    } else {
        *handled = false;
    }
    return YUL_SUCCESS;
}
