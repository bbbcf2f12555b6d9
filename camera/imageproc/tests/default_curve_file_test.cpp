// Default-curve files: which file each model reads, and every way a file can fail.
#include <gtest/gtest.h>

#include "camera/imageproc/builtin_curves.h"
#include "camera/imageproc/tests/imageproc_test_support.h"

namespace {

using namespace imageproc_test;

// A curve that differs from every built-in one: 4095 - i.
int32_t Reversed(int32_t i) { return 4095 - i; }

// Gives each test a fresh Kelo processor and the rig that supplies its files.
class DefaultCurveFile : public testing::Test {
protected:
    // Must stay declared before kelo, which is made from it: members are built in this order and
    // destroyed in reverse.
    Rig rig;
    std::unique_ptr<CImageProcesserZeph> kelo = rig.Make(Model::Kelo);

    // Compares every entry, so one value left over from a file fails it. Tables 0 to 2 must all
    // equal the RGB curve and table 3 the Bayer curve.
    void ExpectBuiltin(int32_t contrast) {
        const BuiltinCurve builtin = GetBuiltinCurve(IpModel::Kelo, contrast);
        for (int t = 0; t < 3; ++t) {
            const std::vector<int16_t> d = kelo->DefaultCurve(t);
            ASSERT_TRUE(std::equal(d.begin(), d.end(), builtin.rgb.begin())) << "table " << t;
        }
        const std::vector<int16_t> bayer = kelo->DefaultCurve(3);
        EXPECT_TRUE(std::equal(bayer.begin(), bayer.end(), builtin.bayer.begin()));
    }
};

// The reversed curve starts at 4095 and ends at 0, the opposite of the built-in curves, so entries
// from a fallback could not pass: entry 1000 must be 4095 - 1000 = 3095.
TEST_F(DefaultCurveFile, AFullFileLoadsCompletely) {
    rig.WriteFile("DefaultLutKelomo.dat", CurveText(4096, Reversed));
    EXPECT_EQ(kelo->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 1);
    EXPECT_EQ(kelo->DefaultLUTFileName(), "DefaultLutKelomo.dat");
    for (int t = 0; t < 4; ++t) {
        const std::vector<int16_t> d = kelo->DefaultCurve(t);
        EXPECT_EQ(d[0], 4095);
        EXPECT_EQ(d[1000], 3095);
        EXPECT_EQ(d[4095], 0);
    }
}

// A bad line anywhere discards the whole file. Several cases put good reversed lines ahead of the
// bad one, so keeping those lines would show up in ExpectBuiltin.
TEST_F(DefaultCurveFile, BadFilesFallBackToTheBuiltinCurveWhole) {
    struct Case {
        const char* what;
        std::string text;
    };
    std::string wrongIndex = CurveText(4096, Reversed);
    // The space in the search text matters: it matches the line of index 7 but not those of 70 or
    // 700.
    wrongIndex.replace(wrongIndex.find("\n7 "), 3, "\n8 ");  // line 7 claims index 8
    std::string tooFew = CurveText(50, Reversed) + "50 1 2 3\n" + CurveText(10, Reversed);
    const Case cases[] = {
        {"wrong index", wrongIndex},
        {"value 4096", CurveText(10, Reversed) + "10 4096 0 0 0\n"},
        {"negative value", "0 0 -1 0 0\n"},
        {"four numbers", tooFew},
        {"blank line", CurveText(5, Reversed) + "\n" + CurveText(5, Reversed)},
        {"not numbers", "zero one two three four\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.WriteFile("DefaultLutHighKelomo.dat", c.text);
        // Falling back still counts as success, so the result is 1 for every bad file.
        EXPECT_EQ(kelo->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(2)), 1);
        ExpectBuiltin(2);
    }
}

// 4095 is the largest value a Kelo file may hold; the bad-file cases show 4096 being refused.
TEST_F(DefaultCurveFile, ValueOfFullScaleIsAccepted) {
    rig.WriteFile("DefaultLutKelomo.dat", "0 4095 4095 4095 4095\n");
    kelo->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(1));
    EXPECT_EQ(kelo->DefaultCurve(0)[0], 4095);
    // A new processor's default tables start as the identity, and a one-line file replaces entry 0
    // alone.
    EXPECT_EQ(kelo->DefaultCurve(0)[1], 1);  // the rest kept its identity
}

TEST_F(DefaultCurveFile, AShortFileChangesOnlyItsLines) {
    // First a full built-in curve, then a file of 100 lines over it.
    kelo->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(1));
    const std::vector<int16_t> before = kelo->DefaultCurve(0);
    rig.WriteFile("DefaultLutLowKelomo.dat", CurveText(100, Reversed));
    kelo->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(0));
    const std::vector<int16_t> after = kelo->DefaultCurve(0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(after[i], Reversed(i)) << i;
    // The rest comes from the curve loaded before, here the normal one. The built-in low curve is
    // not put underneath, so the result depends on what was loaded earlier.
    for (int i = 100; i < 4096; ++i) ASSERT_EQ(after[i], before[i]) << i;
}

TEST_F(DefaultCurveFile, LinesBeyondTheTableAreIgnored) {
    rig.WriteFile("DefaultLutKelomo.dat", CurveText(4096, Reversed) + "4096 junk\n");
    kelo->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(1));
    // Entry 4095 is 0 only if the file was accepted. Had the extra line been parsed, its junk
    // would have forced the built-in curve, which ends at 4095.
    EXPECT_EQ(kelo->DefaultCurve(0)[4095], 0);
}

TEST_F(DefaultCurveFile, AMissingFileGivesTheBuiltinCurve) {
    EXPECT_EQ(kelo->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(0)), 1);
    ExpectBuiltin(0);
    // The return value and the error both look like a normal load, so a caller cannot tell from
    // them that the file was missing.
    EXPECT_EQ(LastError(*kelo), 0);  // no warning is stored
}

TEST(DefaultCurveFileNames, PerModelAndContrast) {
    struct Case {
        Model model;
        int32_t contrast;
        const char* name;
    };
    const Case cases[] = {
        {Model::Kelo, 0, "DefaultLutLowKelomo.dat"},  {Model::Kelo, 1, "DefaultLutKelomo.dat"},
        {Model::Kelo, 2, "DefaultLutHighKelomo.dat"}, {Model::Kelo, 3, "DefaultLutLinearKelomo.dat"},
        {Model::Kelo, 7, "DefaultLutKelomo.dat"},     {Model::Vorn, 0, "DefaultLutLowVorn.dat"},
        {Model::Vorn, 1, "DefaultLutVorn.dat"},       {Model::Vorn, 2, "DefaultLutHighVorn.dat"},
        {Model::Xalo, 0, "DefaultLutLowXalo.dat"},    {Model::Xalo, 1, "DefaultLutXalo.dat"},
        {Model::Xalo, 2, "DefaultLutHighXalo.dat"},   {Model::Xalo, 3, "DefaultLutLinearXalo.dat"},
        {Model::Xalo, -2, "DefaultLutXalo.dat"},
    };
    // No files are written in this test, so the names must be set even when nothing can be opened.
    Rig rig;
    for (const Case& c : cases) {
        // Each case needs a new processor, because the initial name is checked before the first
        // read replaces it. That name is the Vorn one for every model.
        auto processor = rig.Make(c.model);
        EXPECT_EQ(processor->DefaultLUTFileName(), "DefaultLutVorn.dat");  // the initial text
        processor->ReadDefaultLUTFile(static_cast<tagCAM_IP_CONTRAST_MODE>(c.contrast));
        EXPECT_EQ(processor->DefaultLUTFileName(), c.name) << ModelName(c.model) << " " << c.contrast;
    }
}

TEST(ContrastMode, LoadsTheCurveAndTellsTheCamera) {
    Rig rig;
    rig.WriteFile("DefaultLutVorn.dat", CurveText(2048, [](int32_t i) { return 2047 - i; }));
    auto vorn = rig.Make(Model::Vorn);
    ASSERT_EQ(vorn->SetContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 1);
    // The file's reversed curve puts 2047 at entry 0, where the built-in curve has 0, so this
    // proves the file was used.
    EXPECT_EQ(vorn->DefaultCurve(3)[0], 2047);
    EXPECT_EQ(rig.board.LastWrite(kParamContrast), std::vector<uint16_t>{1});

    // Emptying the log lets the last check of this block prove that neither refused call reached
    // the camera: Vorn has no mode 3, and a first argument of 0 is a bad call.
    rig.board.ClearWrites();
    EXPECT_EQ(vorn->SetContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(3)), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_REFUSED);
    EXPECT_EQ(vorn->SetContrastMode(0, static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_BAD_CALL);
    EXPECT_TRUE(rig.board.Writes().empty());

    auto xalo = rig.Make(Model::Xalo);
    // The same mode that Vorn refuses is valid for Xalo and goes to the camera unchanged.
    EXPECT_EQ(xalo->SetContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(3)), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamContrast), std::vector<uint16_t>{3});
}

TEST(ContrastMode, ReadBack) {
    Rig rig;
    auto kelo = rig.Make(Model::Kelo);
    tagCAM_IP_CONTRAST_MODE contrast{};
    rig.board.SetValue(kParamContrast, {2});
    ASSERT_EQ(kelo->GetContrastMode(1, &contrast), 1);
    EXPECT_EQ(contrast, 2);
    // 4 is the first word above the known modes 0 to 3, so the read itself works but the value is
    // refused with error 60, CAM_ERROR_IP_CONTRAST_READ.
    rig.board.SetValue(kParamContrast, {4});
    EXPECT_EQ(kelo->GetContrastMode(1, &contrast), 0);
    EXPECT_EQ(LastError(*kelo), 60);
    // A read that fails on the board reports the board's own error instead of the contrast error.
    rig.board.FailReads(kParamContrast, YUL_TIMEOUT);
    EXPECT_EQ(kelo->GetContrastMode(1, &contrast), 0);
    EXPECT_EQ(LastError(*kelo), CAM_ERROR_BOARD_TIMEOUT);
}

}  // namespace
