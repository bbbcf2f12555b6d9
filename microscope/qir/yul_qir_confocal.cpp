// The disk-scanning confocal unit of the inverted series, driven through its memory words:
// "D0003" status (0x40 no unit, 0x02 the unit works), "D0006" settled (0x01), "D0001" position
// (0x01 clear: the disk is in the light path), "D0017" control (5 then 4 in and rotating, 7 then
// 6 out, 1 stop). The filter wheel follows the disk as its in- and out-controls say; the
// rotation state survives a logout in the machine settings.
#include <chrono>
#include <thread>

#include "microscope/qir/yul_qir.h"
#include "platform/registry.h"

using namespace msproto;

namespace {

const char kRegistryKey[] = "SOFTWARE\\Arvento\\Microscope";
const char kRegistryValue[] = "HESK Disk Rotation Status";
constexpr int kSettleReads = 100;
constexpr auto kSettlePause = std::chrono::milliseconds(300);

}  // namespace

// Stops the watching of the disk for the length of an operation and restarts it after.
class CYulQirCore::PollingPause {
public:
    explicit PollingPause(CYulQirCore& device) : m_device(device), m_active(device.m_pollingActive.load()) {
        if (m_active) {
            m_device.StopPolling();
            m_device.WaitStopPolling();
        }
    }
    ~PollingPause() {
        if (m_active && m_restart) m_device.StartPolling();
    }
    void KeepStopped() { m_restart = false; }

private:
    CYulQirCore& m_device;
    bool m_active;
    bool m_restart = true;
};

tagYULRESULT CYulQirCore::WaitDiskSettled() {
    for (int i = 0; i < kSettleReads; ++i) {
        uint32_t word = 0;
        const tagYULRESULT result = PeekMemory("D0006", &word);
        if (result != YUL_SUCCESS) return result;
        if (word & 0x01) return YUL_SUCCESS;
        std::this_thread::sleep_for(kSettlePause);
    }
    return YUL_TIMEOUT;
}

tagYULRESULT CYulQirCore::ReadDiskState(int32_t* state) {
    const tagYULRESULT settled = WaitDiskSettled();
    if (settled != YUL_SUCCESS) return settled;
    uint32_t word = 0;
    const tagYULRESULT result = PeekMemory("D0001", &word);
    if (result != YUL_SUCCESS) return result;
    *state = (word & 0x01) ? 0 : 1;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::GetConfocalDiskStatus(int32_t* state) {
    if (!state) return YUL_INVALID_ARG;
    if (!Units().confocalDisk) return kAbsent;
    PollingPause pause(*this);
    const tagYULRESULT result = ReadDiskState(state);
    if (result != YUL_SUCCESS) pause.KeepStopped();
    return result;
}

// The filter wheel follows a change of the disk to `state`: the control of the state left
// remembers where the wheel stood, the control of the new state moves it.
tagYULRESULT CYulQirCore::CoupleFilterWheel(int32_t state) {
    if (Units().filterWheel[2] == 0 || state == m_diskState.load()) return YUL_SUCCESS;
    DiskControl& leaving = m_diskControl[state ? 0 : 1];
    DiskControl& entering = m_diskControl[state ? 1 : 0];
    int32_t current = 0;
    if (leaving.position <= 0) {
        const tagYULRESULT read = GetLightFilterPosition(entering.target, &current);
        if (read != YUL_SUCCESS) return read;
        leaving.remembered = current;
    }
    int32_t target = entering.position > 0 ? entering.position : entering.remembered;
    if (entering.refresh) {
        const tagYULRESULT read = GetLightFilterPosition(entering.target, &current);
        if (read != YUL_SUCCESS) return read;
        entering.remembered = current;
        entering.refresh = 0;
        if (entering.position <= 0) target = current;
    }
    if (!entering.enabled || target <= 0) return YUL_SUCCESS;
    return SetLightFilterPosition(0, entering.target, target);
}

tagYULRESULT CYulQirCore::SetConfocalDiskStatus(int32_t asynchronous, int32_t state) {
    if (!Units().confocalDisk) return kAbsent;
    if ((state != 0 && state != 1) || asynchronous != 0) return YUL_INVALID_ARG;
    PollingPause pause(*this);
    m_rotating = state;
    tagYULRESULT result = YUL_SUCCESS;
    if (state == 1) {
        result = PokeMemory("D0017", 5);
        if (result == YUL_SUCCESS) result = PokeMemory("D0017", 4);
        if (result == YUL_SUCCESS) result = CoupleFilterWheel(1);
    } else {
        result = CoupleFilterWheel(0);
        if (result == YUL_SUCCESS) result = PokeMemory("D0017", 7);
        if (result == YUL_SUCCESS) result = PokeMemory("D0017", 6);
    }
    if (result == YUL_SUCCESS) {
        m_diskState = state;
        result = WaitDiskSettled();
    }
    if (result != YUL_SUCCESS) pause.KeepStopped();
    return result;
}

tagYULRESULT CYulQirCore::SetConfocalDiskRotationSpeed(int32_t unit, int32_t, int32_t speed) {
    if (!Units().confocalDisk) return kAbsent;
    if (unit != 0 || speed < 0) return YUL_INVALID_ARG;
    m_rotationSpeed = speed;
    if (m_diskState.load() != 1) return YUL_SUCCESS;
    PollingPause pause(*this);
    tagYULRESULT result;
    if (speed > 0) {
        m_rotating = 1;
        result = PokeMemory("D0017", 5);
        if (result == YUL_SUCCESS) result = PokeMemory("D0017", 4);
    } else {
        m_rotating = 0;
        result = PokeMemory("D0017", 1);
    }
    if (result != YUL_SUCCESS) pause.KeepStopped();
    return result;
}

tagYULRESULT CYulQirCore::GetConfocalDiskRotationSpeed(int32_t, int32_t* speed) {
    if (!speed) return YUL_INVALID_ARG;
    if (!Units().confocalDisk) return kAbsent;
    *speed = m_rotating.load() ? 3000 : 0;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::SetConfocalDiskControlStatus(int32_t enabled, int32_t target, int32_t which,
                                                      int32_t position) {
    if (!Units().confocalDisk) return kAbsent;
    if ((enabled != 0 && enabled != 1) || (which != 0 && which != 1)) return YUL_INVALID_ARG;
    if (enabled && position > 0 && ((target != 32 && target != 52) || position > Units().filterWheel[2])) {
        return YUL_INVALID_ARG;
    }
    std::lock_guard lock(m_diskMutex);
    DiskControl& control = m_diskControl[which];
    control.enabled = enabled;
    control.target = target;
    control.position = position;
    control.refresh = position <= 0 ? 1 : 0;
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::GetConfocalDiskControlStatus(int32_t* enabled, int32_t* target, int32_t which,
                                                      int32_t* position) {
    if (!enabled || !target || !position) return YUL_INVALID_ARG;
    if (!Units().confocalDisk) return kAbsent;
    std::lock_guard lock(m_diskMutex);
    const DiskControl& control = m_diskControl[which == 1 ? 1 : 0];
    *enabled = control.enabled;
    *target = control.target;
    *position = control.position;
    return YUL_SUCCESS;
}

// At login: the disk found in is taken over; a disk left stopped at the last logout stays stopped.
tagYULRESULT CYulQirCore::TakeOverDisk() {
    int32_t state = 0;
    tagYULRESULT result = ReadDiskState(&state);
    if (result != YUL_SUCCESS) return result;
    const auto stored = platform::registryGetString(platform::RegistryRoot::LocalMachine, kRegistryKey, kRegistryValue);
    if (state == 1 && stored && *stored == "Stop") {
        m_diskState = 1;
        result = SetConfocalDiskRotationSpeed(0, 0, 0);
    } else {
        result = SetConfocalDiskStatus(0, state);
        m_rotationSpeed = state ? 3000 : 0;
    }
    if (result != YUL_SUCCESS) return result;
    m_pollingActive = 1;
    StartPolling();
    if (Units().filterWheel[2] > 0) {
        int32_t position = 1;
        if (GetLightFilterPosition(32, &position) == YUL_SUCCESS) {
            std::lock_guard lock(m_diskMutex);
            for (DiskControl& control : m_diskControl) {
                control.position = position;
                control.remembered = position;
            }
        }
    }
    return YUL_SUCCESS;
}

// At logout: the watching ends and the rotation state is kept for the next login.
void CYulQirCore::ReleaseDisk() {
    if (m_pollingActive.exchange(0)) {
        StopPolling();
        WaitStopPolling();
    }
    if (!Units().confocalDisk) return;
    platform::registrySetString(platform::RegistryRoot::LocalMachine, kRegistryKey, kRegistryValue,
                                m_rotating.load() ? "Rotation" : "Stop");
}

void CYulQirCore::StopWatchingDisk(const char* error, bool report) {
    SetLastErrorText(0, false, error);
    if (report) Post(kClassUnawaitedError, 0, 0);
    m_pollingActive = 0;
    StopPolling();
}

// The polling pass: every second while the disk is watched.
void CYulQirCore::PollingFunc(void*) {
    if (!m_pollingActive.load() || !Task() || Task()->GetNumberOfRcvQue() > 0) return;
    uint32_t word = 0;
    if (PeekMemory("D0003", &word) != YUL_SUCCESS) return StopWatchingDisk("CommError", true);
    if (!(word & 0x02)) return StopWatchingDisk("DiskUnitError", true);
    int32_t state = 0;
    if (ReadDiskState(&state) != YUL_SUCCESS) return StopWatchingDisk("CommError", false);
    if (state == m_diskState.load()) return;
    if (CoupleFilterWheel(state) != YUL_SUCCESS) return StopWatchingDisk("DiskCtrlError", true);
    m_rotating = state;
    m_diskState = state;
}

tagYULRESULT CYulQirCore::InitializeTaskBase2() {
    // The task base with its polling thread, which stays idle until a disk is watched.
    tagYUL_TASKCORE_BASE_PARAM parameters{};
    GetDefaultMTBP(&parameters);
    parameters.polling = 1;
    const tagYULRESULT result = InitializeBaseClass(&parameters);
    if (result == YUL_SUCCESS) SetPollingInterval(1000);
    return result;
}

void CYulQirCore::BeforeTaskExit() {
    if (m_pollingActive.exchange(0)) {
        StopPolling();
        WaitStopPolling();
    }
}
