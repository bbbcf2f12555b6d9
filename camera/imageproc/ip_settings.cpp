// Settings the camera applies in its own hardware: orientation, sharpness, colour mode, the
// colour and chroma-key matrices, the processing steps and the colour space.
#include <algorithm>

#include "board/boards/virtual_camera.h"
#include "camera/core/camera_parameters.h"
#include "camera/core/coordinates_converter.h"
#include "camera/imageproc/image_processer_zeph.h"
#include "camera/imageproc/key_table.h"
#include "camera/imageproc/matrix_coefficient.h"

namespace {

// Checks settings, passes them to the camera as parameter words and remembers what was accepted.
// Setters that reach the camera share one order: lock, Ready with call mode 1, validate, write,
// and only then store the member, so a failed write leaves the remembered value alone. Orientation
// and sharpness are answered from the members, while colour mode, matrices, processing mask and OB
// clamp are read from the camera when there is a board. The model hooks supply the permitted
// ranges and camera values for sharpness and colour. A colour change also marks the software
// tables as out of date.
constexpr int32_t kMatrixWords = 12;

// Orientation to camera value.
constexpr KeyValue kOrientations[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {kKeyTableEnd, 0}};

}  // namespace

int CImageProcesserZeph::SetOrientation(int mode, tagCAM_IP_ORIENTATION orientation, int32_t) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    int32_t value = 0;
    // FindKey doubles as the range check: an orientation missing from the table is refused before
    // anything is written.
    if (!FindKey(kOrientations, orientation, &value)) return Fail(CAM_ERROR_IP_ORIENTATION);
    const auto word = static_cast<uint16_t>(value);
    if (!m_params.Write(cam_param::Orientation, &word, 2)) return 0;
    m_orientation = orientation;
    // Told only after the write has succeeded, so the coordinate conversion stays in step with the
    // orientation the camera accepted.
    if (m_converter) m_converter->SetLVOrientation(orientation);
    return 1;
}

int CImageProcesserZeph::GetOrientation(int mode, tagCAM_IP_ORIENTATION* orientation, int32_t*) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!orientation) return Fail(CAM_ERROR_BAD_CALL);
    *orientation = m_orientation;
    return 1;
}

int CImageProcesserZeph::SetSharpness(int mode, tagCAM_IP_SHARPNESS sharpness) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (IsOutsizeIPSharpnessParam(sharpness)) return Fail(CAM_ERROR_IP_SHARPNESS);
    // The range hook has to pass first, so this mapping only sees values the model accepts.
    const uint16_t value = GetIPSharpnessValueFW(sharpness);
    if (!m_params.Write(cam_param::Sharpness, &value, 2)) return 0;
    m_sharpness = sharpness;
    return 1;
}

int CImageProcesserZeph::GetSharpness(int mode, tagCAM_IP_SHARPNESS* sharpness) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!sharpness) return Fail(CAM_ERROR_BAD_CALL);
    *sharpness = m_sharpness;
    return 1;
}

int CImageProcesserZeph::SetColor(int mode, tagCAM_IP_COLOR_MODE color) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (IsOutsideIPColorParam(color)) return Fail(CAM_ERROR_IP_COLOR);
    const uint16_t value = GetIPColorValueFW(color);
    // Live and still images have separate parameters that receive the same word. m_colorMode
    // changes only when both writes succeed.
    if (!m_params.Write(cam_param::ColorLive, &value, 2) || !m_params.Write(cam_param::ColorStill, &value, 2)) return 0;
    m_colorMode = color;
    // The colour mode selects between the raw form (modes 2 and 3) and the curve form in
    // CalcSWLUTInto, so tables computed for the old mode must not count as current.
    SoftwareInputsChanged();
    return 1;
}

int CImageProcesserZeph::GetColor(int mode, tagCAM_IP_COLOR_MODE* color) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!color) return Fail(CAM_ERROR_BAD_CALL);
    if (!HasBoard()) {
        *color = m_colorMode;
        return 1;
    }
    uint16_t live = 0;
    uint16_t still = 0;
    if (!m_params.Read(cam_param::ColorLive, &live, 2) || !m_params.Read(cam_param::ColorStill, &still, 2)) return 0;
    // Only the live word is decoded below, so the model first has to confirm that the still word
    // agrees with it.
    if (!CheckColorModeLVAndSIA(live, still)) return Fail(CAM_ERROR_IP_COLOR_DISAGREE);
    // A word the model cannot translate is reported as an error, not as some default mode.
    if (!GetIPColorValue(live, color)) return Fail(CAM_ERROR_CAMERA_UNKNOWN);
    return 1;
}

// ---- matrices ----

namespace {

// Coefficients out of the word's range are refused rather than wrapped into another value.
bool ToWords(const tagCAM_EST_DECIMAL* coefficients, uint16_t* words) {
    for (int k = 0; k < kMatrixWords; ++k) {
        // Stops at the first bad coefficient and leaves words partly filled, so the caller must
        // discard the array on false.
        if (!IsValidMatrixCoeff(coefficients[k])) return false;
        words[k] = ConvertToHardwareMatrixCoeff(coefficients[k]);
    }
    return true;
}

void FromWords(const uint16_t* words, tagCAM_EST_DECIMAL* coefficients) {
    for (int k = 0; k < kMatrixWords; ++k) coefficients[k] = ConvertToSoftwareMatrixCoeff(words[k]);
}

}  // namespace

int CImageProcesserZeph::WriteMatrix(int mode, int32_t parameter, const tagCAM_EST_DECIMAL* coefficients,
                                     uint16_t* kept) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    uint16_t words[kMatrixWords];
    // Conversion goes to a local array, so one bad coefficient among the twelve means nothing is
    // sent and kept is untouched. A null matrix gives the same error.
    if (!coefficients || !ToWords(coefficients, words)) return Fail(CAM_ERROR_BAD_CALL);
    // The length is in bytes: twelve 16-bit words are 24. The head must be configured before the
    // matrix is written.
    if (!m_params.HeadConfigured() || !m_params.Write(parameter, words, 2 * kMatrixWords)) return 0;
    std::copy(words, words + kMatrixWords, kept);
    return 1;
}

int CImageProcesserZeph::ReadMatrix(int mode, int32_t parameter, const uint16_t* kept,
                                    tagCAM_EST_DECIMAL* coefficients) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!coefficients) return Fail(CAM_ERROR_BAD_CALL);
    uint16_t words[kMatrixWords];
    // Starts from the kept words, which are the answer without a board; with one, the read below
    // replaces them. The caller's array is written only after that read succeeds.
    std::copy(kept, kept + kMatrixWords, words);
    if (HasBoard() && (!m_params.HeadConfigured() || !m_params.Read(parameter, words, 2 * kMatrixWords))) return 0;
    FromWords(words, coefficients);
    return 1;
}

int CImageProcesserZeph::Set3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) {
    // The three rows of four lie one after another, so the first row serves as a flat run of
    // twelve. A null matrix is passed on as null for WriteMatrix to refuse.
    return WriteMatrix(mode, cam_param::Matrix, matrix ? matrix[0] : nullptr, m_matrix);
}

int CImageProcesserZeph::Get3x4Matrix(int mode, tagCAM_EST_DECIMAL (*matrix)[4]) {
    return ReadMatrix(mode, cam_param::Matrix, m_matrix, matrix ? matrix[0] : nullptr);
}

int CImageProcesserZeph::SetChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) {
    // Rows of two here, so the twelve coefficients need six rows from the caller.
    return WriteMatrix(mode, cam_param::ChromaKey, matrix ? matrix[0] : nullptr, m_chromaKey);
}

int CImageProcesserZeph::GetChromaKeyMatrix(int mode, tagCAM_EST_DECIMAL (*matrix)[2]) {
    return ReadMatrix(mode, cam_param::ChromaKey, m_chromaKey, matrix ? matrix[0] : nullptr);
}

// ---- processing steps: the camera takes the mask inverted ----

int CImageProcesserZeph::SetProcess(int mode, int32_t mask) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    // Only the low six bits count. Mask 0x05 is sent as 0x3A, and GetProcess turns 0x3A back into
    // 0x05.
    const uint16_t word = static_cast<uint16_t>(~mask & 0x3F);
    if (!m_params.HeadConfigured() || !m_params.Write(cam_param::Process, &word, 2)) return 0;
    // Kept in the caller's sense, not inverted, so GetProcess can return it directly without a
    // board. Higher bits are dropped here too: 0x45 is kept as 0x05.
    m_process = mask & 0x3F;
    return 1;
}

int CImageProcesserZeph::GetProcess(int mode, int32_t* mask) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    if (!mask) return Fail(CAM_ERROR_BAD_CALL);
    if (!HasBoard()) {
        *mask = m_process;
        return 1;
    }
    uint16_t word = 0;
    if (!m_params.HeadConfigured() || !m_params.Read(cam_param::Process, &word, 2)) return 0;
    *mask = ~word & 0x3F;
    return 1;
}

// ---- colour space: only the one the camera has ----

int CImageProcesserZeph::SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE space) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    // Nothing is stored or sent, because 0 is the only value accepted and GetColorSpace returns it
    // as a constant.
    if (space != 0) return Fail(CAM_ERROR_IP_COLOR_SPACE);
    return 1;
}

int CImageProcesserZeph::GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* space) {
    Lock lock = TakeLock();
    if (!Ready(lock)) return 0;
    if (!space) return Fail(CAM_ERROR_BAD_CALL);
    *space = static_cast<tagCAM_IP_COLOR_SPACE_MODE>(0);
    return 1;
}

// ---- what only some models have ----

int CImageProcesserZeph::SetNoiseReduction(int, tagCAM_IP_NOISE_REDUCTION) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
// These defaults take no lock and ignore the call mode, so a model without the feature gives the
// same error for any arguments.
int CImageProcesserZeph::GetNoiseReduction(int, tagCAM_IP_NOISE_REDUCTION*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CImageProcesserZeph::SetDarkImageTimes(int, int32_t) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CImageProcesserZeph::GetDarkImageTimes(int, int32_t*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
// A plain answer of no rather than a failure, so no error is recorded.
int CImageProcesserZeph::IsDrakImageOnly() { return 0; }
int CImageProcesserZeph::GetOBClamp(int, int32_t*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
// CalcSWLUTInto calls this in the raw colour modes for every model, so the default has to be
// harmless.
int CImageProcesserZeph::InitializeSWLUTforRAW(int32_t) { return 1; }
int CImageProcesserZeph::SetCustomBWCoefficient(double, double, double) { return Fail(CAM_ERROR_NOT_SUPPORTED); }
int CImageProcesserZeph::GetCustomBWCoefficient(double*, double*, double*) { return Fail(CAM_ERROR_NOT_SUPPORTED); }

// The OB clamp of the models that have one.

int CImageProcesserZeph::ReadOBClamp(int mode, int32_t* clamp) {
    Lock lock = TakeLock();
    if (!Ready(lock, mode)) return 0;
    // A null pointer gives the refused error here, not the bad-call error of the other getters.
    if (!clamp) return Fail(CAM_ERROR_REFUSED);
    if (HasBoard()) {
        uint16_t word = 0;
        if (!m_params.Read(cam_param::OBClamp, &word, 2)) return 0;
        // The word read replaces the remembered clamp. Without a board the member is returned,
        // which starts at 80.
        m_obClamp = word;
    }
    *clamp = m_obClamp;
    return 1;
}
