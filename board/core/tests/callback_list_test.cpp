// The callback list: placeholder, front and back registration, removal, search.
#include <gtest/gtest.h>

#include "board/core/tests/callback_recorder.h"
#include "board/core/tests/test_yul_object.h"

namespace {

// Each template instance has its own address, which is what the list searches by, and its tag
// tells afterwards which one ran.
constexpr auto cbA = &recordingCallback<1>;
constexpr auto cbB = &recordingCallback<2>;
constexpr auto cbC = &recordingCallback<3>;

// SearchCallback gives the index of an entry, or -1. When user data is passed it must match as
// well, and the placeholder's user data is the object itself. An explicit nullptr is therefore a
// value to compare, not the same as leaving the argument out.
TEST(CallbackList, FreshObjectHasOnlyThePlaceholder) {
    TestYulObject object;
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback), 0);
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback, &object), 0);
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback, nullptr), -1);
    EXPECT_EQ(object.CallbackFunc(5, 1, 2, nullptr, nullptr), YUL_SUCCESS);
    // Starting both at 99 proves that the call writes its outputs even when no error has been set.
    uint32_t d1 = 99;
    int32_t d2 = 99;
    EXPECT_EQ(object.GetLastYulErr(&d1, &d2), YUL_NO_ERROR_YET);
    EXPECT_EQ(d1, 0u);
    EXPECT_EQ(d2, 0);
}

// The list goes from [A] to [B, A] and then to [A, B]: registering A again moves its entry to the
// front and swaps its user data, and adds no second entry.
TEST(CallbackList, RegisterMovesToFrontWithNewUserData) {
    TestYulObject object;
    CallbackRecorder first, second;
    ASSERT_EQ(object.RegisterCallback(cbA, &first), YUL_SUCCESS);
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback), -1) << "a real callback replaces the placeholder";
    ASSERT_EQ(object.RegisterCallback(cbB, &first), YUL_SUCCESS);
    ASSERT_EQ(object.RegisterCallback(cbA, &second), YUL_SUCCESS);
    EXPECT_EQ(object.SearchCallback(cbA), 0);
    EXPECT_EQ(object.SearchCallback(cbA, &second), 0);
    EXPECT_EQ(object.SearchCallback(cbA, &first), -1);
    EXPECT_EQ(object.SearchCallback(cbB), 1);

    // CallbackFunc runs the entry on the calling thread, so the result can be read at once and the
    // object needs no Initialize.
    object.CallbackFunc(7, 0, 0, nullptr, nullptr);
    ASSERT_EQ(second.calls().size(), 1u) << "the first entry, with the second user data, is called";
    EXPECT_TRUE(first.calls().empty());
}

// Registering A a second time succeeds but changes nothing: the list stays [A, B], and A keeps the
// first recorder.
TEST(CallbackList, RegisterExAppendsAndKeepsFirstUserData) {
    TestYulObject object;
    CallbackRecorder first, second;
    ASSERT_EQ(object.RegisterCallbackEx(cbA, &first), YUL_SUCCESS);
    ASSERT_EQ(object.RegisterCallbackEx(cbB, &first), YUL_SUCCESS);
    ASSERT_EQ(object.RegisterCallbackEx(cbA, &second), YUL_SUCCESS);
    EXPECT_EQ(object.SearchCallback(cbA, &first), 0);
    EXPECT_EQ(object.SearchCallback(cbB), 1);
    EXPECT_EQ(object.SearchCallback(cbA, &second), -1);
}

// The list is never left empty. Starting from [A, B], removing A leaves [B], and removing B brings
// back the placeholder with the object as its user data.
TEST(CallbackList, UnregisteringTheLastPutsThePlaceholderBack) {
    TestYulObject object;
    CallbackRecorder recorder;
    object.RegisterCallback(cbA, &recorder);
    object.RegisterCallbackEx(cbB, &recorder);
    EXPECT_EQ(object.UnregisterCallbackEx(cbC, nullptr), YUL_SUCCESS) << "absent: nothing to do";
    EXPECT_EQ(object.UnregisterCallbackEx(cbA, nullptr), YUL_SUCCESS) << "user data is not compared";
    EXPECT_EQ(object.SearchCallback(cbB), 0);
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback), -1);
    EXPECT_EQ(object.UnregisterCallbackEx(cbB, &recorder), YUL_SUCCESS);
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback, &object), 0);
    // An appended entry takes the placeholder's place too, so C lands at index 0 and not behind
    // it.
    object.RegisterCallbackEx(cbC, &recorder);
    EXPECT_EQ(object.SearchCallback(&CYulCore::NoCallback), -1);
    EXPECT_EQ(object.SearchCallback(cbC), 0);
}

// Null is refused in each form it takes here: as a function, as a zero selector, as a message
// record and as a zero window handle.
TEST(CallbackList, NullCallbacksAreRefused) {
    TestYulObject object;
    EXPECT_EQ(object.RegisterCallback(nullptr, nullptr), YUL_INVALID_ARG);
    EXPECT_EQ(object.RegisterCallbackEx(nullptr, nullptr), YUL_INVALID_ARG);
    EXPECT_EQ(object.UnregisterCallbackEx(nullptr, nullptr), YUL_INVALID_ARG);
    EXPECT_EQ(object.CallbackFuncEx(1, 0, 0, nullptr, nullptr, 0), YUL_INVALID_ARG);
    EXPECT_EQ(object.ReleaseCallbackExMsg(nullptr), YUL_INVALID_ARG);
    EXPECT_EQ(object.RegisterCallbackHWND(0), YUL_INVALID_ARG);
}

TEST(CallbackList, CallbackFuncExSelectors) {
    TestYulObject object;
    CallbackRecorder recorder;
    object.RegisterCallbackEx(cbA, &recorder);
    object.RegisterCallbackEx(cbB, &recorder);
    object.RegisterCallbackEx(cbC, &recorder);

    EXPECT_EQ(object.CallbackFuncEx(10, 0, 0, nullptr, nullptr, YUL_SELECT_ALL), YUL_SUCCESS);
    EXPECT_EQ(object.CallbackFuncEx(11, 0, 0, nullptr, nullptr, YUL_SELECT_FIRST), YUL_SUCCESS);
    EXPECT_EQ(object.CallbackFuncEx(12, 0, 0, nullptr, nullptr, YulSelector(cbC)), YUL_SUCCESS);
    // A function that is not in the list is an error and nothing is called, which is why message
    // 13 is missing from the expected calls.
    EXPECT_EQ(object.CallbackFuncEx(13, 0, 0, nullptr, nullptr, YulSelector(&recordingCallback<9>)),
              YUL_INVALID_ARG);

    // All three callbacks share one recorder, so its calls show the order across callbacks as well
    // as the count: message 10 gives tags 1, 2, 3 in list order.
    std::vector<std::pair<int, uint32_t>> got;
    for (const auto& c : recorder.calls()) got.emplace_back(c.tag, c.message);
    const std::vector<std::pair<int, uint32_t>> want{{1, 10}, {2, 10}, {3, 10}, {1, 11}, {3, 12}};
    EXPECT_EQ(got, want);
}

TEST(CallbackList, LastErrorTriple) {
    TestYulObject object;
    object.SetLastYulErr(5, 77, -3);
    uint32_t d1 = 0;
    int32_t d2 = 0;
    EXPECT_EQ(object.GetLastYulErr(&d1, &d2), 5);
    EXPECT_EQ(d1, 77u);
    EXPECT_EQ(d2, -3);
}

TEST(SendList, AddDeleteAndPostToEveryListedObject) {
    // The hub is never initialized. It only posts, and the message threads of a and b do the
    // delivering, so those two must be running first.
    TestYulObject hub, a, b;
    CallbackRecorder ra, rb;
    ASSERT_EQ(a.Initialize(0, nullptr), YUL_SUCCESS);
    ASSERT_EQ(b.Initialize(0, nullptr), YUL_SUCCESS);
    a.RegisterCallback(cbA, &ra);
    b.RegisterCallback(cbB, &rb);

    EXPECT_EQ(hub.DeleteSendList(&a), YUL_FAILED) << "empty list";
    EXPECT_EQ(hub.AddSendList(&a), YUL_SUCCESS);
    // Adding a twice succeeds but lists it once; a second entry would have delivered message 42 to
    // it twice.
    EXPECT_EQ(hub.AddSendList(&a), YUL_SUCCESS);
    EXPECT_EQ(hub.AddSendList(&b), YUL_SUCCESS);
    EXPECT_EQ(hub.DeleteSendList(&hub), YUL_SUCCESS) << "unlisted object on a non-empty list";

    EXPECT_EQ(hub.SendYulMessageAll(42, 1, 2), YUL_SUCCESS);
    ASSERT_TRUE(ra.waitFor(1));
    ASSERT_TRUE(rb.waitFor(1));
    EXPECT_EQ(hub.DeleteSendList(&a), YUL_SUCCESS);
    EXPECT_EQ(hub.SendYulMessageAll(43, 0, 0), YUL_SUCCESS);
    // By now b has had 42 and 43. The direct message 44 makes its third.
    ASSERT_TRUE(rb.waitFor(2));
    // a got exactly one message: it was listed once and then removed.
    b.SendYulMessage(44, 0, 0);
    ASSERT_TRUE(rb.waitFor(3));
    EXPECT_EQ(ra.calls().size(), 1u);
    EXPECT_EQ(ra.calls()[0].message, 42u);
    EXPECT_EQ(ra.calls()[0].thread, a.WaitEventsThreadId()) << "delivered on a's message thread";
}

}  // namespace
