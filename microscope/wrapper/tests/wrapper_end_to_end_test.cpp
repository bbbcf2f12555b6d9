// The wrapper end to end: the front library, the real device plug-in of each series and a
// simulated instrument on a pseudo-terminal, driven as the controller's microscope page drives
// them: open, build the units, move the nosepiece and the mirror unit, close and open the
// shutter, press hand-switch buttons on the instrument, close.
#include <string>

#include "microscope/wrapper/sw_proc_factory.h"
#include "microscope/wrapper/tests/wrapper_test_support.h"
#include "platform/library.h"
#include "sim/microscope/sim_server.h"

namespace {

using zephsim::Series;

constexpr int kPort = 23;
constexpr uint32_t kNotification = 1031;
constexpr int32_t kSwitchPressed = 104;
constexpr uint32_t kAccepted = 1025;
constexpr int32_t kRevolverReply = 4;
constexpr int32_t kMirrorReply = 5;
constexpr int32_t kShutterReply = 6;
// Hand-switch codes of the objective buttons: code 15 + n selects objective n.
constexpr int kObjectiveTwoButton = 17;
constexpr int kObjectiveThreeButton = 18;

constexpr int kShutterButton = 24;
constexpr int kLampTypeButton = 0;

struct SeriesCase {
    const char* name;
    Series series;
    const char* frameUnits;  // the series' default when null
    CZephYul::FRAMETYPE frame;
};

std::string NameOf(const ::testing::TestParamInfo<SeriesCase>& info) { return info.param.name; }

zephsim::InstrumentConfig ConfigOf(const SeriesCase& c) {
    zephsim::InstrumentConfig config = zephsim::DefaultConfig(c.series);
    if (c.frameUnits) config.frameUnits = c.frameUnits;
    return config;
}

int Inverted(const SeriesCase& c) { return c.series == Series::Inverted ? 1 : 0; }

class WrapperEndToEnd : public ::testing::TestWithParam<SeriesCase> {
protected:
    void SetUp() override {
        if (platform::libraryFilePath("YulMicroscope").empty()) GTEST_SKIP() << "the front library is not built";
        std::string error;
        api = ZephYul::FrontLibraryApi(&error);
        ASSERT_NE(api, nullptr) << error;
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.MapPort(kPort));
        options.settingsFile = testenv::makeTempFolder("wrapper-e2e") + "/ZephYul.ini";
        wrapper = std::make_unique<CZephYul>(*api, options);
    }
    void TearDown() override {
        if (wrapper && opened) {
            wrapper->ZephYulExit();
            wrapper->ZephYulRelease();
        }
        wrapper.reset();
        server.Stop();
    }
    // Creation to the registered callbacks, as the page opens a microscope.
    void Open() {
        void* token = nullptr;
        ASSERT_EQ(wrapper->ZephYulCreate(Inverted(GetParam()), &token), YUL_SUCCESS);
        opened = true;
        // queues, tx µs, rx µs, port, CR LF, baud, parity check, parity, stop, bits, flow, reserved
        int32_t arguments[13] = {512, 512, 3000000, 3000000, kPort, 1, 9600, 0, 0, 0, 8, 0, 0};
        ASSERT_EQ(wrapper->ZephYulInitialize(arguments, 13), YUL_SUCCESS);
        ASSERT_EQ(wrapper->ZephMyRegisterCallback(&AppRecorder::Callback, &app), YUL_SUCCESS);
        ASSERT_EQ(wrapper->ZephYulRegisterCallback(), YUL_SUCCESS);
    }
    zephsim::CSimInstrument::State Instrument() { return server.Instrument().Snapshot(); }
    size_t Replies(int32_t item) {
        size_t replies = 0;
        for (const Notification& seen : app.Seen()) replies += seen.message == kAccepted && seen.item == item;
        return replies;
    }
    // An asynchronous move is done for the controller once its accepted reply arrived; until
    // then a query of the same unit is refused by the plug-in.
    bool ReplyAfter(int32_t item, size_t before) {
        return Eventually([&] { return Replies(item) > before; });
    }
    size_t PressesTaken(int code) {
        size_t taken = 0;
        for (const Notification& seen : app.Seen()) taken += seen == Notification{kNotification, kSwitchPressed, code};
        return taken;
    }
    // Presses and lets go of a button until the wrapper takes the press: a press that comes
    // while the previous one still waits for its reply is refused, as on the instrument. A
    // taken press reaches the controller before the reply that ends its cycle, so no second
    // press is taken meanwhile.
    bool Click(int code) {
        const size_t before = PressesTaken(code);
        return Eventually([&] {
            server.PressButton(code, true);
            server.PressButton(code, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return PressesTaken(code) > before;
        });
    }

    zephsim::CSimServer server{ConfigOf(GetParam())};
    const ZephYul::YulApi* api = nullptr;
    CZephYul::Options options;
    AppRecorder app;
    std::unique_ptr<CZephYul> wrapper;
    bool opened = false;
};

TEST_P(WrapperEndToEnd, OpenBuildMoveSwitchAndClose) {
    Open();
    ASSERT_EQ(wrapper->SetRemoteStatus(1), 1);
    EXPECT_TRUE(Instrument().loggedIn[0]);
    EXPECT_EQ(wrapper->GetFrameType(), GetParam().frame);
    ASSERT_NE(wrapper->Factory()->FindProcedure(kObjectiveTwoButton), nullptr);
    // The login asked the instrument for its button reports.
    EXPECT_TRUE(Instrument().buttonNotice);

    // The nosepiece and the mirror unit, in the controller's numbering from 0.
    size_t before = Replies(kRevolverReply);
    ASSERT_EQ(wrapper->SetRevolverPosition(3), 1);
    ASSERT_TRUE(ReplyAfter(kRevolverReply, before));
    EXPECT_EQ(Instrument().nosepiece, 4);
    int index = -1;
    ASSERT_EQ(wrapper->ZephYulGetRevolverPosition(&index), YUL_SUCCESS);
    EXPECT_EQ(index, 3);
    before = Replies(kMirrorReply);
    ASSERT_EQ(wrapper->SetCubePosition(2), 1);
    ASSERT_TRUE(ReplyAfter(kMirrorReply, before));
    EXPECT_EQ(Instrument().cube, 3);
    ASSERT_EQ(wrapper->ZephYulGetCubePosition(&index), YUL_SUCCESS);
    EXPECT_EQ(index, 2);

    // The shutter closed and opened again.
    before = Replies(kShutterReply);
    ASSERT_EQ(wrapper->SetShutterStatus(0), 1);
    ASSERT_TRUE(ReplyAfter(kShutterReply, before));
    int open = -1;
    ASSERT_EQ(wrapper->ZephYulGetShutterStatus(&open), YUL_SUCCESS);
    EXPECT_EQ(open, 0);
    const auto closed = Instrument();
    EXPECT_TRUE(closed.shutterClosed[0] || closed.shutterClosed[1] || closed.shutterClosed[2]);
    before = Replies(kShutterReply);
    ASSERT_EQ(wrapper->SetShutterStatus(1), 1);
    ASSERT_TRUE(ReplyAfter(kShutterReply, before));
    ASSERT_EQ(wrapper->ZephYulGetShutterStatus(&open), YUL_SUCCESS);
    EXPECT_EQ(open, 1);
    const auto reopened = Instrument();
    EXPECT_FALSE(reopened.shutterClosed[0] || reopened.shutterClosed[1] || reopened.shutterClosed[2]);

    // A hand-switch button on the instrument: the controller hears of it and the procedure
    // turns the nosepiece.
    before = Replies(kRevolverReply);
    server.PressButton(kObjectiveTwoButton, true);
    EXPECT_TRUE(app.Saw({kNotification, kSwitchPressed, kObjectiveTwoButton}));
    ASSERT_TRUE(ReplyAfter(kRevolverReply, before));
    EXPECT_EQ(Instrument().nosepiece, 2);
    server.PressButton(kObjectiveTwoButton, false);
    before = Replies(kRevolverReply);
    ASSERT_TRUE(Click(kObjectiveThreeButton));
    ASSERT_TRUE(ReplyAfter(kRevolverReply, before));
    EXPECT_EQ(Instrument().nosepiece, 3);
    ASSERT_EQ(wrapper->ZephYulGetRevolverPosition(&index), YUL_SUCCESS);
    EXPECT_EQ(index, 2);

    // Closing: remote control handed back, the device closed and released.
    EXPECT_EQ(wrapper->SetRemoteStatus(0), 1);
    EXPECT_FALSE(Instrument().loggedIn[0]);
    EXPECT_EQ(wrapper->ZephYulExit(), YUL_SUCCESS);
    EXPECT_EQ(wrapper->ZephYulRelease(), YUL_SUCCESS);
    opened = false;
}

TEST_P(WrapperEndToEnd, ButtonsAreIgnoredWhileHandSwitchesAreDisabled) {
    Open();
    ASSERT_EQ(wrapper->SetRemoteStatus(1), 1);
    ASSERT_EQ(wrapper->SetEnableSW(0), YUL_SUCCESS);
    server.PressButton(kObjectiveTwoButton, true);
    server.PressButton(kObjectiveTwoButton, false);
    // The mirror unit's reply comes after the presses on the line and through the same
    // callback thread: once the controller has it, the presses were handled.
    ASSERT_EQ(wrapper->SetCubePosition(1), 1);
    EXPECT_TRUE(Eventually([&] {
        for (const Notification& seen : app.Seen())
            if (seen.message == kAccepted && seen.item == kMirrorReply) return true;
        return false;
    }));
    EXPECT_EQ(Instrument().cube, 2);
    EXPECT_EQ(Instrument().nosepiece, 1);
    for (const Notification& seen : app.Seen()) EXPECT_NE(seen.message, kNotification);
}

// Frames whose button 24 opens and closes the shutter (on the second-illuminator frame it
// switches the mirror unit's field).
class ShutterButtonEndToEnd : public WrapperEndToEnd {};

TEST_P(ShutterButtonEndToEnd, ClosesAndOpensTheShutter) {
    Open();
    ASSERT_EQ(wrapper->SetRemoteStatus(1), 1);
    ASSERT_NE(wrapper->Factory()->FindProcedure(kShutterButton), nullptr);
    int open = -1;
    ASSERT_EQ(wrapper->ZephYulGetShutterStatus(&open), YUL_SUCCESS);
    ASSERT_EQ(open, 1);
    for (const int expected : {0, 1}) {
        const size_t before = Replies(kShutterReply);
        ASSERT_TRUE(Click(kShutterButton));
        ASSERT_TRUE(ReplyAfter(kShutterReply, before));
        ASSERT_EQ(wrapper->ZephYulGetShutterStatus(&open), YUL_SUCCESS);
        EXPECT_EQ(open, expected) << "the press meant to make the shutter " << (expected ? "open" : "closed");

    }
    EXPECT_EQ(wrapper->SetRemoteStatus(0), 1);
}

// Upright frames: button 0 chooses the lamp (on the inverted series it turns the prism).
class UprightLampEndToEnd : public WrapperEndToEnd {};

TEST_P(UprightLampEndToEnd, LampTypeButtonSwitchesTheLamp) {
    Open();
    ASSERT_EQ(wrapper->SetRemoteStatus(1), 1);
    ASSERT_TRUE(Instrument().lampDia);
    const size_t received = Instrument().received.size();
    ASSERT_TRUE(Click(kLampTypeButton));
    // The lamp changes to reflected light and the new lamp gets its voltage.
    EXPECT_TRUE(Eventually([&] { return !Instrument().lampDia; }));
    EXPECT_TRUE(Eventually([&] {
        const auto state = Instrument();
        for (size_t i = received; i < state.received.size(); ++i)
            if (state.received[i].rfind("1LMP ", 0) == 0) return true;
        return false;
    }));
    ASSERT_TRUE(Click(kLampTypeButton));
    EXPECT_TRUE(Eventually([&] { return Instrument().lampDia; }));
    EXPECT_EQ(wrapper->SetRemoteStatus(0), 1);
}

const SeriesCase kUpright{"Upright", Series::Upright, nullptr, CZephYul::FRAME_UPRIGHT_SECOND};
const SeriesCase kUprightFirstIlluminator{"UprightFirstIlluminator", Series::Upright,
                                          "Korb,FRM,RV1,RFA,FO,BRELL,FW1_6,FW2_6,HS,CB_6,NONE",
                                          CZephYul::FRAME_UPRIGHT_FIRST};
const SeriesCase kInverted{"Inverted", Series::Inverted, nullptr, CZephYul::FRAME_INVERTED};

INSTANTIATE_TEST_SUITE_P(BothSeries, WrapperEndToEnd, ::testing::Values(kUpright, kUprightFirstIlluminator, kInverted),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(BothSeries, ShutterButtonEndToEnd, ::testing::Values(kUprightFirstIlluminator, kInverted),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(BothSeries, UprightLampEndToEnd, ::testing::Values(kUpright, kUprightFirstIlluminator),
                         NameOf);

}  // namespace
