// Level adjustments: the user-curve formula per model and what reaches the camera's tables.
#include <gtest/gtest.h>

#include <limits>

#include "camera/imageproc/tests/imageproc_test_support.h"

namespace {

using namespace imageproc_test;

// Builds a record in the order channel, input window, gamma, output window. Channel 0 stands for
// all channels, 1 for red, 2 for green and 3 for blue.
tagCAM_IP_LEVEL_ADJUST_EX Level(int32_t channel, int32_t lo, int32_t hi, double gamma, int32_t a, int32_t b) {
    return {channel, lo, hi, gamma, a, b};
}

// With identity default and all-channel curves, hardware table t is the user curve >> shift.
TEST(UserCurve, FormulaPerModelHandChecked) {
    // One hand-computed point: an index into the red table and the value expected there.
    struct Row {
        int32_t index;
        int32_t hardware;
    };
    struct Case {
        Model model;
        tagCAM_IP_LEVEL_ADJUST_EX level;
        std::vector<Row> rows;
    };
    // The rows fit t = (i - low + 1) / (high - low + 1), raised to gamma, scaled to the output
    // window and cut to an integer. With a shift, the output ends are widened first: on Xalo 100
    // becomes 400 and 200 becomes 803. Index 1499 in the window 1000 to 2000 gives t = 500 / 1001,
    // so 400 + 403 t = 601, and 601 >> 2 = 150.
    const Case cases[] = {
        // Identity on the monochrome model.
        {Model::Kelo, Level(1, 0, 4095, 1.0, 0, 4095), {{0, 0}, {1, 1}, {2047, 2047}, {4095, 4095}}},
        // Gamma 2: t = 0.25 gives 4095 / 16 = 255.9, t = 0.5 gives 1023.75.
        {Model::Kelo, Level(1, 0, 4095, 2.0, 0, 4095), {{1023, 255}, {2047, 1023}, {4095, 4095}}},
        // Shift 1: user values up to 2047, hardware values up to 1023.
        {Model::Vorn, Level(1, 0, 2047, 1.0, 0, 1023), {{0, 0}, {2, 1}, {2047, 1023}}},
        // Output low 512 on the colour model: (1024 + 1023 t) >> 1.
        {Model::Vorn, Level(1, 0, 2047, 1.0, 512, 1023), {{0, 512}, {1023, 767}, {2047, 1023}}},
        // Shift 2 with input and output windows: 400 below the window, 803 above, 601 midway.
        {Model::Xalo, Level(1, 1000, 2000, 1.0, 100, 200), {{0, 100}, {998, 100}, {1499, 150}, {2000, 200}, {4095, 200}}},
        {Model::Xalo, Level(1, 0, 4095, 1.0, 0, 1023), {{0, 0}, {4095, 1023}}},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps the curves and recorded writes of one case out of the
        // next.
        Rig rig;
        auto processor = rig.Make(c.model);
        ASSERT_EQ(processor->SetLuminanceLevel(1, &c.level), 1) << ModelName(c.model);
        const std::vector<int16_t> red = processor->HardwareTable(0);
        for (const Row& row : c.rows) {
            EXPECT_EQ(red[row.index], row.hardware) << ModelName(c.model) << " index " << row.index;
        }
        // The camera got the same table.
        auto written = rig.board.LastWrite(kParamTableR);
        // The assertion has to stop the test here, because the next line dereferences the
        // optional.
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(AsShorts(*written), red);
    }
}

// Each record breaks one rule and leaves the rest valid: channel 0 to 3, both windows inside the
// model's range with low below high, and gamma from 0 to 10. NaN needs its own case because every
// ordered comparison with it is false, so a test for too small or too large would let it pass.
TEST(UserCurve, RecordsOutOfRangeAreRefused) {
    Rig rig;
    auto kelo = rig.Make(Model::Kelo);
    const tagCAM_IP_LEVEL_ADJUST_EX bad[] = {
        Level(4, 0, 4095, 1.0, 0, 4095),        Level(-1, 0, 4095, 1.0, 0, 4095),
        Level(0, 0, 4096, 1.0, 0, 4095),        Level(0, -1, 4095, 1.0, 0, 4095),
        Level(0, 100, 100, 1.0, 0, 4095),       Level(0, 0, 4095, 10.000001, 0, 4095),
        Level(0, 0, 4095, -0.1, 0, 4095),       Level(0, 0, 4095, 1.0, 0, 4096),
        Level(0, 0, 4095, 1.0, 300, 300),       Level(0, 0, 4095, std::numeric_limits<double>::quiet_NaN(), 0, 4095),
    };
    for (const auto& level : bad) {
        EXPECT_EQ(kelo->SetLuminanceLevel(1, &level), 0);
        EXPECT_EQ(LastError(*kelo), 59);
    }
    // Refusal comes before any table is sent, so the board has seen nothing.
    EXPECT_TRUE(rig.board.Writes().empty());
    // Gamma 10 itself is accepted; the refused 10.000001 lies just above the limit.
    const auto ok = Level(0, 0, 4095, 10.0, 0, 4095);
    EXPECT_EQ(kelo->SetLuminanceLevel(1, &ok), 1);
    // The same valid record fails when the first argument is 0, and with a different error from
    // that of a bad record.
    EXPECT_EQ(kelo->SetLuminanceLevel(0, &ok), 0);
    EXPECT_EQ(LastError(*kelo), CAM_ERROR_BAD_CALL);

    // The colour model's outputs end at 1023.
    auto vorn = rig.Make(Model::Vorn);
    // One above the colour model's output limit, although the monochrome model accepts outputs up
    // to 4095.
    const auto high = Level(0, 0, 2047, 1.0, 0, 1024);
    EXPECT_EQ(vorn->SetLuminanceLevel(1, &high), 0);
    EXPECT_EQ(LastError(*vorn), 59);
}

// The channel field of the passed record selects what is read, and the call fills in the other
// fields.
TEST(UserCurve, StoredPerChannel) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    tagCAM_IP_LEVEL_ADJUST_EX level = Level(2, 0, 2047, 1.0, 0, 1023);
    ASSERT_EQ(vorn->GetLuminanceLevel(1, &level), 1);  // the initial record
    EXPECT_EQ(level.inputHigh, 2047);
    EXPECT_EQ(level.outputHigh, 1023);
    const auto set = Level(2, 10, 2000, 0.5, 3, 1000);
    ASSERT_EQ(vorn->SetLuminanceLevel(1, &set), 1);
    tagCAM_IP_LEVEL_ADJUST_EX read{};
    read.channel = 2;
    ASSERT_EQ(vorn->GetLuminanceLevel(1, &read), 1);
    EXPECT_EQ(read.inputLow, 10);
    EXPECT_EQ(read.gamma, 0.5);
    // The record still holds channel 2's input low of 10, so reading 0 shows both that it was
    // overwritten and that setting channel 2 left channel 1 alone.
    read.channel = 1;
    ASSERT_EQ(vorn->GetLuminanceLevel(1, &read), 1);
    EXPECT_EQ(read.inputLow, 0);
    read.channel = 5;
    EXPECT_EQ(vorn->GetLuminanceLevel(1, &read), 0);
    EXPECT_EQ(LastError(*vorn), 59);
}

// The parameter lists are compared in order, so this fixes the sequence of writes as well as their
// set. A channel without a hardware table still succeeds and simply writes nothing.
TEST(HardwareTables, WhichTablesEachChannelWrites) {
    struct Case {
        Model model;
        int32_t channel;
        std::vector<int32_t> parameters;
    };
    const Case cases[] = {
        {Model::Vorn, 1, {kParamTableR}},
        {Model::Vorn, 2, {kParamTableG, kParamTableBayer}},  // the Bayer table follows green
        {Model::Vorn, 3, {kParamTableB}},
        {Model::Vorn, 0, {kParamTableR, kParamTableG, kParamTableBayer, kParamTableB}},
        {Model::Xalo, 2, {kParamTableG, kParamTableBayer}},
        {Model::Kelo, 1, {kParamTableR, kParamTableBayer}},
        {Model::Kelo, 2, {}},  // green and blue are not used by the monochrome head
        {Model::Kelo, 3, {}},
        {Model::Kelo, 0, {kParamTableR, kParamTableBayer}},
    };
    for (const Case& c : cases) {
        Rig rig;
        auto processor = rig.Make(c.model);
        // The window ends come from the processor, so one record is valid for tables of different
        // lengths and output ranges.
        const int32_t top = static_cast<int32_t>(processor->GetLutLength()) - 1;
        const auto level = Level(c.channel, 0, top, 0.7, 0, processor->Sizes().outputHigh);
        ASSERT_EQ(processor->SetLuminanceLevel(1, &level), 1);
        std::vector<int32_t> written;
        for (const auto& w : rig.board.Writes()) written.push_back(w.parameter);
        EXPECT_EQ(written, c.parameters) << ModelName(c.model) << " channel " << c.channel;
        // Tables are written whole, one word for each entry.
        for (const auto& w : rig.board.Writes()) EXPECT_EQ(w.words.size(), processor->GetLutLength());
    }
}

TEST(HardwareTables, ComposeDefaultUserAndAllChannelCurves) {
    Rig rig;
    rig.WriteFile("DefaultLutVorn.dat", CurveText(2048, [](int32_t i) { return i / 2; }));
    auto vorn = rig.Make(Model::Vorn);
    // The file supplies the first of three chained curves; it is in place before the processor is
    // made and is loaded here for mode 1.
    ASSERT_EQ(vorn->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 1);
    // Red: inverted; all channels: halved output window.
    const auto red = Level(1, 0, 2047, 1.0, 0, 1023);
    const auto all = Level(0, 0, 2047, 1.0, 0, 511);
    ASSERT_EQ(vorn->SetLuminanceLevel(1, &red), 1);
    // Setting the all-channel record also recomputes the red table, which is read only after this
    // call. For index 1024 the default gives 512, red gives trunc(2047 * 513 / 2048) = 512, and
    // the all-channel curve gives 256, which the shift halves to 128.
    ASSERT_EQ(vorn->SetLuminanceLevel(1, &all), 1);
    // H = all[red[default[i]]] >> 1 with default i / 2, red identity, all = 1023 (i + 1) / 2048.
    const std::vector<int16_t> h = vorn->HardwareTable(0);
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[2047], 255);  // default 1023 -> all 511
    EXPECT_EQ(h[1024], 128);  // default 512 -> all trunc(1023 * 513 / 2048) = 256
}

TEST(HardwareTables, KeloRedRecordSetsTheOtherDisplayChannels) {
    Rig rig;
    auto kelo = rig.Make(Model::Kelo);
    ASSERT_EQ(kelo->SetLUTMode(E_IP_LUT_SOFTWARE, 0), 1);
    // Gamma 2 moves the curve away from identity, under which entry 128 would stay 128 instead of
    // becoming 64.
    const auto red = Level(1, 0, 4095, 2.0, 0, 4095);
    ASSERT_EQ(kelo->SetLuminanceLevel(1, &red), 1);
    const std::vector<uint8_t> r = kelo->SoftwareTable8(0);
    EXPECT_EQ(kelo->SoftwareTable8(1), r);
    EXPECT_EQ(kelo->SoftwareTable8(2), r);
    EXPECT_EQ(r[128], 64);  // trunc(4095 * (2049 / 4096)^2) = 1024, scaled by 256 / 4096

    // A green record changes only the green display channel.
    const auto green = Level(2, 0, 4095, 1.0, 0, 2047);
    // Half the output range guarantees that the green table differs from the red one. Red is read
    // again to show that the copying goes only from red to the others.
    ASSERT_EQ(kelo->SetLuminanceLevel(1, &green), 1);
    EXPECT_EQ(kelo->SoftwareTable8(0), r);
    EXPECT_NE(kelo->SoftwareTable8(1), r);
}

TEST(HardwareTables, BoardFailureFailsTheLevelAndKeepsTheRecord) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    rig.board.FailWrites(kParamTableR, YUL_IO_ERROR);
    // The input low of 5 differs from the initial 0, so a record stored despite the failed write
    // would show in the read below.
    const auto red = Level(1, 5, 2047, 1.0, 0, 1023);
    EXPECT_EQ(vorn->SetLuminanceLevel(1, &red), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_BOARD_IO);
    tagCAM_IP_LEVEL_ADJUST_EX read{};
    read.channel = 1;
    vorn->GetLuminanceLevel(1, &read);
    EXPECT_EQ(read.inputLow, 0);
}

// With no board there is nothing to write, yet the call succeeds and the table is still computed.
// Output high 511 widens to 2047, and 2047 >> 2 is 511 again.
TEST(HardwareTables, WithoutABoardOnlyStored) {
    Rig rig(false);
    auto xalo = rig.Make(Model::Xalo);
    const auto red = Level(1, 0, 4095, 1.0, 0, 511);
    EXPECT_EQ(xalo->SetLuminanceLevel(1, &red), 1);
    EXPECT_EQ(xalo->HardwareTable(0)[4095], 511);
}

}  // namespace
