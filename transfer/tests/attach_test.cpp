// Attaching to the block from several processes: whoever comes first creates it, the others
// join it as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/kernel_objects.h"
#include "transfer/tests/support/transfer_fixture.h"
#include "transfer/zeph_shared_memory.h"

using namespace transfer;
using namespace transfertest;

namespace {

// The -1 is neither of the two answers, so a reply without numbers cannot pass for "joined" or
// "created".
struct Attached {
    int createdNew = -1;
    size_t dataSize = 0;
};

Attached parseAttached(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    Attached attached;
    in >> word >> attached.createdNew >> attached.dataSize;
    return attached;
}

// Both children report ready and then block on "go", so their open-or-create attempts start close
// together. The outcome depends on timing, hence several rounds.
TEST(SharedBlockAttach, TwoProcessesRacingOpenOrCreateKeepEachOthersFlags) {
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        auto first = startReadyChild({"attach", std::to_string(kFlagTwainSource), "8192"});
        auto second = startReadyChild({"attach", std::to_string(kFlagImageManager), "8192"});
        ASSERT_TRUE(first && second);
        first->writeLine("go");
        second->writeLine("go");
        const auto firstLine = first->readLineStartingWith("attached", kLineTimeoutMs);
        const auto secondLine = second->readLineStartingWith("attached", kLineTimeoutMs);
        ASSERT_TRUE(firstLine && secondLine);
        const Attached a = parseAttached(*firstLine);
        const Attached b = parseAttached(*secondLine);
        // A sum of 2 would mean two separate blocks, 0 that both believed they joined.
        EXPECT_EQ(a.createdNew + b.createdNew, 1) << "exactly one of them makes the block";
        EXPECT_EQ(a.dataSize, 8192u);
        EXPECT_EQ(b.dataSize, 8192u);

        CZephSharedMemory memory;
        // Works because both children stay attached until they read "exit", so the block and the
        // flags they set are still there.
        ASSERT_EQ(memory.Open(), 1);
        uint8_t flags = 0;
        ASSERT_EQ(memory.GetField(kFieldFlags, &flags), 1);
        EXPECT_EQ(flags, kFlagTwainSource | kFlagImageManager) << "neither may wipe the other's flag";
        // This side lets go before the children leave; the next round needs a block with no holder
        // left, or neither child would report creating it.
        memory.Close();

        first->writeLine("exit");
        second->writeLine("exit");
        expectCleanExit(*first);
        expectCleanExit(*second);
    }
}

// Fills the data area and sets a flag first, so that clearing by the second program would show in
// either place.
TEST(SharedBlockAttach, CreateOnAnExistingBlockJoinsItWithoutClearingIt) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(8192), 1);
    EXPECT_TRUE(memory.CreatedNew());
    ASSERT_EQ(memory.SetFlags(kFlagImageManager), 1);
    const auto pattern = makePattern(8192, 42);
    std::copy(pattern.begin(), pattern.end(), memory.GetDataPointer());

    // A program that asks for another size still joins the block as it is.
    for (const char* requested : {"8192", "1000000"}) {
        SCOPED_TRACE(requested);
        auto child = startChild({"create", requested});
        ASSERT_TRUE(child);
        // Zero for not created, the real 8192 bytes even when 1000000 were requested, and the flag
        // value 4 read through the child's own mapping.
        EXPECT_EQ(child->readLine(kLineTimeoutMs), "created 0 8192 " + std::to_string(kFlagImageManager));
        expectCleanExit(*child);
        // Compared after the child has exited, so its detaching is covered as well as its joining.
        EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), memory.GetDataPointer()));
    }
}

TEST(SharedBlockAttach, OpenerLearnsTheRealDataSize) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(8192), 1);
    struct Case {
        int32_t width;
        int32_t height;
        const char* expected;
    };
    // 100 x 100 x 3 bytes fits the default size but not this block: it must be refused.
    for (const Case& c : {Case{32, 32, "layout 3072"}, Case{100, 100, "layout-refused"}}) {
        SCOPED_TRACE(c.expected);
        SharedBitmapInfoHeader header = bitmapHeader(c.width, c.height, 24);
        // Storing the header succeeds for both cases; the size is judged by the child when it
        // reads the layout. 32 x 32 x 3 is 3072 bytes and fits in 8192, while 100 x 100 x 3 is
        // 30000 and does not.
        ASSERT_EQ(memory.SetField(kFieldBitmapInfo, &header), 1);
        auto child = startChild({"report-size"});
        ASSERT_TRUE(child);
        EXPECT_EQ(child->readLine(kLineTimeoutMs), "size 8192");
        EXPECT_EQ(child->readLine(kLineTimeoutMs), c.expected);
        expectCleanExit(*child);
    }
}

TEST(SharedBlockAttach, DefaultSizeIsTheLargestStillImage) {
    CZephSharedMemory memory;
    // A size of 0 asks for the default. The second object passes no size at all and derives it
    // from the mapping: 75205152 bytes less the 2592 of the header.
    ASSERT_EQ(memory.Create(0), 1);
    EXPECT_EQ(memory.DataSize(), kDefaultDataSize);
    CZephSharedMemory second;
    ASSERT_EQ(second.Open(), 1);
    EXPECT_EQ(second.DataSize(), kDefaultDataSize);
}

// Checks the detached state through every accessor, so a handle left over from a failed or closed
// attachment shows up.
void expectDetached(CZephSharedMemory& memory) {
    EXPECT_FALSE(memory.IsAttached());
    EXPECT_EQ(memory.MutexHandle(), nullptr);
    for (int i = 0; i < kEventCount; ++i) EXPECT_EQ(memory.EventHandle(i), nullptr);
    EXPECT_EQ(memory.DataSize(), 0u);
    EXPECT_EQ(memory.GetDataPointer(), nullptr);
}

TEST(SharedBlockAttach, OpenWithoutABlockFailsWithEveryHandleNull) {
    CZephSharedMemory memory;
    EXPECT_EQ(memory.Open(), 0);
    expectDetached(memory);
}

// The clash comes at event index 2, when the mapping, the mutex and two events already exist, so
// there is something to roll back.
TEST(SharedBlockAttach, CreateIsAllOrNothing) {
    // Another kind of object already holds the name of ".EndEvent", so that step fails.
    auto squatter = platform::Mutex::create(false, "ViewShared_Memory.EndEvent");
    ASSERT_TRUE(squatter);
    CZephSharedMemory memory;
    EXPECT_EQ(memory.Create(4096), 0);
    expectDetached(memory);

    // Nothing of the failed attempt stays behind: the next Create makes a fresh block.
    squatter.reset();
    ASSERT_EQ(memory.Create(4096), 1);
    // Had the failed attempt kept its mapping open, this Create would have joined it and reported
    // false.
    EXPECT_TRUE(memory.CreatedNew());
}

TEST(SharedBlockAttach, CloseLetsGoOfEveryHandleAndMayBeRepeated) {
    CZephSharedMemory memory;
    ASSERT_EQ(memory.Create(4096), 1);
    EXPECT_EQ(memory.Close(), 1);
    expectDetached(memory);
    EXPECT_EQ(memory.Close(), 1);
}

}  // namespace
