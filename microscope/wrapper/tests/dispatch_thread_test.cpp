// Hand-switch presses from the device through the wrapper's filter to the dispatch thread.
#include "microscope/wrapper/sw_proc_factory.h"
#include "microscope/wrapper/tests/wrapper_test_support.h"

namespace {

// Tests built on this fixture press a button in one of two ways: through the fake device, whose
// callback thread drops the wrapper's answer, or through Press and Release here, which call the
// wrapper on the test's thread and return it.
class DispatchTest : public WrapperTest {
protected:
    // Login sends commands and may cause replies of its own, so the queue is drained before both
    // logs are cleared; otherwise a test would count traffic from the connection as its own.
    void Ready(int inverted = 0) {
        Connect(inverted);
        Login();
        ASSERT_TRUE(device.WaitIdle());
        device.ClearCalls();
        app.Clear();
    }
    bool Press(int32_t code) { return wrapper->OnReceiveSwMessage(true, code); }
    bool Release(int32_t code) { return wrapper->OnReceiveSwMessage(false, code); }
};

TEST_F(DispatchTest, ACycleWaitsForThePressReplyBeforeTheRelease) {
    Ready();
    // Replies are held before the press; held any later, the revolver's reply could end the cycle
    // before the checks below.
    device.HoldReplies(true);
    device.Press(17);
    ASSERT_TRUE(app.Saw({1031, 104, 17}));
    ASSERT_TRUE(device.WaitForCalls("yulSetRevolverPosition", 1));
    // Code 17 belongs to revolver position 17 - 15 = 2, and the leading 1 asks for an asynchronous
    // command, which is what makes a reply follow.
    EXPECT_EQ(device.CallsOf("yulSetRevolverPosition")[0].args, std::vector<int64_t>({1, 2}));
    // The release is kept while the reply is awaited; other presses are refused.
    device.Release(17);
    ASSERT_TRUE(app.Saw({1031, 105, 17}));
    EXPECT_FALSE(Press(18));
    device.Press(18);
    ASSERT_TRUE(device.WaitIdle());
    for (const Notification& seen : app.Seen()) EXPECT_NE(seen, (Notification{1031, 104, 18}));
    // The reply reaches the units and the dispatch thread before the controller.
    device.HoldReplies(false);
    // Ending the hold affects later replies only, so the one already held is sent on separately.
    // The hold ends first so that the reply to button 18 is not kept back as well.
    device.DeliverHeld();
    ASSERT_TRUE(app.Saw({1025, 4, 0}));
    EXPECT_EQ(wrapper->UnitManager()->GetRevolver()->GetPosition(), 2);
    // The dispatch thread ends the cycle in its own time, so the press is repeated until it is
    // accepted. The attempt that succeeds is a real press, which the release below completes.
    ASSERT_TRUE(Eventually([&] { return Press(18); }));
    ASSERT_TRUE(device.WaitForCalls("yulSetRevolverPosition", 2));
    EXPECT_TRUE(Release(18));
}

TEST_F(DispatchTest, AReleaseOfAnotherButtonIsDropped) {
    Ready();
    // Code 9 has the jog procedure, which awaits no reply to its press, so its own release is what
    // the cycle still needs.
    ASSERT_TRUE(Press(9));
    EXPECT_FALSE(Release(10));
    EXPECT_TRUE(Release(9));
    ASSERT_TRUE(Eventually([&] { return Press(10); }));
    EXPECT_TRUE(Release(10));
}

TEST_F(DispatchTest, ALostReplyEndsTheCycleAfterTheBound) {
    options.replyWaitMs = 50;
    Ready();
    device.HoldReplies(true);  // the reply never comes
    ASSERT_TRUE(Press(17));
    ASSERT_TRUE(Release(17));
    ASSERT_TRUE(Eventually([&] { return Press(18); }));
    EXPECT_TRUE(Release(18));
}

TEST_F(DispatchTest, DestroyingTheWrapperEndsAWaitForAReply) {
    Ready();
    device.HoldReplies(true);
    ASSERT_TRUE(Press(17));
    // The command must be logged before disconnecting, so that the dispatch thread is already past
    // sending it and has a reply to wait for.
    ASSERT_TRUE(device.WaitForCalls("yulSetRevolverPosition", 1));
    Disconnect();
    EXPECT_EQ(wrapper, nullptr);
}

TEST_F(DispatchTest, PressesWhileDisabledAreDroppedNotQueued) {
    Ready();
    wrapper->SetEnableSW(0);
    // Starts at 1 so that reading 0 proves the call wrote the value.
    int enabled = 1;
    ASSERT_EQ(wrapper->GetEnableSW(&enabled), YUL_SUCCESS);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(wrapper->GetEnableSW(nullptr), YUL_INVALID_ARG);
    device.Press(17);
    EXPECT_FALSE(Press(17));
    ASSERT_TRUE(device.WaitIdle());
    wrapper->SetEnableSW(1);
    // This release arrives after switches are enabled again, but its press was dropped, so it must
    // neither start a command nor reach the controller.
    device.Release(17);
    ASSERT_TRUE(device.WaitIdle());
    EXPECT_EQ(device.CountOf("yulSetRevolverPosition"), 0);
    EXPECT_TRUE(app.Seen().empty());
    EXPECT_TRUE(Press(17));
    EXPECT_TRUE(Release(17));
}

TEST_F(DispatchTest, OnlySwitchCodesWithAProcedureReachTheController) {
    Ready();
    // Code 40 has no procedure and is filtered out, while 17 has one and passes. The message 1032
    // is not a switch message and passes unfiltered.
    device.Notify(1031, 4, 40);
    device.Notify(1031, 4, 17);
    device.Notify(1032, 5, 1);
    ASSERT_TRUE(device.WaitIdle());
    EXPECT_EQ(app.Seen(), (std::vector<Notification>{{1031, 4, 17}, {1032, 5, 1}}));
    EXPECT_EQ(app.Wrapper(), wrapper.get());
    EXPECT_TRUE(app.PointersClean());
}

// The same code means different work on each frame: 0 selects the lamp type on an upright frame
// but moves the prism here, and lamp status sits on code 1 instead of 2. The fake must be set to
// inverted before Ready connects.
TEST_F(DispatchTest, InvertedFrameRunsThePrismOnCodeZeroAndHasNoCodeTwo) {
    device.SetInverted();
    Ready(1);
    EXPECT_EQ(wrapper->GetFrameType(), CZephYul::FRAME_INVERTED);
    EXPECT_EQ(wrapper->Factory()->FindProcedure(2), nullptr);
    device.Press(0);
    ASSERT_TRUE(device.WaitForCalls("yulSetPrismStatus", 1));
    EXPECT_EQ(device.CallsOf("yulSetPrismStatus")[0].args, std::vector<int64_t>({1, 13}));
    device.Release(0);
    ASSERT_TRUE(app.Saw({1031, 105, 0}));
}

}  // namespace
