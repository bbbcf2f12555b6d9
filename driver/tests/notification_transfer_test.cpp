// The notification ring, the wait requests, scans and reads.
#include "driver/tests/driver_test_support.h"

namespace {

using namespace drivertest;

// Runs the driver against a simulated board and checks what an application sees of notifications,
// scans and reads. A test queues overlapped wait or read requests, lets the board or a direct post
// raise an event, then looks at how the requests ended, at the driver's flags and at the board's
// registers. Wait requests do two jobs here: they give the notification ring its slots and they
// carry notifications out. The transfer tests set the geometry, prepare the scan and only then
// start it, and a trace has to be on before the event it should show.
class Notifications : public DriverFixture {};

TEST_F(Notifications, PacketDoneOvertakesWaitingNotificationsWhichKeepTheirOrder) {
    Start();
    // Five outstanding requests give the ring five slots; cancelled, they leave nobody to deliver to.
    std::vector<std::unique_ptr<Pending>> first;
    for (int i = 0; i < 5; ++i) first.push_back(PendWait(*handle_));
    ASSERT_EQ(Device().QueuedWaits(), 5u);  // queued by the dispatch itself
    // Cancelling ends the requests but leaves the ring its slots, so the posts below are stored
    // instead of delivered.
    platform::cancelIo(*handle_);
    ASSERT_TRUE(Device().Post(1225, 17, 0));
    ASSERT_TRUE(Device().Post(1225, 18, 3));
    ASSERT_TRUE(Device().Post(1231, 0, 0));
    ASSERT_TRUE(Device().Post(1224, 0, 0));
    // The deferred call must have run and found nobody waiting before the next request is queued,
    // so that the four posts are all in the ring when delivery begins.
    ASSERT_TRUE(Device().WaitDpcIdle(2000));
    std::vector<uint32_t> order;
    for (int i = 0; i < 4; ++i) {
        auto wait = PendWait(*handle_);
        ASSERT_TRUE(wait->Wait());
        // Message and wparam are folded into one number, which stays unambiguous while wparam is
        // below 100: 1225 with 17 gives 122517.
        order.push_back(wait->Notification().message * 100 + uint32_t(wait->Notification().wparam));
    }
    // 1224 was posted last yet comes out first; the other three keep the order of their posts.
    EXPECT_EQ(order, (std::vector<uint32_t>{122400, 122517, 122518, 123100}));
}

TEST_F(Notifications, AFullRingDropsTheNewestAndKeepsTheWaitingOnes) {
    Start();
    auto a = PendWait(*handle_);
    auto b = PendWait(*handle_);
    ASSERT_EQ(Device().QueuedWaits(), 2u);  // queued by the dispatch itself
    platform::cancelIo(*handle_);
    ASSERT_TRUE(Device().Post(1225, 17, 0));
    ASSERT_TRUE(Device().Post(1225, 18, 0));
    EXPECT_FALSE(Device().Post(1224, 0, 0));  // full: not put over a waiting one
    ASSERT_TRUE(Device().WaitDpcIdle(2000));
    auto c = PendWait(*handle_);
    ASSERT_TRUE(c->Wait());
    // The oldest post comes out. Had the refused 1224 displaced a waiting one, it would have
    // overtaken 17 and this would read 0.
    EXPECT_EQ(c->Notification().wparam, 17);
}

TEST_F(Notifications, ASingleOutstandingRequestGetsTheStopNotice) {
    Start();
    Prepare(true, false, 1, 4096, 32);
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    auto wait = PendWait(*handle_);
    Board().CameraNotify(7);
    ASSERT_TRUE(wait->Wait());
    EXPECT_EQ(wait->Notification().message, 1924u);
    // Neither this check nor the register check below waits, so both rely on the driver having
    // stopped the scan before it ended the request.
    EXPECT_TRUE(Device().StoppedFlag());
    EXPECT_EQ(Board().Peek(0, 0x1020) & (1u << 18), 0u);
}

TEST_F(Notifications, StatusBitTwoIsReportedOnceUntilAllowedAgain) {
    Start();
    // Permission 0 lets the row report and 1 blocks it.
    const tagYULAD_CALLBACK_CONDITION allow{0, 1225, 5, 0};
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_CALLBACK_CONDITION, allow), 0u);
    std::vector<std::unique_ptr<Pending>> waits;
    // One request takes the report; the second has to be there to show that no other report
    // follows.
    for (int i = 0; i < 3; ++i) waits.push_back(PendWait(*handle_));
    Board().RaiseStatus(0x4);
    ASSERT_TRUE(waits[0]->Wait());
    EXPECT_EQ(waits[0]->Notification().message, 1225u);
    EXPECT_EQ(waits[0]->Notification().wparam, 5);
    // The first report has to be finished, and its bit masked again, before the bit is raised a
    // second time.
    ASSERT_TRUE(Device().WaitDpcIdle(2000));
    Board().RaiseStatus(0x4);  // masked now: latched, not reported
    ASSERT_TRUE(Device().WaitDpcIdle(2000));
    EXPECT_FALSE(waits[1]->Done());
    EXPECT_NE(Board().Peek(0, 0x1024) & 0x4u, 0u);
    // Allowing the row again acknowledges what was latched while it was masked and then opens the
    // mask, so the caller starts from a clear bit.
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_CALLBACK_CONDITION, allow), 0u);
    EXPECT_EQ(Board().Peek(0, 0x1024) & 0x4u, 0u);  // the pending bit was acknowledged
    EXPECT_EQ(Board().Peek(0, 0x102C) & 0x4u, 0u);
}

TEST_F(Notifications, GroupMasksKeepTheSharedBitWhileAnyRowReports) {
    Start();
    auto condition = [&](uint32_t permission, uint32_t message, int32_t wparam) {
        const tagYULAD_CALLBACK_CONDITION c{permission, message, wparam, 0};
        return Send(*handle_, IOCTL_YULAD_SET_CALLBACK_CONDITION, c);
    };
    // Rows 7 and 8 of message 1225 share mask bit 0x10. A set bit in 0x102C masks the cause, so it
    // may be set only when both rows are blocked: blocking 7 alone leaves it clear, blocking 8 as
    // well sets it.
    ASSERT_EQ(condition(0, 1225, 7), 0u);
    ASSERT_EQ(condition(0, 1225, 8), 0u);
    EXPECT_EQ(Board().Peek(0, 0x102C) & 0x10u, 0u);
    ASSERT_EQ(condition(1, 1225, 7), 0u);
    EXPECT_EQ(Board().Peek(0, 0x102C) & 0x10u, 0u);
    ASSERT_EQ(condition(1, 1225, 8), 0u);
    EXPECT_EQ(Board().Peek(0, 0x102C) & 0x10u, 0x10u);
    // The packet-done row has no interrupt bits: only the row changes.
    Board().StartTrace();
    ASSERT_EQ(condition(1, 1224, 0), 0u);
    for (const auto& access : Board().TakeTrace()) EXPECT_FALSE(access.write);
}

TEST_F(Notifications, ACauseWithoutACaseDoesNotKeepTheLineUp) {
    Start();
    const tagYULAD_CALLBACK_CONDITION allow{0, 1228, 0, 0};  // unmasks bit 7, which raises nothing
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_CALLBACK_CONDITION, allow), 0u);
    Board().RaiseStatus(0x80);
    // A status bit left unacknowledged would hold the line up, so the service routine must
    // acknowledge even a cause it has no notification for.
    ASSERT_TRUE(WaitLineDown(Board().Line()));
    EXPECT_EQ(Board().Peek(0, 0x1024) & 0x80u, 0u);
}

TEST_F(Notifications, ACancelledWaitRequestEndsWithoutData) {
    Start();
    auto wait = PendWait(*handle_);
    ASSERT_EQ(Device().QueuedWaits(), 1u);  // queued by the dispatch itself
    platform::cancelIoEx(*handle_, &wait->overlapped);
    // Checked without waiting: the cancel call itself completes the request.
    ASSERT_TRUE(wait->Done());
    EXPECT_EQ(wait->overlapped.status.load(), platform::kStatusCancelled);
    EXPECT_EQ(wait->overlapped.bytes.load(), 0u);
}

class Transfers : public DriverFixture {
protected:
    // Packs the frame size as lines minus one in the upper half and 32-bit words per line minus
    // one in the lower: 512 bytes by 8 lines gives 0x0007007F. The line length should be a
    // multiple of 4, since the division drops a remainder. A failed assertion leaves only this
    // helper, not the calling test.
    void Geometry(uint32_t lineBytes, uint32_t lines) {
        ASSERT_EQ(Word(IOCTL_YULAD_SET_ACTIVE_REGION, ((lines - 1) << 16) | (lineBytes / 4 - 1)), 0u);
    }
};

// A register copy reads a whole block and waits for the read lock an application call holds:
// it runs on the executor thread, and the service routine meanwhile serves the next interrupt.
TEST_F(Transfers, ARegisterCopyWaitingForTheReadLockLeavesTheServiceRoutineFree) {
    Start();
    Geometry(512, 8);
    Prepare(false, false, 1, 4096, 8);
    auto read = PendRead(*handle_, 4096);
    ASSERT_EQ(Device().QueuedReads(), 1u);
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    {
        // Held to the end of this block only; the read below cannot finish until the lock is free.
        auto held = Device().HoldReadPath();
        // With the trace off, a wait for a write answers false at once, so it starts before the
        // frame is sent.
        Board().StartTrace();
        Board().SendFrames(1);
        // The block's interrupt was served (acknowledged); its read call queued behind the lock.
        ASSERT_TRUE(Board().WaitWritten(Wrote(0, 0x1028, 0x40), kWaitBoundMs));
        Board().CameraNotify(7);
        EXPECT_TRUE(Board().WaitWritten(Wrote(0, 0x1028, 0x20), kWaitBoundMs))
            << "the camera's interrupt waited for the read call";
        // Shows that the read call really was held back while the second interrupt was served.
        EXPECT_FALSE(read->Done());
    }
    ASSERT_TRUE(read->Wait());
    EXPECT_EQ(read->overlapped.status.load(), platform::kStatusSuccess);
    EXPECT_EQ(read->buffer, Board().Head().LastFrame());
}

TEST_F(Transfers, ReadBeforeTheFirstScanHoldsBoardMemoryAndWaits) {
    Start();
    Geometry(512, 8);
    Prepare(false, false, 1, 4096, 8);
    auto wait1 = PendWait(*handle_);
    auto wait2 = PendWait(*handle_);
    auto early = PendRead(*handle_, 4096);
    ASSERT_EQ(Device().QueuedReads(), 1u);
    EXPECT_FALSE(early->Done());
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    Board().SendFrames(1);
    ASSERT_TRUE(early->Wait());
    EXPECT_EQ(early->overlapped.status.load(), platform::kStatusSuccess);
    EXPECT_EQ(early->buffer, Board().Head().LastFrame());
    // A read one byte short of a block is refused at once.
    EXPECT_EQ(RefusedRead(*handle_, 4095), platform::kErrorInvalidParameter);
}

TEST_F(Transfers, AContinuousRequestEndsWithTheStop) {
    Start();
    Geometry(512, 8);
    Prepare(false, true, 1, 4096, 8);
    std::vector<std::unique_ptr<Pending>> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(PendWait(*handle_));
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    auto read = PendRead(*handle_, 4096);
    ASSERT_EQ(Device().QueuedReads(), 1u);
    Board().SendFrames(2);
    ASSERT_TRUE(Board().WaitFramesDone(5000));
    // Wait requests are served from the front, so the second one ending means that both blocks
    // were reported.
    ASSERT_TRUE(waits[1]->Wait());
    EXPECT_EQ(waits[0]->Notification().message, 1224u);
    EXPECT_FALSE(read->Done());
    ASSERT_EQ(Word(IOCTL_YULAD_STOP_SCAN, 1), 0u);
    ASSERT_TRUE(read->Wait());
    // A continuous request has no last block of its own, so it ends as cancelled although blocks
    // had arrived.
    EXPECT_EQ(read->overlapped.status.load(), platform::kStatusCancelled);
}

TEST_F(Transfers, ABlockWithNoReadWaitingStopsTheScan) {
    Start();
    Geometry(512, 8);
    Prepare(false, false, 1, 4096, 8);
    auto wait1 = PendWait(*handle_);
    auto wait2 = PendWait(*handle_);
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    Board().SendFrames(1);
    ASSERT_TRUE(wait1->Wait());
    EXPECT_EQ(wait1->Notification().message, 1225u);
    EXPECT_EQ(wait1->Notification().wparam, 17);
    EXPECT_TRUE(Device().StoppedFlag());
    // Once the scan has stopped on the error, a new read fails at once instead of being queued.
    EXPECT_EQ(RefusedRead(*handle_, 4096), platform::kErrorGenFailure);
}

TEST_F(Transfers, AnErrorDuringAStopRequestStillReachesTheCaller) {
    Start();
    Geometry(512, 8);
    Prepare(false, true, 1, 4096, 8);
    std::vector<std::unique_ptr<Pending>> waits;
    for (int i = 0; i < 4; ++i) waits.push_back(PendWait(*handle_));
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    ASSERT_EQ(Word(IOCTL_YULAD_STOP_SCAN, 1), 0u);
    // Unlike after an error stop, a read is still accepted and queued after a stop request.
    auto read = PendRead(*handle_, 4096);
    ASSERT_EQ(Device().QueuedReads(), 1u);
    const tagYULAD_CALLBACK_CONDITION allow{0, 1225, 11, 0};
    ASSERT_EQ(Send(*handle_, IOCTL_YULAD_SET_CALLBACK_CONDITION, allow), 0u);
    Board().RaiseStatus(0x100, 0x2);  // extended event: {1225, 11}
    ASSERT_TRUE(waits[0]->Wait());
    EXPECT_EQ(waits[0]->overlapped.status.load(), platform::kStatusSuccess);
    EXPECT_EQ(waits[0]->Notification().wparam, 11);
    ASSERT_TRUE(read->Wait());
    EXPECT_EQ(read->overlapped.status.load(), platform::kStatusCancelled);
}

TEST_F(Transfers, AStopOnAHungDmaEndsWithAnError) {
    Start(kIdentXalo);
    Geometry(1024, 16);
    Prepare(true, false, 1, 16384, 16);
    auto wait1 = PendWait(*handle_);
    auto wait2 = PendWait(*handle_);
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    // Set before the frame is sent, so that the transfer started for it is the one that hangs.
    Board().SetDmaHang(true);
    auto read = PendRead(*handle_, 16384);
    ASSERT_EQ(Device().QueuedReads(), 1u);
    Board().StartTrace();
    Board().SendFrames(1);
    // The driver programs and starts channel 0; the board never ends the transfer.
    ASSERT_TRUE(Board().WaitWritten(Wrote(2, 0xA8, 0x3), kWaitBoundMs));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(Word(IOCTL_YULAD_STOP_SCAN, 1), 0u);
    // The driver waits 500 ms for a DMA end, so 3 seconds leaves room for several such waits but
    // not for an endless one.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST_F(Transfers, ALongDmaBlockOnTheGenericBoardGoesInSeveralTransfers) {
    Start(kIdentGeneric);
    // 64 descriptors hold less than this block: the transfer is split, never cut short.
    const uint32_t block = 300 * 1024;
    Geometry(1024, 300);
    Prepare(true, false, 1, block, 299);
    auto wait1 = PendWait(*handle_);
    auto wait2 = PendWait(*handle_);
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    auto read = PendRead(*handle_, block);
    ASSERT_EQ(Device().QueuedReads(), 1u);
    Board().StartTrace();
    Board().SendFrames(1);
    ASSERT_TRUE(read->Wait());
    EXPECT_EQ(read->overlapped.status.load(), platform::kStatusSuccess);
    EXPECT_EQ(read->overlapped.bytes.load(), block);
    int starts = 0;
    // Adds one for each bridge write of 0x300 to 0xA8, the start of channel 1; channel 0 would be
    // started with 0x3.
    for (const auto& access : Board().TakeTrace()) starts += access.write && access.space == 2 && access.offset == 0xA8 && access.value == 0x300;
    EXPECT_EQ(starts, 2);
    // The board keeps 64 KiB a half: the first 64 KiB are the frame's.
    const auto frame = Board().Head().LastFrame();
    // Only the first 65,536 of the 307,200 bytes are compared; the byte count above covers the
    // full length.
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 0x10000, read->buffer.begin()));
}

TEST_F(Transfers, ARegisterCopyReadsOnlyTheBlock) {
    Start();
    Geometry(512, 16);
    Prepare(false, false, 1, 8192, 16);
    auto wait1 = PendWait(*handle_);
    auto wait2 = PendWait(*handle_);
    ASSERT_EQ(Word(IOCTL_YULAD_START_SCAN, 1), 0u);
    auto read = PendRead(*handle_, 8192);
    ASSERT_EQ(Device().QueuedReads(), 1u);
    Board().StartTrace();
    Board().SendFrames(1);
    ASSERT_TRUE(read->Wait());
    size_t words = 0;
    for (const auto& access : Board().TakeTrace()) {
        // Counts board-space reads from the FIFO window upwards, so register reads at lower
        // offsets do not disturb the total.
        words += !access.write && access.space == 0 && access.offset >= 0xC0000 ? 1 : 0;
    }
    // An 8192-byte block is 2048 words, and the exact match also catches a word read twice.
    EXPECT_EQ(words, 8192u / 4);  // not the 32,768 words of a whole 128 KiB
    EXPECT_EQ(read->buffer, Board().Head().LastFrame());
}

}  // namespace
