/*
 * Keeps heap-allocated command nodes in a doubly linked list that owns them. Insertions build a
 * node and link it at either end, lookups go through one linear search from the head, and removals
 * check that the node is really in this list before unlinking and deleting it. Methods call each
 * other while holding m_mutex, which works only because the mutex is recursive. Returned node
 * pointers stay owned by the queue and die with the node's removal.
 */
#include "microscope/core/command_queue.h"

#include <cstring>
#include <new>

CCommandQueue::~CCommandQueue() { RemoveAll(); }

// Returns null when memory runs out. A null text leaves the node's text empty.
SCommandNode* CCommandQueue::NewNode(const char* text) {
    auto* node = new (std::nothrow) SCommandNode();
    if (node && text) {
        std::strncpy(node->text, text, kCommandTextSize - 1);
        // strncpy writes no terminator when the source fills the whole 999 characters.
        node->text[kCommandTextSize - 1] = '\0';
    }
    return node;
}

// Needs the lock held and a node that is in no list, since both links are overwritten. In an empty
// queue the node becomes head and tail at once.
void CCommandQueue::LinkTail(SCommandNode* node) {
    node->previous = m_tail;
    node->next = nullptr;
    if (m_tail) m_tail->next = node;
    else m_head = node;
    m_tail = node;
    ++m_count;
}

void CCommandQueue::LinkHead(SCommandNode* node) {
    node->next = m_head;
    node->previous = nullptr;
    if (m_head) m_head->previous = node;
    else m_tail = node;
    m_head = node;
    ++m_count;
}

// Only detaches the node; the caller holds the lock and frees it. With A, B, C, unlinking B joins
// A and C. A sole node has no neighbours, so head and tail both become null.
void CCommandQueue::Unlink(SCommandNode* node) {
    if (node->previous) node->previous->next = node->next;
    else m_head = node->next;
    if (node->next) node->next->previous = node->previous;
    else m_tail = node->previous;
    --m_count;
}

// Gives the first match from the head, so among duplicates the one nearest the head wins. The lock
// ends on return, so a caller that goes on to use the node must already hold it.
SCommandNode* CCommandQueue::FindIf(auto predicate) {
    std::lock_guard lock(m_mutex);
    for (SCommandNode* node = m_head; node; node = node->next) {
        if (predicate(*node)) return node;
    }
    return nullptr;
}

SCommandNode* CCommandQueue::NewCommand(const char* text, int32_t commandId, int32_t auxiliary, int32_t packetId,
                                        int32_t sendTime, int32_t timeOut, int32_t expectedReplies,
                                        int32_t packetResult, int32_t marker, int32_t asynchronous, int32_t retries) {
    // Built without the lock, since no other thread can see the node yet. Its number stays 0 until
    // an insertion assigns one.
    SCommandNode* node = NewNode(text);
    if (!node) return nullptr;
    node->commandId = commandId;
    node->auxiliary = auxiliary;
    node->packetId = packetId;
    node->sendTime = sendTime;
    node->timeOut = timeOut;
    node->expectedReplies = expectedReplies;
    node->packetResult = packetResult;
    node->marker = marker;
    node->asynchronous = asynchronous;
    node->retries = retries;
    return node;
}

int CCommandQueue::AddTail(const char* text, int32_t commandId, int32_t auxiliary, int32_t packetId,
                           int32_t sendTime, int32_t timeOut, int32_t expectedReplies, int32_t packetResult,
                           int32_t marker, int32_t asynchronous, int32_t retries) {
    SCommandNode* node = NewCommand(text, commandId, auxiliary, packetId, sendTime, timeOut, expectedReplies,
                                    packetResult, marker, asynchronous, retries);
    if (!node) return 0;
    std::lock_guard lock(m_mutex);
    // Numbered under the same lock as the linking, so nodes added at the tail carry rising numbers
    // in list order. Unlike the channel form, a packet id that is already queued is accepted.
    node->nodeNumber = ++m_lastNumber;
    LinkTail(node);
    return 1;
}

// The marker flag is not taken at the head.
int CCommandQueue::AddHead(const char* text, int32_t commandId, int32_t auxiliary, int32_t packetId,
                           int32_t sendTime, int32_t timeOut, int32_t expectedReplies, int32_t packetResult,
                           int32_t /*marker*/, int32_t asynchronous, int32_t retries) {
    SCommandNode* node = NewCommand(text, commandId, auxiliary, packetId, sendTime, timeOut, expectedReplies,
                                    packetResult, 0, asynchronous, retries);
    if (!node) return 0;
    std::lock_guard lock(m_mutex);
    // Head insertions draw from the same counter, so numbers need not rise along the list: two
    // tail additions and then one at the head read 3, 1, 2.
    node->nodeNumber = ++m_lastNumber;
    LinkHead(node);
    return 1;
}

int CCommandQueue::CopyToTail(const SCommandNode* source) {
    if (!source) return 0;
    // The copy also takes over the source's links and number. Both are replaced below before
    // another thread can reach the node.
    auto* node = new (std::nothrow) SCommandNode(*source);
    if (!node) return 0;
    std::lock_guard lock(m_mutex);
    node->nodeNumber = ++m_lastNumber;
    LinkTail(node);
    return 1;
}

int CCommandQueue::AddChannelNode(const char* text, int32_t packetId, int32_t value, int32_t channel, bool atHead) {
    // Held from the search to the linking; otherwise two threads could both miss the id and both
    // insert it.
    std::lock_guard lock(m_mutex);
    if (FindNode(packetId)) return 0;
    SCommandNode* node = NewNode(text);
    if (!node) return 0;
    node->packetId = packetId;
    // The caller's value is kept in sendTime. The node number stays 0, so these nodes cannot be
    // told apart by number.
    node->sendTime = value;
    node->channel = channel;
    if (atHead) LinkHead(node);
    else LinkTail(node);
    return 1;
}

int CCommandQueue::AddHead(const char* text, int32_t packetId, int32_t value, int32_t channel) {
    return AddChannelNode(text, packetId, value, channel, true);
}

int CCommandQueue::AddTail(const char* text, int32_t packetId, int32_t value, int32_t channel) {
    return AddChannelNode(text, packetId, value, channel, false);
}

int CCommandQueue::AddTailForAX(const char* text, int32_t packetId, int32_t expectedReplies, int32_t packetResult,
                                int32_t marker) {
    std::lock_guard lock(m_mutex);
    // The duplicate test covers every node in the queue, whichever insertion added it.
    if (FindNode(packetId)) return 0;
    SCommandNode* node = NewNode(text);
    if (!node) return 0;
    node->packetId = packetId;
    node->expectedReplies = expectedReplies;
    node->packetResult = packetResult;
    node->marker = marker;
    LinkTail(node);
    return 1;
}

int32_t CCommandQueue::GetChannelFromCode(int32_t packetId, int32_t* channel) {
    std::lock_guard lock(m_mutex);
    const SCommandNode* node = FindNode(packetId);
    // A missing packet and a node on channel 0 both give 0, so the result alone does not show
    // whether the packet was found.
    const int32_t value = node ? node->channel : 0;
    if (channel) *channel = value;
    return value;
}

int CCommandQueue::CodeToCommand(int32_t packetId, char* text, int32_t size) {
    std::lock_guard lock(m_mutex);
    const SCommandNode* node = FindNode(packetId);
    if (!node || !text || size <= 0) return 0;
    // Copies at most size - 1 characters: "MOVE" with size 4 becomes "MOV", and size 1 gives an
    // empty string. On failure the buffer is left untouched.
    std::strncpy(text, node->text, static_cast<size_t>(size) - 1);
    text[size - 1] = '\0';
    return 1;
}

SCommandNode* CCommandQueue::GetHead() {
    std::lock_guard lock(m_mutex);
    return m_head;
}

SCommandNode* CCommandQueue::GetTail() {
    std::lock_guard lock(m_mutex);
    return m_tail;
}

// The argument plays no part; the walk restarts at the current head.
SCommandNode* CCommandQueue::MoveHead(SCommandNode*) { return GetHead(); }

// The node is read without a membership check, so it must still be in the queue. Hold Lock() for
// the whole walk, because this lock covers a single step.
SCommandNode* CCommandQueue::MoveNext(SCommandNode* node) {
    std::lock_guard lock(m_mutex);
    return node ? node->next : nullptr;
}

SCommandNode* CCommandQueue::MovePrev(SCommandNode* node) {
    std::lock_guard lock(m_mutex);
    return node ? node->previous : nullptr;
}

int32_t CCommandQueue::GetCommandNumbers() {
    std::lock_guard lock(m_mutex);
    return m_count;
}

SCommandNode* CCommandQueue::FindNodeForNodeNo(int32_t number) {
    return FindIf([&](const SCommandNode& n) { return n.nodeNumber == number; });
}

SCommandNode* CCommandQueue::FindNodeForCommand(int32_t commandId) {
    return FindIf([&](const SCommandNode& n) { return n.commandId == commandId; });
}

SCommandNode* CCommandQueue::FindNode(int32_t packetId) {
    return FindIf([&](const SCommandNode& n) { return n.packetId == packetId; });
}

// Differs from FindNode only in refusing negative ids, which FindNode would compare like any
// other.
SCommandNode* CCommandQueue::FindNodeForCode(int32_t packetId) {
    if (packetId < 0) return nullptr;
    return FindNode(packetId);
}

SCommandNode* CCommandQueue::FindNodeForCommandChar(const char* text) {
    if (!text) return nullptr;
    // Compares whole texts, case included. Stored texts are cut to 999 characters, so a longer
    // search text finds nothing.
    return FindIf([&](const SCommandNode& n) { return std::strcmp(n.text, text) == 0; });
}

// Compares addresses without reading through the pointer, so a node that belongs to another queue
// simply gives 0.
int CCommandQueue::CheckNode(const SCommandNode* node) {
    if (!node) return 0;
    return FindIf([&](const SCommandNode& n) { return &n == node; }) ? 1 : 0;
}

// The check and the unlinking share one lock, so no other thread can remove the node in between.
// The pointer is invalid after a result of 1.
int CCommandQueue::RemoveNode(SCommandNode* node) {
    std::lock_guard lock(m_mutex);
    if (!CheckNode(node)) return 0;
    Unlink(node);
    delete node;
    return 1;
}

int CCommandQueue::RemoveNode(int32_t number) {
    std::lock_guard lock(m_mutex);
    SCommandNode* node = FindNodeForNodeNo(number);
    return node ? RemoveNode(node) : 0;
}

// The target itself stays and becomes the head: with A, B, C, D and target C, A and B are deleted.
int CCommandQueue::RemoveFromHeadToTarget(SCommandNode* node) {
    std::lock_guard lock(m_mutex);
    // Also what lets the loop below end: with a foreign node the queue would run empty without the
    // head ever matching.
    if (!CheckNode(node)) return 0;
    while (m_head != node) RemoveNode(m_head);
    return 1;
}

// Deletes from first up to but not including last: in A, B, C, D the section B to D leaves A, D.
// Equal ends delete nothing and still return 1.
int CCommandQueue::RemoveNodeSection(SCommandNode* first, SCommandNode* last) {
    std::lock_guard lock(m_mutex);
    if (!CheckNode(first) || !CheckNode(last)) return 0;
    // `last` must follow `first`.
    bool follows = false;
    // Checked before anything is deleted. If last stood ahead of first, the removal loop would run
    // off the tail into a null pointer.
    for (SCommandNode* n = first; n; n = n->next) {
        if (n == last) {
            follows = true;
            break;
        }
    }
    if (!follows) return 0;
    while (first != last) {
        // Read before RemoveNode frees the node that holds the link.
        SCommandNode* next = first->next;
        RemoveNode(first);
        first = next;
    }
    return 1;
}

// Frees the nodes without relinking neighbours and resets tail and count once at the end.
// m_lastNumber is kept, so later nodes do not reuse earlier numbers.
void CCommandQueue::RemoveAll() {
    std::lock_guard lock(m_mutex);
    while (m_head) {
        SCommandNode* next = m_head->next;
        delete m_head;
        m_head = next;
    }
    m_tail = nullptr;
    m_count = 0;
}

int CCommandQueue::Remove(int32_t) {
    std::lock_guard lock(m_mutex);
    return 0;
}
