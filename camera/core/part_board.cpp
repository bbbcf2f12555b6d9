/*
 * Forwards parameter reads and writes to the board and turns a failing board result into the
 * part's stored error pair. ReadAverages goes through Read, so it stores the same errors. Without
 * a board, nothing reaches the error pair.
 */
#include "camera/core/part_board.h"

#include "board/boards/virtual_camera.h"

bool CPartBoard::Write(int32_t parameter, const uint16_t* words, int32_t bytes) {
    if (!m_board) return true;
    const tagYULRESULT result = m_board->SetCameraParam(static_cast<tagE_PRMID>(parameter), words, bytes);
    // FailBoard returns 0, so a failing result both stores the pair and makes this expression
    // false.
    return result == YUL_SUCCESS || m_errors.FailBoard(result, m_converter);
}

bool CPartBoard::Read(int32_t parameter, uint16_t* words, int32_t bytes) {
    if (!m_board) return false;
    int32_t count = bytes;
    const tagYULRESULT result = m_board->GetCameraParam(static_cast<tagE_PRMID>(parameter), words, &count);
    return result == YUL_SUCCESS || m_errors.FailBoard(result, m_converter);
}

bool CPartBoard::ReadAverages(int32_t parameter, tagCAM_AREA_AVE_EX* averages) {
    uint16_t words[2] = {0, 0};
    // Words 0x2010 and 0x0030 unpack to red 0x10, green 0x20 and blue 0x30.
    if (!Read(parameter, words, 4)) return false;
    *averages = {words[0] & 0xFF, words[0] >> 8, words[1] & 0xFF};
    return true;
}

bool CPartBoard::HeadConfigured() {
    if (!m_board) return true;
    tagE_CONFIGSTATUS status = E_FPGA_NOT_CONFIGURED;
    const tagYULRESULT result = m_board->GetFPGAConfigurationStatus(&status);
    if (result != YUL_SUCCESS) return m_errors.FailBoard(result, m_converter);
    if (status != E_FPGA_CONFIGURED) return m_errors.Fail(CAM_ERROR_NO_HEAD);
    return true;
}
