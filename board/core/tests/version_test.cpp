// Reading file versions from the version records of libraries and programs.
#include <gtest/gtest.h>

#include "board/core/tests/test_yul_object.h"
#include "board/core/yul_version.h"
#include "platform/paths.h"

namespace {

TEST(FileVersion, NumbersArePackedOneByteEachFromTheTop) {
    struct Case {
        const char* text;
        const char* build;
        tagYULRESULT result;
        uint64_t value;
    };
    const Case cases[] = {
        {"5, 1, 2, 3", nullptr, YUL_SUCCESS, 0x05010203ull},
        {"5.1.2.3", "7", YUL_SUCCESS, 0x0000000705010203ull},
        {"1, 0, 0, 1", "0", YUL_SUCCESS, 0x01000001ull},
        {"5, 1", nullptr, YUL_INVALID_ARG, 0},
        {"", nullptr, YUL_INVALID_ARG, 0},
        {"x1, 2, 3, 4", nullptr, YUL_INVALID_ARG, 0},
    };
    for (const Case& c : cases) {
        uint64_t out = 0xDEAD;
        EXPECT_EQ(YulPackFileVersion(c.text, c.build, &out), c.result) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

TEST(FileVersion, ReadFromTheLibraryAndTheProgramFiles) {
    TestYulObject object;
    uint64_t version = 0;
    // This test program carries "5, 1, 2, 3" with private build 7 (see the CMake file).
    EXPECT_EQ(object.QueryFileVersion((platform::executableFolder() + "/board_core_tests").c_str(), &version),
              YUL_SUCCESS);
    EXPECT_EQ(version, 0x0000000705010203ull);
    // A bare ".dll" name is found as the library beside the program.
    EXPECT_EQ(object.QueryFileVersion("YulCore.dll", &version), YUL_SUCCESS);
    EXPECT_EQ(version, 0x01000001ull);
    version = 5;
    EXPECT_EQ(object.QueryFileVersion("NoSuchLibrary.dll", &version), YUL_INVALID_ARG);
    EXPECT_EQ(version, 0u);
}

}  // namespace
