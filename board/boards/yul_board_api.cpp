// The board C functions: each checks that its board is one yulCreate made, then forwards.
#include "board/boards/yul_board_api.h"

#include <new>
#include <optional>

#include "board/boards/camera_board_glid.h"
#include "platform/live_handles.h"

namespace {

// One registry serves all the functions below. As a function-local static it is built on first
// use, so it does not depend on the order in which other static objects are set up.
platform::LiveHandles<CCameraBoardGlid*>& Boards() {
    static platform::LiveHandles<CCameraBoardGlid*> boards;
    return boards;
}

// The board behind a handle, or null when yulCreate did not make it (or it was released).
CCameraBoardGlid* Find(YUL_BOARD board) { return Boards().Find(board).value_or(nullptr); }

// Runs `call` on a board yulCreate made: 3 for any other handle, and no exception leaves the
// C interface (the only one the operations can raise is running out of memory).
template <typename Call>
tagYULRESULT WithBoard(YUL_BOARD board, Call&& call) {
    // The handle is looked up before anything is called through it, so a stale or foreign pointer
    // ends here as an error code. The board is used after the lookup has returned, and nothing
    // here holds it: yulRelease on the same board must wait until running calls have ended.
    CCameraBoardGlid* found = Find(board);
    if (!found) return YUL_INVALID_ARG;
    try {
        // The operation's own result goes back unchanged, so YUL_INVALID_ARG can come from the
        // lookup above or from the operation itself.
        return call(*found);
    } catch (...) {
        return YUL_NO_RESOURCES;
    }
}

}  // namespace

extern "C" {

// Makes a board and enters it in the registry. The output is cleared first, so after a failure the
// caller holds null and not an old handle. The three unnamed arguments are ignored.
tagYULRESULT yulCreate(YUL_BOARD* board, void*, void*, void*) {
    if (!board) return YUL_INVALID_ARG;
    *board = nullptr;
    // The nothrow form turns a failed allocation into null, which becomes a result code here; this
    // function does not run inside WithBoard and so lacks its catch.
    CCameraBoardGlid* created = new (std::nothrow) CCameraBoardGlid();
    if (!created) return YUL_NO_RESOURCES;
    // The pointer is both the key and the value. If it cannot be registered, no later call could
    // find the board and yulRelease could not free it, so it is deleted at once.
    if (!Boards().Add(created, created)) {
        delete created;
        return YUL_NO_RESOURCES;
    }
    *board = created;
    return YUL_SUCCESS;
}

// Ends the life of a handle. Null counts as already released and succeeds, much as deleting a null
// pointer does nothing. This does not go through WithBoard, because the entry has to leave the
// registry and not just be found.
tagYULRESULT yulRelease(YUL_BOARD board, void*, void*) {
    if (!board) return YUL_SUCCESS;
    // Taking the entry out before the delete means that a second release of the same handle finds
    // nothing and returns YUL_INVALID_ARG instead of deleting twice.
    const std::optional<CCameraBoardGlid*> released = Boards().Take(board);
    if (!released) return YUL_INVALID_ARG;
    delete *released;
    return YUL_SUCCESS;
}

// The third argument is ignored. A caller who needs context of their own must find it from the
// board pointer, which is what gets registered with the callback.
tagYULRESULT yulRegisterCallback(YUL_BOARD board, YUL_CALLBACK callback, void*) {
    // The user data is always the board itself.
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.RegisterCallback(callback, &target); });
}

// Like the other forwarders, this checks the board only. The remaining arguments, null pointers
// included, reach the operation as they came, and the operation decides what to do with them.
tagYULRESULT yulInitialize(YUL_BOARD board, int32_t mode, int32_t* boardIndex) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.Initialize(mode, boardIndex); });
}

// The board stays registered: the handle remains valid after this call and still has to be given
// to yulRelease.
tagYULRESULT yulExit(YUL_BOARD board) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.Exit(); });
}

tagYULRESULT yulReset(YUL_BOARD board) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.Reset(); });
}

tagYULRESULT yulSetDefaultState(YUL_BOARD board) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetDefaultState(); });
}

tagYULRESULT yulSetCallbackCondition(YUL_BOARD board, int32_t permission, uint32_t message, int32_t wparam,
                                     int32_t lparam) {
    return WithBoard(board, [&](CCameraBoardGlid& target) {
        return target.SetCallbackCondition(permission, message, wparam, lparam);
    });
}

tagYULRESULT yulQueryComponentCategory(YUL_BOARD board, int32_t* a, int32_t* b) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.QueryComponentCategory(a, b); });
}

tagYULRESULT yulQueryComponentVersion(YUL_BOARD board, uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d,
                                      uint64_t* e) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.QueryComponentVersion(a, b, c, d, e); });
}

tagYULRESULT yulSetLoggingLevel(YUL_BOARD board, tagYUL_LOGGINGLEVEL level) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetLoggingLevel(level); });
}

tagYULRESULT yulInstructCamera(YUL_BOARD board, tagE_INSID id) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.InstructCamera(id); });
}

// Differs from yulSetCameraParameter only in passing firstIndex on; the shorter function calls
// SetCameraParam without it.
tagYULRESULT yulSetCameraParameterEx(YUL_BOARD board, tagE_PRMID id, const uint16_t* words, int32_t bytes,
                                     uint16_t firstIndex) {
    return WithBoard(board,
                     [&](CCameraBoardGlid& target) { return target.SetCameraParam(id, words, bytes, firstIndex); });
}

tagYULRESULT yulSetCameraParameter(YUL_BOARD board, tagE_PRMID id, const uint16_t* words, int32_t bytes) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetCameraParam(id, words, bytes); });
}

tagYULRESULT yulGetCameraParameterEx(YUL_BOARD board, tagE_PRMID id, uint16_t* out, int32_t* bytes,
                                     uint16_t firstIndex) {
    return WithBoard(board,
                     [&](CCameraBoardGlid& target) { return target.GetCameraParam(id, out, bytes, firstIndex); });
}

tagYULRESULT yulGetCameraParameter(YUL_BOARD board, tagE_PRMID id, uint16_t* out, int32_t* bytes) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.GetCameraParam(id, out, bytes); });
}

tagYULRESULT yulGetCameraError(YUL_BOARD board, int32_t* error) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.GetCameraError(error); });
}

tagYULRESULT yulGetFPGAConfigurationStatus(YUL_BOARD board, tagE_CONFIGSTATUS* status) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.GetFPGAConfigurationStatus(status); });
}

// Passes seven arguments on in the same order. Four of them in a row are int32_t, so two swapped
// by mistake would still compile.
tagYULRESULT yulPrepareToScan(YUL_BOARD board, uint32_t message, uint32_t packetBytes, int32_t noWaitRead,
                              int32_t firstFlag, int32_t useDriverMemory, int32_t packetsPerTransfer, int secondFlag) {
    return WithBoard(board, [&](CCameraBoardGlid& target) {
        return target.PrepareToScan(message, packetBytes, noWaitRead, firstFlag, useDriverMemory, packetsPerTransfer,
                                    secondFlag);
    });
}

tagYULRESULT yulStartScan(YUL_BOARD board, tagYUL_STARTSTOPMODES mode) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.StartScan(mode); });
}

tagYULRESULT yulSetTimeOut(YUL_BOARD board, int32_t ms) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetTimeOut(ms); });
}

tagYULRESULT yulGetTimeOut(YUL_BOARD board, int32_t* ms) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.GetTimeOut(ms); });
}

tagYULRESULT yulSetActiveExtent(YUL_BOARD board, tagYUL_AXIS axis, int32_t extent, int32_t margin) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetActiveExtent(axis, extent, margin); });
}

tagYULRESULT yulSetSamplingMode(YUL_BOARD board, tagYUL_SAMPLINGMODE mode) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetSamplingMode(mode); });
}

tagYULRESULT yulSetXYZSynchronous(YUL_BOARD board, tagYUL_SCANSYNCHRONOUSMODE mode) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetXYZSynchronous(mode); });
}

tagYULRESULT yulSetNumberOfChannels(YUL_BOARD board, tagYUL_CHANNEL count) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetNumberOfChannels(count); });
}

tagYULRESULT yulSetBitsPerSample(YUL_BOARD board, uint32_t bits) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.SetBitsPerSample(bits); });
}

// No class is named in the call, so a ReadData declared in CCameraBoardGlid is chosen before the
// one in CYulAd. In the CYulAd version `flag` has one use besides logging: a buffer address equal
// to it is refused.
tagYULRESULT yulReadData(YUL_BOARD board, void* buffer, void** out, uint32_t flag) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.ReadData(buffer, out, flag); });
}

tagYULRESULT yulStopScan(YUL_BOARD board, tagYUL_STARTSTOPMODES mode) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.StopScan(mode); });
}

// The CYulAd:: prefix picks that class's version and switches off virtual dispatch. Dropping it
// could change which code runs if CCameraBoardGlid has a function of the same name. The forwarders
// from here to the end all use this form.
tagYULRESULT yulGetNumberOfChannels(YUL_BOARD board, int32_t* count) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::GetNumberOfChannels(count); });
}

tagYULRESULT yulGetPacketInfo(YUL_BOARD board, tagYUL_PACKETINFO* info) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::GetPacketInfo(info); });
}

tagYULRESULT yulQueryNumberOfChannels(YUL_BOARD board, int32_t* count) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::QueryNumberOfChannels(count); });
}

tagYULRESULT yulQuerySamplingClock(YUL_BOARD board, int32_t* hz) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::QuerySamplingClock(hz); });
}

tagYULRESULT yulScheduleForActivation(YUL_BOARD board) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::ScheduleForActivation(); });
}

tagYULRESULT yulSetAmplifierGain(YUL_BOARD board, int32_t channel, int32_t gain) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::SetAmplifierGain(channel, gain); });
}

tagYULRESULT yulSetAmplifierOffset(YUL_BOARD board, int32_t channel, int32_t offset) {
    return WithBoard(board,
                     [&](CCameraBoardGlid& target) { return target.CYulAd::SetAmplifierOffset(channel, offset); });
}

tagYULRESULT yulSetMarkingCondition(YUL_BOARD board, int a, uint32_t b) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::SetMarkingCondition(a, b); });
}

// The count and the bare pointer travel separately, and nothing here can check one against the
// other.
tagYULRESULT yulAssignChannels(YUL_BOARD board, int32_t count, const int32_t* channels) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::AssignChannels(count, channels); });
}

tagYULRESULT yulSetSamplingClock(YUL_BOARD board, int32_t source, int32_t frequency) {
    return WithBoard(board,
                     [&](CCameraBoardGlid& target) { return target.CYulAd::SetSamplingClock(source, frequency); });
}

tagYULRESULT yulSetLowPassFilter(YUL_BOARD board, int32_t channel, int32_t cutOffHz) {
    return WithBoard(board,
                     [&](CCameraBoardGlid& target) { return target.CYulAd::SetLowPassFilter(channel, cutOffHz); });
}

// The data ends up in READFILE.BIN in the working directory, not with the caller. `count` must be
// positive and is not in bytes: it is multiplied by the packet's bytes per sample and channel
// factor.
tagYULRESULT yul2ReadDataToFile(YUL_BOARD board, int32_t count) {
    return WithBoard(board, [&](CCameraBoardGlid& target) { return target.CYulAd::yul2ReadDataToFile(count); });
}

}  // extern "C"
