// The board C functions: each checks that its board is one yulCreate made, then forwards.
#include "board/boards/yul_board_api.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "board/boards/camera_board_glid.h"

namespace {

std::mutex& BoardsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_set<void*>& Boards() {
    static std::unordered_set<void*> boards;
    return boards;
}

// The board behind a handle, or null when yulCreate did not make it (or it was released).
CCameraBoardGlid* Find(YUL_BOARD board) {
    if (!board) return nullptr;
    std::lock_guard lock(BoardsMutex());
    return Boards().count(board) ? static_cast<CCameraBoardGlid*>(board) : nullptr;
}

}  // namespace

extern "C" {

tagYULRESULT yulCreate(YUL_BOARD* board, void*, void*, void*) {
    if (!board) return YUL_INVALID_ARG;
    *board = nullptr;
    CCameraBoardGlid* created = new (std::nothrow) CCameraBoardGlid();
    if (!created) return YUL_NO_RESOURCES;
    try {
        std::lock_guard lock(BoardsMutex());
        Boards().insert(created);
    } catch (...) {
        delete created;
        return YUL_NO_RESOURCES;
    }
    *board = created;
    return YUL_SUCCESS;
}

tagYULRESULT yulRelease(YUL_BOARD board, void*, void*) {
    if (!board) return YUL_SUCCESS;
    {
        std::lock_guard lock(BoardsMutex());
        if (Boards().erase(board) == 0) return YUL_INVALID_ARG;
    }
    delete static_cast<CCameraBoardGlid*>(board);
    return YUL_SUCCESS;
}

tagYULRESULT yulRegisterCallback(YUL_BOARD board, YUL_CALLBACK callback, void*) {
    CCameraBoardGlid* found = Find(board);
    if (!found) return YUL_INVALID_ARG;
    // The user data is always the board itself.
    return found->RegisterCallback(callback, found);
}

tagYULRESULT yulInitialize(YUL_BOARD board, int32_t mode, int32_t* boardIndex) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->Initialize(mode, boardIndex) : YUL_INVALID_ARG;
}

tagYULRESULT yulExit(YUL_BOARD board) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->Exit() : YUL_INVALID_ARG;
}

tagYULRESULT yulReset(YUL_BOARD board) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->Reset() : YUL_INVALID_ARG;
}

tagYULRESULT yulSetDefaultState(YUL_BOARD board) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetDefaultState() : YUL_INVALID_ARG;
}

tagYULRESULT yulSetCallbackCondition(YUL_BOARD board, int32_t permission, uint32_t message, int32_t wparam, int32_t lparam) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetCallbackCondition(permission, message, wparam, lparam) : YUL_INVALID_ARG;
}

tagYULRESULT yulQueryComponentCategory(YUL_BOARD board, int32_t* a, int32_t* b) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->QueryComponentCategory(a, b) : YUL_INVALID_ARG;
}

tagYULRESULT yulQueryComponentVersion(YUL_BOARD board, uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->QueryComponentVersion(a, b, c, d, e) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetLoggingLevel(YUL_BOARD board, tagYUL_LOGGINGLEVEL level) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetLoggingLevel(level) : YUL_INVALID_ARG;
}

tagYULRESULT yulInstructCamera(YUL_BOARD board, tagE_INSID id) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->InstructCamera(id) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetCameraParameterEx(YUL_BOARD board, tagE_PRMID id, const uint16_t* words, int32_t bytes, uint16_t firstIndex) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetCameraParam(id, words, bytes, firstIndex) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetCameraParameter(YUL_BOARD board, tagE_PRMID id, const uint16_t* words, int32_t bytes) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetCameraParam(id, words, bytes) : YUL_INVALID_ARG;
}

tagYULRESULT yulGetCameraParameterEx(YUL_BOARD board, tagE_PRMID id, uint16_t* out, int32_t* bytes, uint16_t firstIndex) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->GetCameraParam(id, out, bytes, firstIndex) : YUL_INVALID_ARG;
}

tagYULRESULT yulGetCameraParameter(YUL_BOARD board, tagE_PRMID id, uint16_t* out, int32_t* bytes) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->GetCameraParam(id, out, bytes) : YUL_INVALID_ARG;
}

tagYULRESULT yulGetCameraError(YUL_BOARD board, int32_t* error) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->GetCameraError(error) : YUL_INVALID_ARG;
}

tagYULRESULT yulGetFPGAConfigurationStatus(YUL_BOARD board, tagE_CONFIGSTATUS* status) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->GetFPGAConfigurationStatus(status) : YUL_INVALID_ARG;
}

tagYULRESULT yulPrepareToScan(YUL_BOARD board, uint32_t message, uint32_t packetBytes, int32_t noWaitRead, int32_t firstFlag, int32_t useDriverMemory, int32_t packetsPerTransfer, int secondFlag) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->PrepareToScan(message, packetBytes, noWaitRead, firstFlag, useDriverMemory, packetsPerTransfer, secondFlag) : YUL_INVALID_ARG;
}

tagYULRESULT yulStartScan(YUL_BOARD board, tagYUL_STARTSTOPMODES mode) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->StartScan(mode) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetTimeOut(YUL_BOARD board, int32_t ms) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetTimeOut(ms) : YUL_INVALID_ARG;
}

tagYULRESULT yulGetTimeOut(YUL_BOARD board, int32_t* ms) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->GetTimeOut(ms) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetActiveExtent(YUL_BOARD board, tagYUL_AXIS axis, int32_t extent, int32_t margin) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetActiveExtent(axis, extent, margin) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetSamplingMode(YUL_BOARD board, tagYUL_SAMPLINGMODE mode) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetSamplingMode(mode) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetXYZSynchronous(YUL_BOARD board, tagYUL_SCANSYNCHRONOUSMODE mode) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetXYZSynchronous(mode) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetNumberOfChannels(YUL_BOARD board, tagYUL_CHANNEL count) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetNumberOfChannels(count) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetBitsPerSample(YUL_BOARD board, uint32_t bits) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->SetBitsPerSample(bits) : YUL_INVALID_ARG;
}

tagYULRESULT yulReadData(YUL_BOARD board, void* buffer, void** out, uint32_t flag) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->ReadData(buffer, out, flag) : YUL_INVALID_ARG;
}

tagYULRESULT yulStopScan(YUL_BOARD board, tagYUL_STARTSTOPMODES mode) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->StopScan(mode) : YUL_INVALID_ARG;
}

tagYULRESULT yulGetNumberOfChannels(YUL_BOARD board, int32_t* count) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::GetNumberOfChannels(count) : YUL_INVALID_ARG;
}

tagYULRESULT yulGetPacketInfo(YUL_BOARD board, tagYUL_PACKETINFO* info) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::GetPacketInfo(info) : YUL_INVALID_ARG;
}

tagYULRESULT yulQueryNumberOfChannels(YUL_BOARD board, int32_t* count) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::QueryNumberOfChannels(count) : YUL_INVALID_ARG;
}

tagYULRESULT yulQuerySamplingClock(YUL_BOARD board, int32_t* hz) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::QuerySamplingClock(hz) : YUL_INVALID_ARG;
}

tagYULRESULT yulScheduleForActivation(YUL_BOARD board) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::ScheduleForActivation() : YUL_INVALID_ARG;
}

tagYULRESULT yulSetAmplifierGain(YUL_BOARD board, int32_t channel, int32_t gain) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::SetAmplifierGain(channel, gain) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetAmplifierOffset(YUL_BOARD board, int32_t channel, int32_t offset) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::SetAmplifierOffset(channel, offset) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetMarkingCondition(YUL_BOARD board, int a, uint32_t b) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::SetMarkingCondition(a, b) : YUL_INVALID_ARG;
}

tagYULRESULT yulAssignChannels(YUL_BOARD board, int32_t count, const int32_t* channels) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::AssignChannels(count, channels) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetSamplingClock(YUL_BOARD board, int32_t source, int32_t frequency) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::SetSamplingClock(source, frequency) : YUL_INVALID_ARG;
}

tagYULRESULT yulSetLowPassFilter(YUL_BOARD board, int32_t channel, int32_t cutOffHz) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::SetLowPassFilter(channel, cutOffHz) : YUL_INVALID_ARG;
}

tagYULRESULT yul2ReadDataToFile(YUL_BOARD board, int32_t count) {
    CCameraBoardGlid* found = Find(board);
    return found ? found->CYulAd::yul2ReadDataToFile(count) : YUL_INVALID_ARG;
}

}  // extern "C"
