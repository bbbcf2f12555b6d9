// The unit model: frames, units per frame, refreshing, commands, the aperture levels per objective.
#include <filesystem>
#include <set>

#include "microscope/wrapper/tests/wrapper_test_support.h"
#include "platform/profile.h"
#include "platform/profile_file.h"

using namespace ZephYul;
using Slot = CMicroscopeUnitManager::Slot;

namespace {

// These tests build the unit model over the fake device and check its units, cached state,
// commands and settings file. Each FrameCase describes one frame, and the parameterized test
// builds it and compares the slots that got a unit. The other tests change the device under
// Lock(), make the units read it again through OnEvent or a dispatched reply, and then look at the
// cache or the call log. The lock must be released before that refresh, because the device's
// functions take it themselves. The aperture test also saves the levels and loads them into a
// second model.
struct FrameCase {
    const char* name;
    std::function<void(FakeYulDevice&)> configure;
    int32_t objectType;
    tagYULRESULT result;
    int32_t frameType;
    std::set<int32_t> slots;
    int32_t apertureTarget;  // 0: none
};

class UnitsPerFrame : public ModelTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(UnitsPerFrame, BuildsTheUnitsTheFrameHas) {
    const FrameCase& c = GetParam();
    // The components must be configured before the build, which asks the device for them to decide
    // which units exist.
    c.configure(device);
    units = std::make_unique<CMicroscopeUnitManager>(&FakeYulDevice::Api(), &device, c.objectType, &clock,
                                                     settingsFile);
    EXPECT_EQ(units->BuildUnits(), c.result);
    EXPECT_EQ(units->GetFrameType(), c.frameType);
    std::set<int32_t> present;
    for (int32_t slot = 0; slot < CMicroscopeUnitManager::kSlotCount; ++slot) {
        if (units->GetUnit(slot)) present.insert(slot);
    }
    // Comparing whole sets catches a unit too many as well as one that is missing.
    EXPECT_EQ(present, c.slots);
    Unit::CApertureStop* stop = units->GetApertureStop();
    EXPECT_EQ(stop ? stop->GetTarget() : 0, c.apertureTarget);
}

// Shared by the upright frames with illuminator 1 or 2 and a condenser. The condenser accounts for
// two slots, since the top lens disappears along with it.
const std::set<int32_t> kUprightFull = {Slot::kRevolver, Slot::kCondenser, Slot::kMirror, Slot::kFocus,
                                        Slot::kLamp,     Slot::kShutter50, Slot::kTopLens, Slot::kJog,
                                        Slot::kApertureStop};

// Upright frames take their type from the illuminator: 1 and 2 keep their number, 0 becomes 4, and
// 3 is refused with no units built. The aperture stop works on 50 with illuminator 2 and on the
// inverted frame, otherwise on 30. Without a condenser it remains only where illuminator 2
// provides it. The mirror exists with illuminator 2 even when no cubes are reported.
INSTANTIATE_TEST_SUITE_P(
    Frames, UnitsPerFrame,
    ::testing::Values(
        FrameCase{"UprightFirst", [](FakeYulDevice& d) { d.SetUpright(1); }, 11, YUL_SUCCESS, 1, kUprightFull, 30},
        FrameCase{"UprightSecond", [](FakeYulDevice& d) { d.SetUpright(2, 6, 0); }, 11, YUL_SUCCESS, 2, kUprightFull,
                  50},
        FrameCase{"UprightSecondNoCondenser", [](FakeYulDevice& d) { d.SetUpright(2, 5, 9, 0); }, 11, YUL_SUCCESS, 2,
                  {Slot::kRevolver, Slot::kMirror, Slot::kFocus, Slot::kLamp, Slot::kShutter50, Slot::kJog,
                   Slot::kApertureStop},
                  50},
        FrameCase{"UprightNoIlluminator", [](FakeYulDevice& d) { d.SetUpright(0, 6, 0); }, 11, YUL_SUCCESS, 4,
                  {Slot::kRevolver, Slot::kCondenser, Slot::kFocus, Slot::kLamp, Slot::kTopLens, Slot::kJog,
                   Slot::kApertureStop},
                  30},
        FrameCase{"UprightNoIlluminatorNoCondenser", [](FakeYulDevice& d) { d.SetUpright(0, 6, 0, 0); }, 11,
                  YUL_SUCCESS, 4, {Slot::kRevolver, Slot::kFocus, Slot::kLamp, Slot::kJog}, 0},
        FrameCase{"UprightUnknownKind", [](FakeYulDevice& d) { d.SetUpright(3); }, 11, YUL_NOT_SUPPORTED, 0, {}, 0},
        FrameCase{"Inverted", [](FakeYulDevice& d) { d.SetInverted(); }, 12, YUL_SUCCESS, 3,
                  {Slot::kRevolver, Slot::kCondenser, Slot::kMirror, Slot::kFilter32, Slot::kFocus, Slot::kLamp,
                   Slot::kShutter30, Slot::kShutter50, Slot::kTopLens, Slot::kJog, Slot::kPrism, Slot::kBottomPort,
                   Slot::kApertureStop},
                  50},
        FrameCase{"InvertedBare", [](FakeYulDevice& d) { d.SetInverted(0, 0, 0, 0, false); }, 12, YUL_SUCCESS, 3,
                  {Slot::kLamp, Slot::kShutter30, Slot::kShutter50, Slot::kJog, Slot::kPrism}, 0}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(ModelTest, ComponentQueryFailureIsReturned) {
    device.SetUpright(1);
    // With no count given, the failure applies to every call. The build must pass on the device's
    // own code and leave no units, not even the lamp that each supported frame has.
    device.Fail("yulQueryComponentCategory", YUL_TIMEOUT);
    units = std::make_unique<CMicroscopeUnitManager>(&FakeYulDevice::Api(), &device, 11, &clock, settingsFile);
    EXPECT_EQ(units->BuildUnits(), YUL_TIMEOUT);
    EXPECT_EQ(units->GetLamp(), nullptr);
}

TEST_F(ModelTest, SecondIlluminatorMirrorIsATwoPositionSwitch) {
    device.SetUpright(2, 6, 9);
    Build(11);
    // The device reports 9 cubes here, but with illuminator 2 the count stays at 2 whatever it
    // reports.
    EXPECT_EQ(units->GetMirror()->Count(), 2);
}

TEST_F(ModelTest, StepsWrapAroundAndSkipTheCurrentPosition) {
    device.SetUpright(1, 6, 4, 8);
    BuildAndRefresh(11);
    Unit::CMirror* mirror = units->GetMirror();
    struct Step {
        int32_t from;
        bool next;
        int32_t to;
    };
    // With 4 cubes, 4 steps forward to 1 and 1 steps back to 4. A position of 0 also steps back to
    // 4, so stepping never asks for a position below 1.
    for (const Step& step : {Step{4, true, 1}, Step{2, true, 3}, Step{1, false, 4}, Step{0, false, 4},
                             Step{3, false, 2}}) {
        {
            auto guard = device.Lock();
            device.cube = step.from;
        }
        mirror->OnEvent(nullptr);
        device.ClearCalls();
        // The argument is the reverse of the command's first value: false asks for an asynchronous
        // move, which is sent with flag 1, and true is sent with flag 0.
        ASSERT_TRUE(step.next ? mirror->Next(false) : mirror->Previous(false));
        const auto sent = device.CallsOf("yulSetCubePosition");
        ASSERT_EQ(sent.size(), 1u) << step.from;
        EXPECT_EQ(sent[0].args, std::vector<int64_t>({1, step.to})) << step.from;
    }
    // The position in place is not sent again; the revolver always is.
    device.ClearCalls();
    // The last step was asynchronous, so the cache is refreshed first; the next line can then ask
    // for exactly the position the device is in.
    mirror->OnEvent(nullptr);
    // Skipping the command still counts as success, so a caller can't take true as a sign that a
    // reply will come.
    EXPECT_TRUE(mirror->SetPosition(mirror->GetPosition(), false));
    EXPECT_EQ(device.CountOf("yulSetCubePosition"), 0);
    Unit::CRevolver* revolver = units->GetRevolver();
    EXPECT_TRUE(revolver->SetPosition(revolver->GetPosition(), true));
    EXPECT_EQ(device.CountOf("yulSetRevolverPosition"), 1);
}

// Counts notifications only. The shutter is given a plain pointer to it and outlives it, so the
// test has to remove it before it goes out of scope.
class CountingObserver final : public IObserver {
public:
    void Update() override { ++updates; }
    int updates = 0;
};

TEST_F(ModelTest, RepliesRefreshTheCacheAndNotifyOnlyOnChange) {
    device.SetUpright(1);
    BuildAndRefresh(11);
    Unit::CShutter* shutter = units->GetShutter(50);
    CountingObserver observer;
    shutter->AddObserver(&observer);
    EXPECT_FALSE(shutter->IsOpen());
    {
        auto guard = device.Lock();
        device.shutter[50] = 3;
    }
    const tagEVENT_RECORD reply{6, 0};
    dispatcher.Dispatch(&reply);
    EXPECT_TRUE(shutter->IsOpen());
    // The first reply finds 3 instead of 2 and notifies once; the second reads 3 again and stays
    // silent. Observers therefore can't use Update to count replies.
    EXPECT_EQ(observer.updates, 1);
    dispatcher.Dispatch(&reply);
    EXPECT_EQ(observer.updates, 1);
    // A failing read leaves the cache alone.
    device.Fail("yulGetShutterStatus", YUL_IO_ERROR, 1);
    {
        auto guard = device.Lock();
        device.shutter[50] = 2;
    }
    // The device now says 2, but this one read fails, so the shutter stays open in the cache and
    // no observer is told.
    dispatcher.Dispatch(&reply);
    EXPECT_TRUE(shutter->IsOpen());
    shutter->RemoveObserver(&observer);
    // The injected failure is used up, so this read succeeds and the cache catches up. The count
    // stays at 1 because the observer was removed before the change.
    dispatcher.Dispatch(&reply);
    EXPECT_FALSE(shutter->IsOpen());
    EXPECT_EQ(observer.updates, 1);
}

TEST_F(ModelTest, FocusRefusesMovesBeyondALimitAndClampsOthers) {
    device.SetUpright(1);
    {
        auto guard = device.Lock();
        device.nearLimit = 1000000;
        device.farLimit = 0;
        device.focus = 1000000;
    }
    BuildAndRefresh(11);
    Unit::CFocus* focus = units->GetFocus();
    device.ClearCalls();
    // The focus already stands at the limit of 1000000, so there is no way to go further: the move
    // is refused with beeps and nothing is sent.
    EXPECT_FALSE(focus->MoveTo(1200000, false));
    EXPECT_EQ(device.CountOf("yulSetSamplePosition"), 0);
    {
        auto guard = device.Lock();
        EXPECT_EQ(device.buzzer, std::vector<int32_t>({3, 100, 90, 5}));
        device.focus = 400000;
    }
    focus->OnEvent(nullptr);
    // From 400000 there is still room, so the target of -50 is cut to the limit 0 and the move
    // succeeds. As it is synchronous, the cached position is 0 at once, without a reply.
    EXPECT_TRUE(focus->MoveTo(-50, true));
    EXPECT_EQ(device.CallsOf("yulSetSamplePosition").back().args, std::vector<int64_t>({0, 2, 0}));
    EXPECT_EQ(focus->GetPosition(), 0);
}

TEST_F(ModelTest, FocusReplyAtALimitSwitchMovesTheLimitAndBeeps) {
    device.SetUpright(1);
    BuildAndRefresh(11);
    Unit::CFocus* focus = units->GetFocus();
    {
        auto guard = device.Lock();
        device.focus = 900000;
        device.buzzer.clear();
    }
    const tagEVENT_RECORD upperSwitch{7, 2413};
    // The event makes the unit read the position, 900000, and take it as the new upper limit in
    // place of 1000000. The lower limit is untouched, and a single beep tells this from the three
    // of a refused move.
    focus->OnEvent(&upperSwitch);
    EXPECT_EQ(focus->GetLimit(true), 900000);  // limit A was the larger
    EXPECT_EQ(focus->GetLimit(false), 0);
    auto guard = device.Lock();
    EXPECT_EQ(device.buzzer, std::vector<int32_t>({1, 100, 90, 5}));
}

TEST_F(ModelTest, EscapeMovesByTheConfiguredDistanceOrNinetyNinePercentOfTheRoom) {
    device.SetUpright(1);
    {
        auto guard = device.Lock();
        device.focus = 500000;
        device.farLimit = 100000;
        device.escapeDistance = 1000000;  // more than the room of 400000
    }
    BuildAndRefresh(11);
    Unit::CFocus* focus = units->GetFocus();
    ASSERT_TRUE(focus->Escape(true, true));
    EXPECT_TRUE(focus->IsEscaped());
    // The room is 500000 - 100000 = 400000, less than the configured 1000000. The move is then 99
    // percent of it, 396000, which ends at 104000, still 4000 short of the limit.
    EXPECT_EQ(device.CallsOf("yulSetSamplePosition").back().args[2], 500000 - 396000);
    ASSERT_TRUE(focus->Escape(false, true));
    EXPECT_FALSE(focus->IsEscaped());
    // The way back goes to the stored starting position and not by a distance, so shortening the
    // escape doesn't affect it.
    EXPECT_EQ(device.CallsOf("yulSetSamplePosition").back().args[2], 500000);
}

TEST_F(ModelTest, LampOffAndOnRestoresTheVoltagesInForce) {
    device.SetUpright(1);
    BuildAndRefresh(11);
    Unit::CLamp* lamp = units->GetLamp();
    EXPECT_EQ(lamp->GetActiveVoltage(), 6000u);
    ASSERT_TRUE(lamp->SetVoltage(6500, true));
    // Turning off sets both lamps to 0, so the voltages must be remembered first. What comes back
    // is the 6500 just set, not the 6000 read at the refresh.
    lamp->SetLampOn(false);
    EXPECT_FALSE(lamp->IsLampOn());
    {
        auto guard = device.Lock();
        EXPECT_EQ(device.lampVoltage[30], 0u);
        EXPECT_EQ(device.lampVoltage[50], 0u);
    }
    lamp->SetLampOn(true);
    {
        auto guard = device.Lock();
        EXPECT_EQ(device.lampVoltage[30], 6500u);
        EXPECT_EQ(device.lampVoltage[50], 7000u);
    }
    // The lamp in use goes last and asynchronously: its reply is what a procedure waits for.
    const auto calls = device.CallsOf("yulSetLampVoltage");
    EXPECT_EQ(calls.back().args, std::vector<int64_t>({1, 30, 6500}));
    EXPECT_EQ(calls[calls.size() - 2].args, std::vector<int64_t>({0, 50, 7000}));
}

TEST_F(ModelTest, ApertureLevelFollowsTheObjectiveAcrossLogins) {
    device.SetUpright(1);
    BuildAndRefresh(11);
    Unit::CApertureStop* stop = units->GetApertureStop();
    ASSERT_TRUE(stop->SetLevel(1200, true));  // objective 1
    {
        auto guard = device.Lock();
        device.revolver = 3;
    }
    const tagEVENT_RECORD moved{4, 0};
    // Reply 4 reports the revolver, and the aperture stop changes over to the new objective's
    // level with it. Without this dispatch the next SetLevel would be stored for objective 1.
    dispatcher.Dispatch(&moved);
    ASSERT_TRUE(stop->SetLevel(3400, true));  // objective 3
    {
        auto guard = device.Lock();
        device.revolver = 1;
    }
    dispatcher.Dispatch(&moved);
    // The last level set was 3400, so 1200 shows that the stop went back to the level kept for
    // objective 1.
    EXPECT_EQ(stop->GetLevel(), 1200);
    {
        // Every objective's level goes into the file in one write.
        int writes = 0;
        platform::profile_detail::setPartialWriteHook([&] {
            ++writes;
            return true;
        });
        const bool saved = stop->SaveSettings();
        // The hook refers to the local counter and must be taken out before the assertion, which
        // leaves the test on failure. That is why the result is kept in a variable first.
        platform::profile_detail::setPartialWriteHook(nullptr);
        ASSERT_TRUE(saved);
        EXPECT_EQ(writes, 1);
    }
    ASSERT_TRUE(units->SaveAll());
    EXPECT_EQ(platform::profileString("APERTURE_STOP", "AS_OF_REVOLVER_POS_3", "", settingsFile), "3400");

    // A new login in a new model: the levels come back from the file.
    ASSERT_TRUE(platform::writeProfileString("APERTURE_STOP", "AS_OF_REVOLVER_POS_5", nullptr, settingsFile));
    CCallbackDispatcher next;
    units = std::make_unique<CMicroscopeUnitManager>(&FakeYulDevice::Api(), &device, 11, &clock, settingsFile);
    ASSERT_EQ(units->BuildUnits(), YUL_SUCCESS);
    {
        auto guard = device.Lock();
        device.revolver = 3;
        // 77 matches neither stored level. A level of 3400 at position 3 can then only come from
        // the file, and 77 at position 5 only from the device.
        device.asLevel = 77;
    }
    units->SubscribeAll(&next);
    EXPECT_EQ(units->GetApertureStop()->GetLevel(), 3400);
    EXPECT_EQ(units->GetApertureStop()->LevelForPosition(1), 1200);
    // An objective without a stored level takes the device's level.
    EXPECT_EQ(units->GetApertureStop()->LevelForPosition(5), 77);
}

TEST_F(ModelTest, SavingReportsAFailedWrite) {
    device.SetUpright(1);
    // The folder does not exist, so the write has to fail. The path must be changed before the
    // build, because the manager receives it when it is made.
    settingsFile = testenv::makeTempFolder("wrapper") + "/missing/ZephYul.ini";
    BuildAndRefresh(11);
    EXPECT_FALSE(units->SaveAll());
    EXPECT_FALSE(std::filesystem::exists(settingsFile));
}

TEST_F(ModelTest, JogTogglesBetweenTheFixedAndTheObjectiveStep) {
    device.SetUpright(1);
    BuildAndRefresh(11);
    Unit::CJog* jog = units->GetJog();
    EXPECT_FALSE(jog->InStepMode());
    EXPECT_EQ(units->Context().fixedJogStep, 25);
    ASSERT_TRUE(jog->ToggleStepMode());
    EXPECT_TRUE(jog->InStepMode());
    // Entering the step mode sends -1 and leaving it sends -2, so the value sent depends on the
    // mode the unit believes it is in.
    EXPECT_EQ(device.CallsOf("yulSetJogStepSize").back().args, std::vector<int64_t>({1, -1}));
    ASSERT_TRUE(jog->ToggleStepMode());
    EXPECT_EQ(device.CallsOf("yulSetJogStepSize").back().args, std::vector<int64_t>({1, -2}));
    device.Fail("yulSetJogStepSize", YUL_IO_ERROR, 1);
    EXPECT_FALSE(jog->ToggleStepMode());
    // The mode changes only after the command succeeded; otherwise the next toggle would send the
    // wrong one of the two values.
    EXPECT_FALSE(jog->InStepMode());
}

}  // namespace
