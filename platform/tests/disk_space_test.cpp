/*
 * Compares the platform's free-space figure for a folder with what statvfs reports for it
 * directly, and checks that a missing path gives no value instead of a number.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string>

#include "platform/disk_space.h"

namespace {

TEST(DiskSpace, FreeBytesOfAFolderAndOfAPathThatIsNotThere) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::optional<uint64_t> free = platform::freeDiskBytes(runtime);
    ASSERT_TRUE(free.has_value());
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(runtime, &volume), 0);
    EXPECT_LE(*free, static_cast<uint64_t>(volume.f_blocks) * volume.f_frsize) << "no more than the whole disk";
    // Unlike f_bfree, f_bavail leaves out blocks reserved for root.
    EXPECT_EQ(*free, static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize) << "what an ordinary user may write";
    EXPECT_FALSE(platform::freeDiskBytes(std::string(runtime) + "/no such folder/x").has_value());
}

}  // namespace
