// The command queue: numbering, searches, removals and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "microscope/core/command_queue.h"

namespace {

// Only the text, command id and packet id vary between tests; the other AddTail arguments are
// fixed, so a test that depends on one of them has to call AddTail itself.
int Add(CCommandQueue& q, const char* text, int32_t command, int32_t packet) {
    return q.AddTail(text, command, 0, packet, 0, 100, 0, 0, 0, 0, 0);
}

TEST(CommandQueue, RemovingTheOnlyNodeLeavesItEmpty) {
    CCommandQueue q;
    ASSERT_EQ(Add(q, "1RPOS?", 4, 1), 1);
    EXPECT_EQ(q.GetHead(), q.GetTail());
    EXPECT_EQ(q.RemoveNode(q.GetHead()), 1);
    EXPECT_EQ(q.GetHead(), nullptr);
    EXPECT_EQ(q.GetTail(), nullptr);
    EXPECT_EQ(q.GetCommandNumbers(), 0);
    // The node lives on the stack and was never linked, so RemoveNode has to refuse it with 0
    // instead of unlinking or freeing it.
    SCommandNode stranger{};
    EXPECT_EQ(q.RemoveNode(&stranger), 0) << "a node of no queue";
}

TEST(CommandQueue, NodeNumbersKeepRisingAndCopiesGetTheTargetsNext) {
    CCommandQueue send, receive;
    Add(send, "a", 1, 1);
    Add(send, "b", 2, 1);
    // Removes by node number, here "a". The next node must then get 3: a number taken from the
    // count would be 2 and collide with "b".
    send.RemoveNode(1);
    Add(send, "c", 3, 1);
    EXPECT_EQ(send.GetTail()->nodeNumber, 3);
    Add(receive, "x", 9, 2);
    // The copy is numbered by the receiving queue, so "c" goes from 3 to 2 behind "x". A node
    // number therefore identifies a command within one queue only.
    ASSERT_EQ(receive.CopyToTail(send.GetTail()), 1);
    EXPECT_EQ(receive.GetTail()->nodeNumber, 2);
    EXPECT_STREQ(receive.GetTail()->text, "c");
    EXPECT_EQ(receive.GetTail()->commandId, 3);
}

TEST(CommandQueue, Searches) {
    CCommandQueue q;
    Add(q, "A", 10, -1);
    Add(q, "B", 11, 5);
    // Node "A" really carries packet id -1, so the null comes from the refusal of negative ids,
    // not from a missing node.
    EXPECT_EQ(q.FindNodeForCode(-1), nullptr) << "negative ids are never found by code";
    ASSERT_NE(q.FindNode(-1), nullptr);
    EXPECT_STREQ(q.FindNodeForCommand(11)->text, "B");
    EXPECT_STREQ(q.FindNodeForCommandChar("A")->text, "A");
    EXPECT_EQ(q.FindNodeForCommandChar(nullptr), nullptr);
    EXPECT_EQ(q.FindNodeForNodeNo(2)->commandId, 11);
    EXPECT_EQ(q.MoveNext(q.GetHead()), q.GetTail());
    EXPECT_EQ(q.MovePrev(q.GetTail()), q.GetHead());
    char text[2];
    EXPECT_EQ(q.CodeToCommand(5, text, sizeof text), 1);
    EXPECT_STREQ(text, "B");
}

TEST(CommandQueue, ChannelFormRefusesADuplicatePacketId) {
    CCommandQueue q;
    EXPECT_EQ(q.AddTail("a", 7, 123, 2), 1);
    // Time and channel differ from the first node's, so the repeated id 7 alone causes the
    // refusal, at the tail and at the head alike.
    EXPECT_EQ(q.AddTail("b", 7, 456, 3), 0);
    EXPECT_EQ(q.AddHead("c", 7, 456, 3), 0);
    int32_t channel = 0;
    EXPECT_EQ(q.GetChannelFromCode(7, &channel), 2);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(q.GetHead()->sendTime, 123);
    EXPECT_EQ(q.AddTailForAX("d", 8, 2, 5, 1), 1);
    EXPECT_EQ(q.GetTail()->marker, 1);
}

TEST(CommandQueue, TextsAreCutToTheNodeSize) {
    CCommandQueue q;
    const std::string longText(3000, 'x');
    ASSERT_EQ(Add(q, longText.c_str(), 1, 1), 1);
    EXPECT_EQ(std::string(q.GetHead()->text).size(), static_cast<size_t>(kCommandTextSize - 1));
}

TEST(CommandQueue, SectionRemovals) {
    CCommandQueue q;
    for (int i = 1; i <= 5; ++i) Add(q, "n", i, 1);
    SCommandNode* third = q.FindNodeForCommand(3);
    EXPECT_EQ(q.RemoveNodeSection(third, q.GetHead()), 0) << "the last must follow the first";
    // The section ends before its last argument: nodes 1 and 2 go and 3 becomes the head.
    // RemoveFromHeadToTarget likewise keeps its target, dropping 3 and 4 and leaving 5.
    EXPECT_EQ(q.RemoveNodeSection(q.GetHead(), third), 1);
    EXPECT_EQ(q.GetHead()->commandId, 3);
    EXPECT_EQ(q.RemoveFromHeadToTarget(q.GetTail()), 1);
    EXPECT_EQ(q.GetCommandNumbers(), 1);
    EXPECT_EQ(q.Remove(0), 0);
    q.RemoveAll();
    EXPECT_EQ(q.GetHead(), nullptr);
}

TEST(CommandQueue, AddingWhileAnotherThreadWalksAndRemoves) {
    CCommandQueue q;
    constexpr int kNodes = 2000;
    std::atomic<bool> done{false};
    std::thread adder([&] {
        for (int i = 0; i < kNodes; ++i) Add(q, "cmd", i, i);
        done = true;
    });
    int removed = 0;
    // The order of the two tests matters: done is set after the last Add, so a count read after
    // seeing it covers every node. Reading the count first could end the loop with nodes left.
    while (!done || q.GetCommandNumbers() > 0) {
        // Held across the walk and the removal, so the node pointers stay valid while the adder
        // appends.
        auto lock = q.Lock();
        if (SCommandNode* head = q.GetHead()) {
            for (SCommandNode* n = head; n; n = q.MoveNext(n)) (void)n->commandId;
            removed += q.RemoveNode(head);
        }
    }
    adder.join();
    EXPECT_EQ(removed, kNodes);
}

}  // namespace
