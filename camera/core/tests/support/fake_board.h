/*
 * Lets a test play the camera side of the board interface. The test first sets values, failures or
 * a hook, then runs the code under test against the virtual methods, and at the end looks at the
 * write log and read counts. With nothing set, parameter writes succeed, reads give zeros and the
 * head counts as configured, so a test states only what differs. Scan and register calls merely
 * report success, and ReadData delivers no frames.
 */
#pragma once
// A board for camera tests: it records every camera parameter written, answers parameter reads
// from values the test sets (or from a hook), and can be told to fail chosen parameters.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "board/boards/virtual_camera.h"

namespace camera_test {

// The mutex member makes the board neither copyable nor movable; tests hand out its address and
// must keep it alive as long as that pointer is in use.
class FakeBoard : public CVirtualCamera {
public:
    // One accepted write, with its byte length already rounded up to whole words.
    struct Write {
        int32_t parameter;
        std::vector<uint16_t> words;
    };

    // ---- what the test sets ----
    void SetValue(int32_t parameter, std::vector<uint16_t> words);
    // Area averages as the camera sends them: byte 0 red, 1 green, 2 blue.
    void SetAverages(int32_t parameter, int red, int green, int blue);
    // The failure lasts for the life of the board; a later call only changes the result. Even
    // YUL_SUCCESS does not restore normal writes: the call then succeeds but nothing is recorded.
    void FailWrites(int32_t parameter, tagYULRESULT result);
    void FailReads(int32_t parameter, tagYULRESULT result);
    void SetCameraError(int32_t code, tagYULRESULT result = YUL_SUCCESS);
    // A result other than YUL_SUCCESS is returned by the status query itself, and the status is
    // then not delivered.
    void SetFpgaStatus(tagE_CONFIGSTATUS status, tagYULRESULT result = YUL_SUCCESS);
    // Called for every successful write, after it is recorded (the simulated scene of the tests).
    void OnWrite(std::function<void(int32_t parameter, const std::vector<uint16_t>& words)> hook);

    // ---- what the test reads back ----
    std::vector<Write> Writes() const;
    // Oldest first, and empty if the parameter was not written since the last ClearWrites.
    std::vector<Write> WritesOf(int32_t parameter) const;
    // No value means not written since the last ClearWrites, which differs from an empty vector,
    // the record of a zero-byte write.
    std::optional<std::vector<uint16_t>> LastWrite(int32_t parameter) const;
    void ClearWrites();
    int CameraErrorReads() const;
    int Reads(int32_t parameter) const;

    // ---- the board interface ----
    tagYULRESULT Initialize(int32_t, int32_t*) override { return YUL_SUCCESS; }
    tagYULRESULT Exit() override { return YUL_SUCCESS; }
    tagYULRESULT HookCallback(uint32_t, YUL_PARAM, YUL_PARAM) override { return YUL_SUCCESS; }
    tagYULRESULT GetVersion(char* text, uint32_t size) const override;
    tagYULRESULT GetSysVersion(char* text, uint32_t size) override;
    tagYULRESULT InstructCamera(tagE_INSID) override { return YUL_SUCCESS; }
    tagYULRESULT SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes, uint16_t firstIndex) override;
    tagYULRESULT SetCameraParam(uint32_t number, const uint16_t* words, int32_t bytes) override;
    tagYULRESULT SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes) override;
    // firstIndex is ignored here and in the matching setter: the value is handled from its first
    // word.
    tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes, uint16_t firstIndex) override;
    tagYULRESULT GetCameraParam(uint32_t number, uint16_t* out, int32_t* bytes) override;
    tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) override;
    tagYULRESULT GetCameraError(int32_t* error) override;
    tagYULRESULT GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) override;
    tagYULRESULT PrepareToScan(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int) override {
        return YUL_SUCCESS;
    }
    tagYULRESULT StartScan(tagYUL_STARTSTOPMODES) override { return YUL_SUCCESS; }
    tagYULRESULT SetTimeOut(int32_t) override { return YUL_SUCCESS; }
    tagYULRESULT GetTimeOut(int32_t* ms) override;
    // Succeeds without filling the output word, so the caller keeps whatever it held.
    tagYULRESULT ReadRegister(tagYUL_SPACE, uint32_t, uint32_t, uint32_t*) override { return YUL_SUCCESS; }
    tagYULRESULT WriteRegister(tagYUL_SPACE, uint32_t, uint32_t, const uint32_t*) override { return YUL_SUCCESS; }
    tagYULRESULT SetActiveExtent(tagYUL_AXIS, int32_t, int32_t) override { return YUL_SUCCESS; }
    tagYULRESULT SetSamplingMode(tagYUL_SAMPLINGMODE) override { return YUL_SUCCESS; }
    tagYULRESULT SetXYZSynchronous(tagYUL_SCANSYNCHRONOUSMODE) override { return YUL_SUCCESS; }
    tagYULRESULT SetNumberOfChannels(tagYUL_CHANNEL) override { return YUL_SUCCESS; }
    tagYULRESULT SetBitsPerSample(uint32_t) override { return YUL_SUCCESS; }
    tagYULRESULT ReadData(void*, void**, uint32_t) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT StopScan(tagYUL_STARTSTOPMODES) override { return YUL_SUCCESS; }
    tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const override { return E_VIRTUAL_SIMULATOR; }
    int GetVirtualName(char* buffer, uint32_t size) const override;

private:
    tagYULRESULT Store(int32_t parameter, const uint16_t* words, int32_t bytes);
    tagYULRESULT Answer(int32_t parameter, uint16_t* out, int32_t* bytes);

    // Mutable so that the const read-back methods can lock it too.
    mutable std::mutex m_mutex;
    std::vector<Write> m_writes;
    // Kept apart from m_writes: SetValue fills it without a log entry, and ClearWrites does not
    // touch it.
    std::map<int32_t, std::vector<uint16_t>> m_values;
    // The presence of a key is what makes a parameter fail, whatever result it holds.
    std::map<int32_t, tagYULRESULT> m_failWrites;
    std::map<int32_t, tagYULRESULT> m_failReads;
    int32_t m_cameraError = 0;
    tagYULRESULT m_cameraErrorResult = YUL_SUCCESS;
    int m_cameraErrorReads = 0;
    std::map<int32_t, int> m_reads;
    tagE_CONFIGSTATUS m_fpga = E_FPGA_CONFIGURED;
    tagYULRESULT m_fpgaResult = YUL_SUCCESS;
    // Empty until a test sets it; Store checks for that before calling.
    std::function<void(int32_t, const std::vector<uint16_t>&)> m_onWrite;
};

}  // namespace camera_test
