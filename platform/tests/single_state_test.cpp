// The platform layer is a static library linked into several shared libraries, so a process
// holds several copies of it. Its process-wide state must still be one: every copy's functions
// are exported, and the dynamic loader binds all of them to the first definition. Hidden
// visibility, -Bsymbolic or a version script on a library that embeds the layer would split it.
#include <gtest/gtest.h>

#include <string>

#include "platform/device.h"
#include "platform/message_queue.h"
#include "platform/tests/library/platform_state_probe.h"
#include "platform/user_message.h"

namespace {

using namespace platform;

class RefusingFile final : public DeviceFile {
public:
    void dispatch(std::shared_ptr<DeviceRequest> request) override { request->complete(kStatusInvalidDeviceRequest); }
};

TEST(SingleState, ALibraryWithItsOwnCopyWorksOnTheProcessState) {
    ASSERT_TRUE(ensureMessageQueue());
    const ThreadId me = currentThreadId();
    EXPECT_EQ(platform_probe::currentThreadId(), me) << "one thread id per thread";

    ASSERT_TRUE(platform_probe::postThreadMessage(me, kMsgUser + 3)) << "the library finds this thread's queue";
    Message message;
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_EQ(message.message, kMsgUser + 3);

    const WindowHandle window = createWindow([](WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(platform_probe::isWindow(window)) << "one window table";
    EXPECT_TRUE(destroyWindow(window));

    std::string shown;
    setUserMessageHandler([&](UserMessageKind, const std::string&, const std::string& text) { shown = text; });
    platform_probe::showUserMessage("from the library");
    setUserMessageHandler(nullptr);
    EXPECT_EQ(shown, "from the library") << "one user-message handler";

    const int provider = registerDeviceProvider(
        "\\\\.\\ProbeDev",
        [](const std::string&, uint32_t&) -> std::unique_ptr<DeviceFile> { return std::make_unique<RefusingFile>(); });
    EXPECT_TRUE(platform_probe::openDevice("\\\\.\\ProbeDev0")) << "one device registry";
    unregisterDeviceProvider(provider);
}

}  // namespace
