#pragma once
// CCommandQueue: the doubly linked list of command nodes that the command task keeps twice (a
// send queue of lines waiting to be written and a receive queue of commands waiting for their
// replies). Every access takes the queue's re-entrant lock, so the plug-in's caller threads may
// add while the task thread walks; a caller that keeps a node pointer across calls holds Lock().
#include <cstdint>
#include <mutex>

inline constexpr int kCommandTextSize = 1000;

struct SCommandNode {
    SCommandNode* next = nullptr;
    SCommandNode* previous = nullptr;
    int32_t nodeNumber = 0;
    int32_t auxiliary = 0;
    char text[kCommandTextSize] = {};  // without line end; empty for packet markers
    int32_t commandId = 0;             // 0: no reply expected; markers 1000 + slot
    int32_t packetId = 0;
    int32_t sendTime = 0;              // tick count when sent (channel form: a caller value)
    int32_t timeOut = 0;               // ms beyond the fixed 5000 ms grace
    int32_t retries = 0;
    int32_t channel = 0;
    int32_t marker = 0;
    int32_t expectedReplies = 0;
    int32_t packetResult = 0;
    int32_t asynchronous = 0;
};

class CCommandQueue {
public:
    CCommandQueue() = default;
    ~CCommandQueue();
    CCommandQueue(const CCommandQueue&) = delete;
    CCommandQueue& operator=(const CCommandQueue&) = delete;

    // Counted insertions: 1, or 0 when memory runs out. Texts are cut to 999 characters.
    int AddTail(const char* text, int32_t commandId, int32_t auxiliary, int32_t packetId, int32_t sendTime,
                int32_t timeOut, int32_t expectedReplies, int32_t packetResult, int32_t marker, int32_t asynchronous,
                int32_t retries);
    int AddHead(const char* text, int32_t commandId, int32_t auxiliary, int32_t packetId, int32_t sendTime,
                int32_t timeOut, int32_t expectedReplies, int32_t packetResult, int32_t marker, int32_t asynchronous,
                int32_t retries);
    int CopyToTail(const SCommandNode* node);

    // Channel form: no node number; 0 when the packet id is already queued or memory runs out.
    int AddHead(const char* text, int32_t packetId, int32_t value, int32_t channel);
    int AddTail(const char* text, int32_t packetId, int32_t value, int32_t channel);
    int AddTailForAX(const char* text, int32_t packetId, int32_t expectedReplies, int32_t packetResult,
                     int32_t marker);
    int32_t GetChannelFromCode(int32_t packetId, int32_t* channel);
    // The text of the first node with the packet id, cut to `size`; 1 when found, else 0.
    int CodeToCommand(int32_t packetId, char* text, int32_t size);

    SCommandNode* GetHead();
    SCommandNode* GetTail();
    SCommandNode* MoveHead(SCommandNode* node);
    SCommandNode* MoveNext(SCommandNode* node);
    SCommandNode* MovePrev(SCommandNode* node);
    int32_t GetCommandNumbers();

    SCommandNode* FindNodeForNodeNo(int32_t number);
    SCommandNode* FindNodeForCommand(int32_t commandId);
    SCommandNode* FindNode(int32_t packetId);
    SCommandNode* FindNodeForCode(int32_t packetId);  // a negative id gives null
    SCommandNode* FindNodeForCommandChar(const char* text);
    int CheckNode(const SCommandNode* node);

    int RemoveNode(SCommandNode* node);
    int RemoveNode(int32_t number);
    int RemoveFromHeadToTarget(SCommandNode* node);
    int RemoveNodeSection(SCommandNode* first, SCommandNode* last);
    void RemoveAll();
    int Remove(int32_t value);

    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(m_mutex); }

private:
    SCommandNode* NewNode(const char* text);
    SCommandNode* NewCommand(const char* text, int32_t commandId, int32_t auxiliary, int32_t packetId,
                             int32_t sendTime, int32_t timeOut, int32_t expectedReplies, int32_t packetResult,
                             int32_t marker, int32_t asynchronous, int32_t retries);
    int AddChannelNode(const char* text, int32_t packetId, int32_t value, int32_t channel, bool atHead);
    void LinkTail(SCommandNode* node);
    void LinkHead(SCommandNode* node);
    void Unlink(SCommandNode* node);
    SCommandNode* FindIf(auto predicate);

    SCommandNode* m_head = nullptr;
    SCommandNode* m_tail = nullptr;
    int32_t m_count = 0;
    int32_t m_lastNumber = 0;
    std::recursive_mutex m_mutex;
};
