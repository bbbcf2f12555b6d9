#pragma once
// CTaskComm: turns the line transport into a command exchange with a microscope. A device
// plug-in queues the command lines of one request as a packet (AddInQueue), closes the packet
// (SendCommands), and either waits until every expected reply has been matched or lets the task
// report the packet's completion (message 3). Every step runs as an event on the task thread of
// CYulTaskCore, chosen from a 4 × 8 state table. Owner messages (through the first callback
// registered on the task, on the task thread): 2 a line arrived (read it with
// GetReceivedCommands), 3 an asynchronous packet completed (packet id, result), 7 a fault
// (1 write failed, 2 a command the transport refused with its packet id, 3 transmit time-out,
// 4 no reply in time with the packet id). A refused command of a packet stays at the head of the
// send queue until its owner withdraws the packet; one outside a packet (0) is dropped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "taskcore/yul_task_core.h"
#include "microscope/comm/yul_comm.h"
#include "microscope/core/command_queue.h"

enum : int32_t {
    TASKCOMM_EVENT_INITIALIZE = 0,
    TASKCOMM_EVENT_SEND = 1,
    TASKCOMM_EVENT_RECEIVED = 2,
    TASKCOMM_EVENT_COMPLETE = 3,
    TASKCOMM_EVENT_START_TIMER = 4,
    TASKCOMM_EVENT_STOP_TIMER = 5,
    TASKCOMM_EVENT_TIMER = 6,
    TASKCOMM_EVENT_ERROR = 7,
};

enum : uint32_t {
    TASKCOMM_MSG_LINE = 2,
    TASKCOMM_MSG_PACKET_DONE = 3,
    TASKCOMM_MSG_FAULT = 7,
    TASKCOMM_MSG_TIMER = 275,
};

class CTaskComm : public CYulTaskCore {
public:
    static constexpr int kPacketSlots = 64;
    static constexpr int kReplySize = 1024;

    // The transport: serial for 202, pipe for 203, none otherwise.
    explicit CTaskComm(int32_t transportType);
    // With a transport of the caller's making (a CYulRs232c or CYulPipeComm, or a kind of them).
    CTaskComm(int32_t transportType, std::unique_ptr<CYulComm> transport);
    ~CTaskComm() override;

    // (count, settings): the last value is the mode (1: every packet completes with a result; 0:
    // sending goes on only from the idle state); the others configure the transport. A failure
    // leaves nothing running.
    tagYULRESULT Initialize(int32_t count, int32_t* settings) override;
    tagYULRESULT Exit() override;
    uint32_t AddRef() override { return 0; }
    using CYulTaskCore::Release;
    // The device classes' release call (0, null): the task is stopped by Exit and its destructor.
    uint32_t Release(int32_t, int32_t*) { return 0; }
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override;
    int32_t ExecEventFunc(int32_t handler, int32_t event, int32_t parameter, void* data) override;
    void TerminateEvent(int32_t event, int32_t parameter, void* data) override;

    // `nodeNumber`, when given, receives the queued command's node number.
    tagYULRESULT AddInQueue(const char* text, int32_t commandId, int32_t packetId, int32_t timeOut, int32_t unused,
                            int32_t unique, int32_t retries, int32_t* nodeNumber = nullptr);
    // Takes a queued command that has not gone out from the send queue, reporting nothing: for a
    // caller that gives up on a packet before closing it. 1 when it is no longer there.
    tagYULRESULT WithdrawUnsent(int32_t nodeNumber);
    // Closes a packet and starts sending; a packet's commands are written only once it is closed
    // (commands of packet 0 at once). Synchronous: waits up to the reply wait for the packet
    // (7 on time-out; the packet stays queued), its result then read with GetPacketResult on the
    // same thread.
    tagYULRESULT SendCommands(int32_t packetId, int32_t expectedReplies, uint32_t message, int32_t marker,
                              int32_t asynchronous);
    // Copies the last line received, cut to `size`.
    tagYULRESULT GetReceivedCommands(char* buffer, int32_t size = kReplySize);
    tagYULRESULT EnableReceiving();
    tagYULRESULT SetPacketResult(int32_t packetId, int32_t value);
    // The result of the calling thread's last synchronous packet (else the last result set), cleared.
    tagYULRESULT GetPacketResult(int32_t ignored, int32_t* value);
    // Either form takes the packet from both queues, sent and unsent parts alike, and completes it
    // once with `value`. The send-queue form with packet 0 only reports `value`.
    tagYULRESULT RemovePacketInRcvQue(int32_t packetId, int32_t value);
    tagYULRESULT RemovePacketInSndQue(int32_t packetId, int32_t value);
    tagYULRESULT RemoveNodeInRcvQue(int32_t nodeNumber);
    tagYULRESULT RemoveNodeForCmdInRcvQue(int32_t commandId);
    tagYULRESULT CancelPacket(int32_t packetId, int32_t value);
    int32_t CheckCommandInSndQueue(int32_t commandId);
    int32_t CheckCommandInRcvQueue(int32_t commandId);
    tagYULRESULT GetNodeNoForCmdInSndQue(int32_t commandId, int32_t* number);
    tagYULRESULT GetNodeNoForCmdInRcvQue(int32_t commandId, int32_t* number);
    tagYULRESULT GetPacketIdForCmdInSndQue(int32_t commandId, int32_t* packetId);
    tagYULRESULT GetPacketIdForCmdInRcvQue(int32_t commandId, int32_t* packetId);
    tagYULRESULT GetNodeDataInSndQue(int32_t number, int32_t* commandId, int32_t* packetId, int32_t* expected);
    tagYULRESULT GetNodeDataInRcvQue(int32_t number, int32_t* commandId, int32_t* packetId, int32_t* expected);
    int32_t GetNumberOfSndQue() { return m_sendQueue->GetCommandNumbers(); }
    int32_t GetNumberOfRcvQue() { return m_receiveQueue->GetCommandNumbers(); }
    int32_t GetCommunicationType(int32_t* out);
    tagYULRESULT ChangeTimeOut(int32_t transmitUs, int32_t receiveUs);

    // The transport, through which device classes call ChangeOffsetTimeOut; null for other types.
    CYulComm* Transport() { return m_comm.get(); }
    int32_t ReplyWait() const { return m_replyWait.load(); }
    bool TimerRunning();

    static const tagEVENT_TABLE m_SAsyncCommStateTable[4 * 8];
    static const tagEVENT_TABLE m_SSyncCommStateTable[4 * 8];

protected:
    void DiscardQueuedMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    struct CompletionRecord {
        int32_t packetId;
        int32_t result;
        int32_t asynchronous;
        int32_t commandId;
        uint32_t sequence;  // the sender's claim on its slot
    };
    struct PacketSlot {
        uint32_t sequence = 0;
        bool done = false;
        int32_t result = 0;
    };

    int32_t meInitialize();
    int32_t meSendCommands();
    int32_t meReceivedCommands(char* line);
    int32_t meComplete(CompletionRecord* record);
    int32_t meStartTimer();
    int32_t meStopTimer();
    int32_t meCheckTime();
    int32_t meError(int32_t kind, void* data);

    static tagYULRESULT OnPreUnitCommComplete(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* pointer1,
                                              void* pointer2, void* userData);
    tagYULRESULT OnUnitCommComplete(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam);
    // Keeps one asynchronous receive outstanding on the receive buffer; `armedNow` tells whether
    // this call started it.
    tagYULRESULT ArmReceive(bool* armedNow = nullptr);
    tagYULRESULT PostCompletion(const SCommandNode& marker, int32_t packetId, int32_t result);
    // Takes the packet from both queues and completes it once with `value`; nothing when neither
    // holds any of it.
    tagYULRESULT RemovePacket(int32_t packetId, int32_t value);
    // Takes the packet's nodes from its first one in `queue` up to and with its marker (copied to
    // `marker`); false when the queue holds none of them. The caller holds the queue's lock.
    static bool TakePacket(CCommandQueue& queue, int32_t packetId, SCommandNode* marker);
    // Completes a removed packet with `value`, through its marker when one was taken.
    tagYULRESULT PostRemoval(const SCommandNode& marker, int32_t packetId, int32_t value);
    // The first marker of the packet from `from` on; the caller holds that queue's lock.
    static SCommandNode* FindMarker(SCommandNode* from, int32_t packetId);
    void FreeEventData(int32_t event, int32_t parameter, void* data);
    void StartTimer();
    void StopTimer();
    void ShutdownTimer();
    void MoveToReceiveQueue(SCommandNode* node);

    int32_t m_transportType;
    int32_t m_communicationType = 0;
    std::unique_ptr<CYulComm> m_comm;
    std::unique_ptr<CCommandQueue> m_sendQueue;
    std::unique_ptr<CCommandQueue> m_receiveQueue;
    char m_receiveBuffer[kReplySize] = {};
    std::atomic<bool> m_receiveArmed{false};
    // A pipe connection came while a read of the connection before was still outstanding: that
    // read is bound to fail, and the failure arms the next one.
    std::atomic<bool> m_rearmAfterFailedRead{false};
    std::mutex m_replyMutex;
    char m_lastReply[kReplySize] = {};
    std::atomic<int32_t> m_replyWait{5000};
    int32_t m_mode = 1;
    std::atomic<bool> m_initialized{false};

    std::mutex m_slotMutex;
    std::condition_variable m_slotDone;
    PacketSlot m_slots[kPacketSlots];
    uint32_t m_slotCounter = 0;
    std::atomic<int32_t> m_lastPacketId{0};
    std::atomic<int32_t> m_lastPacketResult{0};
    std::atomic<uint32_t> m_lastReceiveTime{0};

    std::mutex m_timerMutex;
    std::unique_ptr<platform::Thread> m_timerThread;
    std::unique_ptr<platform::Event> m_timerStop;
    std::atomic<int32_t> m_timerId{0};
    std::atomic<bool> m_timerEnabled{false};
};
