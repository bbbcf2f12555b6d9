// Callback requests through the message thread, indirect deliveries, window and text delivery.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/core/tests/callback_recorder.h"
#include "board/core/tests/test_yul_object.h"
#include "platform/message_queue.h"

namespace {

constexpr auto cbA = &recordingCallback<1>;
constexpr auto cbB = &recordingCallback<2>;

// Each test gets an object whose message and indirect-call threads already run. Deliveries usually
// happen on one of those threads, so a test waits on a recorder, with a bound, before it reads the
// calls.
class Delivery : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against an
    // object without threads.
    void SetUp() override { ASSERT_EQ(object.Initialize(0, nullptr), YUL_SUCCESS); }
    TestYulObject object;
    CallbackRecorder ra, rb;
};

// One thread handles both requests in the order they were posted. Had request 300 also reached
// cbB, it would be the first call in rb, so finding 301 there proves that the selector kept it
// out.
TEST_F(Delivery, RequestWithSelectorFirstReachesOnlyTheFirstCallback) {
    object.RegisterCallbackEx(cbA, &ra);
    object.RegisterCallbackEx(cbB, &rb);
    int marker = 0;
    ASSERT_EQ(object.RequestCallback(300, 7, -8, &marker, nullptr, YUL_SELECT_FIRST), YUL_SUCCESS);
    ASSERT_EQ(object.RequestCallback(301, 0, 0, nullptr, nullptr, YulSelector(cbB)), YUL_SUCCESS);
    ASSERT_TRUE(rb.waitFor(1));
    ASSERT_TRUE(ra.waitFor(1));
    const auto a = ra.calls();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].message, 300u);
    EXPECT_EQ(a[0].wparam, 7);
    EXPECT_EQ(a[0].lparam, -8);
    EXPECT_EQ(a[0].pointer1, &marker);
    EXPECT_EQ(a[0].userData, &ra) << "the entry's own user data";
    EXPECT_EQ(a[0].thread, object.WaitEventsThreadId());
    EXPECT_EQ(rb.calls().at(0).message, 301u);
}

// Both callbacks write to the same recorder, so the tags show the order in which they ran.
TEST_F(Delivery, RequestToEveryCallbackInListOrder) {
    object.RegisterCallbackEx(cbA, &ra);
    object.RegisterCallbackEx(cbB, &ra);
    object.RequestCallback(5, 0, 0, nullptr, nullptr, YUL_SELECT_ALL);
    ASSERT_TRUE(ra.waitFor(2));
    const auto calls = ra.calls();
    EXPECT_EQ(calls[0].tag, 1);
    EXPECT_EQ(calls[1].tag, 2);
}

// This message number carries the address of a request record in lparam, so a caller's own value
// sent under it would be taken for a pointer. Both ways of making a request refuse it.
TEST_F(Delivery, CallbackRequestMessageIsRefused) {
    EXPECT_EQ(object.RequestCallback(YUL_MSG_CALLBACK_REQUEST, 0, 0, nullptr, nullptr, YUL_SELECT_ALL),
              YUL_INVALID_ARG);
    EXPECT_EQ(object.CreateCallbackExMsg(YUL_MSG_CALLBACK_REQUEST, 0, 0, nullptr, nullptr, 1), nullptr);
}

TEST_F(Delivery, RecordForAnUnregisteredFunctionIsFreedWithInvalidArgument) {
    object.RegisterCallback(cbA, &ra);
    // Making the record succeeds although cbB is not registered, because the function is looked up
    // only at delivery. Delivery then takes ownership, so the record must not be used or released
    // afterwards.
    tagCALLBACK_EX_MSG* record = object.CreateCallbackExMsg(9, 0, 0, nullptr, nullptr, YulSelector(cbB));
    ASSERT_NE(record, nullptr);
    // Delivered directly, as the message thread would: the record is freed either way (the leak
    // checker watches this test).
    EXPECT_EQ(object.CallbackFunc(YUL_MSG_CALLBACK_REQUEST, 0, reinterpret_cast<YUL_PARAM>(record), nullptr, &object),
              YUL_INVALID_ARG);
    EXPECT_TRUE(ra.calls().empty());
}

// A plain message has no pointers of its own, so the callback gets null as the first pointer and
// the sending object as the second.
TEST_F(Delivery, PostedMessagesReachTheFirstCallbackWithTheObject) {
    object.RegisterCallback(cbA, &ra);
    object.SendYulMessage(12, 3, 4);
    ASSERT_TRUE(ra.waitFor(1));
    const auto c = ra.calls()[0];
    EXPECT_EQ(c.message, 12u);
    EXPECT_EQ(c.pointer1, nullptr);
    EXPECT_EQ(c.pointer2, &object);
}

// Thread id 0 sends the event through the object's own indirect-call thread to its callback.
// Different numbers and pointers in the two calls would expose any mixing of their values.
TEST_F(Delivery, EveryIndirectCallIsDeliveredEvenWhenPostedBackToBack) {
    object.RegisterCallback(cbA, &ra);
    int p1 = 0, p2 = 0;
    // One record per call: a second call never overwrites the first before it is delivered.
    object.ThrowEventIndirectly(platform::ThreadId{0}, 20, 1, 100, &p1);
    object.ThrowEventIndirectly(platform::ThreadId{0}, 21, 2, 200, &p2);
    ASSERT_TRUE(ra.waitFor(2));
    const auto calls = ra.calls();
    EXPECT_EQ(calls[0].message, 20u);
    EXPECT_EQ(calls[0].lparam, 100);
    EXPECT_EQ(calls[0].pointer1, &p1);
    EXPECT_EQ(calls[1].message, 21u);
    EXPECT_EQ(calls[1].lparam, 200);
    EXPECT_EQ(calls[1].pointer1, &p2);
    EXPECT_EQ(calls[0].thread, object.IndirectCallThreadId());
}

TEST_F(Delivery, IndirectCallToAThreadPostsTheMessageThere) {
    // The queue must exist before this thread's id is handed out, or the post might find nowhere
    // to go.
    platform::ensureMessageQueue();
    object.ThrowEventIndirectly(platform::currentThreadId(), 77, 5, 6, nullptr);
    platform::Message msg;
    // Any result but 1 stops the test before the message is read. No callback is registered, since
    // the event goes into this thread's queue instead.
    ASSERT_EQ(platform::getMessageTimeout(msg, 5000), 1);
    EXPECT_EQ(msg.message, 77u);
    EXPECT_EQ(msg.wparam, 5u);
    EXPECT_EQ(msg.lparam, 6);
}

TEST_F(Delivery, TextDeliverySendsSixNumbersAndCallsNoFunction) {
    std::string text;
    const platform::WindowHandle window =
        platform::createWindow([&](platform::WindowHandle, uint32_t message, uintptr_t, intptr_t lparam) -> intptr_t {
            // The handler copies the text while it runs, because lparam points to characters that
            // belong to the sender.
            if (message == platform::kMsgSetText) text = reinterpret_cast<const char*>(lparam);
            return 0;
        });
    ASSERT_NE(window, 0u);
    object.RegisterCallbackEx(cbA, &ra);
    // This registration goes in front of cbA, and CallbackFunc runs just the first entry, so ra
    // stays empty.
    ASSERT_EQ(object.RegisterCallbackHWND(window), YUL_SUCCESS);
    object.CallbackFunc(3, -4, 5, nullptr, nullptr);
    // The first entry is now the text forwarder, whose user data is the object.
    char want[128];
    // The six numbers are the callback's arguments in order, with pointers printed in decimal:
    // message 3, -4, 5, two null pointers as 0, and the user data.
    std::snprintf(want, sizeof want, "3,-4,5,0,0,%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&object)));
    EXPECT_EQ(text, want);
    EXPECT_TRUE(ra.calls().empty());
    platform::destroyWindow(window);
}

TEST_F(Delivery, WindowDeliveryRunsCallbacksOnTheWindowThread) {
    ASSERT_EQ(object.CreateWindowProcForCallBack(), YUL_SUCCESS);
    object.RegisterCallbackEx(cbA, &ra);
    object.RegisterCallbackEx(cbB, &ra);
    object.RequestCallback(50, 0, 0, nullptr, nullptr, YUL_SELECT_ALL);
    object.SendYulMessage(51, 0, 0);
    // This thread made the window: pump it until both requests were dispatched.
    platform::Message msg;
    // Message 50 reaches both callbacks and 51 only the first, which makes three calls. Each wait
    // has its own bound, so a lost message fails the test instead of hanging it.
    while (ra.calls().size() < 3) {
        ASSERT_EQ(platform::getMessageTimeout(msg, 5000), 1);
        platform::dispatchMessage(msg);
    }
    const auto calls = ra.calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& c : calls) EXPECT_EQ(c.thread, platform::currentThreadId());
    EXPECT_EQ(calls[0].message, 50u);
    EXPECT_EQ(calls[0].tag, 1);
    EXPECT_EQ(calls[1].message, 50u);
    EXPECT_EQ(calls[1].tag, 2);
    EXPECT_EQ(calls[2].message, 51u);
    EXPECT_EQ(calls[2].tag, 1) << "a plain message goes to the first callback only";
    object.DestroyWindowProcForCallBack();
}

}  // namespace
