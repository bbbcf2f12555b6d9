// Tables of the manager and the helpers: report dispatch, camera error messages, trigger modes,
// exposure arithmetic, the AE target table and the exposure-value split.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "controller/core/camera_manager.h"
#include "controller/core/tests/manager_test_support.h"
#include "controller/support/string_ids.h"

namespace {

using namespace controller;

// A manager whose report handlers only record that they ran.
class DispatchRecorder : public CCameraManager {
public:
    using CCameraManager::CCameraManager;
    // The handlers are replaced without calling the base class, so a dispatched report leaves a
    // log entry and none of the manager's own handling runs.
    int OnInitializeCallback() override { return log("init"); }
    int OnErrorCallback() override { return log("error"); }
    int OnLiveViewCallback() override { return log("live"); }
    void OnStillCaptureCallback(int pre) override { log(pre ? "still-pre" : "still"); }
    void OnWhiteBalanceDone(int32_t e) override { log("wb" + std::to_string(e)); }
    void OnBlackBalanceDone(int32_t e) override { log("bb" + std::to_string(e)); }
    void OnOneTimeAeDone(int32_t e) override { log("ae" + std::to_string(e)); }
    void OnRecordCallback(uint8_t*) override { log("rec-frame"); }
    void OnRecordComplete() override { log("rec-complete"); }
    void OnExternalTriggerInput(int32_t f) override { log("trigger" + std::to_string(f)); }
    void OnCameraShutterEvent() override { log("shutter"); }
    // The text holds the code first and the value second: code 5 with value 7 becomes "notice5:7",
    // the form the dispatch table below expects.
    void PostCameraNotice(int32_t v, int code) override { log("notice" + std::to_string(code) + ":" + std::to_string(v)); }
    void SetRecordEndReason(int r) override { log("reason" + std::to_string(r)); }
    // Entries stay in call order, so comparing the whole vector also catches an extra or a
    // repeated call. The fixed result of 1 lets the int handlers log and return in one expression.
    int log(const std::string& what) {
        calls.push_back(what);
        return 1;
    }
    std::vector<std::string> calls;
};

// Stands in for the camera search. It writes two names without looking at the count it is given,
// so the caller must supply at least two buffers of the given size; snprintf cuts and terminates
// each name within that size.
int EnumerateTwo(char** names, int, int size) {
    std::snprintf(names[0], size_t(size), "Vorn:1");
    std::snprintf(names[1], size_t(size), "Xalo:2");
    return 1;
}

class ManagerTables : public ::testing::Test {
protected:
    // The enumeration function is set outside the fixture object, so TearDown has to reset it or
    // the two invented cameras would stay installed for later tests.
    void SetUp() override { ResetCameraEnumeration(&EnumerateTwo); }
    void TearDown() override { ResetCameraEnumeration(); }
    // The context holds plain pointers to the fixture's members. A manager made from it must
    // therefore end before the fixture does, which holds as long as it is a local of the test
    // body.
    CameraManagerContext Context() {
        CameraManagerContext context;
        context.host = &host;
        context.sharedMemory = &memory;
        context.liveEvents = &events;
        context.settings = &settings;
        return context;
    }
    coretest::RecordingHost host;
    transfer::CZephSharedMemory memory;
    CLiveEvent events;
    CaptureSettings settings;
};

// Checks which handler each report number reaches and which of param, value and error is passed on
// to it.
TEST_F(ManagerTables, ReportsGoToTheirHandlers) {
    struct Case {
        int id;
        uint32_t param;
        int32_t value;
        int32_t error;
        std::vector<std::string> expected;
    };
    // Report 3 is split by param: 0 is the still, 1 the "still-pre" call, and 2 becomes notice 5
    // carrying the error, here 7. Reports 4, 5 and 6 hand on the error, so report 6 with param 7
    // and error 31 gives "ae31". Report 8 acts on value 1 but not on 0, and an empty list means
    // that no recorded handler may run.
    const Case cases[] = {
        {0, 0, 0, 0, {"init"}},
        {1, 0, 0, 0, {"error"}},
        {2, 0, 0, 0, {"live"}},
        {3, 0, 0, 0, {"still"}},
        {3, 1, 0, 0, {"still-pre"}},
        {3, 2, 0, 7, {"notice5:7"}},
        {4, 0, 0, 3, {"wb3"}},
        {5, 0, 0, 0, {"bb0"}},
        {6, 7, 0, 31, {"ae31"}},
        {7, 0, 0, 0, {"rec-frame"}},
        {8, 0, 1, 0, {"reason2"}},
        {8, 0, 0, 0, {}},
        {11, 0, 0, 0, {"trigger0"}},
        {12, 0, 0, 0, {"shutter"}},
        {13, 0, 0, 4, {"notice6:4"}},
        {14, 0, 0, 0, {}},
        {19, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // A new manager for each row keeps state left by one report from changing the result of
        // the next.
        DispatchRecorder manager(Context());
        manager.DispatchReport(c.id, c.param, c.value, c.error);
        EXPECT_EQ(manager.calls, c.expected) << "report " << c.id << " param " << c.param;
    }
}

// Reports 9 and 10 form a pair that the manager has to remember between calls, so here one manager
// takes the whole sequence.
TEST_F(ManagerTables, RecordCompleteRunsOnceAfterBothEndReportsInEitherOrder) {
    for (const auto& order : {std::vector<int>{9, 10}, std::vector<int>{10, 9}}) {
        DispatchRecorder manager(Context());
        manager.DispatchReport(order[0], 0, 0, 0);
        // The first report alone must stay silent. As the loop swaps the order, this is checked
        // for 9 and for 10.
        EXPECT_TRUE(manager.calls.empty());
        manager.DispatchReport(order[1], 0, 0, 0);
        EXPECT_EQ(manager.calls, std::vector<std::string>{"rec-complete"});
        // The set starts again: one more report alone completes nothing.
        manager.DispatchReport(9, 0, 0, 0);
        EXPECT_EQ(manager.calls.size(), 1u);
    }
}

// Several codes share one message, and codes without a message of their own get
// IDS_CAMERA_ERROR_RESTART. The rows for 0, 10004 and 106, right below the mapped 107, check that
// fallback.
TEST(ManagerTablesPlain, CameraErrorsMapToTheirMessages) {
    const std::pair<int32_t, uint32_t> cases[] = {
        {108, IDS_TEMPERATURE_HIGH}, {111, IDS_TEMPERATURE_HIGH}, {109, IDS_TEMPERATURE_LOW},
        {110, IDS_TEMPERATURE_LOW},  {112, IDS_TEMPERATURE_LOW},  {107, IDS_WRONG_CAMERA},
        {115, IDS_ATX_POWER},        {145, IDS_FIRMWARE_INCOMPLETE}, {147, IDS_FIRMWARE_RESTART},
        {106, IDS_CAMERA_ERROR_RESTART}, {0, IDS_CAMERA_ERROR_RESTART}, {10004, IDS_CAMERA_ERROR_RESTART},
    };
    for (const auto& [code, message] : cases) EXPECT_EQ(CameraErrorMessage(code), message) << code;
}

TEST(ManagerTablesPlain, CaptureTriggerModeTable) {
    struct Case {
        // The fields stand in the order of the function's parameters, followed by the expected
        // mode.
        int state, single, series, continuous, previewStopped, stopAfter, expected;
    };
    // The rows fit one sum: start at 1 when single is set or at 5 when it is not, add 2 for a
    // state other than 0 or 1, or for a series with the preview stopped and continuous clear, and
    // add 1 for stopAfter. For example {2, 0, 0, 0, 0, 1} gives 5 + 2 + 1 = 8, while {0, 1, 1, 1,
    // 1, 0} stays at 1 because continuous is set.
    const Case cases[] = {
        {0, 1, 1, 1, 1, 0, 1}, {1, 1, 1, 0, 1, 0, 3}, {0, 1, 1, 0, 0, 0, 1},
        {0, 1, 0, 0, 0, 1, 2}, {1, 1, 0, 0, 0, 0, 1},
        {0, 0, 1, 1, 1, 0, 5}, {0, 0, 1, 0, 1, 0, 7}, {0, 0, 1, 0, 0, 0, 5},
        {0, 0, 0, 0, 0, 1, 6}, {1, 0, 0, 0, 0, 0, 5},
        {2, 1, 1, 1, 1, 1, 4}, {2, 1, 0, 0, 0, 0, 3}, {2, 0, 0, 0, 0, 1, 8}, {-1, 0, 1, 0, 0, 0, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureTriggerMode(c.state, c.single, c.series, c.continuous, c.previewStopped, c.stopAfter), c.expected)
            << c.state << c.single << c.series << c.continuous << c.previewStopped << c.stopAfter;
}

TEST(ManagerTablesPlain, SplitExposureValue) {
    struct Case {
        double value;
        int32_t numerator, denominator;
    };
    // The denominator shrinks as the value grows, which keeps decimals for small values: 0.5
    // becomes 500/1000, 25 becomes 2500/100 and 12345 becomes 12345/1. Zero and negative values
    // give 0/1, and 1e12 stops at the largest int32_t instead of overflowing.
    const Case cases[] = {
        {0.5, 500, 1000}, {25, 2500, 100}, {12345, 12345, 1}, {0.001, 1, 1000}, {1.0, 1000, 1000},
        {60, 6000, 100},
        // No value (no objective known) and values beyond 16 bits stay sound.
        {0.0, 0, 1}, {-2.0, 0, 1}, {40000.0, 40000, 1}, {1e12, 2147483647, 1},
    };
    for (const Case& c : cases) {
        // No row expects -7, so an output that the function failed to write shows up in the
        // comparisons.
        int32_t n = -7, d = -7;
        ASSERT_EQ(SplitExposure(&n, &d, c.value), 1);
        EXPECT_EQ(n, c.numerator) << c.value;
        EXPECT_EQ(d, c.denominator) << c.value;
    }
}

TEST(ModelHelperTables, AeTargetTable) {
    struct Case {
        int exposure, contrast, colour, weights, expected;
    };
    // Colour 2 is decided before the other arguments are checked: exposure 3 gives 160 there but
    // -1 with colour 0. Otherwise an exposure or contrast without an entry gives -1, as for
    // exposures 0, 3 and 9 or contrast 4.
    const Case cases[] = {
        {1, 0, 2, 0, 160}, {3, 9, 2, 0, 160},  // grey colour mode: 160 whatever the rest
        {2, 0, 0, 0, 164}, {1, 0, 0, 0, 87},  {5, 1, 0, 0, 150}, {8, 2, 0, 0, 126}, {4, 3, 0, 0, 160},
        {1, 0, 5, 1, 87},  {7, 0, 5, 2, 38},  {1, 1, 5, 3, 52},  {1, 2, 5, 3, 62},
        {3, 0, 0, 0, -1},  {0, 0, 0, 0, -1},  {9, 0, 0, 0, -1},  {1, 4, 0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AeTargetValue(c.exposure, c.contrast, c.colour, c.weights), c.expected)
            << c.exposure << "/" << c.contrast << "/" << c.colour << "/" << c.weights;
}

TEST(ModelHelperTables, ExposureArithmetic) {
    ExposureLimits limits;
    tagCAM_RATIONAL t{1, 10};
    // Scaling divides the exposure by the factor: 1/10 with factor 16 becomes 1/160.
    ScaleExposureByFactor(t, 16.0 / 1.0);
    EXPECT_EQ(t.numerator, 1u);
    EXPECT_EQ(t.denominator, 160u);
    t = {1, 40000};
    // Scaling itself does not stop at the limits: 1/40000 with factor 64 would be 1/2560000, and
    // the separate clamp then brings it back to 1/44000.
    ScaleExposureByFactor(t, 64);
    ClampExposureFraction(t, limits);
    EXPECT_EQ(t.numerator, 1u);
    EXPECT_EQ(t.denominator, 44000u);
    t = {3, 1};
    // A factor below 1 lengthens the exposure and goes into the numerator: 3 / 0.25 = 12.
    ScaleExposureByFactor(t, 0.25);
    EXPECT_EQ(t.numerator, 12u);
    t = {100, 1};
    ClampExposureFraction(t, limits);
    EXPECT_EQ(t.numerator, 60u);
    // Works in the opposite direction to ScaleExposureByFactor: 0.5 halves the exposure, seen here
    // as a denominator of 2.
    MultiplyExposureByFactor(t, 0.5);
    EXPECT_EQ(t.denominator, 2u);
    // Codes 0 to 3 give powers of four, and code 4 is outside the table and gives -1.
    const int factors[] = {1, 4, 16, 64, -1};
    for (int b = 0; b < 5; ++b) EXPECT_EQ(BinningPixelFactor(b), factors[b]);
    EXPECT_EQ(BinningEdgeRows(1, 3), 32);
    EXPECT_EQ(BinningEdgeRows(0, 2), 12);
    EXPECT_EQ(BinningEdgeRows(0, 0), 0);
}

TEST(ModelHelperTables, FactoryAndLimitsPerModel) {
    // The three helpers exist side by side, so the limits read further down would show it if they
    // were shared.
    auto kelomo = MakeCameraHelper("Kelomo:1");
    auto xalo = MakeCameraHelper("Xalo:1");
    auto vorn = MakeCameraHelper("Vorn:1");
    EXPECT_NE(dynamic_cast<CKelomoHelper*>(kelomo.get()), nullptr);
    EXPECT_NE(dynamic_cast<CXaloHelper*>(xalo.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CKelomoHelper*>(vorn.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CXaloHelper*>(vorn.get()), nullptr);
    // Each helper keeps its own limits: creating one does not change another's.
    EXPECT_EQ(kelomo->Limits().maximum.numerator, 600u);
    EXPECT_EQ(xalo->Limits().maximum.numerator, 60u);
    EXPECT_EQ(xalo->GetFeatureFlag(kFeatureColourModeOffForCapture), 1);
    EXPECT_EQ(kelomo->GetFeatureFlag(kFeatureColourModeOffForCapture), 0);
    // Starts at a value that is not expected, so the check fails if GetColorMode leaves its output
    // alone.
    int colour = -1;
    kelomo->GetColorMode(&colour);
    EXPECT_EQ(colour, 1);
}

TEST_F(ManagerTables, NamesAndNeutralTriggerOperations) {
    auto manager = CreateCameraManager("Vorn:1", Context());
    ASSERT_NE(manager, nullptr);
    // No [Debug] CameraName: the two enumerated names.
    EXPECT_STREQ(manager->FirstCameraName(), "Vorn:1");
    EXPECT_STREQ(manager->SecondCameraName(), "Xalo:2");
    EXPECT_EQ(dynamic_cast<CXaloCameraManager*>(manager.get()), nullptr);
    EXPECT_EQ(manager->IsMonochrome(), 0);
    EXPECT_EQ(manager->GetTriggerMode(), 0);
    // This manager accepts the call but keeps mode 0, whereas the Xalo manager at the end of the
    // test stores the 5.
    manager->SetTriggerMode(5);
    EXPECT_EQ(manager->GetTriggerMode(), 0);
    EXPECT_EQ(manager->IsTriggerFlagClear(0), 0);
    EXPECT_EQ(manager->SetBytesPerChannel(3), 0);
    // A name longer than the field is cut, never copied past it.
    const std::string longName(80, 'K');
    // The text is 8 + 80 = 88 characters long and still begins with a known model name, so the cut
    // and the model check can be tested together.
    manager->SetCameraName(("Kelomo:1" + longName).c_str());
    char name[kNameSize + 8];
    // Filling the larger buffer with a visible character makes a missing terminator show up as a
    // wrong length.
    std::memset(name, '#', sizeof name);
    manager->GetCameraName(name, sizeof name);
    EXPECT_EQ(std::strlen(name), size_t(kNameSize - 1));
    // It was 0 under the first name, so the answer follows the current name and is not fixed when
    // the manager is created.
    EXPECT_EQ(manager->IsMonochrome(), 1);
    auto xalo = CreateCameraManager("Xalo:2", Context());
    // The cast also gives null for a null manager, so this one check guards the calls below.
    ASSERT_NE(dynamic_cast<CXaloCameraManager*>(xalo.get()), nullptr);
    xalo->SetTriggerMode(5);
    EXPECT_EQ(xalo->GetTriggerMode(), 5);
    EXPECT_EQ(xalo->IsTriggerFlagClear(0), 1);
}

}  // namespace
