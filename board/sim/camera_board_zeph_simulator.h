#pragma once
// CCameraBoardZephSimulator: a camera board in software. It answers camera parameters and
// instructions from a model of the camera's registers, raises the notifications a real head
// raises, simulates the firmware/FPGA flash update and the board memory, and produces live and
// still frames on its capture thread from test patterns, bitmaps or movies. A tester steers it
// through [Simulator] of "Camstack.ini" while it runs.
//
// All of its state belongs to the object: a probe or a second simulator in the same process
// never sees or changes another's registers. Time comes from an injectable clock.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board/boards/camera_link_timeout.h"
#include "board/boards/virtual_camera.h"
#include "board/sim/frame_geometry.h"
#include "board/sim/image_info_packets.h"
#include "board/sim/output_packing.h"
#include "board/sim/sim_clock.h"
#include "board/sim/sim_flash.h"
#include "board/sim/sim_model.h"
#include "board/sim/sim_register_map.h"
#include "board/sim/sim_settings.h"
#include "platform/thread.h"

struct SimulatorOptions {
    std::string settingsFile;          // empty: "Camstack.ini" in the board library's folder
    std::string dataFolder;            // empty: the current folder (defect lists, memory files)
    std::shared_ptr<CSimClock> clock;  // null: the system clock
};

class CCameraBoardZephSimulator : public CVirtualCamera {
public:
    CCameraBoardZephSimulator();
    explicit CCameraBoardZephSimulator(const SimulatorOptions& options);
    ~CCameraBoardZephSimulator() override;

    // `mode` nonzero: echo mode (raw parameter writes are echoed, instructions succeed at once).
    tagYULRESULT Initialize(int32_t mode, int32_t* boardIndex) override;
    tagYULRESULT Exit() override;
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override;
    tagYULRESULT SetCallbackCondition(int32_t permission, uint32_t message, int32_t wparam,
                                      int32_t lparam) override;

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
    // Board memory (1 MiB; space 2 starts 4096 bytes in). Out-of-range offsets give 2.
    tagYULRESULT ReadRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, uint32_t* values) override;
    tagYULRESULT WriteRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count,
                               const uint32_t* values) override;
    tagYULRESULT SetActiveExtent(tagYUL_AXIS axis, int32_t extent, int32_t margin) override;
    tagYULRESULT SetSamplingMode(tagYUL_SAMPLINGMODE mode) override;
    tagYULRESULT SetXYZSynchronous(tagYUL_SCANSYNCHRONOUSMODE mode) override;
    tagYULRESULT SetNumberOfChannels(tagYUL_CHANNEL count) override;
    tagYULRESULT SetBitsPerSample(uint32_t bits) override;
    // The buffer becomes the destination of the next frame. It holds one prepared transfer
    // (packet bytes × packets per transfer of the last PrepareToScan), as on the real board;
    // nothing is written beyond that.
    tagYULRESULT ReadData(void* buffer, void** out, uint32_t flag) override;
    tagYULRESULT StopScan(tagYUL_STARTSTOPMODES mode) override;
    tagE_INTERNAL_VIRTUAL_LEVEL GetVirtualLevel() const override;
    int GetVirtualName(char* buffer, uint32_t size) const override;

    // Ends a running echo delay without delivering its message.
    void EchoBackMessageStop();

    SimModel Model() const { return m_model; }
    const std::string& SettingsFile() const { return m_settings.File(); }

    static constexpr uint32_t kCommandLockBoundMs = 5000;
    static constexpr size_t kBoardMemoryBytes = 1u << 20;
    static constexpr uint32_t kSpace2Offset = 4096;
    // Board memory of the link echo: the block (first word: its length in bytes) and its target.
    static constexpr size_t kEchoSourceOffset = 0x45000;
    static constexpr size_t kEchoTargetOffset = 0x40000;
    // How long a still part waits for the camera's acknowledgement before the capture ends.
    static constexpr uint32_t kPartAcknowledgeBoundMs = 60000;
    static constexpr uint32_t kCycleMs = 15;

    // Thread messages of the translate and echo-back threads.
    enum : uint32_t {
        kMsgInitialize = 1724,
        kMsgShutterRelease = 1725,
        kMsgUpdateModeOn = 1726,
        kMsgUpdateModeOff = 1727,
        kMsg100A = 1728,
        kMsg1008 = 1729,
        kMsgLinkReset = 1730,
        kMsg1731 = 1731,
        kMsgLinkSend = 1732,
        kMsgEchoBack = 2124,
    };

protected:
    // Slot 65: run when the camera is told to initialise.
    virtual void InitializeZephBoard();
    // Slots 66 and 67: where the still and live exposures would run (count exposures).
    virtual void WaitSIAExposureTime(uint16_t count);
    virtual void WaitLVExposureTime(uint16_t count);

    CSimRegisterMap& Registers() { return m_registers; }
    // Waits up to `ms` on the clock or until an abort (instruction 17) or a stop; then clears
    // the exposure abort flag.
    void WaitExposure(uint64_t ms);
    // Waits up to `ms` on the clock or until the object stops; derived classes' sleeps.
    void Sleep(uint32_t ms);
    // Stops the three threads with their bounds; a derived class calls it from its destructor so
    // that no thread runs into its overrides while it is being destroyed.
    void StopThreads();

private:
    struct CaptureWork;
    // An image source of [Simulator]: a built-in pattern kind 0 to 2, or a file (kind 3).
    struct ImageSource {
        int32_t kind = 0;
        std::string path;
    };
    struct LiveRecord {
        uint8_t binning, kind, extra;
        int32_t width, height;
        bool operator==(const LiveRecord&) const = default;
    };

    // ---- construction and lifecycle (simulator_lifecycle.cpp)
    void LoadSettingsAtConstruction();
    void LoadBoardMemory();
    void SaveBoardMemory();
    bool StartThread(std::unique_ptr<platform::Thread>& thread, const char* name,
                     uint32_t (CCameraBoardZephSimulator::*body)());
    std::string DataPath(const char* name) const;

    // ---- notifications and the translate and echo-back threads (simulator_messages.cpp)
    void RaiseNotification(uint16_t code);
    void DeliverNotification(uint16_t code);
    bool PostTranslate(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);
    uint32_t TranslateMessageProc();
    void TranslateOne(uint32_t message, uintptr_t wparam, intptr_t lparam);
    uint32_t EchoBackMessageProc();
    void LinkEcho();
    void SetCameraStatus(int32_t code);

    // ---- parameters and instructions (simulator_parameters.cpp, simulator_eeprom.cpp)
    void StoreParameter(uint32_t writeNumber, const uint16_t* words, int32_t bytes);
    void ApplyCameraControl(const uint16_t* words, int32_t bytes);
    void ApplyLinkControl(const uint16_t* words, int32_t bytes);
    tagYULRESULT WriteToneTable(tagE_PRMID id, const uint16_t* words, int32_t bytes);
    void StartFlashOperation(tagE_INSID id);

    // ---- scan settings (simulator_board_ops.cpp)
    // Takes the command lock and gives it back: 5 when it is not obtained in time.
    tagYULRESULT WaitForTurn();

    // ---- the capture thread (simulator_capture.cpp)
    uint32_t ImageCaptureProc();
    void UpdateMeasurements();
    void ApplyTesterRequests(const CSimulatorSettings::Snapshot& settings);
    void ReadImageSources(const CSimulatorSettings::Snapshot& settings, CaptureWork& work);
    void UpdateExposureMeasure(const CSimulatorSettings::Snapshot& settings);
    void ApplyReadings(const CSimulatorSettings::Snapshot& settings);
    void PollFlash(const CSimulatorSettings::Snapshot& settings);
    bool TakePendingScan();
    bool ReadSettingInteger(const CSimulatorSettings::Snapshot& settings, const char* key, const char* defaultValue,
                            int32_t& value);
    bool Stopping() const { return m_stopping.load() != 0; }

    // ---- frames (simulator_live.cpp, simulator_still.cpp, simulator_frames.cpp)
    void RunLiveFrame(CaptureWork& work, const CSimulatorSettings::Snapshot& settings);
    char LiveYuvMode(CaptureWork& work, const CSimulatorSettings::Snapshot& settings);
    void RunStillCapture(CaptureWork& work, const CSimulatorSettings::Snapshot& settings);
    // True when the capture is to end here (a stop, or instruction 17); clears the abort.
    bool CaptureCut();
    // A later still start came while this capture ran: its stop may have been cleared by that start.
    bool Overtaken() const { return m_stillStarts.load() != m_captureStart; }
    bool WaitSIAPartTransferComplete();
    // After a pre-capture image the head holds the shifted image until the camera asks for it
    // (instruction 19); false when the capture ended on the way.
    bool WaitShiftTransferRequest();
    bool DeliverStillPart(CaptureWork& work, const CSimulatorSettings::Snapshot& settings, FrameSize size,
                          int32_t parts, bool raw, uint8_t partNumber, uint16_t notification, bool marker,
                          bool heldUntilRequested = false);
    // Renders into the capture thread's buffer; false when no frame could be made.
    // Draws part `partNumber` of a raw dark frame into the render buffer (see dark_frame.h); false
    // when the raw source is not "Dark".
    bool RenderDarkPart(CaptureWork& work, const CSimulatorSettings::Snapshot& settings, FrameSize size,
                        uint8_t partNumber);
    bool RenderSource(CaptureWork& work, const ImageSource& source, int32_t width, int32_t height, bool fourBytes,
                      double zoomX, double zoomY, int32_t zoomFactor, int32_t parts);
    // True when the effects ran; with `drawnSums` they also sum the blue, green and red bytes as
    // drawn, before any effect (what the head's measures see). `upsideDown`: the frame is held
    // turned by 180 degrees from the one the head sends (grey frames only).
    bool ApplyEffects(CaptureWork& work, const CSimulatorSettings::Snapshot& settings, int32_t width,
                      int32_t height, int32_t bytesPerPixel, uint64_t* drawnSums = nullptr, bool upsideDown = false);
    // The head's measures of a live frame as drawn: white (colour heads) and black averages, and
    // the scene's brightness for the "Scene" exposure measure.
    void MeasureLiveFrame(const uint64_t* sums, size_t pixels, bool colour);
    // The monochrome head's sensor is mounted upside down (see sensor_mounting.h). Its stills are
    // turned in place; its live frames are held as drawn (`upsideDown` below), the effects, the
    // marker and the copy to the board's buffer each taking them turned, as sent.
    void TurnAsTheSensorSees(CaptureWork& work, int32_t width, int32_t height, int32_t bytesPerPixel, bool still);
    void OverlayFrameMarker(CaptureWork& work, int32_t width, int32_t height, int32_t bytesPerPixel,
                            bool upsideDown = false);
    ImageInfoFields ImageInfoFor(bool live, int32_t width, int32_t height, uint8_t part);
    // Hands the rendered frame to the destination of ReadData, never beyond the prepared transfer;
    // a grey frame held `upsideDown` goes out turned by 180 degrees.
    void WriteToDestination(CaptureWork& work, int32_t width, int32_t height, int32_t bytesPerPixel,
                            const OutputPlan& plan, char yuvMode, const ImageInfoFields* info,
                            bool upsideDown = false);
    void ReportPacketDone();
    void ReportOnce(CaptureWork& work, const std::string& text);

    // ---- configuration and clock
    CSimulatorSettings m_settings;
    std::string m_dataFolder;
    std::shared_ptr<CSimClock> m_clock;
    SimModel m_model = SimModel::Vorn;
    CSettingComplaints m_complaints;  // capture thread and construction only

    // ---- camera link
    CameraLinkTimeOut m_timeOut;  // the live and the second time-out
    std::atomic<int32_t> m_echoMode{0};
    std::recursive_timed_mutex m_commandLock;
    std::mutex m_echoMutex;
    std::vector<uint16_t> m_echoWords;
    std::atomic<int32_t> m_linkQuiet{0};
    std::atomic<uint16_t> m_lastNotification{0};
    std::atomic<bool> m_updateMode{false};
    std::atomic<bool> m_running{false};

    // ---- threads
    std::unique_ptr<platform::Thread> m_translateThread;
    std::unique_ptr<platform::Thread> m_captureThread;
    std::unique_ptr<platform::Thread> m_echoThread;
    // Ids other threads post to; zero while the thread is not there to take messages.
    std::atomic<platform::ThreadId> m_translateId{0};
    std::atomic<platform::ThreadId> m_echoId{0};
    // One stop request for all three threads: they start and end together.
    std::atomic<int32_t> m_stopping{0};
    std::atomic<int32_t> m_echoAbort{0};

    // ---- scans
    std::atomic<int32_t> m_scanKind{0};  // 0 live, 1 still
    std::atomic<int32_t> m_pendingScans{0};
    std::atomic<int32_t> m_exposureAbort{0};
    std::atomic<int32_t> m_captureAbort{0};
    std::atomic<int32_t> m_partDone{0};
    std::atomic<int32_t> m_shiftRequested{0};  // instruction 19 since the capture started
    // Still starts so far, and the one the running capture belongs to (capture thread only): a
    // capture that a later start overtook ends, whether or not its stop was seen.
    std::atomic<uint32_t> m_stillStarts{0};
    uint32_t m_captureStart = 0;
    std::atomic<uint32_t> m_markerCounter{0};
    std::mutex m_destinationMutex;
    uint8_t* m_destination = nullptr;
    size_t m_destinationBytes = 0;
    std::atomic<uint64_t> m_preparedBytes{0};
    // Held for a whole live frame and by writes of the live and still modes.
    std::mutex m_modeLock;

    // ---- camera model
    CSimRegisterMap m_registers;
    std::mutex m_toneMutex;
    std::array<std::array<uint8_t, 256>, 4> m_toneTables{};
    std::mutex m_memoryMutex;
    std::vector<uint8_t> m_boardMemory;
    CSimFlash m_flash{m_registers};

    // ---- capture thread only
    uint32_t m_frameNumber = 0;
    double m_sceneBrightness = 0;  // mean grey of the last live frame as drawn
    std::optional<LiveRecord> m_liveRecord;
    int32_t m_lastStillWidth = 0;
    int32_t m_lastStillHeight = 0;
};
