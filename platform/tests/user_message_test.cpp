/*
 * Checks where a user message ends up: a set handler gets it, and without a handler, or when the
 * handler throws, it is written to standard error as caption, colon, space, text and newline. The
 * handler is shared by the whole process, so tests that install one keep a HandlerReset in scope.
 */
#include "platform/user_message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using platform::UserMessageKind;

// Its destructor also runs when a failed ASSERT leaves the test early, so a handler that refers to
// a test's locals is not left behind for the next test.
struct HandlerReset {
    ~HandlerReset() { platform::setUserMessageHandler(nullptr); }
};

TEST(UserMessage, WithoutAHandlerTheTextGoesToStandardError) {
    ::testing::internal::CaptureStderr();
    platform::showUserMessage(UserMessageKind::Error, "Zeph Controller", "The camera does not answer.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zeph Controller: The camera does not answer.\n");
}

TEST(UserMessage, TheHandlerGetsKindCaptionAndText) {
    HandlerReset reset;
    struct Seen {
        UserMessageKind kind;
        std::string caption;
        std::string text;
    };
    std::vector<Seen> seen;
    platform::setUserMessageHandler([&](UserMessageKind kind, const std::string& caption, const std::string& text) {
        seen.push_back({kind, caption, text});
    });
    ::testing::internal::CaptureStderr();
    platform::showUserMessage(UserMessageKind::Warning, "Caption", "Text");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, UserMessageKind::Warning);
    EXPECT_EQ(seen[0].caption, "Caption");
    EXPECT_EQ(seen[0].text, "Text");

    platform::setUserMessageHandler(nullptr);
    ::testing::internal::CaptureStderr();
    platform::showUserMessage(UserMessageKind::Information, "Back", "to standard error");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Back: to standard error\n");
    EXPECT_EQ(seen.size(), 1u);
}

TEST(UserMessage, AHandlerMayReplaceItselfAndAFailingOneLosesNoMessage) {
    HandlerReset reset;
    int calls = 0;
    // The first message runs this handler, which installs a throwing one while its own call is
    // still going on. The second message then meets the throwing one.
    platform::setUserMessageHandler([&](UserMessageKind, const std::string&, const std::string&) {
        ++calls;
        platform::setUserMessageHandler([](UserMessageKind, const std::string&, const std::string&) {
            throw std::runtime_error("window gone");
        });
    });
    platform::showUserMessage(UserMessageKind::Information, "First", "handled");
    EXPECT_EQ(calls, 1);

    ::testing::internal::CaptureStderr();
    // The exception has to stay inside showUserMessage; if it escaped, the test would fail.
    platform::showUserMessage(UserMessageKind::Error, "Second", "still shown");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Second: still shown\n");
}

}  // namespace
