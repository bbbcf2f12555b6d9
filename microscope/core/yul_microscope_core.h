#pragma once
// CYulMicroscopeCore: the abstract base of the microscope device classes of both series. It fixes
// the order of the device's virtual operations, so that every device class answers the same calls
// in the same slots, and supplies the text utilities the device classes build and parse the
// microscope's command lines with. Each device class owns a CTaskComm for its transport.
#include <cstddef>
#include <cstdint>

#include "taskcore/yul_task_core.h"
#include "microscope/core/microscope_types.h"

class CYulMicroscopeCore : public CYulTaskCore {
public:
    CYulMicroscopeCore() = default;
    ~CYulMicroscopeCore() override = default;

    // Bodies called explicitly by the device classes: start and stop the task base.
    tagYULRESULT Initialize(int32_t count, int32_t* settings) override = 0;
    tagYULRESULT Exit() override = 0;
    uint32_t AddRef() override = 0;
    tagYULRESULT QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) override = 0;
    // Reads the device's last-error pair (code, detail); 0.
    int32_t GetLastYulErr(uint32_t* code, int32_t* detail) override;

    // ---- device operations, in slot order ----
    using CYulTaskCore::Release;
    virtual uint32_t Release(int32_t count, int32_t* values) = 0;
    virtual tagYULRESULT SetRemoteStatus(int32_t mode, tagYUL_MS_UNIT unit, tagYUL_MS_REMOTESTATUS status) = 0;
    virtual tagYULRESULT GetRemoteStatus(tagYUL_MS_UNIT unit, tagYUL_MS_REMOTESTATUS* status) = 0;
    virtual tagYULRESULT SetObservation(int32_t mode, tagYUL_MS_OBSERVATION observation) = 0;
    virtual tagYULRESULT GetObservation(tagYUL_MS_OBSERVATION* observation) = 0;
    virtual tagYULRESULT SetCubePosition(int32_t mode, tagYUL_MS_CUBEPOSITION position) = 0;
    virtual tagYULRESULT GetCubePosition(tagYUL_MS_CUBEPOSITION* position) = 0;
    virtual tagYULRESULT SetRevolverPosition(int32_t mode, tagYUL_MS_REVOLVERPOSITION position) = 0;
    virtual tagYULRESULT GetRevolverPosition(tagYUL_MS_REVOLVERPOSITION* position) = 0;
    virtual tagYULRESULT SetFSLevel(int32_t mode, tagYUL_IOTARGET target, int32_t level) = 0;
    virtual tagYULRESULT GetFSLevel(tagYUL_IOTARGET target, int32_t* level) = 0;
    virtual tagYULRESULT SetASLevel(int32_t mode, tagYUL_IOTARGET target, int32_t level) = 0;
    virtual tagYULRESULT GetASLevel(tagYUL_IOTARGET target, int32_t* level) = 0;
    virtual tagYULRESULT SetLampVoltage(int32_t mode, tagYUL_IOTARGET target, uint32_t voltage) = 0;
    virtual tagYULRESULT GetLampVoltage(tagYUL_IOTARGET target, uint32_t* voltage) = 0;
    virtual tagYULRESULT GetLampVoltageRange(tagYUL_IOTARGET target, uint32_t* minimum, uint32_t* maximum) = 0;
    virtual tagYULRESULT InitializeSamplePosition(int32_t mode, tagYUL_AXIS axis) = 0;
    virtual tagYULRESULT SetSamplePosition(int32_t mode, tagYUL_AXIS axis, int64_t position) = 0;
    virtual tagYULRESULT GetSamplePosition(tagYUL_AXIS axis, int64_t* position) = 0;
    virtual tagYULRESULT SetSampleUpperLimit(tagYUL_AXIS axis, int64_t limit) = 0;
    virtual tagYULRESULT GetSampleUpperLimit(tagYUL_AXIS axis, int64_t* limit) = 0;
    virtual tagYULRESULT SetSampleLowerLimit(tagYUL_AXIS axis, int64_t limit) = 0;
    virtual tagYULRESULT GetSampleLowerLimit(tagYUL_AXIS axis, int64_t* limit) = 0;
    virtual tagYULRESULT SetSampleEscapeStatus(tagYUL_AXIS axis, tagYUL_STATUS status) = 0;
    virtual tagYULRESULT GetSampleEscapeStatus(tagYUL_AXIS axis, tagYUL_STATUS* status) = 0;
    virtual tagYULRESULT SetSampleEscapeDistance(tagYUL_AXIS axis, tagYUL_MS_REVOLVERPOSITION position,
                                                 int64_t distance) = 0;
    virtual tagYULRESULT GetSampleEscapeDistance(tagYUL_AXIS axis, tagYUL_MS_REVOLVERPOSITION position,
                                                 int64_t* distance) = 0;
    virtual tagYULRESULT SetPerfocalPosition(int32_t count, int64_t* positions) = 0;
    virtual tagYULRESULT GetPerfocalPosition(int32_t* count, int64_t* positions) = 0;
    virtual tagYULRESULT SetPerfocalStatus(tagYUL_STATUS status) = 0;
    virtual tagYULRESULT GetPerfocalStatus(tagYUL_STATUS* status) = 0;
    virtual tagYULRESULT SetAFStatus(int32_t mode, tagYUL_MS_AFSTATUS status) = 0;
    virtual tagYULRESULT GetAFStatus(tagYUL_MS_AFSTATUS* status) = 0;
    virtual tagYULRESULT SetAFSearchCenterPosition(int64_t position) = 0;
    virtual tagYULRESULT GetAFSearchCenterPosition(int64_t* position) = 0;
    virtual tagYULRESULT SetAFSearchZone(int64_t zone) = 0;
    virtual tagYULRESULT GetAFSearchZone(int64_t* zone) = 0;
    virtual tagYULRESULT SetShutterStatus(int32_t mode, tagYUL_IOTARGET target, tagYUL_STATUS status) = 0;
    virtual tagYULRESULT GetShutterStatus(tagYUL_IOTARGET target, tagYUL_STATUS* status) = 0;
    virtual tagYULRESULT SetLightFilterStatus(int32_t mode, tagYUL_IOTARGET target, int32_t filter,
                                              tagYUL_STATUS status) = 0;
    virtual tagYULRESULT GetLightFilterStatus(tagYUL_IOTARGET target, int32_t filter, tagYUL_STATUS* status) = 0;
    virtual tagYULRESULT ChangeTimeOut(int32_t transmitUs, int32_t receiveUs) = 0;

    // ---- text utilities; every writer is told its destination's size ----
    // Copies the text of the row with `id` into `destination` and returns the row's text; null
    // (nothing copied) when the end row comes first.
    static const char* ExchangeEnumToString(int32_t id, const tagID_DISPATCH_TABLE* table, int32_t endId,
                                            char* destination, size_t size);
    // The id of the first row whose text starts the given text (row order decides between texts
    // that share a prefix); the end id when none. Also stored through `id` when given.
    static int32_t ExchangeStringToEnum(const char* text, const tagID_DISPATCH_TABLE* table, int32_t endId,
                                        int32_t* id);
    // Splits at the first `pattern`: the part before it goes to `destination`, the return points
    // behind the pattern; without the pattern the whole text is copied and null returned.
    static const char* GetStringToTarget(const char* text, const char* pattern, char* destination, size_t size);
    static char* LongLongToA(int64_t value, char* buffer, size_t size);
    static int64_t AToLongLong(const char* text);  // at most 19 characters are read
    static int64_t AToLongLong(const char* text, int64_t* value);
    // Up to 10 upper-case hexadecimal digits from the start of the text.
    static int64_t AToHex(const char* text);
    // The hexadecimal text without its last character.
    static int64_t TToHex(const char* text);
    static char* LongToHexString(int32_t value, char* buffer, size_t size);
    // 1 when bit n (0 to 63) of the value is set.
    static int32_t _bittest(const int64_t* value, int32_t n);

protected:
    tagYULRESULT InitializeTaskBase();
    void SetLastYulErr(int32_t code, int32_t detail);

private:
    int32_t m_lastErrorCode = 0;
    int32_t m_lastErrorDetail = 0;
};
