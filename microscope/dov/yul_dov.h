#pragma once
// CYulDov: the device class of the upright microscope series (object type 11). Its operations
// format the series' command lines, send them through the command task of CYulMsDevice and
// keep the units' state; replies and notifications update that state through Decode.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "microscope/core/ini_string.h"
#include "microscope/plugin/ms_device.h"
#include "microscope/plugin/optics.h"

class CYulDov : public CYulMsDevice {
public:
    static constexpr int kPositions = 7;
    static constexpr int kStopRows = 483;

    explicit CYulDov(int32_t transportKind);
    ~CYulDov() override;

    // ---- login and units ----
    tagYULRESULT SetRemoteStatus(int32_t asynchronous, tagYUL_MS_UNIT unit, tagYUL_MS_REMOTESTATUS status) override;
    tagYULRESULT GetRemoteStatus(tagYUL_MS_UNIT unit, tagYUL_MS_REMOTESTATUS* status) override;
    tagYULRESULT QueryComponentCategory(int32_t* count, int32_t* values) override;

    // ---- frame unit ----
    tagYULRESULT SetRevolverPosition(int32_t asynchronous, tagYUL_MS_REVOLVERPOSITION position) override;
    tagYULRESULT NoticeManualRevoChange(int32_t position);
    tagYULRESULT SetObjectiveLensType(int32_t position, int32_t type);
    tagYULRESULT GetObjectiveLensType(int32_t position, int32_t* type);
    tagYULRESULT SetCubePosition(int32_t asynchronous, tagYUL_MS_CUBEPOSITION position) override;
    tagYULRESULT GetCubePosition(tagYUL_MS_CUBEPOSITION* position) override;
    tagYULRESULT SetCondenserPosition(int32_t asynchronous, int32_t position);
    tagYULRESULT GetCondenserPosition(int32_t* position);
    tagYULRESULT SetShutterStatus(int32_t asynchronous, tagYUL_IOTARGET target, tagYUL_STATUS status) override;
    tagYULRESULT GetShutterStatus(tagYUL_IOTARGET target, tagYUL_STATUS* status) override;
    tagYULRESULT SetLightFilterPosition(int32_t asynchronous, tagYUL_IOTARGET target, int32_t position);
    tagYULRESULT GetLightFilterPosition(tagYUL_IOTARGET target, int32_t* position);
    tagYULRESULT SetLightFilterType(tagYUL_IOTARGET target, int32_t filter, int32_t type);
    tagYULRESULT GetLightFilterType(tagYUL_IOTARGET target, int32_t filter, int32_t* type);
    tagYULRESULT SetLightFilterStatus(int32_t asynchronous, tagYUL_IOTARGET target, int32_t filter,
                                      tagYUL_STATUS status) override;
    tagYULRESULT GetLightFilterStatus(tagYUL_IOTARGET, int32_t, tagYUL_STATUS*) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT GetMicroscopeSensorStatus(int32_t unit, int32_t sensor, int32_t* state);
    tagYULRESULT SetTopLensPosition(int32_t asynchronous, int32_t position);
    tagYULRESULT GetTopLensPosition(int32_t* position);
    tagYULRESULT SetObservationConfiguration(int32_t row, int32_t observation, int32_t count, const int32_t* values);
    tagYULRESULT GetObservationConfiguration(int32_t row, int32_t* observation, int32_t* count, int32_t* values);
    // The first observation configuration row that matches the lamp, cube and condenser now in
    // use; row -1 and 1 when none does.
    tagYULRESULT GetObservationNumber(int32_t* row);
    tagYULRESULT SetFSLevel(int32_t, tagYUL_IOTARGET, int32_t) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT GetFSLevel(tagYUL_IOTARGET, int32_t*) override { return YUL_NOT_SUPPORTED; }

    // ---- top lens data, aberration-correction lens, autofocus adjustment ----
    tagYULRESULT SetTopLensParameters(int32_t topLens, int32_t parameter, int32_t type);
    tagYULRESULT GetTopLensParameters(int32_t topLens, int32_t parameter, int32_t* type);
    tagYULRESULT SetAberLensPosition(int32_t asynchronous, int32_t position);
    tagYULRESULT GetAberLensPosition(int32_t* position);
    tagYULRESULT SetAberLensDefault(int32_t count, const int32_t* values);
    tagYULRESULT GetAberLensDefault(int32_t* count, int32_t* values);
    tagYULRESULT SetAberLensOffset(int32_t count, const int32_t* values);
    tagYULRESULT GetAberLensOffset(int32_t* count, int32_t* values);
    tagYULRESULT SetAberLensStepSize(int32_t position, int32_t step);
    tagYULRESULT GetAberLensStepSize(int32_t position, int32_t* step);
    tagYULRESULT PrepareAFAdjustment();
    // Reads the autofocus sensor ("afdat") and answers the classification of the averaged samples.
    tagYULRESULT GetAFSensorData(int32_t* classification);

    // ---- aperture stop ----
    tagYULRESULT SetASLevel(int32_t asynchronous, tagYUL_IOTARGET target, int32_t rate) override;
    tagYULRESULT GetASLevel(tagYUL_IOTARGET target, int32_t* rate) override;
    tagYULRESULT GetASRange(tagYUL_IOTARGET target, int32_t* minimum, int32_t* maximum);
    tagYULRESULT SetASLevel2(int32_t asynchronous, tagYUL_IOTARGET target, int32_t topLens, int32_t position,
                             int32_t rate);
    tagYULRESULT GetASLevel2(tagYUL_IOTARGET target, int32_t topLens, int32_t position, int32_t* rate);
    tagYULRESULT GetASRange2(tagYUL_IOTARGET target, int32_t topLens, int32_t position, int32_t* minimum,
                             int32_t* maximum);

    // ---- focus ----
    tagYULRESULT SetSamplePosition(int32_t asynchronous, tagYUL_AXIS axis, int64_t position) override;
    tagYULRESULT MoveSample(int32_t asynchronous, tagYUL_AXIS axis, int64_t distance);
    tagYULRESULT SetSampleNearLimit(tagYUL_AXIS axis, int64_t limit);
    tagYULRESULT SetSampleFarLimit(tagYUL_AXIS axis, int64_t limit);
    tagYULRESULT SetSampleUpperLimit(tagYUL_AXIS axis, int64_t limit) override;
    tagYULRESULT GetSampleUpperLimit(tagYUL_AXIS axis, int64_t* limit) override;
    tagYULRESULT SetSampleLowerLimit(tagYUL_AXIS axis, int64_t limit) override;
    tagYULRESULT GetSampleLowerLimit(tagYUL_AXIS axis, int64_t* limit) override;
    tagYULRESULT SetSampleMovementParameters(tagYUL_AXIS axis, int32_t parameter, int64_t value);
    tagYULRESULT SetFocusPolling(int32_t status, int32_t interval);
    tagYULRESULT SetSampleEscapeStatus(tagYUL_AXIS axis, tagYUL_STATUS status) override;
    tagYULRESULT GetSampleEscapeStatus(tagYUL_AXIS axis, tagYUL_STATUS* status) override;
    tagYULRESULT SetSampleEscapeDistance(tagYUL_AXIS axis, tagYUL_MS_REVOLVERPOSITION position,
                                         int64_t distance) override;
    tagYULRESULT GetSampleEscapeDistance(tagYUL_AXIS axis, tagYUL_MS_REVOLVERPOSITION position,
                                         int64_t* distance) override;
    tagYULRESULT SetPerfocalPosition(int32_t count, int64_t* positions) override;
    tagYULRESULT GetPerfocalPosition(int32_t* count, int64_t* positions) override;

    // ---- jog ----
    tagYULRESULT SetJogStatus(int32_t jog, int32_t status);
    tagYULRESULT GetJogStatus(int32_t jog, int32_t* status);
    tagYULRESULT SetJogStepSize(int32_t jog, int32_t size);
    tagYULRESULT GetJogStepSize(int32_t jog, int32_t* size);
    tagYULRESULT GetJogRange(int32_t jog, int32_t* minimum, int32_t* maximum);
    tagYULRESULT SetJogStepSizePerRevolver(int32_t jog, int32_t position, int32_t size);
    tagYULRESULT SetControlJog(int32_t mode);

    // ---- autofocus ----
    tagYULRESULT SetAFStatus(int32_t asynchronous, tagYUL_MS_AFSTATUS mode) override;
    tagYULRESULT SetAFStatus2(int32_t asynchronous, int32_t mode) override;
    tagYULRESULT SetAFSensorPolling(int32_t status, int32_t interval, int32_t count);

    // ---- configuration ----
    tagYULRESULT ReadConfigurationData(int32_t unit, int32_t reserved, const char* name);
    tagYULRESULT WriteConfigurationData(int32_t unit, int32_t reserved, const char* name);
    // Loads a further table by its file name alone into the next slot (two at most).
    tagYULRESULT ReadConfigurationData(const char* file);
    // Copies the state into the tables and writes back those loaded by file name that are `file`.
    tagYULRESULT SaveConfigurationData(const char* file);

    // The autofocus lens rows (filled from a loaded table) and the position's identity.
    msoptics::LensIdentity PositionIdentity(int32_t position) const;

protected:
    void Decode(const msproto::ReceivedLine& line, bool notice) override;
    tagYULRESULT ReplyToCommand(uint32_t message, int32_t packetId) override;
    void OnTimer(int32_t timerId) override;

private:
    tagYULRESULT ReplyToLOG();
    tagYULRESULT SendLogLines(int32_t asynchronous, bool login);
    void AfterAutofocus(uint32_t message);
    void RegistAFTable(const CIniString& table);
    tagYULRESULT StopParameters(tagYUL_IOTARGET target, int32_t topLens, int32_t position, int32_t* na,
                                int32_t* factor, int32_t* magnification);
    void DecodeSensorSample(const std::string& value);
    void InitData();
    void SaveData();
    // Resets the aberration-lens offsets to their defaults: one position (1 to 7) or all (0).
    void ResetAberOffsets(int32_t position);
    // The aperture-stop target of the lamp in use (transmitted 30 or reflected 50).
    tagYUL_IOTARGET LampTarget();

    int32_t m_filterType[3][kNames] = {};
    int32_t m_observationRow[20] = {};
    int32_t m_observationValues[20][10] = {};
    msoptics::StopRow m_transmittedStop[kStopRows] = {};
    int m_transmittedRows = 0;
    msoptics::StopRow m_reflectedStop[2] = {};
    int32_t m_topLensFactor[2] = {12000, 7800};
    int32_t m_topLensType = 1;
    int32_t m_reflectedFactor = 0;
    int32_t m_sensorThreshold[5] = {};
    int32_t m_sensorParameter[5] = {};
    int32_t m_aberDefault[kPositions] = {};
    int32_t m_aberOffset[kPositions] = {};
    msoptics::StopRow m_aberSteps[15] = {};  // (magnification, step) rows
    std::atomic<int32_t> m_aberPosition{-1};

    std::atomic<int32_t> m_escapeStatus{0};
    std::atomic<int64_t> m_escapeDistance{1000000000};
    int64_t m_parfocal[kPositions] = {};
    std::atomic<int64_t> m_parfocalReference{-1};
    std::atomic<int32_t> m_jogStepSize{-1};
    std::atomic<int32_t> m_jogStepMode{0};
    std::atomic<int32_t> m_afWasOn{0};
    std::atomic<int32_t> m_asRadius[2] = {-1, -1};
    std::atomic<int32_t> m_keptASLevel{0};
    std::atomic<bool> m_stopKept{false};       // m_keptASLevel holds a level to set again
    std::atomic<bool> m_aberRestore{false};    // autofocus off: the lens returns to the offset
    std::atomic<bool> m_aberBeforeAF{false};   // autofocus on: the lens moves before "AF"

    // Autofocus sensor samples.
    std::mutex m_sensorMutex;
    std::array<msoptics::AFTriple, 64> m_sensorRing{};
    int32_t m_sensorCount = 0;   // averaging count N, 1 to 64
    int32_t m_sensorSamples = 0;
    std::atomic<int32_t> m_sensorState{8};
    std::atomic<int32_t> m_sensorPolling{0};

    std::unique_ptr<CIniString> m_tables[2];
    int m_namedTables = 0;              // tables loaded by file name alone (slots 0 .. n-1)
    bool m_loadedByName[2] = {false, false};
};
