/*
 * Declares the device object behind the inverted plug-in: a core that holds the state and the
 * logic, and a thin class on top, which the exports create. Calls reach the device methods through
 * those exports; the configuration methods fill names, optics, jog steps and limits, and then set
 * the autofocus data for each nosepiece position. The confocal disk is worked through memory
 * words, read with PeekMemory and written with PokeMemory, while a polling pass looks for disk
 * changes that did not come through these calls. Atomics carry the single values, and mutexes
 * guard the tables and the peek.
 */
#pragma once
// CYulQirCore and CYulQir: the device classes of the inverted microscope series (object type
// 12). Focus values are kept in the microscope's steps and scaled to interface units (× 10000)
// at each call; the frame carries a mirror unit, a condenser turret, shutters 1 and 2, a filter
// wheel, a prism and a bottom port; the drift-compensation unit is the autofocus.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "microscope/plugin/ms_device.h"
#include "microscope/plugin/optics.h"

class CYulQirCore : public CYulMsDevice {
public:
    // Configuration keys count positions from 1 and the arrays from 0, so the key Name6 fills
    // index 5.
    static constexpr int kPositions = 6;

    explicit CYulQirCore(int32_t transportKind);
    ~CYulQirCore() override;

    tagYULRESULT SetRemoteStatus(int32_t asynchronous, tagYUL_MS_UNIT unit, tagYUL_MS_REMOTESTATUS status) override;
    tagYULRESULT GetRemoteStatus(tagYUL_MS_UNIT unit, tagYUL_MS_REMOTESTATUS* status) override;
    tagYULRESULT QueryComponentCategory(int32_t* count, int32_t* values) override;

    tagYULRESULT SetRevolverPosition(int32_t asynchronous, tagYUL_MS_REVOLVERPOSITION position) override;
    tagYULRESULT SetCubePosition(int32_t asynchronous, tagYUL_MS_CUBEPOSITION position) override;
    tagYULRESULT GetCubePosition(tagYUL_MS_CUBEPOSITION* position) override;
    tagYULRESULT SetCondenserPosition(int32_t asynchronous, int32_t position);
    tagYULRESULT GetCondenserPosition(int32_t* position);
    tagYULRESULT SetShutterStatus(int32_t asynchronous, tagYUL_IOTARGET target, tagYUL_STATUS status) override;
    tagYULRESULT GetShutterStatus(tagYUL_IOTARGET target, tagYUL_STATUS* status) override;
    tagYULRESULT SetLightFilterPosition(int32_t asynchronous, tagYUL_IOTARGET target, int32_t position);
    tagYULRESULT GetLightFilterPosition(tagYUL_IOTARGET target, int32_t* position);
    tagYULRESULT SetPrismStatus(int32_t asynchronous, tagYUL_STATUS position);
    tagYULRESULT GetPrismStatus(tagYUL_STATUS* position);
    tagYULRESULT SetBottomPortStatus(int32_t asynchronous, tagYUL_STATUS state);
    tagYULRESULT GetBottomPortStatus(tagYUL_STATUS* state);
    tagYULRESULT PeekMemory(const char* address, uint32_t* value);
    tagYULRESULT PokeMemory(const char* address, int32_t value);
    // Takes only asynchronous 0 and blocks until the disk has settled. Going in, the disk is
    // commanded before the filter wheel follows; going out, the wheel moves first. After a failure
    // the polling stays stopped.
    tagYULRESULT SetConfocalDiskStatus(int32_t asynchronous, int32_t state);
    tagYULRESULT GetConfocalDiskStatus(int32_t* state);
    // The speed acts as a switch: any positive value starts the rotation and 0 stops it, so 1500
    // reads back as 3000. With the disk out, the value is stored and nothing is sent.
    tagYULRESULT SetConfocalDiskRotationSpeed(int32_t unit, int32_t reserved, int32_t speed);
    tagYULRESULT GetConfocalDiskRotationSpeed(int32_t unit, int32_t* speed);
    // Here which is 0 for the disk-out control and 1 for the disk-in control. A position of 0 or
    // less means the wheel goes to a remembered place instead of a fixed one; target and upper
    // range are checked only when the control is enabled with a positive position.
    tagYULRESULT SetConfocalDiskControlStatus(int32_t enabled, int32_t target, int32_t which, int32_t position);
    tagYULRESULT GetConfocalDiskControlStatus(int32_t* enabled, int32_t* target, int32_t which, int32_t* position);
    // A pass is skipped while received messages are still queued, so the peeks do not compete with
    // pending replies.
    void PollingFunc(void* object) override;

    // These overrides answer at once and leave the getters' out pointers unwritten, so a caller
    // must test the result before using the value.
    tagYULRESULT SetFSLevel(int32_t, tagYUL_IOTARGET, int32_t) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT GetFSLevel(tagYUL_IOTARGET, int32_t*) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT SetASLevel(int32_t, tagYUL_IOTARGET, int32_t) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT GetASLevel(tagYUL_IOTARGET, int32_t*) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT SetSampleUpperLimit(tagYUL_AXIS, int64_t) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT GetSampleUpperLimit(tagYUL_AXIS, int64_t*) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT SetSampleLowerLimit(tagYUL_AXIS, int64_t) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT GetSampleLowerLimit(tagYUL_AXIS, int64_t*) override { return YUL_NOT_SUPPORTED; }
    tagYULRESULT SetLightFilterStatus(int32_t, tagYUL_IOTARGET, int32_t, tagYUL_STATUS) override {
        return YUL_NOT_SUPPORTED;
    }
    tagYULRESULT GetLightFilterStatus(tagYUL_IOTARGET, int32_t, tagYUL_STATUS*) override { return YUL_NOT_SUPPORTED; }

    // ---- focus ----
    tagYULRESULT SetSamplePosition(int32_t asynchronous, tagYUL_AXIS axis, int64_t position) override;
    tagYULRESULT MoveSample(int32_t asynchronous, tagYUL_AXIS axis, int64_t distance);
    tagYULRESULT SetSampleNearLimit(tagYUL_AXIS axis, int64_t limit);
    tagYULRESULT SetSampleFarLimit(tagYUL_AXIS axis, int64_t limit);
    tagYULRESULT SetSampleMovementParameters(tagYUL_AXIS axis, int32_t parameter, int64_t value);
    tagYULRESULT SetFocusPolling(int32_t status, int32_t interval);
    tagYULRESULT SetSampleEscapeDistance(tagYUL_AXIS axis, tagYUL_MS_REVOLVERPOSITION position,
                                         int64_t distance) override;
    tagYULRESULT GetSampleEscapeDistance(tagYUL_AXIS axis, tagYUL_MS_REVOLVERPOSITION position,
                                         int64_t* distance) override;
    tagYULRESULT SetPerfocalPosition(int32_t count, int64_t* positions) override;
    tagYULRESULT GetPerfocalPosition(int32_t* count, int64_t* positions) override;

    tagYULRESULT SetJogStatus(int32_t jog, int32_t status);
    tagYULRESULT GetJogStatus(int32_t jog, int32_t* status);
    tagYULRESULT SetJogStepSize(int32_t jog, int32_t size);
    tagYULRESULT GetJogStepSize(int32_t jog, int32_t* size);
    tagYULRESULT GetJogRange(int32_t jog, int32_t* minimum, int32_t* maximum);
    tagYULRESULT SetJogStepSizePerRevolver(int32_t jog, int32_t position, int32_t size);
    tagYULRESULT SetControlJog(int32_t mode);

    tagYULRESULT SetAFStatus2(int32_t asynchronous, int32_t mode) override;

    // ---- configuration: the INI file "QIRDef.cfg" and the drift-compensation table "YulQUORN.ini" ----
    tagYULRESULT ReadConfigurationData(int32_t unit, int32_t reserved, const char* name);
    tagYULRESULT WriteConfigurationData(int32_t unit, int32_t reserved, const char* name);

protected:
    void Decode(const msproto::ReceivedLine& line, bool notice) override;
    tagYULRESULT ReplyToCommand(uint32_t message, int32_t packetId) override;
    tagYULRESULT ReplyToLOG();
    tagYULRESULT ReadAFData(const std::string& path);
    // The polling parameter must be set before the base class is initialised; the interval of 1000
    // follows once that has succeeded.
    tagYULRESULT InitializeTaskBase2() override;
    void BeforeTaskExit() override;
    // The confocal disk.
    class PollingPause;
    struct DiskControl {
        int32_t enabled = 0, target = 32, position = 1, remembered = 1, refresh = 0;
    };
    // Gives up with YUL_TIMEOUT after 100 reads with pauses of 300 ms, so a caller can block for
    // 30 seconds plus the time of the reads.
    tagYULRESULT WaitDiskSettled();
    tagYULRESULT ReadDiskState(int32_t* state);
    // Must run before m_diskState takes the new value: it compares the two and does nothing when
    // they are equal. With an enabled disk-in control at position 3, a change from 0 to 1 sends
    // the wheel to 3.
    tagYULRESULT CoupleFilterWheel(int32_t state);
    tagYULRESULT TakeOverDisk();
    void ReleaseDisk();
    // Called from within the polling pass, so it requests the stop but does not wait for the pass
    // to end.
    void StopWatchingDisk(const char* error, bool report);
    std::mutex m_diskMutex;
    DiskControl m_diskControl[2];  // 0 out, 1 in
    // Last known state, 1 with the disk in the light path; the polling pass compares each reading
    // with it to notice a change.
    std::atomic<int32_t> m_diskState{0};
    std::atomic<int32_t> m_rotating{0};
    std::atomic<int32_t> m_rotationSpeed{0};
    // Cleared with an exchange at logout and task exit, so whichever comes first does the stopping
    // and the other skips it.
    std::atomic<int32_t> m_pollingActive{0};

    std::atomic<int32_t> m_escapeStatus{0};
    std::atomic<int64_t> m_escapeDistance{3000000};  // steps
    std::atomic<int64_t> m_pendingTarget{-1};       // steps, for the asynchronous objective change

private:
    // Steps per objective, read and written by the configuration code under m_dataMutex.
    int64_t m_parfocal[kPositions] = {};

    std::atomic<int32_t> m_jogStepSize{-1};
    std::atomic<int32_t> m_jogStepMode{-2};
    std::atomic<int32_t> m_prism{11};
    std::atomic<int32_t> m_bottomPort{11};

    // The memory peek: one at a time, released by its reply.
    std::mutex m_peekMutex;
    std::mutex m_peekStateMutex;
    std::condition_variable m_peekDone;
    bool m_peekArrived = false;
    uint32_t m_peekValue = 0;
};

class CYulQir : public CYulQirCore {
public:
    explicit CYulQir(int32_t transportKind) : CYulQirCore(transportKind) {}
    ~CYulQir() override = default;
    tagYULRESULT SetSampleEscapeStatus(tagYUL_AXIS axis, tagYUL_STATUS status) override;
    tagYULRESULT GetSampleEscapeStatus(tagYUL_AXIS axis, tagYUL_STATUS* status) override;
    // The nosepiece of the Tarn frame: the focus escapes by the escape distance around the
    // change and returns to where it was.
    tagYULRESULT SetRevolverPosition_Tarn(int32_t asynchronous, int32_t position);
};
