// The platform layer is one shared library that every library, program and plug-in links, so
// its process-wide state is one: a library linked at build time and a plug-in opened with
// dlopen(RTLD_LOCAL) both work on this process's queues, windows, devices and kernel objects.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel_objects.h"
#include "platform/tests/support/test_env.h"

#include "platform/device.h"
#include "platform/message_queue.h"
#include "platform/tests/library/platform_state_probe.h"
#include "platform/user_message.h"

namespace {

using namespace platform;

// Opening is all these tests need from the device. Each request is completed at once with an error
// status, so none is left pending.
class RefusingFile final : public DeviceFile {
public:
    void dispatch(std::shared_ptr<DeviceRequest> request) override { request->complete(kStatusInvalidDeviceRequest); }
};

TEST(SingleState, ALinkedLibraryWorksOnTheProcessState) {
    // The queue must exist before the library posts to this thread.
    ASSERT_TRUE(ensureMessageQueue());
    const ThreadId me = currentThreadId();
    EXPECT_EQ(platform_probe::currentThreadId(), me) << "one thread id per thread";

    // The message goes in through the library and comes out through this program's own call, which
    // works only if both reach the same queue.
    ASSERT_TRUE(platform_probe::postThreadMessage(me, kMsgUser + 3)) << "the library finds this thread's queue";
    Message message;
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_EQ(message.message, kMsgUser + 3);

    const WindowHandle window = createWindow([](WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(platform_probe::isWindow(window)) << "one window table";
    EXPECT_TRUE(destroyWindow(window));

    std::string shown;
    // The handler writes to a local variable by reference, so it is removed again before that
    // variable goes out of scope.
    setUserMessageHandler([&](UserMessageKind, const std::string&, const std::string& text) { shown = text; });
    platform_probe::showUserMessage("from the library");
    setUserMessageHandler(nullptr);
    EXPECT_EQ(shown, "from the library") << "one user-message handler";

    // The provider is registered without a number and the library opens the name with "0"
    // appended, so the registered name has to match as a prefix.
    const int provider = registerDeviceProvider(
        "\\\\.\\ProbeDev",
        [](const std::string&, uint32_t&) -> std::unique_ptr<DeviceFile> { return std::make_unique<RefusingFile>(); });
    EXPECT_TRUE(platform_probe::openDevice("\\\\.\\ProbeDev0")) << "one device registry";
    unregisterDeviceProvider(provider);
}

TEST(SingleState, APluginOpenedLocallyWorksOnTheProcessState) {
    const std::string path = testenv::binFolder() + "/PlatformStatePlugin.so";
    // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, and RTLD_NOW makes an
    // unresolved symbol fail here rather than at a later call.
    void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    // dlsym returns an untyped address, so these casts must agree exactly with the functions the
    // plug-in exports. The compiler cannot check them.
    auto threadId = reinterpret_cast<uint32_t (*)()>(dlsym(plugin, "probeCurrentThreadId"));
    auto post = reinterpret_cast<int (*)(uint32_t, uint32_t)>(dlsym(plugin, "probePostThreadMessage"));
    auto isWin = reinterpret_cast<int (*)(uint64_t)>(dlsym(plugin, "probeIsWindow"));
    auto open = reinterpret_cast<int (*)(const char*)>(dlsym(plugin, "probeOpenDevice"));
    auto setEvent = reinterpret_cast<int (*)(const char*)>(dlsym(plugin, "probeSetNamedEvent"));
    // A missing export yields null; stopping here avoids calling through it.
    ASSERT_TRUE(threadId && post && isWin && open && setEvent);

    ASSERT_TRUE(ensureMessageQueue());
    EXPECT_EQ(threadId(), currentThreadId()) << "one thread id per thread";
    ASSERT_EQ(post(currentThreadId(), kMsgUser + 7), 1) << "the plug-in finds this thread's queue";
    Message message;
    ASSERT_TRUE(peekMessage(message, true));
    EXPECT_EQ(message.message, kMsgUser + 7);

    const WindowHandle window = createWindow([](WindowHandle, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    ASSERT_NE(window, 0u);
    EXPECT_EQ(isWin(window), 1) << "one window table";
    EXPECT_TRUE(destroyWindow(window));
    // Asking again after the destruction shows that the plug-in looks at the live window table and
    // not at a copy from when it was loaded.
    EXPECT_EQ(isWin(window), 0);

    const int provider = registerDeviceProvider(
        "\\\\.\\PluginDev",
        [](const std::string&, uint32_t&) -> std::unique_ptr<DeviceFile> { return std::make_unique<RefusingFile>(); });
    EXPECT_EQ(open("\\\\.\\PluginDev0"), 1) << "one device registry";
    unregisterDeviceProvider(provider);
    // Removal has to be visible across the boundary as well: the same name no longer opens.
    EXPECT_EQ(open("\\\\.\\PluginDev0"), 0);

    // Only the name is passed to the plug-in, so it must find this very object by looking it up.
    std::unique_ptr<Event> event = Event::create(true, false, "SingleStatePluginEvent");
    ASSERT_TRUE(event);
    EXPECT_EQ(setEvent("SingleStatePluginEvent"), 1) << "one kernel-object namespace";
    // With a time-out of 0 the wait cannot block for a later signal; the event must be signalled
    // already.
    EXPECT_EQ(waitForSingleObject(*event, 0), kWaitObject0);
    // Closing comes last because the function pointers above are invalid once the plug-in is
    // unloaded.
    EXPECT_EQ(dlclose(plugin), 0);
}

}  // namespace
