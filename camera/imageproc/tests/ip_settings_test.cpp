// Settings the camera applies in hardware: values per model, conversions and failure rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "camera/imageproc/matrix_coefficient.h"
#include "camera/imageproc/tests/imageproc_test_support.h"

namespace {

using namespace imageproc_test;

// The tests use these parameter numbers to look up what a processor wrote to the fake board, to
// plant values for it to read, and to make single writes fail.
constexpr int32_t kParamMatrix = 41;
constexpr int32_t kParamChromaKey = 42;
constexpr int32_t kParamSharpness = 43;
constexpr int32_t kParamNoiseReduction = 50;
constexpr int32_t kParamDarkTimes = 51;
constexpr int32_t kParamOBClamp = 52;
constexpr int32_t kParamColorLive = 55;
constexpr int32_t kParamColorStill = 63;
constexpr int32_t kParamOrientation = 65;
constexpr int32_t kParamProcess = 80;
constexpr int32_t kParamWeights = 89;

// The word holds the fraction in 1/128 steps in its low seven bits and the whole part from bit 8
// up, as a three-bit two's complement number. A negative value with a fraction therefore takes the
// next lower whole part and a positive fraction.
TEST(MatrixCoefficient, ToAndFromTheCameraWord) {
    struct Case {
        tagCAM_EST_DECIMAL decimal;
        uint16_t word;
    };
    // Worked through for -1.5: it equals -2 + 64/128, -2 is 6 in three bits, and 6 << 8 | 64 gives
    // 0x0640. The largest value is 3 << 8 | 127, or 0x037F.
    const Case cases[] = {
        {{0, 1, 64}, 0x0140},   // 1.5
        {{1, 1, 64}, 0x0640},   // -1.5: whole part -2, fraction 64
        {{1, 0, 64}, 0x0740},   // -0.5: whole part -1, fraction 64
        {{0, 3, 127}, 0x037F},  // the largest
        {{1, 4, 0}, 0x0400},    // the smallest
        {{0, 0, 0}, 0x0000},
        {{1, 2, 0}, 0x0600},    // -2 exactly borrows nothing
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsValidMatrixCoeff(c.decimal));
        EXPECT_EQ(ConvertToHardwareMatrixCoeff(c.decimal), c.word) << std::hex << c.word;
        // The way back has to undo the borrow: 0x0640 must come out as sign 1, whole part 1 and
        // fraction 64, not as the -2 stored in the word.
        const tagCAM_EST_DECIMAL back = ConvertToSoftwareMatrixCoeff(c.word);
        EXPECT_EQ(back.sign, c.word == 0 ? 0 : c.decimal.sign);
        EXPECT_EQ(back.integer, c.decimal.integer);
        EXPECT_EQ(back.fraction, c.decimal.fraction);
    }
}

// The range is lopsided, as in two's complement: -4 fits but +4 does not, since both would need
// the bits 0x0400. Sign has to be 0 or 1, and the whole part and the fraction carry no sign of
// their own.
TEST(MatrixCoefficient, ValuesTheWordCannotHoldAreInvalid) {
    const tagCAM_EST_DECIMAL bad[] = {
        {0, 4, 0},    // 4.0 would read back as -4
        {1, 4, 1},    // below -4
        {0, 1, 128},  // fraction out of its steps
        {0, 1, -1},   {0, -1, 0}, {2, 1, 0}, {0, 9, 0},
    };
    for (const auto& d : bad) EXPECT_FALSE(IsValidMatrixCoeff(d)) << d.sign << " " << d.integer << " " << d.fraction;
}

// Both matrices travel as twelve words in row order. Element [2][3] of the 3x4 matrix is word 2 *
// 4 + 3 = 11, and element [5][1] of the 6x2 key is word 5 * 2 + 1 = 11, so checking the last word
// of each proves the order of rows and columns.
TEST(ImageSettings, MatricesWriteTwelveWordsAndReadThemBack) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    tagCAM_EST_DECIMAL matrix[3][4] = {};
    matrix[0][0] = {0, 1, 64};
    matrix[2][3] = {1, 1, 64};
    ASSERT_EQ(vorn->Set3x4Matrix(1, matrix), 1);
    const auto words = rig.board.LastWrite(kParamMatrix);
    ASSERT_TRUE(words.has_value());
    ASSERT_EQ(words->size(), 12u);
    EXPECT_EQ((*words)[0], 0x0140);
    EXPECT_EQ((*words)[11], 0x0640);
    tagCAM_EST_DECIMAL read[3][4] = {};
    ASSERT_EQ(vorn->Get3x4Matrix(1, read), 1);
    EXPECT_EQ(read[2][3].sign, 1);
    EXPECT_EQ(read[2][3].integer, 1);
    EXPECT_EQ(read[2][3].fraction, 64);

    tagCAM_EST_DECIMAL key[6][2] = {};
    key[5][1] = {0, 3, 127};
    ASSERT_EQ(vorn->SetChromaKeyMatrix(1, key), 1);
    EXPECT_EQ((*rig.board.LastWrite(kParamChromaKey))[11], 0x037F);
}

TEST(ImageSettings, WithoutABoardEachMatrixKeepsItsOwnCoefficients) {
    Rig offline(false);
    auto vorn = offline.Make(Model::Vorn);
    tagCAM_EST_DECIMAL matrix[3][4] = {};
    matrix[1][1] = {1, 0, 64};
    tagCAM_EST_DECIMAL key[6][2] = {};
    key[4][0] = {0, 2, 3};
    ASSERT_EQ(vorn->Set3x4Matrix(1, matrix), 1);
    // The key is set last, and it too has twelve coefficients. In a store shared with the matrix,
    // its zero at flat position 5 would replace matrix[1][1], and the reads below would show it.
    ASSERT_EQ(vorn->SetChromaKeyMatrix(1, key), 1);
    tagCAM_EST_DECIMAL readMatrix[3][4] = {};
    tagCAM_EST_DECIMAL readKey[6][2] = {};
    ASSERT_EQ(vorn->Get3x4Matrix(1, readMatrix), 1);
    ASSERT_EQ(vorn->GetChromaKeyMatrix(1, readKey), 1);
    EXPECT_EQ(readMatrix[1][1].sign, 1);
    EXPECT_EQ(readMatrix[1][1].fraction, 64);
    EXPECT_EQ(readMatrix[0][0].integer, 0);
    EXPECT_EQ(readKey[4][0].integer, 2);
    EXPECT_EQ(readKey[4][0].fraction, 3);
    EXPECT_EQ(readKey[1][1].fraction, 0);
    // A null target is refused even with no board to ask. The matrices answer with
    // CAM_ERROR_BAD_CALL, while the noise reduction and clamp getters tested further down answer a
    // null target with CAM_ERROR_REFUSED.
    EXPECT_EQ(vorn->Get3x4Matrix(1, nullptr), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_BAD_CALL);
}

// One bad coefficient refuses the whole matrix before the first write, so the camera never holds
// half of a new one. A fraction of 200 is 0xC8, which would spill into bit 7 if it were merely
// merged into the word.
TEST(ImageSettings, MatrixCoefficientsOutOfRangeAreRefusedNotWrapped) {
    Rig rig;
    auto xalo = rig.Make(Model::Xalo);
    tagCAM_EST_DECIMAL matrix[3][4] = {};
    matrix[1][2] = {0, 4, 0};
    EXPECT_EQ(xalo->Set3x4Matrix(1, matrix), 0);
    EXPECT_EQ(LastError(*xalo), CAM_ERROR_BAD_CALL);
    tagCAM_EST_DECIMAL key[6][2] = {};
    key[0][0] = {0, 0, 200};
    EXPECT_EQ(xalo->SetChromaKeyMatrix(1, key), 0);
    EXPECT_TRUE(rig.board.Writes().empty());
}

TEST(ImageSettings, MatricesAndProcessNeedAConfiguredHead) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    // The status changes after the processor was made, so the calls have to ask for it each time
    // and cannot rely on what held at construction. The zero matrices are valid in themselves,
    // which leaves the head as the reason for the failures.
    rig.board.SetFpgaStatus(E_FPGA_NOT_CONFIGURED);
    tagCAM_EST_DECIMAL matrix[3][4] = {};
    tagCAM_EST_DECIMAL key[6][2] = {};
    int32_t mask = 0;
    EXPECT_EQ(vorn->Set3x4Matrix(1, matrix), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_NO_HEAD);
    EXPECT_EQ(vorn->Get3x4Matrix(1, matrix), 0);
    EXPECT_EQ(vorn->GetChromaKeyMatrix(1, key), 0);
    EXPECT_EQ(vorn->SetProcess(1, 3), 0);
    EXPECT_EQ(vorn->GetProcess(1, &mask), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_NO_HEAD);
    EXPECT_TRUE(rig.board.Writes().empty());
}

TEST(ImageSettings, ProcessMaskIsWrittenInverted) {
    Rig rig;
    auto kelo = rig.Make(Model::Kelo);
    ASSERT_EQ(kelo->SetProcess(1, 0), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamProcess), std::vector<uint16_t>{0x3F});
    ASSERT_EQ(kelo->SetProcess(1, 0x3F), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamProcess), std::vector<uint16_t>{0});
    // 0x35 is 110101 in binary, and inverted within six bits it is 001010, or 0x0A. Inverting the
    // whole integer would also set the bits above the sixth and give a negative mask.
    rig.board.SetValue(kParamProcess, {0x35});
    int32_t mask = 0;
    ASSERT_EQ(kelo->GetProcess(1, &mask), 1);
    EXPECT_EQ(mask, 0x0A);
}

// The orientation lives in two places, the camera and the coordinates converter, and they must not
// drift apart. A refused value therefore has to leave the converter at the last accepted one, here
// 2 for the mirrored image.
TEST(ImageSettings, OrientationGoesToTheCameraAndTheConverter) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    ASSERT_EQ(vorn->SetOrientation(1, CAM_IP_ORIENT_MIRROR, 99), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamOrientation), std::vector<uint16_t>{2});
    int32_t converted = -1;
    rig.converter.GetLVOrientation(&converted);
    EXPECT_EQ(converted, 2);
    EXPECT_EQ(vorn->SetOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(4), 0), 0);
    EXPECT_EQ(LastError(*vorn), 56);
    rig.converter.GetLVOrientation(&converted);
    EXPECT_EQ(converted, 2);
    // From here the value is legal but the write fails. The getter must go on reporting the
    // mirrored image, the last orientation that the camera accepted.
    rig.board.FailWrites(kParamOrientation, YUL_IO_ERROR);
    EXPECT_EQ(vorn->SetOrientation(1, CAM_IP_ORIENT_FLIP, 0), 0);
    tagCAM_IP_ORIENTATION stored{};
    int32_t untouched = 1234;
    ASSERT_EQ(vorn->GetOrientation(1, &stored, &untouched), 1);
    EXPECT_EQ(stored, CAM_IP_ORIENT_MIRROR);
    // The third argument of the getter is left as the caller set it, so callers cannot take a
    // result from it.
    EXPECT_EQ(untouched, 1234);
}

TEST(ImageSettings, SharpnessPerModel) {
    struct Case {
        Model model;
        int32_t sharpness;
        int32_t written;  // -1: refused with 57
    };
    // The codes differ by model. In the cases here Vorn and Xalo shift the setting left by four
    // bits, so 2 becomes 0x20, while Kelo follows no such formula: 0 is written as 2, 1 as 3 and 3
    // as 0.
    const Case cases[] = {
        {Model::Kelo, 0, 2}, {Model::Kelo, 1, 3}, {Model::Kelo, 3, 0}, {Model::Kelo, 5, 5}, {Model::Kelo, 6, -1},
        {Model::Vorn, 0, 0}, {Model::Vorn, 2, 0x20}, {Model::Vorn, 3, -1}, {Model::Xalo, 1, 0x10}, {Model::Xalo, -1, -1},
    };
    for (const Case& c : cases) {
        // A new rig for each case, because a refused setting is expected to leave the starting
        // sharpness of 1, which an earlier accepted case would have changed.
        Rig rig;
        auto processor = rig.Make(c.model);
        const int result = processor->SetSharpness(1, static_cast<tagCAM_IP_SHARPNESS>(c.sharpness));
        tagCAM_IP_SHARPNESS stored{};
        processor->GetSharpness(1, &stored);
        if (c.written < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(LastError(*processor), 57);
            EXPECT_EQ(stored, 1);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(rig.board.LastWrite(kParamSharpness), std::vector<uint16_t>{static_cast<uint16_t>(c.written)})
                << ModelName(c.model) << " " << c.sharpness;
            // The getter answers with the caller's number and not the code on the board: Kelo's 3
            // is written as 0 and still reads as 3.
            EXPECT_EQ(stored, c.sharpness);
        }
    }
}

TEST(ImageSettings, ColourModesPerModel) {
    struct Case {
        Model model;
        int32_t color;
        bool accepted;
    };
    // The accepted modes are a set for each model and not one common range: Xalo takes 4 and 5 but
    // not 2, and Kelo refuses 0, which Vorn takes.
    const Case cases[] = {
        {Model::Kelo, 0, false}, {Model::Kelo, 1, true}, {Model::Kelo, 3, true},  {Model::Kelo, 4, false},
        {Model::Vorn, 0, true},  {Model::Vorn, 1, true}, {Model::Vorn, 4, false}, {Model::Xalo, 4, true},
        {Model::Xalo, 5, true},  {Model::Xalo, 2, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        auto processor = rig.Make(c.model);
        const int result = processor->SetColor(1, static_cast<tagCAM_IP_COLOR_MODE>(c.color));
        EXPECT_EQ(result, c.accepted ? 1 : 0) << ModelName(c.model) << " " << c.color;
        if (c.accepted) {
            std::vector<int32_t> written;
            for (const auto& w : rig.board.Writes()) written.push_back(w.parameter);
            // One call sets the mode for both the live and the still image, live first. A refused
            // mode must stop before the first of the two writes, or the pair would disagree when
            // read back.
            EXPECT_EQ(written, (std::vector<int32_t>{kParamColorLive, kParamColorStill}));
            EXPECT_EQ(rig.board.LastWrite(kParamColorStill), std::vector<uint16_t>{static_cast<uint16_t>(c.color)});
        } else {
            EXPECT_EQ(LastError(*processor), 58);
            EXPECT_TRUE(rig.board.Writes().empty());
        }
    }
}

TEST(ImageSettings, ColourReadBack) {
    struct Case {
        Model model;
        uint16_t live;
        uint16_t still;
        int32_t error;  // 0: read as `live`
    };
    // Error 118 stands for a pair that does not match, 121 for a matching pair whose mode the
    // model lacks. Xalo reads live 4 with still 0 as mode 4, yet the reverse, live 0 with still 4,
    // is a mismatch.
    const Case cases[] = {
        {Model::Vorn, 1, 1, 0},   {Model::Vorn, 1, 0, 118}, {Model::Vorn, 2, 2, 121},
        {Model::Xalo, 4, 0, 0},   {Model::Xalo, 0, 4, 118}, {Model::Xalo, 5, 5, 0},
        {Model::Kelo, 2, 2, 0},   {Model::Kelo, 0, 0, 121},
    };
    for (const Case& c : cases) {
        Rig rig;
        auto processor = rig.Make(c.model);
        // The values are planted on the board directly, so the getter also meets modes that
        // SetColor would have refused, such as 0 on Kelo.
        rig.board.SetValue(kParamColorLive, {c.live});
        rig.board.SetValue(kParamColorStill, {c.still});
        tagCAM_IP_COLOR_MODE color{};
        const int result = processor->GetColor(1, &color);
        if (c.error == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(color, c.live);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(LastError(*processor), c.error) << ModelName(c.model) << " " << c.live << "/" << c.still;
        }
    }
}

TEST(ImageSettings, NoiseReductionIsStoredOnlyOnceTheCameraTookIt) {
    Rig boardRig;
    auto kelo = boardRig.Make(Model::Kelo);
    ASSERT_EQ(kelo->SetNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(3)), 1);
    // Mode 3 is the one that makes this answer 1, so the answer also tells which mode the
    // processor has stored when the next write fails.
    EXPECT_EQ(kelo->IsDrakImageOnly(), 1);
    EXPECT_EQ(boardRig.board.LastWrite(kParamNoiseReduction), std::vector<uint16_t>{3});

    boardRig.board.FailWrites(kParamNoiseReduction, YUL_IO_ERROR);
    EXPECT_EQ(kelo->SetNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(1)), 0);
    EXPECT_EQ(LastError(*kelo), CAM_ERROR_BOARD_IO);
    EXPECT_EQ(kelo->IsDrakImageOnly(), 1);  // still the mode the camera has

    boardRig.board.FailWrites(kParamDarkTimes, YUL_IO_ERROR);
    EXPECT_EQ(kelo->SetDarkImageTimes(1, 4), 0);
    // Without a board the processor itself keeps the number of dark images. It starts at 1 and
    // then follows the setter.
    Rig offline(false);
    auto alone = offline.Make(Model::Kelo);
    int32_t times = 0;
    ASSERT_EQ(alone->GetDarkImageTimes(1, &times), 1);
    EXPECT_EQ(times, 1);
    ASSERT_EQ(alone->SetDarkImageTimes(1, 8), 1);
    ASSERT_EQ(alone->GetDarkImageTimes(1, &times), 1);
    EXPECT_EQ(times, 8);
}

TEST(ImageSettings, NoiseReductionAndDarkFramesValues) {
    Rig rig;
    auto kelo = rig.Make(Model::Kelo);
    EXPECT_EQ(kelo->SetNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(4)), 0);
    EXPECT_EQ(LastError(*kelo), 61);
    // Only 1, 2, 4 and 8 dark images are accepted. The bad values lie just below, between and
    // above these, so a plain range check from 1 to 8 would let 3 and 5 through.
    for (int32_t bad : {0, 3, 5, 16}) {
        EXPECT_EQ(kelo->SetDarkImageTimes(1, bad), 0);
        EXPECT_EQ(LastError(*kelo), 62);
    }
    for (int32_t good : {1, 2, 4, 8}) EXPECT_EQ(kelo->SetDarkImageTimes(1, good), 1);
    tagCAM_IP_NOISE_REDUCTION reduction{};
    int32_t times = 0;
    EXPECT_EQ(kelo->GetNoiseReduction(1, nullptr), 0);
    EXPECT_EQ(LastError(*kelo), CAM_ERROR_REFUSED);
    // The getters check what the camera reports as well. An impossible value there gives
    // CAM_ERROR_CAMERA_UNKNOWN, unlike 61 or 62, which tell the caller that its own argument was
    // wrong.
    rig.board.SetValue(kParamNoiseReduction, {7});
    EXPECT_EQ(kelo->GetNoiseReduction(1, &reduction), 0);
    EXPECT_EQ(LastError(*kelo), CAM_ERROR_CAMERA_UNKNOWN);
    rig.board.SetValue(kParamDarkTimes, {3});
    EXPECT_EQ(kelo->GetDarkImageTimes(1, &times), 0);
    EXPECT_EQ(LastError(*kelo), CAM_ERROR_CAMERA_UNKNOWN);
    rig.board.SetValue(kParamDarkTimes, {2});
    ASSERT_EQ(kelo->GetDarkImageTimes(1, &times), 1);
    EXPECT_EQ(times, 2);

    // These processors share the rig, whose board still holds a valid count of 2 dark images. The
    // refusal therefore comes from the model and not from what the board contains.
    for (Model model : {Model::Vorn, Model::Xalo}) {
        auto colour = rig.Make(model);
        EXPECT_EQ(colour->SetNoiseReduction(1, static_cast<tagCAM_IP_NOISE_REDUCTION>(1)), 0);
        EXPECT_EQ(LastError(*colour), CAM_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(colour->GetDarkImageTimes(1, &times), 0);
        EXPECT_EQ(LastError(*colour), CAM_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(colour->IsDrakImageOnly(), 0);
    }
}

TEST(ImageSettings, OBClampIsReadAndKept) {
    Rig rig;
    for (Model model : {Model::Kelo, Model::Xalo}) {
        auto processor = rig.Make(model);
        int32_t clamp = 0;
        rig.board.SetValue(kParamOBClamp, {64});
        ASSERT_EQ(processor->GetOBClamp(1, &clamp), 1);
        EXPECT_EQ(clamp, 64);
        EXPECT_EQ(processor->GetOBClamp(1, nullptr), 0);
        EXPECT_EQ(LastError(*processor), CAM_ERROR_REFUSED);
    }
    auto vorn = rig.Make(Model::Vorn);
    int32_t clamp = 0;
    EXPECT_EQ(vorn->GetOBClamp(1, &clamp), 0);
    EXPECT_EQ(LastError(*vorn), CAM_ERROR_NOT_SUPPORTED);
    Rig offline(false);
    auto kelo = offline.Make(Model::Kelo);
    // With no board to read, the clamp comes from the processor's own starting value, 80.
    ASSERT_EQ(kelo->GetOBClamp(1, &clamp), 1);
    EXPECT_EQ(clamp, 80);
}

// A weight is a fixed-point number in 1/256 steps: 1.99 * 256 = 509.44 becomes 509, or 0x1FD, and
// 0x1C0 is 448 / 256 = 1.75.
TEST(ImageSettings, CustomMonochromeWeights) {
    EXPECT_EQ(CImageProcesserXalo::EncodeWeight(1.0), 0x100);
    EXPECT_EQ(CImageProcesserXalo::EncodeWeight(0.5), 0x080);
    EXPECT_EQ(CImageProcesserXalo::EncodeWeight(1.99), 0x1FD);
    EXPECT_DOUBLE_EQ(CImageProcesserXalo::DecodeWeight(0x1C0), 1.75);
    Rig rig;
    auto xalo = rig.Make(Model::Xalo);
    ASSERT_EQ(xalo->SetCustomBWCoefficient(1.0, 0.5, 1.99), 1);
    EXPECT_EQ(rig.board.LastWrite(kParamWeights), (std::vector<uint16_t>{0x100, 0x080, 0x1FD}));
    // 2.0 is the first value past the top of the range. NaN compares false with everything, so a
    // check that only asks whether a weight is too small or too large would accept it.
    for (double bad : {2.0, -0.01, std::nan("")}) {
        EXPECT_EQ(xalo->SetCustomBWCoefficient(0.3, bad, 0.1), 0);
        EXPECT_EQ(LastError(*xalo), 136);
    }
    double r = 0, b = 0;
    // A null output is skipped here and the other two are still filled in. They hold the weights
    // from before the refused calls, and blue comes back as 509 / 256, about 1.988, hence the
    // tolerance of one step.
    ASSERT_EQ(xalo->GetCustomBWCoefficient(&r, nullptr, &b), 1);
    EXPECT_DOUBLE_EQ(r, 1.0);
    EXPECT_NEAR(b, 1.99, 1.0 / 256);
    for (Model model : {Model::Kelo, Model::Vorn}) {
        auto other = rig.Make(model);
        EXPECT_EQ(other->SetCustomBWCoefficient(1, 1, 1), 0);
        EXPECT_EQ(LastError(*other), CAM_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(other->GetCustomBWCoefficient(&r, &r, &r), 0);
    }
}

TEST(ImageSettings, ColourSpaceHasOneValue) {
    Rig rig;
    auto vorn = rig.Make(Model::Vorn);
    EXPECT_EQ(vorn->SetColorSpace(static_cast<tagCAM_IP_COLOR_SPACE_MODE>(0)), 1);
    EXPECT_EQ(vorn->SetColorSpace(static_cast<tagCAM_IP_COLOR_SPACE_MODE>(1)), 0);
    EXPECT_EQ(LastError(*vorn), 151);
    // The getter has to overwrite this 5, so the 0 checked below cannot be left over from the
    // initial value.
    tagCAM_IP_COLOR_SPACE_MODE space = static_cast<tagCAM_IP_COLOR_SPACE_MODE>(5);
    ASSERT_EQ(vorn->GetColorSpace(&space), 1);
    EXPECT_EQ(space, 0);
    EXPECT_TRUE(rig.board.Writes().empty());
}

TEST(ImageSettings, CallModeOtherThanOneIsRefusedEverywhere) {
    Rig rig;
    auto kelo = rig.Make(Model::Kelo);
    tagCAM_IP_ORIENTATION orientation{};
    tagCAM_IP_SHARPNESS sharpness{};
    tagCAM_IP_COLOR_MODE color{};
    tagCAM_EST_DECIMAL matrix[3][4] = {};
    int32_t value = 0;
    tagCAM_IP_NOISE_REDUCTION reduction{};
    // Each entry fixes all arguments but the call mode. A bad setting would give its own code,
    // such as 57 for sharpness or 61 for noise reduction, so CAM_ERROR_BAD_CALL shows that the
    // mode was what got refused.
    const std::function<int(int)> calls[] = {
        [&](int m) { return kelo->SetOrientation(m, CAM_IP_ORIENT_NONE, 0); },
        [&](int m) { return kelo->GetOrientation(m, &orientation, nullptr); },
        [&](int m) { return kelo->SetSharpness(m, sharpness); },
        [&](int m) { return kelo->GetSharpness(m, &sharpness); },
        [&](int m) { return kelo->SetColor(m, static_cast<tagCAM_IP_COLOR_MODE>(1)); },
        [&](int m) { return kelo->GetColor(m, &color); },
        [&](int m) { return kelo->Set3x4Matrix(m, matrix); },
        [&](int m) { return kelo->SetProcess(m, 1); },
        [&](int m) { return kelo->GetProcess(m, &value); },
        [&](int m) { return kelo->SetNoiseReduction(m, reduction); },
        [&](int m) { return kelo->GetDarkImageTimes(m, &value); },
        [&](int m) { return kelo->GetOBClamp(m, &value); },
    };
    for (const auto& call : calls) {
        for (int mode : {0, 2, -1}) {
            EXPECT_EQ(call(mode), 0);
            EXPECT_EQ(LastError(*kelo), CAM_ERROR_BAD_CALL);
        }
    }
    // Checked once after all the calls: no setter may reach the board before it has looked at the
    // mode.
    EXPECT_TRUE(rig.board.Writes().empty());
}

}  // namespace
