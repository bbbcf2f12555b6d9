// Guarded access to shared memory that another process cuts short under the mapping.
#include "platform/fault_guard.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/tests/support/test_env.h"

namespace {

// A shared mapping of a file whose end the test moves, as another process of the user would
// move the end of a shared-memory object.
class CutMapping {
public:
    explicit CutMapping(size_t bytes) : bytes_(bytes) {
        const std::string path = testenv::makeTempFolder("fault-guard") + "/mapped";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return;
        void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (at != MAP_FAILED) data_ = static_cast<uint8_t*>(at);
    }
    ~CutMapping() {
        if (data_) ::munmap(data_, bytes_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }
    bool cutTo(size_t bytes) { return ::ftruncate(fd_, static_cast<off_t>(bytes)) == 0; }

private:
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

constexpr size_t kPage = 4096;

TEST(FaultGuard, ATouchPastTheCutIsAFailedAccessNotADeadProcess) {
    CutMapping mapping(4 * kPage);
    ASSERT_TRUE(mapping.ok());
    std::memset(mapping.data(), 7, mapping.size());
    ASSERT_TRUE(mapping.cutTo(kPage));

    std::vector<uint8_t> copy(mapping.size());
    // The page still behind the object reads; the pages past its end do not.
    EXPECT_TRUE(platform::guardedCopy(copy.data(), mapping.data(), kPage, mapping.data(), mapping.size()));
    EXPECT_EQ(copy[kPage - 1], 7);
    EXPECT_FALSE(platform::guardedCopy(copy.data(), mapping.data(), mapping.size(), mapping.data(), mapping.size()));
    EXPECT_FALSE(platform::guardedCopy(mapping.data() + 2 * kPage, copy.data(), 8, mapping.data(), mapping.size()));
    // After a failed access the next fault is caught again: the signal is not left blocked.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(platform::guardedAccess(mapping.data(), mapping.size(), [&] { copy[0] = mapping.data()[3 * kPage]; }));
    }
    // Nested guards: the inner one answers for its own region only.
    bool innerFailed = false;
    EXPECT_FALSE(platform::guardedAccess(mapping.data(), mapping.size(), [&] {
        innerFailed = !platform::guardedAccess(copy.data(), copy.size(), [&] { copy[1] = copy[2]; });
        copy[0] = mapping.data()[2 * kPage];
    }));
    EXPECT_FALSE(innerFailed);

    ASSERT_TRUE(mapping.cutTo(mapping.size()));  // restored: fresh zero pages
    EXPECT_TRUE(platform::guardedCopy(copy.data(), mapping.data(), mapping.size(), mapping.data(), mapping.size()));
    EXPECT_EQ(copy[3 * kPage], 0);
}

TEST(FaultGuard, EachThreadAnswersForItsOwnAccesses) {
    CutMapping mapping(2 * kPage);
    ASSERT_TRUE(mapping.ok());
    ASSERT_TRUE(mapping.cutTo(0));
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            uint8_t byte = 0;
            for (int i = 0; i < 100; ++i) {
                failures[t] += !platform::guardedCopy(&byte, mapping.data() + kPage, 1, mapping.data(), mapping.size());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : failures) EXPECT_EQ(count, 100);
}

// A fault outside the guarded region is not ours to swallow: it ends the process as before.
TEST(FaultGuardDeathTest, AFaultOutsideTheGuardedRegionStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CutMapping guarded(kPage);
    CutMapping other(2 * kPage);
    ASSERT_TRUE(guarded.ok() && other.ok());
    ASSERT_TRUE(other.cutTo(0));
    EXPECT_DEATH(
        {
            volatile uint8_t byte = 0;
            platform::guardedAccess(guarded.data(), guarded.size(), [&] { byte = other.data()[kPage]; });
        },
        "");
}

}  // namespace
