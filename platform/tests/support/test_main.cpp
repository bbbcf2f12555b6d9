// Main of every test program: isolate the process, then run GoogleTest.
#include <gtest/gtest.h>

#include "platform/tests/support/test_env.h"

int main(int argc, char** argv) {
    testenv::prepare();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
