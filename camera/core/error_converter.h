#pragma once
// CErrorConverterZeph: turns board results and camera head error codes into the camera's
// (error, detail) pair. It keeps only the board pointer (not owned); copies share it.
#include <cstdint>

#include "board/core/yul_types.h"
#include "camera/core/cam_error.h"

class CVirtualCamera;

class CErrorConverterZeph {
public:
    explicit CErrorConverterZeph(CVirtualCamera* board) : m_board(board) {}
    virtual ~CErrorConverterZeph() = default;
    CErrorConverterZeph(const CErrorConverterZeph&) = default;
    CErrorConverterZeph& operator=(const CErrorConverterZeph&) = default;

    // Found: the row's pair and 1. Not found: (121, 1000) and 0.
    virtual int ConvertCameraError(int32_t code, tagCAM_ERROR* error, tagCAM_ERROR* detail);
    // Result 0 stores nothing and answers 1; every other result stores a pair. Answers 0 for
    // results that name no known failure.
    virtual int ConvertCameraBoardFuncError(tagYULRESULT result, tagCAM_ERROR* error, tagCAM_ERROR* detail);

private:
    CVirtualCamera* m_board;
};
