#include "microscope/core/task_comm.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "microscope/comm/yul_pipe_comm.h"
#include "microscope/comm/yul_rs232c.h"
#include "platform/ticks.h"

namespace {

constexpr int32_t kMarkerTimeOutMs = 60000;
constexpr int32_t kReplyGraceMs = 5000;
constexpr uint32_t kTimerPeriodMs = 2000;
constexpr uint32_t kTimerStopBoundMs = 5000;
constexpr int kMaxOverdue = 100;
constexpr uint32_t kResendPauseMs = 25;

constexpr tagEVENT_TABLE N{0, {0, 0, 0}};  // no handler

// The result of the calling thread's last synchronous packet, per task.
struct ThreadPacketResult {
    const void* task = nullptr;
    int32_t result = 0;
};
thread_local ThreadPacketResult t_packetResult;

std::atomic<int32_t> g_timerIds{0};

}  // namespace

// Rows: states 0 (not initialised), 1 (idle), 2 (waiting for replies), 3; columns: events 0 to 7.
const tagEVENT_TABLE CTaskComm::m_SAsyncCommStateTable[4 * 8] = {
    {1, {1, 0, 0}}, N, N, N, N, N, N, N,
    N, {2, {2, 0, 998}}, {3, {1, 0, 0}}, {4, {1, 998, 0}}, {5, {998, 0, 0}}, N, N, {8, {998, 0, 0}},
    N, {2, {2, 0, 998}}, {3, {2, 0, 0}}, {4, {1, 998, 0}}, N, {6, {998, 0, 0}}, {7, {998, 0, 0}}, {8, {998, 0, 0}},
    {1, {1, 0, 0}}, {2, {998, 0, 0}}, {3, {998, 0, 0}}, {4, {998, 0, 0}}, N, {6, {998, 0, 0}}, {7, {998, 0, 0}},
    {8, {998, 0, 0}},
};

// As above, except that sending goes on only from the idle state.
const tagEVENT_TABLE CTaskComm::m_SSyncCommStateTable[4 * 8] = {
    {1, {1, 0, 0}}, N, N, N, N, N, N, N,
    N, {2, {2, 0, 998}}, {3, {1, 0, 0}}, {4, {1, 998, 0}}, {5, {998, 0, 0}}, N, N, {8, {998, 0, 0}},
    N, N, {3, {2, 0, 0}}, {4, {1, 998, 0}}, N, {6, {998, 0, 0}}, {7, {998, 0, 0}}, {8, {998, 0, 0}},
    {1, {1, 0, 0}}, N, {3, {998, 0, 0}}, {4, {998, 0, 0}}, N, {6, {998, 0, 0}}, {7, {998, 0, 0}}, {8, {998, 0, 0}},
};

CTaskComm::CTaskComm(int32_t transportType)
    : m_transportType(transportType),
      m_sendQueue(std::make_unique<CCommandQueue>()),
      m_receiveQueue(std::make_unique<CCommandQueue>()) {
    if (transportType == YUL_OBJECT_RS232C) m_comm = std::make_unique<CYulRs232c>();
    else if (transportType == YUL_OBJECT_NAMED_PIPE) m_comm = std::make_unique<CYulPipeComm>();
}

CTaskComm::CTaskComm(int32_t transportType, std::unique_ptr<CYulComm> transport)
    : m_transportType(transportType),
      m_comm(std::move(transport)),
      m_sendQueue(std::make_unique<CCommandQueue>()),
      m_receiveQueue(std::make_unique<CCommandQueue>()) {}

CTaskComm::~CTaskComm() {
    Exit();
    ShutdownTimer();
    m_comm.reset();
}

// ---------------------------------------------------------------- life cycle

tagYULRESULT CTaskComm::Initialize(int32_t count, int32_t* settings) {
    if (!settings || count < 2) return YUL_INVALID_ARG;
    if (m_initialized) return YUL_FAILED;
    tagYUL_TASKCORE_BASE_PARAM parameters{};
    GetDefaultMTBP(&parameters);
    parameters.taskPriority = 0;
    tagYULRESULT result = InitializeBaseClass(&parameters);
    if (result != YUL_SUCCESS) return result;
    m_mode = settings[count - 1];
    if (m_mode == 0) SetTaskTable(m_SSyncCommStateTable, 4, 8);
    else if (m_mode == 1) SetTaskTable(m_SAsyncCommStateTable, 4, 8);

    if (m_comm) {
        // Registered first, so that a pipe's connection report is not missed.
        m_comm->RegisterCallback(&CTaskComm::OnPreUnitCommComplete, this);
        if (m_transportType == YUL_OBJECT_NAMED_PIPE) {
            auto* pipe = static_cast<CYulPipeComm*>(m_comm.get());
            pipe->SetPipeTexts(".", pipe->NameSuffix().c_str());  // always the local computer
            m_communicationType = count - 1 > YUL_COMM_BAUD_RATE ? settings[YUL_COMM_BAUD_RATE] : 0;
        }
        result = m_comm->Initialize(count - 1, settings);
        // A synchronous sender waits as long as the transport waits for a line, over either
        // transport: a pipe that goes silent or away fails the command after the wait it was given.
        if (result == YUL_SUCCESS && count - 1 > YUL_COMM_RX_TIMEOUT) m_replyWait = settings[YUL_COMM_RX_TIMEOUT] / 1000;
        if (result != YUL_SUCCESS) {
            ExitBaseClass();
            return result;
        }
    }
    m_initialized = true;
    SendEvent(TASKCOMM_EVENT_INITIALIZE, 0, this);
    return YUL_SUCCESS;
}

tagYULRESULT CTaskComm::Exit() {
    if (!m_initialized) return YUL_SUCCESS;
    SendEvent(TASKCOMM_EVENT_TIMER, 0, this);  // a last check
    ShutdownTimer();
    if (m_comm) m_comm->Exit();
    ExitBaseClass();
    m_initialized = false;
    // Synchronous senders still waiting learn at once that nothing will come.
    m_slotDone.notify_all();
    return YUL_SUCCESS;
}

tagYULRESULT CTaskComm::HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    const tagYULRESULT result = CYulTaskCore::HookCallback(message, wparam, lparam);
    if (result == YUL_SUCCESS && message == TASKCOMM_MSG_TIMER && wparam != 0 && wparam == m_timerId.load()) {
        SendEvent(TASKCOMM_EVENT_TIMER, static_cast<int32_t>(wparam), this);
    }
    return result;
}

int32_t CTaskComm::ExecEventFunc(int32_t handler, int32_t event, int32_t parameter, void* data) {
    switch (handler) {
    case 1: return meInitialize();
    case 2: return meSendCommands();
    case 3: return meReceivedCommands(static_cast<char*>(data));
    case 4: return meComplete(static_cast<CompletionRecord*>(data));
    case 5: return meStartTimer();
    case 6: return meStopTimer();
    case 7: return meCheckTime();
    case 8: return meError(parameter, data);
    default:
        FreeEventData(event, parameter, data);
        return YUL_STATE_STAY;
    }
}

void CTaskComm::TerminateEvent(int32_t event, int32_t parameter, void* data) { FreeEventData(event, parameter, data); }

void CTaskComm::DiscardQueuedMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == YUL_MSG_TASK_EVENT && wparam == 0) {
        int32_t event = 0, parameter = 0;
        void* data = nullptr;
        if (GetEvent(lparam, &event, &parameter, &data) == YUL_SUCCESS) FreeEventData(event, parameter, data);
        return;
    }
    CYulTaskCore::DiscardQueuedMessage(message, wparam, lparam);
}

// What an event owns: a received line, a completion record, or a node number.
void CTaskComm::FreeEventData(int32_t event, int32_t parameter, void* data) {
    if (!data) return;
    if (event == TASKCOMM_EVENT_RECEIVED) delete[] static_cast<char*>(data);
    else if (event == TASKCOMM_EVENT_COMPLETE) delete static_cast<CompletionRecord*>(data);
    else if (event == TASKCOMM_EVENT_ERROR && (parameter == 2 || parameter == 4)) delete static_cast<int32_t*>(data);
}

// ---------------------------------------------------------------- queueing and sending

tagYULRESULT CTaskComm::AddInQueue(const char* text, int32_t commandId, int32_t packetId, int32_t timeOut, int32_t,
                                   int32_t unique, int32_t retries, int32_t* nodeNumber) {
    // Both queues stay locked from the check to the add (send queue first, as sending takes
    // them), so two callers of a unique command cannot both find it absent.
    auto sendLock = m_sendQueue->Lock();
    auto receiveLock = m_receiveQueue->Lock();
    if (unique && (CheckCommandInSndQueue(commandId) > 0 || CheckCommandInRcvQueue(commandId) > 0)) return YUL_FAILED;
    if (!m_sendQueue->AddTail(text, commandId, 0, packetId, 0, timeOut, 0, 0, 0, 0, retries)) return YUL_FAILED;
    if (nodeNumber) *nodeNumber = m_sendQueue->GetTail()->nodeNumber;
    return YUL_SUCCESS;
}

tagYULRESULT CTaskComm::WithdrawUnsent(int32_t nodeNumber) {
    return m_sendQueue->RemoveNode(nodeNumber) ? YUL_SUCCESS : YUL_FAILED;
}

tagYULRESULT CTaskComm::SendCommands(int32_t packetId, int32_t expectedReplies, uint32_t message, int32_t marker,
                                     int32_t asynchronous) {
    uint32_t sequence = 0;
    int slot = 0;
    if (packetId != 0) {
        {
            std::lock_guard lock(m_slotMutex);
            sequence = ++m_slotCounter;
            slot = static_cast<int>(sequence % kPacketSlots);
            m_slots[slot] = PacketSlot{sequence, false, 0};
        }
        const int32_t packetResult = static_cast<int32_t>((message & 0xFFFFu) << 16);
        if (!m_sendQueue->AddTail(nullptr, 1000 + slot, static_cast<int32_t>(sequence), packetId, 0, kMarkerTimeOutMs,
                                  expectedReplies, packetResult, marker, asynchronous, 0)) {
            return YUL_FAILED;
        }
        SendEvent(TASKCOMM_EVENT_START_TIMER, 0, this);
    }
    const tagYULRESULT posted = SendEvent(TASKCOMM_EVENT_SEND, 0, this);
    // Without a packet there is nothing to wait for.
    if (asynchronous || packetId == 0) return posted;
    std::unique_lock lock(m_slotMutex);
    const bool ended = m_slotDone.wait_for(lock, std::chrono::milliseconds(m_replyWait.load()), [&] {
        return m_slots[slot].sequence != sequence || m_slots[slot].done || !m_initialized;
    });
    if (!ended || m_slots[slot].sequence != sequence || !m_slots[slot].done) return YUL_TIMEOUT;
    t_packetResult = ThreadPacketResult{this, m_slots[slot].result};
    return posted;
}

void CTaskComm::MoveToReceiveQueue(SCommandNode* node) {
    node->sendTime = static_cast<int32_t>(platform::tickCount());
    if (node->marker && node->expectedReplies <= 0) {
        // A packet that awaits no reply completes as soon as it is sent.
        PostCompletion(*node, node->packetId, node->packetResult);
    } else if (node->commandId != 0) {
        m_receiveQueue->CopyToTail(node);
        if (!node->marker) StartTimer();
    }
    m_sendQueue->RemoveNode(node);
}

int32_t CTaskComm::meInitialize() { return 0; }

int32_t CTaskComm::meSendCommands() {
    auto lock = m_sendQueue->Lock();
    SCommandNode* node = m_sendQueue->GetHead();
    while (node && node->marker) {
        MoveToReceiveQueue(node);
        node = m_sendQueue->GetHead();
    }
    if (!node) return 0;
    // A packet goes out once it is closed: a reply that came before its marker was queued could
    // not be counted.
    if (node->packetId != 0) {
        const SCommandNode* marker = node->next;
        while (marker && !(marker->marker && marker->packetId == node->packetId)) marker = marker->next;
        if (!marker) return 2;  // nothing went out: the state stays
    }
    if (node->text[0]) {
        const tagYULRESULT result =
            m_comm ? m_comm->SendStrings(node->text, static_cast<int32_t>(std::strlen(node->text)), 1) : YUL_FAILED;
        if (result != YUL_SUCCESS) {
            // A packet's command stays at the head until its owner withdraws the packet, which
            // completes it. A command outside a packet has nothing to withdraw it: kept, it would
            // be tried again at every completion for as long as the refusal lasts, so it goes now
            // and is reported once.
            const bool drop = node->packetId == 0;
            auto* number = new (std::nothrow) int32_t(drop ? 0 : node->nodeNumber);
            if (number && SendEvent(TASKCOMM_EVENT_ERROR, 2, number) != YUL_SUCCESS) delete number;
            if (!drop) return 2;
            m_sendQueue->RemoveNode(node);
            if (m_sendQueue->GetHead()) SendEvent(TASKCOMM_EVENT_SEND, 0, this);
            return 2;
        }
    }
    MoveToReceiveQueue(node);
    node = m_sendQueue->GetHead();
    while (node && node->marker) {
        MoveToReceiveQueue(node);
        node = m_sendQueue->GetHead();
    }
    if (node) SendEvent(TASKCOMM_EVENT_SEND, 0, this);
    return 0;
}

// ---------------------------------------------------------------- replies and completion

int32_t CTaskComm::meReceivedCommands(char* line) {
    {
        std::lock_guard lock(m_replyMutex);
        std::memset(m_lastReply, 0, sizeof m_lastReply);
        if (line) std::strncpy(m_lastReply, line, sizeof m_lastReply - 1);
    }
    delete[] line;
    CallbackFunc(TASKCOMM_MSG_LINE, 0, 0, nullptr, this);
    return 0;
}

int32_t CTaskComm::meComplete(CompletionRecord* completed) {
    if (completed) {
        // Owned from here: a thread let go inside the application's callback unwinds through it.
        const std::unique_ptr<CompletionRecord> record(completed);
        if (!record->asynchronous) {
            m_lastPacketId = record->packetId;
            m_lastPacketResult = record->result;
            const int slot = record->commandId - 1000;
            if (slot >= 0 && slot < kPacketSlots) {
                {
                    std::lock_guard lock(m_slotMutex);
                    // Only the sender that owns the slot now: a late completion of a packet whose
                    // sender timed out wakes nobody.
                    if (m_slots[slot].sequence == record->sequence) {
                        m_slots[slot].done = true;
                        m_slots[slot].result = record->result;
                    }
                }
                m_slotDone.notify_all();
            }
        } else {
            const int32_t packetId = record->packetId;
            const int32_t result = record->result;
            CallbackFunc(TASKCOMM_MSG_PACKET_DONE, packetId, result, nullptr, this);
        }
    }
    if (m_mode == 0) {
        SendEvent(TASKCOMM_EVENT_SEND, 0, this);
        return 0;
    }
    int32_t result = 1;
    if (m_receiveQueue->GetCommandNumbers() == 0) {
        SendEvent(TASKCOMM_EVENT_STOP_TIMER, 0, this);
        StopTimer();  // the stop event arrives in the idle state, which has no handler for it
        result = 0;
    }
    if (m_sendQueue->GetCommandNumbers() > 0) SendEvent(TASKCOMM_EVENT_SEND, 0, this);
    return result;
}

tagYULRESULT CTaskComm::PostCompletion(const SCommandNode& marker, int32_t packetId, int32_t result) {
    auto* record = new (std::nothrow)
        CompletionRecord{packetId, result, marker.asynchronous, marker.commandId, static_cast<uint32_t>(marker.auxiliary)};
    if (!record) return YUL_NO_RESOURCES;
    if (SendEvent(TASKCOMM_EVENT_COMPLETE, packetId, record) != YUL_SUCCESS) delete record;
    return YUL_SUCCESS;
}

tagYULRESULT CTaskComm::SetPacketResult(int32_t packetId, int32_t value) {
    tagYULRESULT result = YUL_SUCCESS;
    if (m_mode == 1) {
        auto sendLock = m_sendQueue->Lock();
        auto receiveLock = m_receiveQueue->Lock();
        SCommandNode* marker = FindMarker(m_receiveQueue->GetHead(), packetId);
        if (!marker) marker = FindMarker(m_sendQueue->GetHead(), packetId);
        if (marker) marker->packetResult = value;
        else result = YUL_FAILED;
    }
    m_lastPacketId = packetId;
    m_lastPacketResult = value;
    return result;
}

tagYULRESULT CTaskComm::GetPacketResult(int32_t, int32_t* value) {
    if (!value) return YUL_INVALID_ARG;
    if (t_packetResult.task == this) {
        *value = t_packetResult.result;
        t_packetResult = {};
        return YUL_SUCCESS;
    }
    *value = m_lastPacketResult.exchange(0);
    return YUL_SUCCESS;
}

bool CTaskComm::TakePacket(CCommandQueue& queue, int32_t packetId, SCommandNode* marker) {
    SCommandNode* node = queue.FindNode(packetId);
    if (!node) return false;
    while (node && node->packetId == packetId) {
        SCommandNode* next = node->next;
        if (node->marker) {
            *marker = *node;
            queue.RemoveNode(node);
            break;
        }
        queue.RemoveNode(node);
        node = next;
    }
    return true;
}

tagYULRESULT CTaskComm::PostRemoval(const SCommandNode& marker, int32_t packetId, int32_t value) {
    // Without its marker the packet's completion can only be reported.
    const int32_t asynchronous = marker.marker ? marker.asynchronous : 1;
    auto* record = new (std::nothrow)
        CompletionRecord{packetId, value, asynchronous, marker.commandId, static_cast<uint32_t>(marker.auxiliary)};
    if (!record) return YUL_NO_RESOURCES;
    if (SendEvent(TASKCOMM_EVENT_COMPLETE, packetId, record) != YUL_SUCCESS) delete record;
    return YUL_SUCCESS;
}

tagYULRESULT CTaskComm::RemovePacket(int32_t packetId, int32_t value) {
    SCommandNode marker{};
    {
        // The send queue's lock first, as sending takes them. A packet partly sent has its first
        // commands in the receive queue and the rest with its marker in the send queue: all of it
        // goes, whichever queue the caller named, so that nothing more of it is sent and it
        // completes once, through its marker. Commands without a packet are each on their own:
        // those still to be sent stay.
        auto sendLock = m_sendQueue->Lock();
        auto receiveLock = m_receiveQueue->Lock();
        bool found = TakePacket(*m_receiveQueue, packetId, &marker);
        if (packetId != 0 && !marker.marker) found = TakePacket(*m_sendQueue, packetId, &marker) || found;
        if (!found) return YUL_SUCCESS;
    }
    return PostRemoval(marker, packetId, value);
}

tagYULRESULT CTaskComm::RemovePacketInRcvQue(int32_t packetId, int32_t value) { return RemovePacket(packetId, value); }

tagYULRESULT CTaskComm::RemovePacketInSndQue(int32_t packetId, int32_t value) {
    if (packetId == 0) {
        auto* record = new (std::nothrow) CompletionRecord{0, value, 1, 0, 0};
        if (!record) return YUL_NO_RESOURCES;
        if (SendEvent(TASKCOMM_EVENT_COMPLETE, 0, record) != YUL_SUCCESS) delete record;
        return YUL_SUCCESS;
    }
    return RemovePacket(packetId, value);
}

SCommandNode* CTaskComm::FindMarker(SCommandNode* from, int32_t packetId) {
    while (from && !(from->marker && from->packetId == packetId)) from = from->next;
    return from;
}

tagYULRESULT CTaskComm::RemoveNodeInRcvQue(int32_t nodeNumber) {
    // The send queue's lock first, as sending takes them.
    auto sendLock = m_sendQueue->Lock();
    auto receiveLock = m_receiveQueue->Lock();
    SCommandNode* node = m_receiveQueue->FindNodeForNodeNo(nodeNumber);
    if (!node) return YUL_FAILED;
    // The marker of the node's packet is behind it, or still in the send queue when a reply came
    // before the packet's later commands went out: it counts there and completes once moved.
    SCommandNode* marker = FindMarker(node->next, node->packetId);
    const bool sent = marker != nullptr;
    if (!marker) marker = FindMarker(m_sendQueue->GetHead(), node->packetId);
    m_receiveQueue->RemoveNode(node);
    if (!marker) {
        SendEvent(TASKCOMM_EVENT_COMPLETE, 0, nullptr);
        return YUL_SUCCESS;
    }
    if (--marker->expectedReplies <= 0 && sent) {
        PostCompletion(*marker, marker->packetId, marker->packetResult);
        m_receiveQueue->RemoveNode(marker);
    }
    return YUL_SUCCESS;
}

tagYULRESULT CTaskComm::RemoveNodeForCmdInRcvQue(int32_t commandId) {
    auto sendLock = m_sendQueue->Lock();
    auto receiveLock = m_receiveQueue->Lock();
    SCommandNode* node = m_receiveQueue->FindNodeForCommand(commandId);
    return node ? RemoveNodeInRcvQue(node->nodeNumber) : YUL_FAILED;
}

tagYULRESULT CTaskComm::CancelPacket(int32_t packetId, int32_t value) {
    if (m_mode != 0) return YUL_SUCCESS;
    const int32_t result = static_cast<int32_t>(static_cast<uint32_t>(value) << 16);
    return RemovePacket(packetId, result);
}

// ---------------------------------------------------------------- queue queries

namespace {

int32_t CountCommand(CCommandQueue& queue, int32_t commandId) {
    auto lock = queue.Lock();
    int32_t count = 0;
    for (SCommandNode* n = queue.GetHead(); n; n = n->next) count += n->commandId == commandId;
    return count;
}

// The node number and packet id of the first node of a command; false when there is none.
bool FirstForCommand(CCommandQueue& queue, int32_t commandId, int32_t* number, int32_t* packetId) {
    auto lock = queue.Lock();
    const SCommandNode* node = queue.FindNodeForCommand(commandId);
    if (!node) return false;
    if (number) *number = node->nodeNumber;
    if (packetId) *packetId = node->packetId;
    return true;
}

tagYULRESULT NodeData(CCommandQueue& queue, int32_t number, int32_t* commandId, int32_t* packetId, int32_t* expected) {
    auto lock = queue.Lock();
    const SCommandNode* node = queue.FindNodeForNodeNo(number);
    if (!node) return YUL_FAILED;
    if (commandId) *commandId = node->commandId;
    if (packetId) *packetId = node->packetId;
    if (expected) *expected = node->expectedReplies;
    return YUL_SUCCESS;
}

}  // namespace

int32_t CTaskComm::CheckCommandInSndQueue(int32_t commandId) { return CountCommand(*m_sendQueue, commandId); }
int32_t CTaskComm::CheckCommandInRcvQueue(int32_t commandId) { return CountCommand(*m_receiveQueue, commandId); }

tagYULRESULT CTaskComm::GetNodeNoForCmdInSndQue(int32_t commandId, int32_t* number) {
    return FirstForCommand(*m_sendQueue, commandId, number, nullptr) ? YUL_SUCCESS : YUL_FAILED;
}

tagYULRESULT CTaskComm::GetNodeNoForCmdInRcvQue(int32_t commandId, int32_t* number) {
    return FirstForCommand(*m_receiveQueue, commandId, number, nullptr) ? YUL_SUCCESS : YUL_FAILED;
}

tagYULRESULT CTaskComm::GetPacketIdForCmdInSndQue(int32_t commandId, int32_t* packetId) {
    return FirstForCommand(*m_sendQueue, commandId, nullptr, packetId) ? YUL_SUCCESS : YUL_INVALID_ARG;
}

tagYULRESULT CTaskComm::GetPacketIdForCmdInRcvQue(int32_t commandId, int32_t* packetId) {
    return FirstForCommand(*m_receiveQueue, commandId, nullptr, packetId) ? YUL_SUCCESS : YUL_INVALID_ARG;
}

tagYULRESULT CTaskComm::GetNodeDataInSndQue(int32_t number, int32_t* commandId, int32_t* packetId, int32_t* expected) {
    return NodeData(*m_sendQueue, number, commandId, packetId, expected);
}

tagYULRESULT CTaskComm::GetNodeDataInRcvQue(int32_t number, int32_t* commandId, int32_t* packetId, int32_t* expected) {
    return NodeData(*m_receiveQueue, number, commandId, packetId, expected);
}

int32_t CTaskComm::GetCommunicationType(int32_t* out) {
    if (out) *out = m_communicationType;
    return m_communicationType;
}

tagYULRESULT CTaskComm::ChangeTimeOut(int32_t transmitUs, int32_t receiveUs) {
    if (!m_comm) return YUL_SUCCESS;
    const tagYULRESULT result = m_comm->ChangeTimeOut(transmitUs, receiveUs);
    if (result == YUL_SUCCESS) m_replyWait = receiveUs < 0 ? 0 : receiveUs / 1000;
    return result;
}

tagYULRESULT CTaskComm::GetReceivedCommands(char* buffer, int32_t size) {
    if (!buffer || size <= 0) return YUL_INVALID_ARG;
    std::lock_guard lock(m_replyMutex);
    std::strncpy(buffer, m_lastReply, static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- reception

tagYULRESULT CTaskComm::ArmReceive(bool* armedNow) {
    if (armedNow) *armedNow = false;
    if (!m_comm) return YUL_FAILED;
    if (m_receiveArmed.exchange(true)) return YUL_SUCCESS;
    std::memset(m_receiveBuffer, 0, sizeof m_receiveBuffer);
    const tagYULRESULT result = m_comm->ReceiveStrings(m_receiveBuffer, kReplySize, 1);
    if (result != YUL_SUCCESS) m_receiveArmed = false;
    else if (armedNow) *armedNow = true;
    return result;
}

tagYULRESULT CTaskComm::EnableReceiving() {
    if (!m_comm) return YUL_FAILED;
    const tagYULRESULT result = m_comm->SendStrings(" ", 1, 0);
    if (result != YUL_SUCCESS) return result;
    return ArmReceive();
}

tagYULRESULT CTaskComm::OnPreUnitCommComplete(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void*, void*,
                                              void* userData) {
    return static_cast<CTaskComm*>(userData)->OnUnitCommComplete(message, wparam, lparam);
}

tagYULRESULT CTaskComm::OnUnitCommComplete(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) {
    const bool pipe = m_transportType == YUL_OBJECT_NAMED_PIPE;
    switch (message) {
    case YUL_MSG_LINE_RECEIVED: {
        if (!pipe) m_lastReceiveTime = platform::tickCount();
        auto* line = new (std::nothrow) char[kReplySize];
        if (!line) {
            m_receiveArmed = false;
            return YUL_NO_RESOURCES;
        }
        std::memset(line, 0, kReplySize);
        const auto* text = reinterpret_cast<const char*>(lparam);
        if (text) std::strncpy(line, text, kReplySize - 1);
        m_receiveArmed = false;
        ArmReceive();
        if (SendEvent(TASKCOMM_EVENT_RECEIVED, static_cast<int32_t>(wparam), line) != YUL_SUCCESS) delete[] line;
        return YUL_SUCCESS;
    }
    case YUL_MSG_TRANSMIT_TIMEOUT:
        SendEvent(TASKCOMM_EVENT_ERROR, 3, this);
        return YUL_SUCCESS;
    case YUL_MSG_RECEIVE_ERROR:
        m_receiveArmed = false;
        ArmReceive();
        return YUL_SUCCESS;
    case YUL_MSG_IO_FAILED:
        // A failed read ends the outstanding receive; it is armed again by the next check or
        // connection, or at once when a connection already came while it was outstanding.
        if (platform::currentThreadId() == m_comm->ReceiveThreadId()) {
            m_receiveArmed = false;
            if (m_rearmAfterFailedRead.exchange(false)) ArmReceive();
        }
        SendEvent(TASKCOMM_EVENT_ERROR, 1, this);
        return YUL_SUCCESS;
    case YUL_MSG_PIPE_CONNECTED: {
        if (!pipe) return YUL_SUCCESS;
        // A read still outstanding may belong to the connection that just went: its failure,
        // reported on the receive thread, arms the read of this one.
        m_rearmAfterFailedRead = true;
        bool armedNow = false;
        const tagYULRESULT result = ArmReceive(&armedNow);
        if (armedNow) m_rearmAfterFailedRead = false;
        return result;
    }
    default:
        return YUL_SUCCESS;
    }
}

// ---------------------------------------------------------------- timer and checks

// The timer thread lives from the first start to Exit; stopping only silences its ticks, so that
// packets that follow each other do not each start and join a thread.
void CTaskComm::StartTimer() {
    m_timerEnabled = true;
    std::lock_guard lock(m_timerMutex);
    if (m_timerThread) return;
    m_timerStop = platform::Event::create(false, false);
    if (!m_timerStop) return;
    int32_t id = ++g_timerIds;
    if (id == 0) id = ++g_timerIds;
    m_timerId = id;
    platform::Event* stop = m_timerStop.get();
    m_timerThread = platform::Thread::start(
        [this, stop, id] {
            while (platform::waitForSingleObject(*stop, kTimerPeriodMs) == platform::kWaitTimeout) {
                if (!m_timerEnabled.load()) continue;
                platform::postThreadMessage(WaitEventsThreadId(), TASKCOMM_MSG_TIMER, static_cast<uintptr_t>(id), 0);
            }
            return 0u;
        },
        "YulTaskCommTimer");
    if (!m_timerThread) m_timerId = 0;
}

void CTaskComm::StopTimer() { m_timerEnabled = false; }

void CTaskComm::ShutdownTimer() {
    m_timerEnabled = false;
    std::lock_guard lock(m_timerMutex);
    if (!m_timerThread) return;
    m_timerStop->set();
    JoinThreadBounded(m_timerThread, "reply timer thread", kTimerStopBoundMs);
    m_timerStop.reset();
    m_timerId = 0;
}

bool CTaskComm::TimerRunning() { return m_timerEnabled.load(); }

int32_t CTaskComm::meStartTimer() {
    StartTimer();
    return 0;
}

int32_t CTaskComm::meStopTimer() {
    if (m_receiveQueue->GetCommandNumbers() == 0) StopTimer();
    return 0;
}

int32_t CTaskComm::meCheckTime() {
    struct Overdue {
        int32_t number;
        int32_t sendTime;
        int32_t retries;
        std::string text;
    };
    std::vector<Overdue> overdue;
    const int32_t now = static_cast<int32_t>(platform::tickCount());
    {
        auto lock = m_receiveQueue->Lock();
        for (SCommandNode* n = m_receiveQueue->GetHead(); n && static_cast<int>(overdue.size()) < kMaxOverdue;
             n = n->next) {
            if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(n->sendTime)) >
                n->timeOut + kReplyGraceMs) {
                overdue.push_back({n->nodeNumber, n->sendTime, n->retries, n->text});
            }
        }
    }
    if (overdue.size() > 2) {
        for (const Overdue& o : overdue) {
            auto* number = new (std::nothrow) int32_t(o.number);
            if (number && SendEvent(TASKCOMM_EVENT_ERROR, 4, number) != YUL_SUCCESS) delete number;
        }
        return 0;
    }
    if (overdue.empty()) return 0;
    ArmReceive();
    const Overdue& first = overdue.front();
    const uint32_t lastReceive = m_lastReceiveTime.load();
    if (static_cast<int32_t>(lastReceive - static_cast<uint32_t>(first.sendTime)) < 0) {
        // No line at all since it was sent.
        auto* number = new (std::nothrow) int32_t(first.number);
        if (number && SendEvent(TASKCOMM_EVENT_ERROR, 4, number) != YUL_SUCCESS) delete number;
    } else if (first.retries <= 0) {
        RemoveNodeInRcvQue(first.number);  // taken as answered
    } else if (m_comm && !first.text.empty()) {
        platform::sleepMs(kResendPauseMs);  // the instrument's pause between a line and its repeat
        if (m_comm->SendStrings(first.text.c_str(), static_cast<int32_t>(first.text.size()), 1) == YUL_SUCCESS) {
            auto lock = m_receiveQueue->Lock();
            if (SCommandNode* node = m_receiveQueue->FindNodeForNodeNo(first.number)) --node->retries;
        }
    }
    return 0;
}

int32_t CTaskComm::meError(int32_t kind, void* data) {
    switch (kind) {
    case 2: {
        std::unique_ptr<int32_t> number(static_cast<int32_t*>(data));
        if (!number) return 0;
        if (*number == 0) {
            CallbackFunc(TASKCOMM_MSG_FAULT, 2, 0, nullptr, this);
            return 0;
        }
        int32_t packetId;
        {
            auto lock = m_sendQueue->Lock();
            const SCommandNode* node = m_sendQueue->FindNodeForNodeNo(*number);
            if (!node) return 0;
            packetId = node->packetId;
        }
        CallbackFunc(TASKCOMM_MSG_FAULT, 2, packetId, nullptr, this);
        return 0;
    }
    case 4: {
        std::unique_ptr<int32_t> number(static_cast<int32_t*>(data));
        if (!number) return 0;
        int32_t packetId;
        {
            auto lock = m_receiveQueue->Lock();
            const SCommandNode* node = m_receiveQueue->FindNodeForNodeNo(*number);
            if (!node) return 0;
            packetId = node->packetId;
        }
        ArmReceive();
        CallbackFunc(TASKCOMM_MSG_FAULT, 4, packetId, nullptr, this);
        return 0;
    }
    case 3:
        CallbackFunc(TASKCOMM_MSG_FAULT, 3, reinterpret_cast<YUL_PARAM>(data), nullptr, this);
        return 0;
    default:
        CallbackFunc(TASKCOMM_MSG_FAULT, kind, 0, nullptr, this);
        return 0;
    }
}
