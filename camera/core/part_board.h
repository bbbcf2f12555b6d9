#pragma once
// Camera-parameter access of a camera's part objects. A board call that fails leaves its result,
// turned into the camera's (error, detail) pair, in the part's error pair. Without a board the
// part only keeps its values: writes succeed and reads are not made.
#include <cstdint>

#include "camera/core/cam_types.h"
#include "camera/core/part_error.h"

class CVirtualCamera;
class CErrorConverterZeph;

class CPartBoard {
public:
    CPartBoard(CVirtualCamera* board, CErrorConverterZeph* converter, CPartError& errors)
        : m_board(board), m_converter(converter), m_errors(errors) {}

    bool Present() const { return m_board != nullptr; }

    bool Write(int32_t parameter, const uint16_t* words, int32_t bytes);
    // False without a board (no error stored).
    bool Read(int32_t parameter, uint16_t* words, int32_t bytes);
    // A 4-byte averages parameter: red, green and blue in bytes 0 to 2. False as Read.
    bool ReadAverages(int32_t parameter, tagCAM_AREA_AVE_EX* averages);
    // The board's FPGA configuration status is 1, else error 122; true without a board.
    bool HeadConfigured();

private:
    CVirtualCamera* m_board;
    CErrorConverterZeph* m_converter;
    CPartError& m_errors;
};
