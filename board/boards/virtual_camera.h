#pragma once
// CVirtualCamera: the board interface the camera driver talks to. Every board (the real one, the
// simulator, the emulator) is also a driver link and an A/D scan front, and adds the camera
// operations below after the 39 slots of CYulCore.
#include <cstdint>

#include "board/boards/yul_ad.h"

// Capacity callers of GetVersion and GetSysVersion give when they pass no size.
inline constexpr uint32_t kBoardVersionTextSize = 64;

class CVirtualCamera : public CYulAd {
public:
    CVirtualCamera() = default;
    ~CVirtualCamera() override = default;

    // ---- slots made pure again ----
    tagYULRESULT Initialize(int32_t mode, int32_t* boardIndex) override = 0;                    // 0
    tagYULRESULT Exit() override = 0;                                                            // 1
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override = 0;  // 8

    // ---- camera operations, slots 39 to 64 ----
    // Version texts are cut to `size` bytes with their terminator.
    virtual tagYULRESULT GetVersion(char* text, uint32_t size = kBoardVersionTextSize) const = 0;  // 39
    virtual tagYULRESULT GetSysVersion(char* text, uint32_t size = kBoardVersionTextSize) = 0;     // 40
    virtual tagYULRESULT InstructCamera(tagE_INSID id) = 0;                                        // 41
    virtual tagYULRESULT SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes,
                                        uint16_t firstIndex) = 0;                                   // 42
    virtual tagYULRESULT SetCameraParam(uint32_t number, const uint16_t* words, int32_t bytes) = 0;  // 43
    virtual tagYULRESULT SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes) = 0;    // 44
    virtual tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes,
                                        uint16_t firstIndex) = 0;                                   // 45
    virtual tagYULRESULT GetCameraParam(uint32_t number, uint16_t* out, int32_t* bytes) = 0;        // 46
    virtual tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) = 0;          // 47
    virtual tagYULRESULT GetCameraError(int32_t* error) = 0;                                        // 48
    virtual tagYULRESULT GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) = 0;                 // 49
    virtual tagYULRESULT PrepareToScan(uint32_t message, uint32_t packetBytes, int32_t noWaitRead,
                                       int32_t firstFlag, int32_t useDriverMemory, int32_t packetsPerTransfer,
                                       int secondFlag) = 0;                                         // 50
    virtual tagYULRESULT StartScan(tagYUL_STARTSTOPMODES mode) = 0;                                 // 51
    virtual tagYULRESULT SetTimeOut(int32_t ms) = 0;                                                // 52
    virtual tagYULRESULT GetTimeOut(int32_t* ms) = 0;                                               // 53
    virtual tagYULRESULT ReadRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count,
                                      uint32_t* values) = 0;                                        // 54
    virtual tagYULRESULT WriteRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count,
                                       const uint32_t* values) = 0;                                 // 55
    virtual tagYULRESULT SetActiveExtent(tagYUL_AXIS axis, int32_t extent, int32_t margin) = 0;     // 56
    virtual tagYULRESULT SetSamplingMode(tagYUL_SAMPLINGMODE mode) = 0;                             // 57
    virtual tagYULRESULT SetXYZSynchronous(tagYUL_SCANSYNCHRONOUSMODE mode) = 0;                    // 58
    virtual tagYULRESULT SetNumberOfChannels(tagYUL_CHANNEL count) = 0;                             // 59
    virtual tagYULRESULT SetBitsPerSample(uint32_t bits) = 0;                                       // 60
    virtual tagYULRESULT ReadData(void* buffer, void** out, uint32_t flag) = 0;                     // 61
    virtual tagYULRESULT StopScan(tagYUL_STARTSTOPMODES mode) = 0;                                  // 62
    virtual tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const = 0;                                // 63
    // 1 with the class name copied when it and its terminator fit in `size`, else 0.
    virtual int GetVirtualName(char* buffer, uint32_t size) const = 0;                              // 64

protected:
    // GetVirtualName of a board called `name`.
    static int CopyVirtualName(const char* name, char* buffer, uint32_t size);
    // GetVersion of every board: the board library's file version as "%d.%d.%d.%d", cut to
    // `size`; 1 when it cannot be read, 3 without a buffer.
    static tagYULRESULT LibraryVersionText(char* text, uint32_t size);
};
