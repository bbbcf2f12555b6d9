#pragma once
// CCameraBoardGlid: the board class of the real PCI board. The camera head hangs on the board's
// camera link: parameters are written and read word by word through the send and receive
// registers with the camera's acknowledge notifications, instructions go out as command words,
// and the camera's own notification codes become board messages 0 to 10. Every camera and scan
// operation runs under the command mutex.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "board/boards/camera_link_timeout.h"
#include "board/boards/virtual_camera.h"
#include "platform/thread.h"

class CCameraBoardGlid : public CVirtualCamera {
public:
    CCameraBoardGlid();
    ~CCameraBoardGlid() override;

    // `mode` nonzero: offline, no camera traffic (kept words answer reads).
    tagYULRESULT Initialize(int32_t mode, int32_t* boardIndex) override;
    tagYULRESULT Exit() override;
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override;

    tagYULRESULT GetVersion(char* text, uint32_t size = kBoardVersionTextSize) const override;
    tagYULRESULT GetSysVersion(char* text, uint32_t size = kBoardVersionTextSize) override;
    tagYULRESULT InstructCamera(tagE_INSID id) override;
    tagYULRESULT SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes, uint16_t firstIndex) override;
    tagYULRESULT SetCameraParam(uint32_t number, const uint16_t* words, int32_t bytes) override;
    tagYULRESULT SetCameraParam(tagE_PRMID id, const uint16_t* words, int32_t bytes) override;
    tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes, uint16_t firstIndex) override;
    tagYULRESULT GetCameraParam(uint32_t number, uint16_t* out, int32_t* bytes) override;
    tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) override;
    tagYULRESULT GetCameraError(int32_t* error) override;
    tagYULRESULT GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) override;
    tagYULRESULT PrepareToScan(uint32_t message, uint32_t packetBytes, int32_t noWaitRead, int32_t firstFlag,
                               int32_t useDriverMemory, int32_t packetsPerTransfer, int secondFlag) override;
    tagYULRESULT StartScan(tagYUL_STARTSTOPMODES mode) override;
    tagYULRESULT SetTimeOut(int32_t ms) override;
    tagYULRESULT GetTimeOut(int32_t* ms) override;
    tagYULRESULT ReadRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, uint32_t* values) override;
    tagYULRESULT WriteRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count,
                               const uint32_t* values) override;
    tagYULRESULT SetActiveExtent(tagYUL_AXIS axis, int32_t extent, int32_t margin) override;
    tagYULRESULT SetSamplingMode(tagYUL_SAMPLINGMODE mode) override;
    tagYULRESULT SetXYZSynchronous(tagYUL_SCANSYNCHRONOUSMODE mode) override;
    tagYULRESULT SetNumberOfChannels(tagYUL_CHANNEL count) override;
    tagYULRESULT SetBitsPerSample(uint32_t bits) override;
    tagYULRESULT ReadData(void* buffer, void** out, uint32_t flag) override;
    tagYULRESULT StopScan(tagYUL_STARTSTOPMODES mode) override;
    tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const override;
    int GetVirtualName(char* buffer, uint32_t size) const override;

    static constexpr uint32_t kCommandMutexBoundMs = 5000;

    // The board message for a camera notification code; -1 when the code makes none.
    static int BoardMessageForCode(uint32_t code);

protected:
    // Test seams: the bound of the command-mutex wait and of an instruction's completion poll.
    void SetCommandMutexBound(uint32_t ms) { m_commandMutexBoundMs = ms; }
    void SetInstructionBound(uint32_t us) { m_instructionBoundUs = us; }

private:
    // Parameter steps on one parameter number; `readBack` reads the pending notification code
    // after a missed acknowledge.
    tagYULRESULT WriteWords(uint32_t number, const uint16_t* words, int32_t bytes, uint16_t firstIndex,
                            bool readBack);
    tagYULRESULT ReadWords(uint32_t number, uint16_t* out, int32_t* bytes, uint16_t firstIndex, bool readBack);
    tagYULRESULT SendWordStep(const tagYULAD_SEND_DATA& data, int commandIndex, platform::Event& done,
                              std::atomic<int32_t>& waiting, int32_t timeoutMs, bool readBack);
    tagYULRESULT WriteTable(uint32_t table, const uint16_t* words, int32_t bytes);
    tagYULRESULT ReadTable(uint32_t table, uint16_t* out, int32_t* bytes);
    tagYULRESULT KeepWords(const uint16_t* words, int32_t bytes);
    tagYULRESULT ReadKeptWords(uint16_t* out, int32_t* bytes);
    tagYULRESULT SetStatus(uint32_t code, uint32_t flag, uint32_t value);
    tagYULRESULT GetStatus(uint32_t code, uint32_t flag, uint32_t* status);
    tagYULRESULT SendCommandWord(uint16_t word);
    // Waits for an acknowledge event; false on time-out.
    bool WaitAcknowledge(platform::Event& event, int32_t timeoutMs);
    void DropPendingCode();
    uint32_t TranslateThreadMain();
    void StopTranslateThread();
    void ReleaseCameraResources();

    std::unique_ptr<platform::Event> m_getDone;
    std::unique_ptr<platform::Event> m_setDone;
    CameraLinkTimeOut m_timeOut;  // the read and the write time-out
    std::atomic<int32_t> m_readWaiting{0};
    std::atomic<int32_t> m_writeWaiting{0};
    tagYULRESULT m_startResult = YUL_FAILED;
    int32_t m_offline = 0;
    std::recursive_timed_mutex m_commandMutex;
    mutable std::mutex m_keptMutex;
    std::vector<uint16_t> m_keptWords;
    std::atomic<int32_t> m_translateStop{0};
    std::unique_ptr<platform::Thread> m_translateThread;
    std::unique_ptr<platform::Event> m_translateStarted;
    uint32_t m_commandMutexBoundMs = kCommandMutexBoundMs;
    uint32_t m_instructionBoundUs = 100000;
    bool m_referenced = false;
};
