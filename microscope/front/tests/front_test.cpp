// The front library over stand-in plug-ins that live in this test program's folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "microscope/front/yul_front_binding.h"
#include "microscope/front/yul_microscope.h"
#include "platform/paths.h"

extern "C" tagYULRESULT yul2SetASLevel(YUL_HANDLE device, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);

namespace {

bool PluginLoaded(const char* file) {
    const std::string path = platform::executableFolder() + "/" + file;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(Front, RefusesUnknownTypesAndHandles) {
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

}  // namespace
