// The camera's EEPROM words (the pixel-defect list) through the parameter calls with a word index.
#include <string>
#include <vector>

#include "board/boards/command_lock.h"
#include "board/sim/camera_board_zeph_simulator.h"
#include "board/sim/sim_defect_file.h"
#include "board/sim/sim_parameter_table.h"

// The parameter is stored before the file is written, so a YUL_IO_ERROR from the file step comes
// with StoreParameter already done. The lock is held across both, which keeps another locked call
// from coming between them.
tagYULRESULT CCameraBoardZephSimulator::SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes,
                                                       uint16_t firstIndex) {
    BoardCommandLock lock(m_commandLock, kCommandLockBoundMs);
    if (!lock) return YUL_IO_ERROR;
    Log("SetCameraParameter(%ld, %ld, %ld, 0x%04X)", static_cast<long>(LogNumber(this)), static_cast<long>(id),
        static_cast<long>(bytes), firstIndex);
    // In echo mode the call is logged and accepted with no check of its arguments, and nothing is
    // stored.
    if (m_echoMode) return YUL_SUCCESS;
    if (id < 0 || id > kLastParameterId || IsToneTableId(id)) return YUL_INVALID_ARG;
    // A null pointer is accepted only together with a length of zero.
    if (bytes < 0 || (bytes > 0 && !words)) return YUL_INVALID_ARG;
    const uint32_t writeNumber = ParameterWriteNumber(id);
    if (writeNumber == kNoParameterNumber) return YUL_INVALID_ARG;
    StoreParameter(writeNumber, words, bytes);
    CSimDefectFile file(m_dataFolder, m_model);
    // The length is in bytes but the file takes words: 6 bytes are 3 words, and an odd last byte
    // is dropped.
    if (!file.WriteWords(firstIndex, words, static_cast<size_t>(bytes / 2))) {
        // The jig would take the list as stored: say it was not.
        Log("Simulator: could not write the defect list to %s", file.Path().c_str());
        return YUL_IO_ERROR;
    }
    return YUL_SUCCESS;
}

// Problems in the defect list are logged one by one and do not change the answer, which stays
// YUL_SUCCESS once the arguments pass.
tagYULRESULT CCameraBoardZephSimulator::GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes,
                                                       uint16_t firstIndex) {
    Log("GetCameraParameter(%ld, %ld, %ld, 0x%04X)", static_cast<long>(LogNumber(this)), static_cast<long>(id),
        static_cast<long>(bytes ? *bytes : 0), firstIndex);
    // The log line above shows a null length as 0; here it is rejected before it is dereferenced.
    if (!bytes || *bytes < 0 || (*bytes > 0 && !out)) return YUL_INVALID_ARG;
    std::vector<std::string> problems;
    CSimDefectFile(m_dataFolder, m_model).ReadWords(firstIndex, out, static_cast<size_t>(*bytes), problems);
    for (const std::string& problem : problems) Log("Simulator: defect list: %s", problem.c_str());
    return YUL_SUCCESS;
}
