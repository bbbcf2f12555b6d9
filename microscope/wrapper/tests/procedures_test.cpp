// Each hand-switch procedure's press and release against the unit model over the fake device.
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "microscope/wrapper/ramp_timer.h"
#include "microscope/wrapper/switch_procs.h"
#include "microscope/wrapper/tests/wrapper_test_support.h"

using namespace ZephYul;
using namespace ZephYul::SwProc;

namespace {

// The tests build a frame's units over the fake device, call a hand-switch procedure's OnPress and
// OnRelease directly, and compare the recorded commands, LED changes and reply codes. After an
// asynchronous command the test plays the device's answer with Reply: the dispatcher passes the
// record to the units, they read the device again, and the procedures that follow them set their
// LEDs. Ramps step on a thread of their own, so those tests hold the fake clock at a chosen time
// and wait for the thread to get there before counting. State changed in the device under Lock()
// must be refreshed into the units before a press can act on it.
class ProcedureTest : public ModelTest {
protected:
    void Upright() {
        device.SetUpright(1, 6, 4, 8);
        BuildAndRefresh(11);
        // Building and refreshing the units leaves calls in the log. Dropping them lets a test ask
        // for an empty log or an exact list later.
        device.ClearCalls();
    }
    void Inverted() {
        device.SetInverted();
        BuildAndRefresh(12);
        device.ClearCalls();
    }
    // As the device's reply would: the dispatcher hands it to the subscribed units.
    void Reply(int32_t item, int32_t value = 0) {
        const tagEVENT_RECORD record{item, value};
        dispatcher.Dispatch(&record);
    }
    std::vector<int64_t> LastArgs(const std::string& name) {
        const auto calls = device.CallsOf(name);
        // A command that was never sent gives an empty list, so the comparison fails cleanly
        // instead of reading the back of an empty vector.
        return calls.empty() ? std::vector<int64_t>{} : calls.back().args;
    }
    // Shared by the objective procedures of one test. As a fixture member it outlives them, which
    // matters because they still change it while being destroyed.
    RevolverTable table{};
};

TEST_F(ProcedureTest, RevolverPressTurnsTheLedsAndTheRevolver) {
    Upright();
    std::vector<std::unique_ptr<CRevolverCtrlProc>> objectives;
    for (int32_t p = 1; p <= 6; ++p)
        objectives.push_back(std::make_unique<CRevolverCtrlProc>(units->GetRevolver(), p, 7 + p, table));
    // The objective in place: nothing sent, nothing awaited.
    EXPECT_FALSE(objectives[0]->OnPress());
    EXPECT_TRUE(device.Calls().empty());

    EXPECT_EQ(objectives[1]->GetPressReplyCode(), 4);
    EXPECT_TRUE(objectives[1]->OnPress());
    // The press moves the light before any reply: LED 7 + 2 = 9 goes on for the target and LED 7 +
    // 1 = 8 goes off for the position being left.
    EXPECT_EQ(Leds(), (std::vector<std::pair<int64_t, int64_t>>{{9, 1}, {8, 0}}));
    EXPECT_EQ(LastArgs("yulSetRevolverPosition"), std::vector<int64_t>({1, 2}));
    device.ClearCalls();
    Reply(4);
    // Every objective's LED follows the new position.
    auto leds = Leds();
    std::sort(leds.begin(), leds.end());
    EXPECT_EQ(leds, (std::vector<std::pair<int64_t, int64_t>>{{8, 0}, {9, 1}, {10, 0}, {11, 0}, {12, 0}, {13, 0}}));
    // Destruction must clear each procedure's own entry, or the table would keep pointers to dead
    // objects.
    objectives.clear();
    for (const auto& entry : table) EXPECT_EQ(entry.load(), nullptr);
}

TEST_F(ProcedureTest, PositionStepsWrapAndLightTheirLed) {
    Inverted();
    struct Case {
        std::function<std::unique_ptr<CSwitchProc>()> make;
        const char* call;
        int32_t reply;
        std::vector<int64_t> sent;  // from position 1 of 6
    };
    // Stepping back from 1 wraps to the last position, which is 6 for the mirror and 5 for the
    // condenser. No reply is dispatched between the cases, so the mirror's cached position is
    // still 1 in the second one and the step goes to 6, not from 2 back to 1.
    const std::vector<Case> cases = {
        {[&] { return std::make_unique<CMUPosCtrlProc>(units->GetMirror(), true, 23); }, "yulSetCubePosition", 5,
         {1, 2}},
        {[&] { return std::make_unique<CMUPosCtrlProc>(units->GetMirror(), false, 22); }, "yulSetCubePosition", 5,
         {1, 6}},
        {[&] { return std::make_unique<CCDPosCtrlProc>(units->GetCondenser(), false, 20); },
         "yulSetCondenserPosition", 101, {1, 5}},
        {[&] { return std::make_unique<CFWPosCtrlProc>(units->GetFilter(32), true, 19); },
         "yulSetLightFilterPosition", 14, {1, 32, 2}},
    };
    for (const Case& c : cases) {
        // Cleared before the procedure is made, so the single LED call checked below is the one
        // its constructor sends to show the current state.
        device.ClearCalls();
        auto procedure = c.make();
        EXPECT_EQ(Leds().size(), 1u) << c.call;
        EXPECT_EQ(Leds().at(0).second, 1) << c.call;
        EXPECT_EQ(procedure->GetPressReplyCode(), c.reply);
        EXPECT_TRUE(procedure->OnPress());
        EXPECT_EQ(LastArgs(c.call), c.sent) << c.call;
        // The step is complete with the press, so letting the button go has nothing to send and no
        // reply to wait for.
        EXPECT_FALSE(procedure->OnRelease());
    }
}

TEST_F(ProcedureTest, TogglesSendTheOtherStateAndLedsFollowTheUnit) {
    Inverted();
    struct Case {
        std::function<std::unique_ptr<CSwitchProc>()> make;
        const char* call;
        int32_t reply;
        std::vector<int64_t> sent;
        std::vector<std::pair<int64_t, int64_t>> ledsAfterReply;
    };
    // Initial device state: shutters closed, bottom port closed, prism first, top lens in.
    const std::vector<Case> cases = {
        {[&] { return std::make_unique<CSHStatusCtrlProc>(units->GetShutter(50), 16); }, "yulSetShutterStatus", 6,
         {1, 50, 3}, {{16, 0}}},
        {[&] { return std::make_unique<CBPCtrlProc>(units->GetBottomPort(), 14); }, "yulSetBottomPortStatus", 15,
         {1, 3}, {{14, 0}}},
        {[&] { return std::make_unique<CPrismCtrlProc>(units->GetPrism(), 0, 1); }, "yulSetPrismStatus", 16, {1, 13},
         {{0, 0}, {1, 1}}},
        {[&] { return std::make_unique<CTopLensPosCtrlProc>(units->GetTopLens(), 17); }, "yulSetTopLensPosition", 100,
         {1, 101}, {{17, 0}}},
    };
    for (const Case& c : cases) {
        auto procedure = c.make();
        // Cleared after construction here, unlike in the step test, so the LED list holds only
        // what the press and the reply cause.
        device.ClearCalls();
        EXPECT_EQ(procedure->GetPressReplyCode(), c.reply) << c.call;
        EXPECT_TRUE(procedure->OnPress()) << c.call;
        EXPECT_EQ(LastArgs(c.call), c.sent) << c.call;
        // The LED is set from the state the unit reads back. For the shutter, 2 becomes 3 and its
        // LED 16 goes out; the prism has a pair, so 0 goes out and 1 lights.
        Reply(c.reply);
        auto leds = Leds();
        if (c.reply == 100) leds.erase(leds.begin(), leds.end() - 1);  // the aperture stop also follows 100
        EXPECT_EQ(leds, c.ledsAfterReply) << c.call;
    }
}

TEST_F(ProcedureTest, BrightDarkFieldSelectsItsMirrorPosition) {
    // Illuminator 2 gives the two-position mirror: bright field is position 1, where the device
    // starts, and dark field is position 2.
    device.SetUpright(2, 6, 2);
    BuildAndRefresh(11);
    CBDFieldCtrlProc bright(units->GetMirror(), 16, true);
    CBDFieldCtrlProc dark(units->GetMirror(), 17, false);
    device.ClearCalls();
    EXPECT_FALSE(bright.OnPress());  // already at position 1
    EXPECT_TRUE(dark.OnPress());
    EXPECT_EQ(LastArgs("yulSetCubePosition"), std::vector<int64_t>({1, 2}));
    // One mirror reply updates both procedures, so the pair can't stay lit together. The list is
    // sorted because the order of the two LED calls doesn't matter.
    Reply(5);
    auto leds = Leds();
    std::sort(leds.begin(), leds.end());
    EXPECT_EQ(leds, (std::vector<std::pair<int64_t, int64_t>>{{16, 0}, {17, 1}}));
}

TEST_F(ProcedureTest, LampButtonsDoNothingWhileTheLampIsOff) {
    Upright();
    Unit::CLamp* lamp = units->GetLamp();
    CLampStatusCtrlProc status(lamp);
    CLampTypeCtrlProc type(lamp, 0, 1);
    CLampPresetCtrlProc preset(lamp, 3);
    CLampVoltageCtrlProc voltage(lamp, true);
    EXPECT_EQ(status.GetPressReplyCode(), 13);
    // The first press turns the lamp off, which the other three procedures need as their starting
    // point. The log is cleared afterwards so that even a single LED or voltage call from them
    // would show up.
    EXPECT_TRUE(status.OnPress());
    EXPECT_FALSE(lamp->IsLampOn());
    device.ClearCalls();
    EXPECT_FALSE(type.OnPress());
    EXPECT_FALSE(preset.OnPress());
    EXPECT_FALSE(voltage.OnPress());
    // No ramp was started by the refused press, so the release must cope with having nothing to
    // end.
    EXPECT_FALSE(voltage.OnRelease());
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_TRUE(status.OnPress());
    EXPECT_TRUE(lamp->IsLampOn());
}

TEST_F(ProcedureTest, LampTypeSwitchesLampAndReappliesItsVoltage) {
    Upright();
    Unit::CLamp* lamp = units->GetLamp();
    CLampTypeCtrlProc type(lamp, 0, 1);
    EXPECT_EQ(type.GetPressReplyCode(), 0);
    EXPECT_TRUE(type.OnPress());
    EXPECT_EQ(LastArgs("yulSetLampType"), std::vector<int64_t>({50}));
    // The voltage goes out with flag 0, that is synchronously, which fits the press reply code of
    // 0. The value is the 7000 held for lamp 50, not the 6000 of lamp 30.
    EXPECT_EQ(LastArgs("yulSetLampVoltage"), std::vector<int64_t>({0, 50, 7000}));
    // The log was not cleared after construction, so an exact match also shows that the
    // constructor sends no LED.
    EXPECT_EQ(Leds(), (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {1, 1}}));
    // The injected error applies to one call. A failed lamp change must make the press report
    // false, so that nobody waits for its effect.
    device.Fail("yulSetLampType", YUL_IO_ERROR, 1);
    EXPECT_FALSE(type.OnPress());
}

TEST_F(ProcedureTest, LampPresetLightsItsLedAndAppliesThePresetVoltages) {
    Upright();
    device.ClearCalls();
    CLampPresetCtrlProc preset(units->GetLamp(), 3);
    EXPECT_EQ(Leds(), (std::vector<std::pair<int64_t, int64_t>>{{3, 0}}));
    EXPECT_EQ(preset.GetPressReplyCode(), 13);
    EXPECT_TRUE(preset.OnPress());
    EXPECT_EQ(Leds().back(), (std::pair<int64_t, int64_t>(3, 1)));
    const auto calls = device.CallsOf("yulSetLampVoltage");
    ASSERT_EQ(calls.size(), 2u);
    // The lamps held 7000 and 6000, so 9000 comes from the preset. Lamp 50 is set synchronously
    // first; lamp 30, the one in use, goes last with flag 1, and its reply is the 13 announced
    // above.
    EXPECT_EQ(calls[0].args, std::vector<int64_t>({0, 50, 9000}));
    EXPECT_EQ(calls[1].args, std::vector<int64_t>({1, 30, 9000}));
}

TEST_F(ProcedureTest, LampVoltageRampStepsWithinTheRangeAndResendsOnRelease) {
    {
        // The range must be in place before Upright reads it into the units. The braces matter
        // too: the device's functions take the same non-recursive mutex, so calling Upright with
        // it held would deadlock.
        auto guard = device.Lock();
        device.lampMaximum = 6250;
    }
    Upright();
    clock.HoldAt(500);
    CLampVoltageCtrlProc up(units->GetLamp(), true);
    EXPECT_EQ(up.GetPressReplyCode(), 0);
    ASSERT_TRUE(up.OnPress());
    ASSERT_TRUE(clock.WaitHeld());
    EXPECT_EQ(up.GetReleaseReplyCode(), 13);
    EXPECT_TRUE(up.OnRelease());
    std::vector<std::vector<int64_t>> sent;
    for (const auto& call : device.CallsOf("yulSetLampVoltage")) sent.push_back(call.args);
    // From 6000 the steps of 100 give 6100 and 6200; 6300 would pass the maximum of 6250 and is
    // not sent. The ramp's own steps are synchronous, so the release repeats 6200 with flag 1 to
    // get a reply it can wait for.
    EXPECT_EQ(sent, (std::vector<std::vector<int64_t>>{{0, 30, 6100}, {0, 30, 6200}, {1, 30, 6200}}));
    // Nothing changed: the release sends nothing and awaits nothing.
    device.ClearCalls();
    // The clock is still held at 500 and the next step from 6200 would leave the range anyway, so
    // this ramp ends without having set a value.
    CLampVoltageCtrlProc again(units->GetLamp(), true);
    ASSERT_TRUE(again.OnPress());
    ASSERT_TRUE(clock.WaitHeld());
    EXPECT_FALSE(again.OnRelease());
    EXPECT_EQ(device.CountOf("yulSetLampVoltage"), 0);
}

TEST_F(ProcedureTest, ApertureRampAcceleratesWhileHeld) {
    {
        auto guard = device.Lock();
        device.asLevel = 1000;
        // Fifty rounds multiply the level by about 7700, from 1000 to over 7 million. The default
        // maximum of 20000 would cut the curve off early.
        device.asMaximum = INT_MAX;
    }
    Upright();
    clock.HoldAt(5000);
    CASLevelCtrlProc up(units->GetApertureStop(), 19, true);
    ASSERT_TRUE(up.OnPress());
    ASSERT_TRUE(clock.WaitHeld());
    EXPECT_EQ(up.GetReleaseReplyCode(), 10);
    EXPECT_TRUE(up.OnRelease());
    const auto calls = device.CallsOf("yulSetASLevel");
    ASSERT_EQ(calls.size(), 51u);  // 50 rounds of 100 ms, then the release
    // The release sends the last ramp level once more, now with flag 1, because only an
    // asynchronous command brings reply 10.
    EXPECT_EQ(calls.back().args, std::vector<int64_t>({1, 30, calls[49].args[2]}));
    // Per-round factor: √1.1 below 1 s, √1.2 below 2 s, √1.4 below 3 s, √1.8 after.
    int64_t previous = 1000;
    for (size_t round = 0; round < 50; ++round) {
        const double factor = round < 10 ? 0.1 : round < 20 ? 0.2 : round < 30 ? 0.4 : 0.8;
        const int64_t level = calls[round].args[2];
        EXPECT_EQ(calls[round].args[0], 0);
        // Each round starts from the truncated level of the round before: 1000 gives 1048, then
        // 1048 gives 1099. Computing from the untruncated product would drift away from the levels
        // sent.
        EXPECT_EQ(level, static_cast<int64_t>(std::sqrt(1.0 + factor) * static_cast<double>(previous))) << round;
        previous = level;
    }
}

// Truncation would stall small levels: 2 times √1.1 is 2.09, which is 2 again, and 0 stays 0. The
// ramp must therefore move by at least 1, giving 3, 4, 5 from 2, and send nothing more once it
// stands at the end of the range.
TEST_F(ProcedureTest, ApertureRampRaisesSmallLevelsAndHoldsAtTheRange) {
    struct Case {
        int32_t level;
        bool up;
        int32_t minimum;
        int32_t maximum;
        std::vector<int64_t> levels;
    };
    Upright();
    for (const Case& c : {Case{2, true, 0, 5, {3, 4, 5}}, Case{0, true, 0, 2, {1, 2}}, Case{10, false, 8, 100, {9, 8}}}) {
        {
            auto guard = device.Lock();
            device.asLevel = c.level;
            device.asMinimum = c.minimum;
            device.asMaximum = c.maximum;
        }
        // An event without a record makes the unit read the level and range just written to the
        // device; otherwise the ramp would start from the previous case's values.
        units->GetApertureStop()->OnEvent(nullptr);
        ASSERT_EQ(units->GetApertureStop()->GetLevel(), c.level);
        device.ClearCalls();
        // The clock carries on from case to case, so the hold is set relative to now. It leaves
        // 1000 ms, ten rounds, though no case needs more than three to reach its limit.
        clock.HoldAt(clock.Now() + 1000);
        CASLevelCtrlProc ramp(units->GetApertureStop(), 18, c.up);
        ASSERT_TRUE(ramp.OnPress());
        ASSERT_TRUE(clock.WaitHeld());
        EXPECT_TRUE(ramp.OnRelease());
        std::vector<int64_t> levels;
        // Flag 0 picks the ramp's steps and leaves out the asynchronous repeat sent by the
        // release.
        for (const auto& call : device.CallsOf("yulSetASLevel"))
            if (call.args[0] == 0) levels.push_back(call.args[2]);
        EXPECT_EQ(levels, c.levels) << c.level;
    }
}

TEST_F(ProcedureTest, FocusButtonsMoveTowardALimitAndStopOnRelease) {
    Upright();
    Unit::CFocus* focus = units->GetFocus();
    CFocusCtrlProc towardA(focus, true);
    CFocusCtrlProc towardB(focus, false);
    EXPECT_TRUE(towardA.OnPress());
    // The button gives no distance: the press aims at the limit itself, 1000000, and relies on the
    // release to stop the movement on the way.
    EXPECT_EQ(LastArgs("yulSetSamplePosition"), std::vector<int64_t>({1, 2, 1000000}));
    EXPECT_TRUE(towardA.OnRelease());
    EXPECT_EQ(LastArgs("yulStopMovingSample"), std::vector<int64_t>({0, 2}));

    // Standing at limit B: the move is refused with three beeps and the release sends nothing.
    {
        auto guard = device.Lock();
        device.focus = 0;
        device.buzzer.clear();
    }
    focus->OnEvent(nullptr);
    device.ClearCalls();
    EXPECT_FALSE(towardB.OnPress());
    // The refused press started no movement, so the release must not send a stop command.
    EXPECT_FALSE(towardB.OnRelease());
    EXPECT_EQ(device.CountOf("yulStopMovingSample"), 0);
    auto guard = device.Lock();
    EXPECT_EQ(device.buzzer, std::vector<int32_t>({3, 100, 90, 5}));
}

TEST_F(ProcedureTest, StageEscapeTogglesAndItsLedFollows) {
    Upright();
    CStageEscapeCtrlProc escape(units->GetFocus(), 5);
    EXPECT_EQ(escape.GetPressReplyCode(), 7);
    EXPECT_TRUE(escape.OnPress());
    EXPECT_TRUE(units->GetFocus()->IsEscaped());
    // The escape distance of 100000 fits the room above limit B, so the target is 500000 - 100000
    // = 400000. The second press goes back to the position held before the escape.
    EXPECT_EQ(LastArgs("yulSetSamplePosition"), std::vector<int64_t>({1, 2, 400000}));
    EXPECT_TRUE(escape.OnPress());
    EXPECT_FALSE(units->GetFocus()->IsEscaped());
    EXPECT_EQ(LastArgs("yulSetSamplePosition"), std::vector<int64_t>({1, 2, 500000}));
    EXPECT_EQ(Leds(), (std::vector<std::pair<int64_t, int64_t>>{{5, 1}, {5, 0}}));
}

TEST_F(ProcedureTest, JogSenseTogglesTheStepMode) {
    Upright();
    CJogSenseCtrlProc jog(units->GetJog());
    EXPECT_TRUE(jog.OnPress());
    EXPECT_TRUE(units->GetJog()->InStepMode());
    EXPECT_FALSE(jog.OnRelease());
}

// The unit outlives the procedure. If the destructor did not end the subscription, the next change
// would call a dead object.
TEST_F(ProcedureTest, ADestroyedProcedureNoLongerFollowsItsUnit) {
    Upright();
    auto shutter = std::make_unique<CSHStatusCtrlProc>(units->GetShutter(50), 16);
    shutter.reset();
    {
        auto guard = device.Lock();
        device.shutter[50] = 3;
    }
    Reply(6);
    EXPECT_TRUE(units->GetShutter(50)->IsOpen());
    // The unit did change, so an empty LED log shows that the procedure was no longer told about
    // it.
    EXPECT_TRUE(Leds().empty());
}

TEST_F(ProcedureTest, ARampHeldWhileItsProcedureIsDestroyedEnds) {
    Upright();
    clock.HoldAt(300);
    auto ramp = std::make_unique<CASLevelCtrlProc>(units->GetApertureStop(), 18, false);
    ASSERT_TRUE(ramp->OnPress());
    ASSERT_TRUE(clock.WaitHeld());
    ramp.reset();  // joins the ramp thread
    // Three rounds of 100 ms fit into the 300 ms. There is no fourth call, because destruction
    // ends the ramp without the repeat that a release sends.
    EXPECT_EQ(device.CountOf("yulSetASLevel"), 3);
}

TEST(RampTimer, ARampLetGoAfterSettingAValueReportsTheChange) {
    FakeClock clock;
    MTL::CEvent blocked(true, false);
    MTL::CEvent release(true, false);
    // Counted on the timer's thread, hence atomic. It is declared before the timer, as are the
    // events, because the step uses them by reference.
    std::atomic<int> steps{0};
    // The first step sets a value; the second one hangs past the stop bound.
    CRampTimer timer(
        clock,
        [&](uint32_t) {
            if (++steps == 1) return true;
            blocked.Set();
            release.Wait(10000);
            return false;
        },
        100, 20);
    // Whatever happens below, the thread ends before the timer and the step's state go.
    struct EndTheThreadFirst {
        CRampTimer& timer;
        MTL::CEvent& release;
        ~EndTheThreadFirst() {
            // The order matters: the hanging step must be let through first, or Stop would only
            // run into its time limit again.
            release.Set();
            timer.Stop();
            if (!timer.LetGo()) return;  // joined
            // A thread that was let go can't be joined, so its lifetime token is polled instead,
            // for at most 2000 times 5 ms, about 10 seconds.
            const std::weak_ptr<const void> thread = timer.ThreadLifetime();
            for (int i = 0; i < 2000 && !thread.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } endTheThreadFirst{timer, release};
    ASSERT_TRUE(timer.Start());
    // Stop may only come once the second step hangs; earlier, it could simply join the thread and
    // the case under test would not arise.
    ASSERT_EQ(blocked.Wait(10000), platform::kWaitObject0);
    EXPECT_EQ(timer.Stop(), 1u) << "a value was set before the thread was let go";
    EXPECT_TRUE(timer.LetGo());
}

}  // namespace
