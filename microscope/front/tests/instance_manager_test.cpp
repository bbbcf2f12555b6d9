// The shared-instance manager over the stand-in plug-ins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "microscope/front/tests/fake_plugin_gate.h"
#include "microscope/front/yul_microscope.h"

namespace {

int32_t g_settings[12] = {512, 512, 3000000, 3000000, 1, 1, 9600, 1, 0, 0, 8, 0};

int32_t* Gate(FakePluginGate& gate) { return reinterpret_cast<int32_t*>(&gate); }

// Waits (bounded) until a call of the stand-in plug-in is inside at the gate.
bool Inside(const FakePluginGate& gate) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gate.inside && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    // Read again because the loop also ends when time runs out.
    return gate.inside != 0;
}

// Asks the device directly, past the registry. A failed call leaves -1, which no expected status
// equals.
int32_t Status(YUL_HANDLE device) {
    int32_t status = -1;
    yulGetComponentStatus(device, &status);
    return status;
}

TEST(InstanceManager, NoRegistryYet) {
    int stranger = 0;
    // The missing registry is noticed before the handle is looked at, so any non-null address will
    // do.
    EXPECT_EQ(yulExitEx(&stranger, 1), 9);
    EXPECT_EQ(yulInitializeEx(&stranger, 12, g_settings, 1), 9);
    EXPECT_EQ(yulReleaseEx(&stranger, 0, 0, 1), 9);
    int16_t count = 0;
    EXPECT_EQ(yulGetSingletonRefCounter(nullptr, &count), 9);
}

TEST(InstanceManager, SharersGetOneDeviceInitialisedOnceAndReleasedWithTheLastReference) {
    YUL_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(yulCreateEx(&first, 11, 0, nullptr, 1), YUL_SUCCESS);
    ASSERT_EQ(yulCreateEx(&second, 11, 0, nullptr, 1), YUL_SUCCESS);
    EXPECT_EQ(first, second);
    int16_t count = 0;
    ASSERT_EQ(yulGetSingletonRefCounter(nullptr, &count), YUL_SUCCESS);
    EXPECT_EQ(count, 2);

    ASSERT_EQ(yulInitializeEx(first, 12, g_settings, 1), YUL_SUCCESS);
    ASSERT_EQ(yulInitializeEx(second, 12, g_settings, 1), YUL_SUCCESS);
    // 11 * 100 + 1: the second call found the shared entry marked initialised and never reached
    // the device.
    EXPECT_EQ(Status(first), 1101) << "initialised once for both";

    // With two references this succeeds without calling the device; only a sole remaining user's
    // exit gets through. That is why the first user's release has to come before the second exit
    // can take effect.
    EXPECT_EQ(yulExitEx(first, 1), YUL_SUCCESS);
    EXPECT_EQ(Status(first), 1101) << "another user remains";
    EXPECT_EQ(yulReleaseEx(first, 0, 0, 1), YUL_SUCCESS);
    ASSERT_EQ(yulGetSingletonRefCounter(nullptr, &count), YUL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Status(second), 1101) << "the device lives on";

    EXPECT_EQ(yulExitEx(second, 1), YUL_SUCCESS);
    EXPECT_EQ(Status(second), 1100);
    EXPECT_EQ(yulReleaseEx(second, 0, 0, 1), YUL_SUCCESS);
    EXPECT_EQ(yulGetSingletonRefCounter(nullptr, &count), 9) << "the registry went with its last entry";
}

TEST(InstanceManager, OneObjectTypePerRegistryAndPrivateDevicesBeside) {
    YUL_HANDLE shared = nullptr, own = nullptr, other = nullptr;
    ASSERT_EQ(yulCreateEx(&shared, 11, 0, nullptr, 1), YUL_SUCCESS);
    // The type is compared for private devices too, as long as the registry has an entry.
    EXPECT_EQ(yulCreateEx(&other, 12, 0, nullptr, 0), YUL_INVALID_ARG);
    ASSERT_EQ(yulCreateEx(&own, 11, 0, nullptr, 0), YUL_SUCCESS);
    EXPECT_NE(own, shared) << "a non-shared create always makes a new device";

    // With the shared flag the caller must pass the shared device.
    EXPECT_EQ(yulInitializeEx(own, 12, g_settings, 1), YUL_FAILED);
    EXPECT_EQ(yulExitEx(own, 1), YUL_FAILED);
    EXPECT_EQ(yulReleaseEx(own, 0, 0, 1), YUL_FAILED);
    EXPECT_EQ(Status(own), 1100) << "untouched";

    // Without the flag the entry is found by its handle alone, so the private device is reached.
    EXPECT_EQ(yulInitializeEx(own, 12, g_settings, 0), YUL_SUCCESS);
    EXPECT_EQ(Status(own), 1101);
    EXPECT_EQ(yulExitEx(own, 0), YUL_SUCCESS);
    EXPECT_EQ(yulReleaseEx(own, 0, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(yulReleaseEx(shared, 0, 0, 1), YUL_SUCCESS);
    int16_t count = 0;
    EXPECT_EQ(yulGetSingletonRefCounter(nullptr, &count), 9);
}

TEST(InstanceManager, TheReferenceCountStopsAtTenThousand) {
    YUL_HANDLE device = nullptr;
    ASSERT_EQ(yulCreateEx(&device, 12, 0, nullptr, 1), YUL_SUCCESS);
    // Starts at 1 because the first create already holds a reference: 1 + 9999 = 10000.
    for (int i = 1; i < 10000; ++i) {
        YUL_HANDLE joined = nullptr;
        ASSERT_EQ(yulCreateEx(&joined, 12, 0, nullptr, 1), YUL_SUCCESS) << i;
    }
    YUL_HANDLE late = nullptr;
    EXPECT_EQ(yulCreateEx(&late, 12, 0, nullptr, 1), YUL_NO_RESOURCES);
    EXPECT_EQ(late, device) << "the handle is given all the same";
    int16_t count = 0;
    ASSERT_EQ(yulGetSingletonRefCounter(nullptr, &count), YUL_SUCCESS);
    EXPECT_EQ(count, 10000);
    // The refused create added no reference, so 10000 releases balance the count: 9999 only lower
    // it and the last one frees the device.
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(yulReleaseEx(device, 0, 0, 1), YUL_SUCCESS);
    EXPECT_EQ(yulGetSingletonRefCounter(nullptr, &count), 9);
}

TEST(InstanceManager, ADevicesInputAndOutputHoldsUpNoOtherCall) {
    YUL_HANDLE shared = nullptr, own = nullptr;
    ASSERT_EQ(yulCreateEx(&shared, 11, 0, nullptr, 1), YUL_SUCCESS);
    ASSERT_EQ(yulCreateEx(&own, 11, 0, nullptr, 0), YUL_SUCCESS);
    FakePluginGate gate;
    std::atomic<tagYULRESULT> first{YUL_FAILED}, second{YUL_FAILED};
    std::thread initialiser([&] { first = yulInitializeEx(shared, -1, Gate(gate), 1); });
    // The first call must be inside before the sharer starts, or the sharer could be the one to
    // initialise the device.
    ASSERT_TRUE(Inside(gate));
    std::thread sharer([&] { second = yulInitializeEx(shared, 12, g_settings, 1); });
    // While the shared device initialises, the registry answers and other devices go on.
    int16_t count = 0;
    // Answers at once because the registry lock is let go during the device's work; only the
    // shared entry is marked busy.
    EXPECT_EQ(yulGetSingletonRefCounter(nullptr, &count), YUL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(yulInitializeEx(own, 12, g_settings, 0), YUL_SUCCESS);
    EXPECT_EQ(Status(own), 1101);
    gate.open = 1;
    initialiser.join();
    sharer.join();
    EXPECT_EQ(first.load(), YUL_SUCCESS) << "the test opened the gate; the stand-in did not give up waiting";
    EXPECT_EQ(second.load(), YUL_SUCCESS);
    // A second initialisation would have given 1102.
    EXPECT_EQ(Status(shared), 1101) << "the second sharer waited and found it initialised";

    EXPECT_EQ(yulReleaseEx(own, 0, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(yulReleaseEx(shared, 0, 0, 1), YUL_SUCCESS);
    EXPECT_EQ(yulGetSingletonRefCounter(nullptr, &count), 9);
}

TEST(InstanceManager, ASharerArrivingWhileTheDeviceIsMadeJoinsIt) {
    FakePluginGate gate;
    YUL_HANDLE first = nullptr, second = nullptr;
    std::atomic<tagYULRESULT> made{YUL_FAILED}, joined{YUL_FAILED};
    // Held inside the plug-in's create, the shared entry already stands in the registry, busy and
    // still without a device.
    std::thread creator([&] { made = yulCreateEx(&first, 12, -1, Gate(gate), 1); });
    ASSERT_TRUE(Inside(gate));
    std::thread joiner([&] { joined = yulCreateEx(&second, 12, 0, nullptr, 1); });
    YUL_HANDLE other = nullptr;
    // A private create doesn't wait for the busy entry. The registry took type 12 before the
    // plug-in was called, so type 11 is refused without reaching yulCreate.
    EXPECT_EQ(yulCreateEx(&other, 11, 0, nullptr, 0), YUL_INVALID_ARG) << "the type is taken already";
    gate.open = 1;
    creator.join();
    joiner.join();
    ASSERT_EQ(made.load(), YUL_SUCCESS);
    ASSERT_EQ(joined.load(), YUL_SUCCESS);
    EXPECT_EQ(first, second);
    int16_t count = 0;
    ASSERT_EQ(yulGetSingletonRefCounter(nullptr, &count), YUL_SUCCESS);
    // One reference from the creator and one from the joiner, so it takes both releases below to
    // empty the registry.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(yulReleaseEx(first, 0, 0, 1), YUL_SUCCESS);
    EXPECT_EQ(yulReleaseEx(second, 0, 0, 1), YUL_SUCCESS);
    EXPECT_EQ(yulGetSingletonRefCounter(nullptr, &count), 9);
}

}  // namespace
