// The driver link against the scripted device: start-up, pended notifications, registers,
// driver memory, versions and the debug lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include "board/boards/tests/board_test_support.h"
#include "board/driverlink/yul_driver.h"

namespace {

using boardtest::kWaitMs;
using boardtest::Recorder;
using zeph::testing::ScriptedBoard;

// The smallest complete driver link: notifications go straight to the callbacks.
class Link : public CYulDriver {
public:
    tagYULRESULT Initialize(int32_t, int32_t*) override { return YUL_SUCCESS; }
    // Exit hands over to the base class, which does the real teardown, so leaving through Exit or
    // through ExitBaseClass comes to the same thing.
    tagYULRESULT Exit() override { return ExitBaseClass(); }
    tagYULRESULT Reset() override { return YUL_SUCCESS; }
    tagYULRESULT SetDefaultState() override { return YUL_SUCCESS; }
    using CYulDriver::WakeWaitThread;
    // InitializeBaseClass takes a non-const char*, hence the cast. The default is the device name
    // the fixture gives its ScriptedBoard; another name reaches no scripted device.
    tagYULRESULT Start(const char* name = "\\\\.\\YulAd0") { return InitializeBaseClass(const_cast<char*>(name)); }
};

// Path of the running test executable, or an empty string when the link cannot be read. readlink
// adds no terminator, so the string is built from the returned length.
std::string OwnProgram() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

class DriverLinkTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: link_ goes before the recorder its callback
    // writes to and before the device it talks to. The second argument names this program as the
    // driver file, which the version test relies on.
    ScriptedBoard device_{"\\\\.\\YulAd0", OwnProgram()};
    Recorder recorder_;
    Link link_;

    void SetUp() override {
        // The callback is set before Start, so no notification can arrive without a receiver. The
        // &link_ given here comes back as pointer2 in each delivery.
        link_.RegisterCallback(&Recorder::Callback, &link_);
        ASSERT_EQ(link_.Start(), YUL_SUCCESS);
        // The requests are pended by the time a test body runs; without this wait a test could
        // race the start-up.
        ASSERT_TRUE(device_.waitPendedNotifications(YULAD_PENDED_NOTIFICATIONS, kWaitMs));
    }
    // Also runs after a test that has already called ExitBaseClass, and after a failed SetUp, so
    // that call must cope with a link that is closed or never started.
    void TearDown() override { link_.ExitBaseClass(); }
};

TEST(DriverLinkAbsent, MissingDeviceGivesOneAndStartsNothing) {
    Link link;
    EXPECT_EQ(link.Start("\\\\.\\YulAd7"), YUL_FAILED);
    EXPECT_EQ(link.WaitEventsThreadId(), 0u);
    EXPECT_EQ(link.IndirectCallThreadId(), 0u);
    // A non-null start value shows that a failed allocation itself clears the pointer; a null one
    // would prove nothing.
    void* block = reinterpret_cast<void*>(1);
    EXPECT_EQ(link.AllocateMemory(&block, 16), YUL_NO_RESOURCES);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(link.FreeMemory(nullptr), YUL_NOT_READY);
}

TEST(DriverLinkAbsent, ARequestTheDriverCompletesAtOnceFailsTheStartAndLeavesNothingOpen) {
    ScriptedBoard device;
    device.notify(YUL_MSG_PACKET_DONE, 0, 0);  // queued: the first request completes at once
    Link link;
    // The device exists here, so the result differs from the YUL_FAILED of a missing one. The
    // start must also undo the open it had already made.
    EXPECT_EQ(link.Start(), YUL_NO_RESOURCES);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(link.WaitEventsThreadId(), 0u);
}

TEST_F(DriverLinkTest, EachNotificationIsDeliveredAndItsRequestPendedAgain) {
    EXPECT_NE(link_.WaitEventsThreadId(), 0u);
    // The values i and -i make each notification distinct, so the loop below catches a lost,
    // repeated or reordered one as well as swapped parameters.
    for (int i = 0; i < 120; ++i) device_.notify(YUL_MSG_TRANSFER_ERROR, i, -i);
    ASSERT_TRUE(recorder_.waitCount(120));
    const auto deliveries = recorder_.deliveries();
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(deliveries[i].message, YUL_MSG_TRANSFER_ERROR);
        EXPECT_EQ(deliveries[i].wparam, i);
        EXPECT_EQ(deliveries[i].lparam, -i);
        EXPECT_EQ(deliveries[i].pointer2, &link_);
    }
    // Each completed request must have been replaced, or the device would end with fewer pended
    // requests than at start-up.
    EXPECT_TRUE(device_.waitPendedNotifications(YULAD_PENDED_NOTIFICATIONS, kWaitMs));
}

TEST_F(DriverLinkTest, WakingTheWaitThreadDeliversNothing) {
    link_.WakeWaitThread();
    device_.notify(YUL_MSG_INTERRUPT_FIRST, 1, 2);  // proves the thread went on waiting
    ASSERT_TRUE(recorder_.waitCount(1));
    EXPECT_EQ(recorder_.count(), 1u);
    EXPECT_EQ(recorder_.deliveries()[0].message, YUL_MSG_INTERRUPT_FIRST);
}

TEST_F(DriverLinkTest, ExitCancelsThePendedRequestsAndClosesTheDevice) {
    EXPECT_EQ(link_.ExitBaseClass(), YUL_SUCCESS);
    EXPECT_FALSE(device_.isOpen());
    EXPECT_EQ(link_.WaitEventsThreadId(), 0u);
    EXPECT_EQ(device_.pendedNotifications(), 0u);
    // Sent after the exit, with no request left to complete, so it must not reach the recorder.
    device_.notify(YUL_MSG_PACKET_DONE, 0, 0);
    EXPECT_EQ(recorder_.count(), 0u);
}

TEST_F(DriverLinkTest, RegistersAreReadAndWrittenWordByWordInBothSpaces) {
    device_.setReg(0, 0x1000, 11);
    device_.setReg(0, 0x1004, 22);
    device_.setReg(0, 0x1008, 33);
    uint32_t values[3] = {};
    ASSERT_EQ(link_.ReadRegister(YUL_SPACE_BOARD, 0x1000, 3, values), YUL_SUCCESS);
    EXPECT_EQ(values[0], 11u);
    EXPECT_EQ(values[1], 22u);
    EXPECT_EQ(values[2], 33u);
    // A run of three words goes out as three separate requests, each with its own input record,
    // not as one block.
    const auto reads = device_.sent(IOCTL_YULAD_READ_DWORD);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].input.size(), YULAD_REGISTER_READ_BYTES);

    const uint32_t bridge[2] = {0xAAAA, 0xBBBB};
    ASSERT_EQ(link_.WriteRegister(YUL_SPACE_BRIDGE, 0x10, 2, bridge), YUL_SUCCESS);
    EXPECT_EQ(device_.reg(2, 0x10), 0xAAAAu);
    EXPECT_EQ(device_.reg(2, 0x14), 0xBBBBu);

    // The first failing word stops the run: the window ends at 0x100.
    uint32_t tail[3] = {7, 7, 7};
    // Words at 0xF8 and 0xFC are read and 0x100 fails. Results already fetched stay in the array,
    // and the third entry keeps its 7.
    EXPECT_EQ(link_.ReadRegister(YUL_SPACE_BRIDGE, 0xF8, 3, tail), YUL_IO_ERROR);
    EXPECT_EQ(tail[0], 0u);
    EXPECT_EQ(tail[1], 0u);
    EXPECT_EQ(tail[2], 7u);
    EXPECT_EQ(link_.ReadRegister(static_cast<tagYUL_SPACE>(1), 0, 1, values), YUL_IO_ERROR);
    // The second word would lie at 0xFFFFFFFC + 4, which wraps to 0 in 32 bits. This is refused as
    // a bad argument, unlike an offset outside the window, which gives YUL_IO_ERROR.
    EXPECT_EQ(link_.ReadRegister(YUL_SPACE_BOARD, 0xFFFFFFFCu, 2, values), YUL_INVALID_ARG);
    // Only whole aligned words inside the window: 0xFE would reach two bytes past its end.
    EXPECT_EQ(link_.ReadRegister(YUL_SPACE_BRIDGE, 0xFE, 1, values), YUL_IO_ERROR);
    EXPECT_EQ(link_.ReadRegister(YUL_SPACE_BRIDGE, 0x11, 1, values), YUL_IO_ERROR);
}

TEST_F(DriverLinkTest, TheDebugLockStopsRegisterAccessUntilTurnedBackOn) {
    uint32_t value = 0;
    // A wrong code still answers success although it shuts the registers, so the lock shows in the
    // next access and not in this result.
    EXPECT_EQ(link_.SetDebugMode(123, 0, 0, nullptr), YUL_SUCCESS);
    EXPECT_EQ(link_.ReadRegister(YUL_SPACE_BOARD, 0, 1, &value), YUL_NOT_SUPPORTED);
    EXPECT_EQ(link_.WriteRegister(YUL_SPACE_BOARD, 0, 1, &value), YUL_NOT_SUPPORTED);
    int32_t previous = -1;
    EXPECT_EQ(link_.SetDebugModeEx(1, &previous), YUL_SUCCESS);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(link_.ReadRegister(YUL_SPACE_BOARD, 0, 1, &value), YUL_SUCCESS);
    link_.SetDebugMode(1, 0, 0, nullptr);
    EXPECT_EQ(link_.SetDebugMode(CYulDriver::kDebugAccessCode, 0, 0, nullptr), YUL_SUCCESS);
    EXPECT_EQ(link_.ReadRegister(YUL_SPACE_BOARD, 0, 1, &value), YUL_SUCCESS);
}

TEST_F(DriverLinkTest, DriverMemoryIsMappedIntoTheProcessAndFreed) {
    void* block = nullptr;
    ASSERT_EQ(link_.AllocateMemory(&block, 4096), YUL_SUCCESS);
    ASSERT_NE(block, nullptr);
    // Writing the last of the 4096 bytes checks that the block is mapped over its full length and
    // is writable.
    static_cast<uint8_t*>(block)[4095] = 1;
    EXPECT_EQ(device_.mappedBlocks(), 1);
    EXPECT_EQ(link_.FreeMemory(block), YUL_SUCCESS);
    EXPECT_EQ(device_.mappedBlocks(), 0);
    EXPECT_EQ(link_.FreeMemory(block), YUL_IO_ERROR);  // no longer a block of this handle

    void* none = reinterpret_cast<void*>(1);
    // A negative size is an argument error, while the refused request below is a lack of
    // resources; the caller's pointer is cleared in both cases.
    EXPECT_EQ(link_.AllocateMemory(&none, -4), YUL_INVALID_ARG);
    EXPECT_EQ(none, nullptr);
    device_.refuse(IOCTL_YULAD_ALLOC_MEMORY, platform::kStatusUnsuccessful);
    none = reinterpret_cast<void*>(1);
    EXPECT_EQ(link_.AllocateMemory(&none, 16), YUL_NO_RESOURCES);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DriverLinkTest, DriverInfoCarriesTheProvidersFileVersionAndTheBoardsValues) {
    device_.setDriverInfo(0x1122334455667788ull, 0x474C4944000000FFull);
    uint64_t file = 0, first = 0, second = 0;
    ASSERT_EQ(link_.QueryDriverInfo(&file, &first, &second), YUL_SUCCESS);
    // The fixture named this program as the driver file. The low 32 bits hold one byte per part,
    // so 0x03040506 reads as 3.4.5.6.
    EXPECT_EQ(file & 0xFFFFFFFFu, 0x03040506u);  // this test program's own version record
    EXPECT_EQ(first, 0x1122334455667788ull);
    EXPECT_EQ(second, 0x474C4944000000FFull);

    device_.refuse(IOCTL_YULAD_QUERY_DRIVER_INFO, platform::kStatusUnsuccessful);
    // A refused request must not leave the earlier values standing: first goes back to 0.
    EXPECT_EQ(link_.QueryDriverInfo(&file, &first, &second), YUL_IO_ERROR);
    EXPECT_EQ(first, 0u);
}

TEST(DriverLinkVersions, WithoutADriverFileTheDriverVersionIsUnavailable) {
    ScriptedBoard device;  // names no driver file
    Link link;
    ASSERT_EQ(link.Start(), YUL_SUCCESS);
    uint64_t file = 9, first = 9, second = 9;
    EXPECT_EQ(link.QueryDriverInfo(&file, &first, &second), YUL_FAILED);
    EXPECT_EQ(file, 0u);
    uint64_t a, b, c, d, e;
    // The call fails as a whole but still fills what it can: a gets a version, while d, which has
    // no source here, becomes 0.
    EXPECT_EQ(link.QueryComponentVersion(&a, &b, &c, &d, &e), YUL_FAILED);
    EXPECT_NE(a, 0u);  // the driver link's own library has its version
    EXPECT_EQ(d, 0u);
    link.ExitBaseClass();
}

TEST(DriverLinkReferences, TheDriverServiceHasNoCounterpartAndReferencesAreCounted) {
    EXPECT_EQ(CYulDriver::NetStart("YulIo.sys"), YUL_FAILED);
    EXPECT_EQ(CYulDriver::NetStop("YulIo.sys"), YUL_FAILED);
    Link link;
    // Taken after the link is built, so the test does not depend on whether construction itself
    // changes the count.
    const int32_t before = CYulDriver::DriverReferenceCount();
    EXPECT_EQ(static_cast<int32_t>(link.AddRef()), before + 1);
    EXPECT_EQ(static_cast<int32_t>(link.Release()), before);
}

}  // namespace
