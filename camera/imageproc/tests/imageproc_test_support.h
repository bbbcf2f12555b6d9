/*
 * Builds image processors of three models for tests, all wired to one fake board, one coordinates
 * converter and one error converter held in a rig. Parts hands out plain pointers to these
 * members, so a rig has to outlive the processors made from it. Make passes the rig's environment
 * to the constructor, which is why the tests write curve files and change settings before calling
 * it. A rig built without a board puts null in the board's place, for the error converter as well
 * as the processors.
 */
#pragma once
// Test rig of the image processor: a fake board, the camera's converters and a curve folder in
// the test's own scratch folder.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camera/core/coordinates_converter.h"
#include "camera/core/error_converter.h"
#include "camera/core/tests/support/fake_board.h"
#include "camera/core/tests/support/part_test_support.h"
#include "camera/imageproc/image_processer_kelo.h"
#include "camera/imageproc/image_processer_vorn.h"
#include "camera/imageproc/image_processer_xalo.h"
#include "platform/tests/support/test_env.h"

namespace imageproc_test {

inline constexpr int32_t kParamTableR = 44;
inline constexpr int32_t kParamTableG = 45;
inline constexpr int32_t kParamTableB = 46;
inline constexpr int32_t kParamTableBayer = 47;
inline constexpr int32_t kParamContrast = 48;

enum class Model { Kelo, Vorn, Xalo };

inline const char* ModelName(Model model) {
    switch (model) {
    case Model::Kelo: return "Kelo";
    case Model::Vorn: return "Vorn";
    case Model::Xalo: return "Xalo";
    }
    return "?";
}

struct Rig {
    explicit Rig(bool withBoard = true) : hasBoard(withBoard) {
        // Members are destroyed in reverse order of declaration, so errors goes before the board
        // it points to.
        errors = std::make_unique<CErrorConverterZeph>(withBoard ? &board : nullptr);
        environment.curveFolder = testenv::makeTempFolder("curves");
    }
    tagIMAGEPROC_PARTS Parts() { return {hasBoard ? &board : nullptr, &converter, errors.get()}; }

    std::unique_ptr<CImageProcesserZeph> Make(Model model) {
        switch (model) {
        case Model::Kelo: return std::make_unique<CImageProcesserKelo>(Parts(), environment);
        case Model::Vorn: return std::make_unique<CImageProcesserVorn>(Parts(), environment);
        case Model::Xalo: return std::make_unique<CImageProcesserXalo>(Parts(), environment);
        }
        // Reached only by a value outside the enumerators; without a default case, compilers can
        // warn about a model left out.
        return nullptr;
    }

    // Writes a curve file into the rig's curve folder.
    void WriteFile(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next call.
        std::ofstream(environment.curveFolder + "/" + name, std::ios::binary) << text;
    }

    camera_test::FakeBoard board;
    bool hasBoard;
    CCoordinatesConverterVorn converter;
    std::unique_ptr<CErrorConverterZeph> errors;
    ImageProcessorEnvironment environment;
};

// Lines "i R G B Bayer" for entries 0 to count - 1, with value(i) in every column.
template <typename Value>
std::string CurveText(int32_t count, Value value) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = value(i);
        // With value(i) = 4095 - i, entry 1 becomes "1 4094 4094 4094 4094".
        text += std::to_string(i) + " " + std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + " " +
                std::to_string(v) + "\n";
    }
    return text;
}

using camera_test::LastError;

inline std::vector<int16_t> AsShorts(const std::vector<uint16_t>& words) {
    // Words above 32767 turn negative, for example 65535 into -1.
    return std::vector<int16_t>(words.begin(), words.end());
}

}  // namespace imageproc_test
