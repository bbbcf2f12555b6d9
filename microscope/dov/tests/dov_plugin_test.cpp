// The plug-in's own create export, reached without the front library (which only asks for the
// microscope object types).
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "board/core/yul_types.h"
#include "platform/paths.h"

TEST(DovPlugin, CreateWithTheSerialTypeGivesNoHandle) {
    const std::string path = platform::executableFolder() + "/YulDov.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Create = int32_t (*)(void**, int32_t, int32_t, int32_t*);
    auto create = reinterpret_cast<Create>(dlsym(library, "yulCreate"));
    ASSERT_NE(create, nullptr);
    void* handle = reinterpret_cast<void*>(0x1234);
    // A transport type is no device: the handle is cleared rather than left for the caller to use.
    EXPECT_EQ(create(&handle, YUL_OBJECT_RS232C, 0, nullptr), 3);
    EXPECT_EQ(handle, nullptr);
    handle = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(create(&handle, YUL_OBJECT_INVERTED_MICROSCOPE, 0, nullptr), 3);
    EXPECT_EQ(handle, nullptr);
    dlclose(library);
}
