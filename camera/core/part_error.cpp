/*
 * Converts a board result and stores it; without a converter the preset board error is kept.
 */
#include "camera/core/part_error.h"

#include "camera/core/error_converter.h"

int CPartError::FailBoard(tagYULRESULT result, CErrorConverterZeph* converter) {
    tagCAM_ERROR error = CAM_ERROR_BOARD;
    tagCAM_ERROR detail = CAM_DETAIL_NONE;
    if (converter) converter->ConvertCameraBoardFuncError(result, &error, &detail);
    return Fail(error, detail);
}
