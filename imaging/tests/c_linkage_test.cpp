// A C translation unit includes every header and calls a routine.
#include <gtest/gtest.h>

extern "C" int imagingCopyFromC(void);

TEST(CLinkage, CCallerUsesTheRoutines) { EXPECT_EQ(1, imagingCopyFromC()); }
