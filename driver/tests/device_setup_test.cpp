// Device naming, exclusive open, refusals while open, the I/O gate, and clean-up on close.
#include <future>
#include <utility>

#include "driver/tests/driver_test_support.h"

namespace {

using namespace drivertest;

// Builds a simulated machine per test, adds boards to it, opens the numbered device and checks
// status codes, device state and board registers as the handle, the power state and the board
// change. The plain tests own their system and handle; the Gate tests take both from the fixture,
// and Start() has to run first there, because Board(), Device() and *handle_ rely on the board it
// adds and opens.
TEST(DeviceSetup, SecondBoardGetsTheNextNumberAndTheEleventhIsRefused) {
    YulAdSystem system;
    // Both start at -1, so a number that AddBoard never wrote cannot pass for the valid number 0.
    int first = -1, second = -1;
    ASSERT_EQ(system.AddBoard(BoardOf(kIdentGlid), &first), platform::kStatusSuccess);
    ASSERT_EQ(system.AddBoard(BoardOf(kIdentXalo), &second), platform::kStatusSuccess);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    const auto names = system.ObjectNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "\\Device\\YULAD1"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "\\DosDevices\\YULAD1"), names.end());
    EXPECT_EQ(system.Device(1).BoardKind(), 3);
    auto handle = platform::openDevice("\\\\.\\yulad1");  // the link name is compared without case
    ASSERT_NE(handle, nullptr);
    handle.reset();
    // Boards 0 and 1 exist already, so i = 2 to 9 adds eight more and makes ten; the next call is
    // the eleventh.
    for (int i = 2; i < 10; ++i) ASSERT_EQ(system.AddBoard(BoardOf(kIdentGlid)), platform::kStatusSuccess);
    EXPECT_EQ(system.AddBoard(BoardOf(kIdentGlid)), platform::kStatusUnsuccessful);
}

TEST(DeviceSetup, BoardKindsAndTheirInterruptMasks) {
    struct Case {
        uint32_t identification;
        int kind;
        uint32_t unmasked;
    } cases[] = {{0x4B656C6Fu, 2, 0x21}, {kIdentGlid, 2, 0x21}, {kIdentXalo, 3, 0x121}, {kIdentGeneric, 1, 0}};
    for (const Case& c : cases) {
        // A fresh system for each case keeps the board under test at index 0.
        YulAdSystem system;
        ASSERT_EQ(system.AddBoard(BoardOf(c.identification)), platform::kStatusSuccess);
        EXPECT_EQ(system.Device(0).BoardKind(), c.kind);
        // A set bit in this register masks its interrupt, so the value is inverted and cut to 16
        // bits: a low half of 0xFFDE gives 0x21, and 0xFFFF gives 0 for the generic board.
        EXPECT_EQ(~system.Board(0).Peek(0, 0x102C) & 0xFFFFu, c.unmasked) << c.kind;
    }
    // A generic board without its signature is refused as missing resources.
    YulAdSystem system;
    SimPciBoard::Options options = BoardOf(kIdentGeneric);
    options.adSignature = 0x4200;
    EXPECT_EQ(system.AddBoard(options), platform::kStatusInsufficientResources);
    // Rebuilt from the defaults, so the altered signature is gone and the single memory range is
    // the only thing left to refuse.
    options = BoardOf(kIdentGlid);
    options.memoryRanges = 1;
    EXPECT_EQ(system.AddBoard(options), platform::kStatusInsufficientResources);
}

TEST(DeviceSetup, OneHandleAtATimeAndNoRemovalWhileOpen) {
    YulAdSystem system;
    ASSERT_EQ(system.AddBoard(BoardOf(kIdentGlid)), platform::kStatusSuccess);
    auto handle = platform::openDevice("\\\\.\\YulAd0");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(platform::openDevice("\\\\.\\YulAd0"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorAccessDenied);
    // The same three queries succeed after the reset below, which shows that the open handle alone
    // causes the refusals.
    EXPECT_EQ(system.QueryRemove(0), platform::kStatusUnsuccessful);
    EXPECT_EQ(system.QueryStop(0), platform::kStatusUnsuccessful);
    EXPECT_EQ(system.QueryPower(0), platform::kStatusUnsuccessful);
    handle.reset();
    EXPECT_EQ(system.QueryRemove(0), platform::kStatusSuccess);
    EXPECT_EQ(system.QueryStop(0), platform::kStatusSuccess);
    EXPECT_EQ(system.QueryPower(0), platform::kStatusSuccess);
    EXPECT_EQ(platform::openDevice("\\\\.\\YulAd7"), nullptr);
    EXPECT_EQ(platform::lastError(), platform::kErrorFileNotFound);
}

TEST(DeviceSetup, AHandleOutlivesTheMachineSafely) {
    // Held by pointer so that the machine can be destroyed while the handle and its pending wait
    // live on.
    auto system = std::make_unique<YulAdSystem>();
    ASSERT_EQ(system->AddBoard(BoardOf(kIdentGlid)), platform::kStatusSuccess);
    auto handle = platform::openDevice("\\\\.\\YulAd0");
    ASSERT_NE(handle, nullptr);
    auto wait = PendWait(*handle);
    system.reset();
    const uint32_t region = 1;
    EXPECT_EQ(Send(*handle, IOCTL_YULAD_SET_ACTIVE_REGION, region), platform::kErrorGenFailure);
    EXPECT_FALSE(wait->Done());  // held until the handle closes, which cancels it
    handle.reset();
    // The wait must have ended here, because its destructor goes through its pointer to the closed
    // handle if it is still pending.
    EXPECT_TRUE(wait->Done());
    EXPECT_EQ(wait->overlapped.status.load(), platform::kStatusCancelled);
}

class Gate : public DriverFixture {};

TEST_F(Gate, HeldWhileSuspendedRunAfterRestartRefusedAfterRemoval) {
    Start();
    system_.Suspend(0);
    // The caller hands its error and value over through the future: nothing is read while it runs.
    std::future<std::pair<uint32_t, uint32_t>> answer = std::async(std::launch::async, [this] {
        // Offset 0x40 in space 2 holds the identification, so the answer can be compared with
        // kIdentGlid, the default of Start().
        const tagYULAD_REGISTER_ACCESS access{2, 0x40, 0};
        uint32_t value = 0;
        const uint32_t error = Ioctl(*handle_, IOCTL_YULAD_READ_DWORD, &access, 8, &value, 4);
        return std::make_pair(error, value);
    });
    // The count shows that the other thread's request has reached the gate; without this wait the
    // check below could pass before the request was even sent.
    ASSERT_TRUE(system_.WaitDispatch([&] { return Device().ParkedRequests() == 1; }, kWaitBoundMs));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "parked, not answered";
    ASSERT_EQ(system_.Resume(0), platform::kStatusSuccess);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::make_pair(0u, kIdentGlid));
    EXPECT_EQ(Device().ParkedRequests(), 0u);

    system_.Remove(0);
    // The handle is still open, yet after removal the request is answered with an error at once
    // instead of being parked.
    EXPECT_EQ(Word(IOCTL_YULAD_SET_ACTIVE_REGION, 1), platform::kErrorGenFailure);
}

TEST_F(Gate, PowerUpWaitsBoundedForTheLogicAndKeepsRequestsParkedWhenItNeverConfigures) {
    Start();
    system_.Suspend(0);
    // A small bound lets the failing power-up below give up quickly.
    Device().SetConfiguredBound(30);
    Board().SetConfigured(false);
    EXPECT_EQ(system_.Resume(0), zeph::kmdf::STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_EQ(Device().GateState(), 1) << "requests stay parked";
    Board().SetConfigured(true);
    // The second Resume follows the failed one without another Suspend, so a failed power-up has
    // to leave the device in a state from which it can be retried.
    EXPECT_EQ(system_.Resume(0), platform::kStatusSuccess);
    EXPECT_EQ(Device().GateState(), 0);
}

TEST_F(Gate, CloseCancelsWhatIsPendingAndReinitialisesTheBoard) {
    Start();
    Prepare(false, true, 1, 4096, 8);
    auto wait = PendWait(*handle_);
    auto read = PendRead(*handle_, 4096);
    ASSERT_EQ(Device().QueuedReads(), 1u);
    ASSERT_EQ(Device().QueuedWaits(), 1u);
    // Overwrites the timing register, so finding 0x3BC after the close proves that it was written
    // again and not merely left from start-up.
    Board().Write(0, 0x2014, 0x55);
    // The checks that follow do not wait, so both requests must be completed before the close
    // returns.
    handle_.reset();
    EXPECT_TRUE(wait->Done());
    EXPECT_TRUE(read->Done());
    EXPECT_EQ(wait->overlapped.status.load(), platform::kStatusCancelled);
    EXPECT_EQ(read->overlapped.status.load(), platform::kStatusCancelled);
    EXPECT_EQ(Device().QueuedReads(), 0u);
    EXPECT_EQ(Device().QueuedWaits(), 0u);
    EXPECT_EQ(Board().Peek(0, 0x2014), 0x3BCu);  // initial timing again
    EXPECT_TRUE(Device().Idle());
    EXPECT_FALSE(Device().Failed());
}

TEST_F(Gate, ABoardThatFailsReinitialisationAtCloseIsMarkedFailed) {
    Start();
    // Done before the close, since closing is what reinitialises the board; the reset returns no
    // status, so the failure shows only in the device's state.
    Board().SetConfigured(false);
    handle_.reset();
    EXPECT_TRUE(Device().Failed());
}

}  // namespace
