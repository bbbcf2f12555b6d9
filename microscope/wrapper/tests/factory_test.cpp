// The golden assignment of hand-switch codes to procedures per frame type.
#include <map>
#include <typeindex>

#include "microscope/wrapper/sw_proc_factory.h"
#include "microscope/wrapper/tests/wrapper_test_support.h"

using namespace ZephYul;
using namespace ZephYul::SwProc;

namespace {

using Assignment = std::map<int32_t, std::type_index>;

// Holds the codes that four of the five cases share, plus one revolver code per objective.
Assignment Common(int32_t objectives) {
    Assignment a{{3, typeid(CLampVoltageCtrlProc)}, {4, typeid(CLampVoltageCtrlProc)},
                 {8, typeid(CFocusCtrlProc)},       {9, typeid(CJogSenseCtrlProc)},
                 {10, typeid(CFocusCtrlProc)},      {11, typeid(CStageEscapeCtrlProc)},
                 {28, typeid(CCDPosCtrlProc)},      {29, typeid(CCDPosCtrlProc)}};
    // Position p sits on code 15 + p, so six objectives take codes 16 to 21 and five take 16 to
    // 20.
    for (int32_t p = 1; p <= objectives; ++p) a.emplace(15 + p, typeid(CRevolverCtrlProc));
    return a;
}

// Adds a frame's own codes to a copy of the shared ones. Insertion keeps an entry that is already
// there, so a code from Common can be neither replaced nor removed this way; a case that lacks one
// of them has to spell out its whole table.
Assignment With(Assignment a, std::initializer_list<std::pair<const int32_t, std::type_index>> more) {
    a.insert(more);
    return a;
}

// One frame setup with the table expected from it. The configure step runs on the fake before the
// units are built, since they take their shape from what the device reports.
struct FactoryCase {
    const char* name;
    std::function<void(FakeYulDevice&)> configure;
    int32_t objectType;
    Assignment expected;
    // Pairs of LED number and state, in the order in which building the procedures sends them.
    std::vector<std::pair<int64_t, int64_t>> constructionLeds;
};

class FactoryPerFrame : public ModelTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactoryPerFrame, AssignsTheGoldenTable) {
    const FactoryCase& c = GetParam();
    c.configure(device);
    Build(c.objectType);
    CSwProcFactory factory(units.get());
    // Building the units may send commands too; clearing here leaves just those from building the
    // procedures for the LED check at the end.
    device.ClearCalls();
    ASSERT_EQ(factory.BuildProcedures(), YUL_SUCCESS);
    Assignment built;
    // The range reaches past both ends of the expected codes, so a procedure on an unexpected code
    // there also shows up in the size comparison.
    for (int32_t code = -1; code <= 40; ++code) {
        // Dereferencing gives typeid the dynamic type; applied to the pointer it would name
        // CSwitchProc for every code.
        if (CSwitchProc* procedure = factory.FindProcedure(code)) built.emplace(code, typeid(*procedure));
    }
    // Equal sizes plus a match for each expected code make the tables equal, and a failure names
    // the code instead of printing two maps.
    EXPECT_EQ(built.size(), c.expected.size());
    for (const auto& [code, type] : c.expected) {
        auto found = built.find(code);
        // Must stop the test here, since the next check reads through the iterator.
        ASSERT_NE(found, built.end()) << "code " << code;
        EXPECT_EQ(found->second, type) << "code " << code;
    }
    EXPECT_EQ(Leds(), c.constructionLeds);
}

// LED 3 is switched off where the lamp preset button is built, and a pair of LEDs is lit for each
// pair of step or aperture buttons. LEDs 22 and 23 appear only in the cases that have the mirror
// buttons 30 and 31. Procedures that follow a unit set their LEDs in Update, so building them adds
// nothing here.
const std::vector<std::pair<int64_t, int64_t>> kUprightLeds = {{3, 0}, {18, 1}, {19, 1}, {20, 1},
                                                                {21, 1}, {22, 1}, {23, 1}};

// The three upright cases differ by illuminator: 1 gives shutter, top lens and mirror steps, 2
// puts the two field buttons on codes 24 and 25 instead, and 0 leaves out code 24 and the mirror
// steps. The last argument turns each case's name into its test name, so names must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Frames, FactoryPerFrame,
    ::testing::Values(
        FactoryCase{"UprightFirst", [](FakeYulDevice& d) { d.SetUpright(1, 6, 6, 8); }, 11,
                    With(Common(6), {{0, typeid(CLampTypeCtrlProc)},
                                     {1, typeid(CLampPresetCtrlProc)},
                                     {2, typeid(CLampStatusCtrlProc)},
                                     {24, typeid(CSHStatusCtrlProc)},
                                     {25, typeid(CTopLensPosCtrlProc)},
                                     {26, typeid(CASLevelCtrlProc)},
                                     {27, typeid(CASLevelCtrlProc)},
                                     {30, typeid(CMUPosCtrlProc)},
                                     {31, typeid(CMUPosCtrlProc)}}),
                    kUprightLeds},
        FactoryCase{"UprightSecond", [](FakeYulDevice& d) { d.SetUpright(2, 5, 6, 8); }, 11,
                    With(Common(5), {{0, typeid(CLampTypeCtrlProc)},
                                     {1, typeid(CLampPresetCtrlProc)},
                                     {2, typeid(CLampStatusCtrlProc)},
                                     {24, typeid(CBDFieldCtrlProc)},
                                     {25, typeid(CBDFieldCtrlProc)},
                                     {26, typeid(CASLevelCtrlProc)},
                                     {27, typeid(CASLevelCtrlProc)}}),
                    {{3, 0}, {18, 1}, {19, 1}, {20, 1}, {21, 1}}},
        FactoryCase{"UprightNoIlluminator", [](FakeYulDevice& d) { d.SetUpright(0, 6, 0, 8); }, 11,
                    With(Common(6), {{0, typeid(CLampTypeCtrlProc)},
                                     {1, typeid(CLampPresetCtrlProc)},
                                     {2, typeid(CLampStatusCtrlProc)},
                                     {25, typeid(CTopLensPosCtrlProc)},
                                     {26, typeid(CASLevelCtrlProc)},
                                     {27, typeid(CASLevelCtrlProc)}}),
                    {{3, 0}, {18, 1}, {19, 1}, {20, 1}, {21, 1}}},
        FactoryCase{"Inverted", [](FakeYulDevice& d) { d.SetInverted(6, 6, 5, 6, true); }, 12,
                    With(Common(6), {{0, typeid(CPrismCtrlProc)},
                                     {1, typeid(CLampStatusCtrlProc)},
                                     {22, typeid(CBPCtrlProc)},
                                     {24, typeid(CSHStatusCtrlProc)},
                                     {25, typeid(CSHStatusCtrlProc)},
                                     {26, typeid(CFWPosCtrlProc)},
                                     {27, typeid(CFWPosCtrlProc)},
                                     {30, typeid(CMUPosCtrlProc)},
                                     {31, typeid(CMUPosCtrlProc)}}),
                    {{18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 1}}},
        // One position is no position to step through: no condenser, mirror or filter buttons.
        FactoryCase{"InvertedSinglePositions", [](FakeYulDevice& d) { d.SetInverted(1, 1, 1, 1, false); }, 12,
                    Assignment{{0, typeid(CPrismCtrlProc)},
                               {1, typeid(CLampStatusCtrlProc)},
                               {3, typeid(CLampVoltageCtrlProc)},
                               {4, typeid(CLampVoltageCtrlProc)},
                               {8, typeid(CFocusCtrlProc)},
                               {9, typeid(CJogSenseCtrlProc)},
                               {10, typeid(CFocusCtrlProc)},
                               {11, typeid(CStageEscapeCtrlProc)},
                               {16, typeid(CRevolverCtrlProc)},
                               {24, typeid(CSHStatusCtrlProc)},
                               {25, typeid(CSHStatusCtrlProc)}},
                    {}}),
    [](const ::testing::TestParamInfo<FactoryCase>& info) { return std::string(info.param.name); });

TEST_F(ModelTest, FactoryRefusesAnUnknownFrameAndATakenCode) {
    device.SetUpright(3);
    // Uses illuminator 3, which none of the frame cases has. The manager is created here directly,
    // and the factory alone is checked for refusing the frame.
    units = std::make_unique<CMicroscopeUnitManager>(&FakeYulDevice::Api(), &device, 11, &clock, settingsFile);
    units->BuildUnits();
    CSwProcFactory unknown(units.get());
    EXPECT_EQ(unknown.BuildProcedures(), YUL_NOT_SUPPORTED);
    // The refusal comes before anything is built, so the factory holds no procedure.
    EXPECT_EQ(unknown.Count(), 0u);

    // Nine objectives run into code 24: the build stops there, what was built stays.
    device.SetUpright(1, 9, 6, 8);
    Build(11);
    CSwProcFactory crowded(units.get());
    // Position 9 needs code 15 + 9 = 24, which the shutter button also claims on this frame.
    // Whichever comes second is refused, so 24 stays filled by the first, 25 is not reached, and
    // the revolver code 16 built earlier remains.
    EXPECT_EQ(crowded.BuildProcedures(), YUL_NO_RESOURCES);
    EXPECT_NE(crowded.FindProcedure(24), nullptr);
    EXPECT_EQ(crowded.FindProcedure(25), nullptr);
    EXPECT_NE(crowded.FindProcedure(16), nullptr);
}

}  // namespace
