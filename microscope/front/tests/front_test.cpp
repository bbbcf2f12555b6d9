// The front library over stand-in plug-ins that live in this test program's folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "microscope/front/tests/fake_plugin_gate.h"
#include "microscope/front/yul_front_binding.h"
#include "microscope/front/yul_microscope.h"
#include "platform/paths.h"

extern "C" tagYULRESULT yul2SetASLevel(YUL_HANDLE device, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
extern "C" tagYULRESULT yulGetMicroscopeSensorStatus(YUL_HANDLE device, int32_t unit, int32_t sensor, int32_t* value);

namespace {

bool PluginLoaded(const char* file) {
    const std::string path = platform::executableFolder() + "/" + file;
    // RTLD_NOLOAD loads nothing: it gives a handle only when the library is already resident. That
    // handle counts as a reference, so it is closed again, or the probe itself would keep the
    // plug-in loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(Front, RefusesUnknownTypesAndHandles) {
    // Starts non-null so that the null found afterwards proves that yulCreate cleared it for a
    // refused type.
    YUL_HANDLE device = reinterpret_cast<YUL_HANDLE>(0x10);
    EXPECT_EQ(yulCreate(&device, 13, 0, nullptr), YUL_INVALID_ARG);
    EXPECT_EQ(device, nullptr);
    int32_t position = 0;
    EXPECT_EQ(yulGetRevolverPosition(nullptr, &position), YUL_NOT_SUPPORTED);
    int stranger = 0;
    EXPECT_EQ(yulGetRevolverPosition(&stranger, &position), YUL_NOT_SUPPORTED) << "not a device of the front";
    EXPECT_EQ(yulRelease(&stranger, 0, 0), YUL_NOT_SUPPORTED);
}

TEST(Front, LoadsBindsForwardsAndReleases) {
    YUL_HANDLE device = nullptr;
    ASSERT_EQ(yulCreate(&device, 11, 0, nullptr), YUL_SUCCESS);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(PluginLoaded("YulDov.so"));
    EXPECT_EQ(yulSetRevolverPosition(device, 0, 4), YUL_SUCCESS);
    int32_t position = 0;
    EXPECT_EQ(yulGetRevolverPosition(device, &position), YUL_SUCCESS);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(yulSetSwitchLEDStatus(device, 3, 1), 77) << "reaches the plug-in's function of the same name";
    EXPECT_EQ(yul2SetASLevel(device, 1, 2, 3, 4, 5), 55) << "every argument arrives unchanged";
    EXPECT_EQ(yulRegisterCallbackEx(device, nullptr, nullptr), YUL_NOT_SUPPORTED) << "control boxes only";
    char reply[8];
    // The type 11 plug-in is built without this entry. The load still succeeds with a null slot,
    // and the forwarder refuses the call when it finds it.
    EXPECT_EQ(yulFreeCommand(device, "1RPOS?", sizeof reply, reply), YUL_NOT_SUPPORTED) << "absent optional entry";
    EXPECT_EQ(yulSetJogAssignment(device, 1, 1), YUL_NOT_SUPPORTED);

    EXPECT_EQ(yulRelease(device, 0, 0), YUL_SUCCESS);
    EXPECT_FALSE(PluginLoaded("YulDov.so")) << "unloaded with its last device";
    EXPECT_EQ(yulGetRevolverPosition(device, &position), YUL_NOT_SUPPORTED) << "a stale handle";
    EXPECT_EQ(yulRelease(device, 0, 0), YUL_NOT_SUPPORTED);
}

TEST(Front, DevicesOfTwoTypesAtOnce) {
    YUL_HANDLE upright = nullptr, inverted = nullptr;
    ASSERT_EQ(yulCreate(&upright, 11, 0, nullptr), YUL_SUCCESS);
    ASSERT_EQ(yulCreate(&inverted, 12, 0, nullptr), YUL_SUCCESS);
    int32_t status = 0;
    ASSERT_EQ(yulGetComponentStatus(upright, &status), YUL_SUCCESS);
    // Type times 100 plus the number of initialisations: 11 * 100 + 0.
    EXPECT_EQ(status, 1100);
    ASSERT_EQ(yulGetComponentStatus(inverted, &status), YUL_SUCCESS);
    EXPECT_EQ(status, 1200);
    char reply[8];
    EXPECT_EQ(yulFreeCommand(inverted, "1RPOS?", sizeof reply, reply), YUL_SUCCESS);
    EXPECT_STREQ(reply, "1RPOS?");

    EXPECT_EQ(yulRelease(upright, 0, 0), YUL_SUCCESS);
    ASSERT_EQ(yulGetComponentStatus(inverted, &status), YUL_SUCCESS) << "the other plug-in stays loaded";
    EXPECT_EQ(status, 1200);
    EXPECT_TRUE(PluginLoaded("YulQir.so"));
    EXPECT_EQ(yulRelease(inverted, 0, 0), YUL_SUCCESS);
    EXPECT_EQ(yulfront::DeviceCount(), 0u);
}

TEST(Front, APluginWithoutARequiredEntryIsRefused) {
    YUL_HANDLE device = reinterpret_cast<YUL_HANDLE>(0x10);
    // The type 14 plug-in lacks yulGetMSLastError, so LoadPlugin drops the half-filled binding,
    // whose destructor frees the library. The plug-in's own yulCreate is never reached.
    EXPECT_EQ(yulCreate(&device, 14, 0, nullptr), YUL_FAILED);
    EXPECT_EQ(device, reinterpret_cast<YUL_HANDLE>(0x10)) << "the out handle is not touched";
    EXPECT_FALSE(PluginLoaded("YulPelm.so"));
}

TEST(Front, CallsGoOnWhileOtherDevicesComeAndGo) {
    YUL_HANDLE steady = nullptr;
    ASSERT_EQ(yulCreate(&steady, 12, 0, nullptr), YUL_SUCCESS);
    ASSERT_EQ(yulSetRevolverPosition(steady, 0, 2), YUL_SUCCESS);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread caller([&] {
        while (!stop) {
            int32_t position = 0;
            if (yulGetRevolverPosition(steady, &position) != YUL_SUCCESS || position != 2) ++wrong;
        }
    });
    for (int i = 0; i < 50; ++i) {
        YUL_HANDLE passing = nullptr;
        // Odd rounds load and unload the type 11 plug-in; even rounds add a second device to the
        // library that `steady` is using, which must survive that device's release.
        ASSERT_EQ(yulCreate(&passing, i % 2 ? 11 : 12, 0, nullptr), YUL_SUCCESS);
        int32_t position = 0;
        EXPECT_EQ(yulGetRevolverPosition(passing, &position), YUL_SUCCESS);
        EXPECT_EQ(yulRelease(passing, 0, 0), YUL_SUCCESS);
    }
    stop = true;
    caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(yulRelease(steady, 0, 0), YUL_SUCCESS);
}

// A call that stays inside its device (the stand-in's sensor query waits at a gate) until opened.
class CallInside {
public:
    explicit CallInside(YUL_HANDLE device)
        : m_thread([this, device] {
              result = yulGetMicroscopeSensorStatus(device, 0, 0, reinterpret_cast<int32_t*>(&gate));
          }) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!gate.inside && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    }
    ~CallInside() { End(); }
    // May run twice, by the test and again by the destructor: the second time the thread is no
    // longer joinable. The join keeps the gate alive until the call has left it.
    void End() {
        gate.open = 1;
        if (m_thread.joinable()) m_thread.join();
    }
    FakePluginGate gate;
    std::atomic<int32_t> result{-1};

private:
    // Declared last because members are initialised in this order: the thread uses `gate` and
    // `result` as soon as it starts.
    std::thread m_thread;
};

TEST(Front, AReleaseWaitsForTheCallsInsideItsDevice) {
    YUL_HANDLE device = nullptr;
    ASSERT_EQ(yulCreate(&device, 11, 0, nullptr), YUL_SUCCESS);
    CallInside call(device);
    ASSERT_EQ(call.gate.inside.load(), 1);
    std::atomic<bool> released{false};
    tagYULRESULT releaseResult = YUL_FAILED;
    std::thread releaser([&] {
        releaseResult = yulRelease(device, 0, 0);
        released = true;
    });
    // A release that did not wait would be through well within this.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!released && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_FALSE(released.load()) << "the release waits for the call";
    int32_t position = 0;
    // The release takes the handle out of the device table before it starts to wait, so the lookup
    // already fails here.
    EXPECT_EQ(yulGetRevolverPosition(device, &position), YUL_NOT_SUPPORTED) << "no new call into a device going away";
    call.End();
    releaser.join();
    EXPECT_EQ(call.result.load(), YUL_SUCCESS) << "the device lived through the call";
    EXPECT_EQ(call.gate.releasedInside.load(), 0);
    EXPECT_EQ(releaseResult, YUL_SUCCESS);
    EXPECT_FALSE(PluginLoaded("YulDov.so"));
    EXPECT_EQ(yulfront::DeviceCount(), 0u);
}

TEST(Front, AReleaseGivesUpAfterItsBoundAndLeavesTheDevice) {
    YUL_HANDLE device = nullptr;
    ASSERT_EQ(yulCreate(&device, 12, 0, nullptr), YUL_SUCCESS);
    {
        CallInside call(device);
        yulfront::SetReleaseWaitMs(50);
        EXPECT_EQ(yulRelease(device, 0, 0), YUL_TIMEOUT);
        yulfront::SetReleaseWaitMs(30000);
        // The timed-out release put the handle back. This call goes through beside the waiting one
        // because forwarded calls share the lock.
        EXPECT_EQ(yulSetRevolverPosition(device, 0, 5), YUL_SUCCESS) << "still the caller's device";
        call.End();
        EXPECT_EQ(call.result.load(), YUL_SUCCESS);
        EXPECT_EQ(call.gate.releasedInside.load(), 0);
    }
    int32_t position = 0;
    ASSERT_EQ(yulGetRevolverPosition(device, &position), YUL_SUCCESS);
    EXPECT_EQ(position, 5);
    EXPECT_EQ(yulRelease(device, 0, 0), YUL_SUCCESS);
}

}  // namespace
