/*
 * Checks shared memory blocks with and without a name. A name leads each handle to the same bytes
 * while at least one is open, the last error tells a new block from an existing one, and a block
 * created afresh reads as zeros.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/errors.h"
#include "platform/file_mapping.h"

namespace {

using namespace platform;

bool allZero(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST(FileMapping, UnnamedIsZeroFilledAndPageAligned) {
    auto mapping = FileMapping::create(10000);
    ASSERT_TRUE(mapping);
    // The size is the one asked for, not rounded up to whole pages, which would give 12288.
    EXPECT_EQ(mapping->size(), 10000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mapping->data()) % 4096, 0u);
    EXPECT_TRUE(allZero(mapping->data(), mapping->size()));
}

TEST(FileMapping, ExistingMappingKeepsItsContentsAndSize) {
    auto first = FileMapping::create(8192, "block");
    ASSERT_TRUE(first);
    EXPECT_EQ(lastError(), kErrorSuccess);
    EXPECT_TRUE(allZero(first->data(), first->size()));
    std::strcpy(static_cast<char*>(first->data()), "kept");

    auto second = FileMapping::create(100000, "block");
    ASSERT_TRUE(second);
    EXPECT_EQ(lastError(), kErrorAlreadyExists);
    EXPECT_EQ(second->size(), 8192u) << "the existing size wins";
    EXPECT_STREQ(static_cast<const char*>(second->data()), "kept");

    auto opened = FileMapping::open("block");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 8192u);
    // Written at offset 100, clear of the "kept" at the start, and read back through the first
    // handle.
    std::strcpy(static_cast<char*>(opened->data()) + 100, "through another view");
    EXPECT_STREQ(static_cast<const char*>(first->data()) + 100, "through another view");
}

TEST(FileMapping, ErrorsOfCreateAndOpen) {
    setLastError(0);
    EXPECT_FALSE(FileMapping::open("absent"));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
    // A size of 0 is refused, and the name must stay unused, as the open below checks.
    EXPECT_FALSE(FileMapping::create(0, "zero"));
    EXPECT_EQ(lastError(), kErrorInvalidParameter);
    EXPECT_FALSE(FileMapping::open("zero")) << "a failed create leaves nothing behind";
}

TEST(FileMapping, LastCloseRemovesIt) {
    {
        auto mapping = FileMapping::create(4096, "transient");
        ASSERT_TRUE(mapping);
        // Filled with a non-zero byte so that the zero check at the end can tell a new block from
        // the old one.
        std::memset(mapping->data(), 0x5A, mapping->size());
    }
    EXPECT_FALSE(FileMapping::open("transient"));
    auto fresh = FileMapping::create(4096, "transient");
    ASSERT_TRUE(fresh);
    // Success instead of kErrorAlreadyExists shows that closing the only handle freed the name.
    EXPECT_EQ(lastError(), kErrorSuccess);
    EXPECT_TRUE(allZero(fresh->data(), fresh->size()));
}

}  // namespace
