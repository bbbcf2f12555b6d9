/*
 * Turns a failed board call or a camera head code into an error and detail pair. The board's
 * result is judged first, and only a refused argument leads to a second board call, which fetches
 * the head's own code for the table search. Either output pointer may be null.
 */
#include "camera/core/error_converter.h"

#include "board/boards/virtual_camera.h"
#include "camera/core/camera_error_table.h"

namespace {

void Store(tagCAM_ERROR* error, tagCAM_ERROR* detail, int32_t errorValue, int32_t detailValue) {
    if (error) *error = static_cast<tagCAM_ERROR>(errorValue);
    if (detail) *detail = static_cast<tagCAM_ERROR>(detailValue);
}

// The pair of a plain board failure; 0 when the result names none.
int StoreBoardFailure(tagYULRESULT result, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    switch (result) {
    case YUL_FAILED:
        Store(error, detail, CAM_ERROR_BOARD_GENERAL, CAM_DETAIL_NONE);
        return 1;
    case YUL_IO_ERROR:
        Store(error, detail, CAM_ERROR_BOARD_IO, CAM_DETAIL_NONE);
        return 1;
    case YUL_TIMEOUT:
        Store(error, detail, CAM_ERROR_BOARD_TIMEOUT, CAM_DETAIL_NONE);
        return 1;
    // A pair is stored here too, so the outputs are set although the answer is 0.
    default:
        Store(error, detail, CAM_ERROR_BOARD, CAM_DETAIL_NONE);
        return 0;
    }
}

}  // namespace

// Code 0 matches the table's last row: it stores zeros and answers 1.
int CErrorConverterZeph::ConvertCameraError(int32_t code, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
    for (const CameraErrorRow& row : CameraErrorTable()) {
        if (row.code == code) {
            Store(error, detail, row.error, row.detail);
            return 1;
        }
    }
    Store(error, detail, CAM_ERROR_CAMERA_UNKNOWN, CAM_DETAIL_NONE);
    return 0;
}

int CErrorConverterZeph::ConvertCameraBoardFuncError(tagYULRESULT result, tagCAM_ERROR* error,
                                                     tagCAM_ERROR* detail) {
    // The outputs stay untouched on success, so callers must not read them without setting them
    // first.
    if (result == YUL_SUCCESS) return 1;
    if (result != YUL_INVALID_ARG) return StoreBoardFailure(result, error, detail);

    // The board refused an argument: the camera head says why.
    if (!m_board) {
        Store(error, detail, CAM_ERROR_BOARD, CAM_DETAIL_NONE);
        return 0;
    }
    int32_t code = 0;
    const tagYULRESULT read = m_board->GetCameraError(&code);
    if (read == YUL_SUCCESS) {
        // Code 0 would be looked up as the pair (0, 0) and make a failed call seem free of error.
        // An unlisted code still answers 1 below, with the unknown camera error stored.
        if (code != 0) {
            ConvertCameraError(code, error, detail);
        } else {
            Store(error, detail, CAM_ERROR_BOARD, CAM_DETAIL_NONE);
        }
        return 1;
    }
    // A second refusal ends here instead of asking the head again.
    if (read == YUL_INVALID_ARG) {
        Store(error, detail, CAM_ERROR_BOARD, CAM_DETAIL_NONE);
        return 1;
    }
    return StoreBoardFailure(read, error, detail);
}
