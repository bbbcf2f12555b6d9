#pragma once
// CYulMsDevice: what the device classes of both microscope series share. It owns the command
// task (CTaskComm) of the transport, formats and sends the command lines of a packet, sorts the
// received lines into their reply classes, keeps the units' cached state written by the reply
// decoders, turns internal messages into application callbacks and runs the two thread timers.
// The series classes add their unit operations on top.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "microscope/core/task_comm.h"
#include "microscope/core/yul_microscope_core.h"
#include "microscope/plugin/ms_protocol.h"
#include "microscope/plugin/optics.h"
#include "microscope/plugin/unit_table.h"

// Posts timer messages (275, timer id) to a device's message thread at a fixed period.
class CMsTicker {
public:
    CMsTicker() = default;
    ~CMsTicker() { Stop(); }
    CMsTicker(const CMsTicker&) = delete;
    CMsTicker& operator=(const CMsTicker&) = delete;
    bool Start(CYulCore* target, int32_t id, uint32_t periodMs);
    void Stop();
    int32_t Id() const { return m_id.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
    std::atomic<int32_t> m_id{0};
};

// Item numbers that differ between the series (from 120 upwards).
struct MsItems {
    int32_t jogLimit, jogSensitivity, switchReport, led, afNear, afFar, lampSelection, afSensor, mirrorSensor, peek;
};

class CYulMsDevice : public CYulMicroscopeCore {
public:
    static constexpr int32_t kTimerFocus = 1;
    static constexpr int32_t kTimerAFSensor = 2;
    static constexpr int kTextSize = 1024;

    CYulMsDevice(msproto::Series series, int32_t objectType, int32_t transportKind);
    ~CYulMsDevice() override;
    CYulMsDevice(const CYulMsDevice&) = delete;
    CYulMsDevice& operator=(const CYulMsDevice&) = delete;

    // The object type word the exports check through the handle.
    int32_t TypeWord() const { return m_typeWord; }
    static constexpr uint32_t kMagic = 0x4D53444Bu;
    bool Alive() const { return m_magic == kMagic; }

    tagYULRESULT Initialize(int32_t count, int32_t* arguments) override;
    tagYULRESULT Exit() override;
    uint32_t AddRef() override { return 0; }
    using CYulMicroscopeCore::Release;
    uint32_t Release(int32_t value, int32_t* pointer) override;
    tagYULRESULT QueryComponentVersion(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override {
        return YUL_NOT_SUPPORTED;
    }
    tagYULRESULT HookCallback(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) override;
    int32_t ExecEventFunc(int32_t, int32_t, int32_t, void*) override { return 0; }

    tagYULRESULT ChangeTimeOut(int32_t transmitUs, int32_t receiveUs) override;
    tagYULRESULT ChangeOffsetTimeOut(int32_t transmitMs, int32_t receiveMs);
    tagYULRESULT GetMSLastError(int32_t* value, char* text, int32_t* length);
    tagYULRESULT SetMSLastError(int32_t value, const char* text, int32_t length);
    tagYULRESULT CheckFocusStatus();
    tagYULRESULT FreeCommand(const char* line, int32_t* length, char* reply);
    tagYULRESULT GetMicroscopeVersionString(int32_t versionId, int32_t length, char* buffer);

    // The unit table as last decoded.
    msproto::UnitTable Units() const;

    // ---- operations both series carry alike ----
    static constexpr int kNames = 8;
    static constexpr int kNameLength = 99;
    tagYULRESULT SetObjectiveLensName(int32_t position, int32_t length, const char* name);
    tagYULRESULT GetObjectiveLensName(int32_t position, int32_t* length, char* name);
    tagYULRESULT SetObjectiveLensMagnification(int32_t position, int32_t magnification);
    tagYULRESULT GetObjectiveLensMagnification(int32_t position, int32_t* magnification);
    tagYULRESULT SetObjectiveLensParameters(int32_t position, int32_t parameter, int32_t value);
    tagYULRESULT GetObjectiveLensParameters(int32_t position, int32_t parameter, int32_t* value);
    tagYULRESULT SetObservation(int32_t reserved, tagYUL_MS_OBSERVATION observation) override;
    tagYULRESULT GetObservation(tagYUL_MS_OBSERVATION* observation) override;
    tagYULRESULT SetCubeName(int32_t position, int32_t length, const char* name);
    tagYULRESULT GetCubeName(int32_t position, int32_t* length, char* name);
    tagYULRESULT SetCondenserOpticalInsertName(int32_t position, int32_t length, const char* name);
    tagYULRESULT GetCondenserOpticalInsertName(int32_t position, int32_t* length, char* name);
    tagYULRESULT SetLightFilterName(tagYUL_IOTARGET target, int32_t index, int32_t length, const char* name);
    tagYULRESULT GetLightFilterName(tagYUL_IOTARGET target, int32_t index, int32_t* length, char* name);
    tagYULRESULT SetLampType(tagYUL_IOTARGET target);
    tagYULRESULT GetLampType(tagYUL_IOTARGET* target);
    tagYULRESULT GetLampVoltageRange(tagYUL_IOTARGET target, uint32_t* minimum, uint32_t* maximum) override;
    tagYULRESULT SetButtonNoticeStatus(int32_t reserved, int32_t status);
    tagYULRESULT SetSwitchLEDStatus(int32_t bit, int32_t state);
    tagYULRESULT SetBuzzerParameters(int32_t parameter, int32_t value);
    tagYULRESULT SetBuzzerStatus(int32_t status);
    tagYULRESULT GetPMTMirrorSensorStatus(int32_t sensor, int32_t* state);
    tagYULRESULT GetDipSwitchInfo(int32_t unit, uint32_t* word);
    tagYULRESULT GetAFStatus(tagYUL_MS_AFSTATUS* status) override;
    // Switches the autofocus on with the table value of the objective (mode 0: off).
    tagYULRESULT SetAFStatus(int32_t asynchronous, tagYUL_MS_AFSTATUS mode) override;
    // Sends the autofocus command of a mode as it stands.
    virtual tagYULRESULT SetAFStatus2(int32_t asynchronous, int32_t mode) = 0;
    tagYULRESULT SetAFParameters(int32_t count, const int32_t* values);
    tagYULRESULT GetAFParameterTables(int32_t observation, int32_t position, int32_t* count, int32_t* value);
    tagYULRESULT SetAFSearchCenterPosition(int64_t centre) override;
    tagYULRESULT GetAFSearchCenterPosition(int64_t* centre) override;
    tagYULRESULT SetAFSearchZone(int64_t zone) override;
    tagYULRESULT GetAFSearchZone(int64_t* zone) override;
    tagYULRESULT SetAFNearLimit(int64_t limit) { return SetAFLimit(true, limit); }
    tagYULRESULT GetAFNearLimit(int64_t* limit) { return GetAFLimit(true, limit); }
    tagYULRESULT SetAFFarLimit(int64_t limit) { return SetAFLimit(false, limit); }
    tagYULRESULT GetAFFarLimit(int64_t* limit) { return GetAFLimit(false, limit); }
    tagYULRESULT SetLampVoltage(int32_t asynchronous, tagYUL_IOTARGET target, uint32_t voltage) override;
    tagYULRESULT GetLampVoltage(tagYUL_IOTARGET target, uint32_t* voltage) override;
    tagYULRESULT GetStroke(tagYUL_AXIS axis, int64_t* stroke);
    tagYULRESULT GetFocusStatus(int32_t* status);
    tagYULRESULT SetPerfocalStatus(tagYUL_STATUS status) override;
    tagYULRESULT GetPerfocalStatus(tagYUL_STATUS* status) override;
    tagYULRESULT GetJogStepSizePerRevolver(int32_t jog, int32_t position, int32_t* size);
    tagYULRESULT SetJogLimitStatus(int32_t jog, int32_t status);
    tagYULRESULT GetJogLimitStatus(int32_t jog, int32_t* status);
    tagYULRESULT GetRevolverPosition(tagYUL_MS_REVOLVERPOSITION* position) override;
    tagYULRESULT SetNoticeRevolvingNosepiece(int32_t status);
    tagYULRESULT InitializeSamplePosition(int32_t asynchronous, tagYUL_AXIS axis) override;
    tagYULRESULT GetSamplePosition(tagYUL_AXIS axis, int64_t* position) override;
    tagYULRESULT StopMovingSample(int32_t asynchronous, tagYUL_AXIS axis);
    tagYULRESULT GetSampleNearLimit(tagYUL_AXIS, int64_t* limit) { return GetFocusLimit(true, limit); }
    tagYULRESULT GetSampleFarLimit(tagYUL_AXIS, int64_t* limit) { return GetFocusLimit(false, limit); }
    tagYULRESULT GetSampleMovementParameters(tagYUL_AXIS axis, int32_t parameter, int64_t* value);
    tagYULRESULT SetMotorExcitation(int32_t reserved, int32_t state);
    tagYULRESULT GetMotorExcitation(int32_t reserved, int32_t* state);
    // An autofocus lens row, as a loaded table gives it; the positions' tables follow.
    void SetAFLensRow(int row, const msoptics::AFLensRow& data);

protected:
    struct Line {
        std::string text;
        int32_t commandId;
        int32_t extraMs = 0;
        int32_t singleFlight = 1;
        int32_t retries = 0;
    };
    std::string Command(int unit, const char* word, const std::string& argument) const;
    std::string Query(int unit, const char* word) const;
    int32_t Id(const char* word) const { return msproto::CommandIdOfWord(m_series, word); }
    // Queues the lines of one packet and closes it: 1 when a line is refused, the send's result,
    // 0 at once for an asynchronous packet, else the packet's result as a tagYULRESULT.
    tagYULRESULT RunPacket(const Line* lines, int count, int32_t packetId, uint32_t completion, int32_t asynchronous);
    tagYULRESULT Run(const Line& line, int32_t packetId, uint32_t completion, int32_t asynchronous) {
        return RunPacket(&line, 1, packetId, completion, asynchronous);
    }
    tagYULRESULT SendCommands(int32_t packetId, int32_t count, uint32_t completion, int32_t asynchronous);
    // The remote status as the instrument gives it now, through its status query `query`: a
    // query that ends without the instrument's status line (the command task takes a command
    // as answered when its time runs out after other lines came) is a time-out, never the
    // cached status.
    tagYULRESULT QueryRemoteStatus(const Line& query, tagYUL_MS_REMOTESTATUS* status);

    bool OnPipe() const { return m_transportKind == YUL_OBJECT_NAMED_PIPE; }
    bool PeerMode() const { return m_communicationType.load() == 1; }
    void Post(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam) { SendYulMessage(message, wparam, lparam); }
    void Notify(int32_t unit, int32_t commandId, int32_t item, YUL_PARAM value);
    void SetLastErrorText(int64_t value, bool storeValue, const std::string& text);
    // The transport task, read under its lock; null before Initialize and after Exit.
    CTaskComm* Task() {
        std::lock_guard lock(m_taskPointerMutex);
        return m_task.get();
    }
    void WithUnits(const std::function<void(msproto::UnitTable&)>& change);

    bool FocusPresent() const;
    bool AFPresent() const;
    // Packet ids from 120 upwards: the inverted series' number, one lower on the upright series.
    int32_t Packet(int32_t invertedId) const { return m_series == msproto::Series::Inverted ? invertedId : invertedId - 1; }
    // Focus values as the series stores them (upright interface units, inverted steps).
    int64_t StoredFromInterface(int64_t value) const;
    int64_t InterfaceFromStored(int64_t value) const;
    // The stored lamp voltage is the microscope's value times this (upright 100, inverted 1).
    int32_t LampScale() const { return m_series == msproto::Series::Upright ? 100 : 1; }
    static tagYULRESULT CopyName(const std::string& name, int32_t* length, char* buffer);
    static std::string NameOf(const char* name, int32_t length);
    void DecodeIdentity(int32_t position);  // under m_dataMutex
    void SetAFTableData(int32_t position);
    tagYULRESULT SetAFLimit(bool near, int64_t limit);
    tagYULRESULT GetFocusLimit(bool near, int64_t* limit);
    tagYULRESULT GetAFLimit(bool near, int64_t* limit);
    tagYULRESULT SendAFRange(int64_t centre, int64_t zone, int32_t packetId);
    tagYULRESULT QueryAFRange(int32_t packetId);

    // Series hooks.
    virtual void Decode(const msproto::ReceivedLine& line, bool notice) = 0;
    virtual tagYULRESULT ReplyToCommand(uint32_t message, int32_t packetId) = 0;
    virtual void OnTimer(int32_t timerId);
    virtual tagYULRESULT InitializeTaskBase2() { return InitializeTaskBase(); }
    // Called by Exit while the transport task is still there, before the polling thread ends.
    virtual void BeforeTaskExit() {}

    // Decoders shared by both series; each returns 0, 1 for a value not recognised.
    tagYULRESULT DecodeCommon(const msproto::ReceivedLine& line, bool* handled);

    const msproto::Series m_series;
    const MsItems m_items;
    const int64_t m_focusScale;  // the factor from the microscope's focus step to the stored value
    const int32_t m_transportKind;

    // ---- cached state ----
    std::atomic<int32_t> m_remoteStatus{2};
    std::atomic<uint32_t> m_remoteStatusLines{0};  // status lines decoded so far
    std::atomic<int32_t> m_nosepiece{1};
    std::atomic<int32_t> m_cube{0};
    std::atomic<int32_t> m_condenser{0};
    std::atomic<int32_t> m_topLens{101};
    std::atomic<int32_t> m_shutter[3] = {3, 3, 3};
    std::atomic<int32_t> m_filterPosition[3] = {-1, -1, -1};
    std::atomic<int32_t> m_lampVoltage{-1};  // as stored: upright in interface units
    std::atomic<int32_t> m_lampType{30};
    std::atomic<int32_t> m_jogStatus{0};
    std::atomic<int32_t> m_jogLimitStatus{0};
    std::atomic<int32_t> m_jogSensitivity{-1};
    std::atomic<int32_t> m_motorExcitation{0};
    std::atomic<uint64_t> m_switchWord{0};
    std::atomic<int32_t> m_buttonSwap{0};
    std::atomic<int64_t> m_focusPosition{-1};
    std::atomic<int64_t> m_focusInterval{-1};
    std::atomic<int64_t> m_movement[3] = {-1, -1, -1};
    std::atomic<int64_t> m_nearLimit{-1};
    std::atomic<int64_t> m_farLimit{-1};
    std::atomic<int32_t> m_focusStatus{6};
    std::atomic<int32_t> m_afStatus{15};
    std::atomic<int64_t> m_afNear{-1};
    std::atomic<int64_t> m_afFar{-1};
    std::atomic<int64_t> m_afCentre{-1};
    std::atomic<int64_t> m_afZone{-1};
    std::atomic<int32_t> m_mirrorSensor{0};
    std::atomic<uint32_t> m_dipSwitch{0};
    std::atomic<int32_t> m_focusPolling{0};

    mutable std::mutex m_textMutex;  // guards the texts below and the unit table
    std::string m_version[2];
    std::string m_freeReply;
    int64_t m_lastErrorValue = 0;
    std::string m_lastErrorText;
    std::string m_deliveredErrorText;  // written on the message thread only
    msproto::UnitTable m_units;

    // Objective data and names (positions 1 to m_positions), guarded by m_dataMutex.
    const int m_positions;
    mutable std::mutex m_dataMutex;
    std::string m_objectiveName[msoptics::kPositions];
    int32_t m_magnification[msoptics::kPositions] = {};
    int32_t m_numericalAperture[msoptics::kPositions] = {};
    int32_t m_objectiveType[msoptics::kPositions] = {};
    msoptics::LensIdentity m_identity[msoptics::kPositions];
    msoptics::AFTriple m_positionAF[msoptics::kPositions][msoptics::kObservations] = {};
    std::unique_ptr<msoptics::AFLensRow[]> m_lensRows;
    std::string m_cubeName[kNames];
    std::string m_condenserName[kNames];
    std::string m_filterName[3][kNames];
    std::atomic<int32_t> m_observation{1};
    std::atomic<int32_t> m_ledBits{0};
    std::atomic<int32_t> m_buzzer[3] = {1, 100, 50};
    std::atomic<int32_t> m_afMode{0};
    std::atomic<int32_t> m_parfocalStatus{0};
    // Jog step sizes per nosepiece position, two jog tables.
    int32_t m_jogTable[2][msoptics::kPositions] = {};

    CMsTicker m_focusTicker;
    CMsTicker m_afTicker;

private:
    static tagYULRESULT OnPreUnitCommComplete(uint32_t message, YUL_PARAM wparam, YUL_PARAM lparam, void* p1,
                                              void* p2, void* user);
    tagYULRESULT OnUnitCommComplete(uint32_t report, YUL_PARAM value1, YUL_PARAM value2);
    void OnReceiveCommand();
    void OnCommError(int32_t kind, YUL_PARAM value);
    void StoreFreeReply(const std::string& line);
    tagYULRESULT SendReplyCommand(int32_t unit, int32_t commandId);

    uint32_t m_magic = kMagic;
    int32_t m_typeWord;
    std::mutex m_taskMutex;  // serialises starting and stopping the task
    std::mutex m_taskPointerMutex;  // guards m_task itself: held only to read or replace it
    std::unique_ptr<CTaskComm> m_task;
    void ReplaceTask(std::unique_ptr<CTaskComm> task);  // under m_taskMutex
    std::atomic<int32_t> m_communicationType{0};
};
