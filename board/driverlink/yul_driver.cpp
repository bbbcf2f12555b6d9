// The driver link: device, pended notifications, wait thread, registers, memory and versions.
#include "board/driverlink/yul_driver.h"

#include <algorithm>
#include <cstring>

#include "board/core/yul_version.h"
#include "platform/errors.h"

namespace {

// The wait thread looks at its stop flag at least this often, even without a wake-up.
constexpr uint32_t kWaitSliceMs = 1000;

constexpr const char* kDefaultDevice = "\\\\.\\YulAd0";

}  // namespace

// One count for all objects of the process, not one per object.
std::atomic<int32_t> CYulDriver::ms_driverReferences{0};

CYulDriver::CYulDriver() = default;

CYulDriver::~CYulDriver() {
    // The order matters: the wait thread ends and the pended requests are cancelled before the
    // device closes, and the records the driver writes into are freed last.
    NoWaitEvents();
    CloseDevice();
    ReleaseNotificationResources();
}

int32_t CYulDriver::DriverReferenceCount() { return ms_driverReferences.load(); }

// ---------------------------------------------------------------- references

uint32_t CYulDriver::AddRef() {
    // The driver service is started by the installer here; the count is all that is kept.
    return static_cast<uint32_t>(++ms_driverReferences);
}

// Only lowers the shared count; reaching 0 neither deletes the object nor closes its device.
uint32_t CYulDriver::Release() { return static_cast<uint32_t>(--ms_driverReferences); }

tagYULRESULT CYulDriver::NetStart(const char* fileName) {
    // No service control manager here: the installer's own tools start the driver.
    (void)fileName;
    return YUL_FAILED;
}

tagYULRESULT CYulDriver::NetStop(const char* fileName) {
    (void)fileName;
    return YUL_FAILED;
}

// ---------------------------------------------------------------- start and stop

tagYULRESULT CYulDriver::InitializeBaseClass(void* startArgument) {
    const char* name = static_cast<const char*>(startArgument);
    // An object with an open device refuses a second start; ExitBaseClass() must come first.
    if (!name || m_device) return YUL_FAILED;
    m_device = platform::openDevice(name);
    if (!m_device) return YUL_FAILED;
    m_deviceName = name;

    // Closes the device before freeing the records, because requests pended so far still point
    // into them.
    auto fail = [this](tagYULRESULT result) {
        CloseDevice();
        ReleaseNotificationResources();
        return result;
    };

    try {
        m_notifications = std::make_unique<std::array<tagYULAD_NOTIFICATION, YULAD_PENDED_NOTIFICATIONS>>();
        m_overlapped = std::make_unique<std::array<platform::Overlapped, kEventCount>>();
    } catch (...) {
        return fail(YUL_NO_RESOURCES);
    }
    for (int i = 0; i < kEventCount; ++i) {
        // Request k uses slot k + 2 of the events and of the overlapped blocks, so request 0 uses
        // slot 2 and slots 0 and 1 carry no request.
        m_events[i] = platform::Event::create(true, false);
        if (!m_events[i]) return fail(YUL_NO_RESOURCES);
        (*m_overlapped)[i].event = m_events[i].get();
    }
    m_pendOrder.clear();
    for (int k = 0; k < YULAD_PENDED_NOTIFICATIONS; ++k) {
        // At the start each request must really stay pending; one that completes at once counts as
        // a failure here.
        if (!PendNotification(k, true)) return fail(YUL_NO_RESOURCES);
        m_pendOrder.push_back(k);
    }

    const tagYULRESULT started =
        InitializeYulCore(1, 1, static_cast<int32_t>(platform::ThreadPriority::Normal), 0, this);
    if (started != YUL_SUCCESS) {
        ExitYulCore();
        return fail(started);
    }
    return YUL_SUCCESS;
}

// The records stay allocated after this call, until the destructor frees them or the next start
// replaces them.
tagYULRESULT CYulDriver::ExitBaseClass() {
    NoWaitEvents();
    CloseDevice();
    return ExitYulCore();
}

bool CYulDriver::PendNotification(int k, bool mustPend) {
    tagYULAD_NOTIFICATION& record = (*m_notifications)[k];
    std::memset(&record, 0, sizeof record);
    // True means the request completed at once, false with "I/O pending" that the driver holds it,
    // and false with another error that it failed. The byte count is read later from the
    // overlapped block, so none is asked for here.
    if (platform::deviceIoControl(*m_device, IOCTL_YULAD_WAIT_MESSAGE, nullptr, 0, &record, sizeof record, nullptr,
                                  &(*m_overlapped)[k + 2])) {
        // Completed at once: its event is set and the wait loop delivers it next.
        return !mustPend;
    }
    return platform::lastError() == platform::kErrorIoPending;
}

int CYulDriver::WaitEvents() {
    std::array<platform::Waitable*, kEventCount> waitables{};
    // These are plain pointers, so the events must outlive this loop; NoWaitEvents() stops the
    // thread before it destroys them.
    for (int i = 0; i < kEventCount; ++i) waitables[i] = m_events[i].get();

    while (!m_stopFlag.load()) {
        const uint32_t waited = platform::waitForMultipleObjects(waitables, kWaitSliceMs);
        if (waited == platform::kWaitTimeout) continue;
        if (waited >= platform::kWaitObject0 + kEventCount) break;  // a failed wait
        const int index = static_cast<int>(waited - platform::kWaitObject0);
        // Reset before the delivery, so a completion that arrives meanwhile signals the event
        // again and is not lost.
        m_events[index]->reset();
        if (index == kStopEvent) break;
        if (index == kWakeEvent) continue;
        DeliverCompletedNotifications();
    }
    return 1;
}

void CYulDriver::DeliverCompletedNotifications() {
    // The driver completes the oldest pended request first, so requests are delivered in the order
    // they were pended; waking on the lowest signalled index alone would reorder a burst.
    for (;;) {
        if (m_stopFlag.load()) return;
        // The front of m_pendOrder is the oldest request. With order 0, 1, 2 and both 0 and 1
        // complete, 0 is delivered first whichever event woke the thread; once pended again it
        // goes to the back, giving 1, 2, 0.
        auto completed = std::find_if(m_pendOrder.begin(), m_pendOrder.end(),
                                      [this](int k) { return !(*m_overlapped)[k + 2].pending.load(); });
        if (completed == m_pendOrder.end()) return;
        const int k = *completed;
        m_pendOrder.erase(completed);
        platform::Overlapped& block = (*m_overlapped)[k + 2];
        const uint32_t status = block.status.load();
        if (status == platform::kStatusCancelled) continue;  // the device is closing: not pended again
        // Copied first, because pending the request again clears the record and lets the driver
        // write into it.
        const tagYULAD_NOTIFICATION record = (*m_notifications)[k];
        // Status values from 0xC0000000 up are errors. A record of another size is not delivered
        // either, since part of its fields would be unset.
        const bool whole = status < 0xC0000000u && block.bytes.load() == sizeof record;
        // Pended again before the callback runs, so a slow callback does not keep this request
        // from the driver. If that fails, the request is out of use until the next start.
        if (PendNotification(k, false)) {
            m_pendOrder.push_back(k);
        } else {
            Log("CYulDriver: notification request %d could not be pended again", k);
        }
        if (whole) {
            HookCallback(record.message, record.wparam, record.lparam);
        } else {
            Log("CYulDriver: notification request %d ended with status 0x%08X, %u bytes", k, status,
                block.bytes.load());
        }
    }
}

void CYulDriver::NoWaitEvents() {
    // Without a thread this step is skipped, so the destructor can call this again after
    // ExitBaseClass().
    if (m_waitThread) {
        if (m_events[kStopEvent]) m_events[kStopEvent]->set();
        StopThread(m_waitThread, "wait thread", false);
        m_waitThreadId = 0;
    }
    // The driver must no longer complete into the records before their events go.
    if (m_device) platform::cancelIo(*m_device);
    for (auto& event : m_events) event.reset();
    if (m_overlapped) {
        // The blocks outlive the events, so their pointers are cleared rather than left dangling.
        for (auto& block : *m_overlapped) block.event = nullptr;
    }
}

void CYulDriver::CloseDevice() { m_device.reset(); }

void CYulDriver::ReleaseNotificationResources() {
    for (auto& event : m_events) event.reset();
    m_overlapped.reset();
    m_notifications.reset();
}

// Makes the wait loop test its stop flag now instead of after up to 1000 ms; does nothing when no
// events exist.
void CYulDriver::WakeWaitThread() {
    if (m_events[kWakeEvent]) m_events[kWakeEvent]->set();
}

// ---------------------------------------------------------------- requests

bool CYulDriver::SendIoControl(uint32_t code, const void* input, uint32_t inputBytes, void* output,
                               uint32_t outputBytes) {
    // Sets an error code here because no driver call is made that would, and RefusalResult() reads
    // the last error.
    if (!m_device) {
        platform::setLastError(platform::kErrorInvalidHandle);
        return false;
    }
    uint32_t returned = 0;  // per call: concurrent calls never share it
    if (!platform::deviceIoControl(*m_device, code, input, inputBytes, output, outputBytes, &returned, nullptr)) {
        return false;
    }
    // The answer must have exactly the requested size: 2 bytes returned for a 4-byte register
    // count as a failure.
    if (outputBytes == 0 || returned == outputBytes) return true;
    // A short answer would leave part of the caller's record stale.
    platform::setLastError(platform::kErrorBadLength);
    return false;
}

// Must be called right after the failed request, before another call replaces the last error.
tagYULRESULT CYulDriver::RefusalResult() {
    return platform::lastError() == platform::kErrorInvalidParameter ? YUL_INVALID_ARG : YUL_IO_ERROR;
}

// ---------------------------------------------------------------- memory

tagYULRESULT CYulDriver::AllocateMemory(void** out, int32_t byteCount) {
    if (!out) return YUL_INVALID_ARG;
    *out = nullptr;
    if (byteCount <= 0) return YUL_INVALID_ARG;
    const YULAD_MEMORY_SIZE size = static_cast<YULAD_MEMORY_SIZE>(byteCount);
    YULAD_MEMORY_ADDRESS address = 0;
    // An address of 0 counts as a failure even when the request succeeds. A closed device also
    // ends here, as YUL_NO_RESOURCES, while FreeMemory() reports YUL_NOT_READY for it.
    if (!SendIoControl(IOCTL_YULAD_ALLOC_MEMORY, &size, sizeof size, &address, sizeof address) || address == 0) {
        return YUL_NO_RESOURCES;
    }
    *out = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    return YUL_SUCCESS;
}

tagYULRESULT CYulDriver::FreeMemory(void* block) {
    if (!m_device) return YUL_NOT_READY;
    const YULAD_MEMORY_ADDRESS address = reinterpret_cast<uintptr_t>(block);
    return SendIoControl(IOCTL_YULAD_FREE_MEMORY, &address, sizeof address) ? YUL_SUCCESS : YUL_IO_ERROR;
}

// ---------------------------------------------------------------- registers

tagYULRESULT CYulDriver::ReadRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, uint32_t* values) {
    Log("yulReadRegister(%d,%d,%d,%d,%d)", LogNumber(this), space, offset, count, LogNumber(values));
    // Closed until SetDebugMode() or SetDebugModeEx() opens the access. ReadRegisterWords() and
    // WriteRegisterWords() do not make this check themselves.
    if (!m_registerAccess.load()) return YUL_NOT_SUPPORTED;
    return ReadRegisterWords(space, offset, count, values);
}

tagYULRESULT CYulDriver::WriteRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, const uint32_t* values) {
    Log("yulWriteRegister(%d,%d,%d,%d,%d)", LogNumber(this), space, offset, count, LogNumber(values));
    if (!m_registerAccess.load()) return YUL_NOT_SUPPORTED;
    return WriteRegisterWords(space, offset, count, values);
}

tagYULRESULT CYulDriver::ReadRegisterWords(tagYUL_SPACE space, uint32_t offset, uint32_t count, uint32_t* values) {
    if (count > 0 && !values) return YUL_INVALID_ARG;
    // Computed in 64 bits so that the sum cannot wrap. From offset 0xFFFFFFFC one word ends
    // exactly at the limit and is allowed; two words would pass it and are refused.
    if (uint64_t(offset) + uint64_t(count) * 4 > 0x100000000ull) return YUL_INVALID_ARG;
    for (uint32_t i = 0; i < count; ++i) {
        const tagYULAD_REGISTER_ACCESS access{static_cast<uint32_t>(space), offset + 4 * i, 0};
        uint32_t value = 0;
        if (!SendIoControl(IOCTL_YULAD_READ_DWORD, &access, YULAD_REGISTER_READ_BYTES, &value, sizeof value)) {
            // Words read before the failure are already in values; the failed one and those after
            // it are left untouched.
            return YUL_IO_ERROR;
        }
        values[i] = value;
    }
    return YUL_SUCCESS;
}

tagYULRESULT CYulDriver::WriteRegisterWords(tagYUL_SPACE space, uint32_t offset, uint32_t count,
                                            const uint32_t* values) {
    if (count > 0 && !values) return YUL_INVALID_ARG;
    if (uint64_t(offset) + uint64_t(count) * 4 > 0x100000000ull) return YUL_INVALID_ARG;
    for (uint32_t i = 0; i < count; ++i) {
        const tagYULAD_REGISTER_ACCESS access{static_cast<uint32_t>(space), offset + 4 * i, values[i]};
        // Words go out one by one in rising order, so those written before a failure stay written.
        // A count of 0 succeeds without a request.
        if (!SendIoControl(IOCTL_YULAD_WRITE_DWORD, &access, sizeof access)) return YUL_IO_ERROR;
    }
    return YUL_SUCCESS;
}

tagYULRESULT CYulDriver::SetDebugMode(int32_t accessCode, int32_t unused1, int32_t unused2, void* unused3) {
    Log("yulSetDebugMode(%d,%d,%d,%d,%d)", LogNumber(this), accessCode, unused1, unused2, LogNumber(unused3));
    // Any other code closes the access again, and the result is still YUL_SUCCESS, so a caller
    // cannot tell from it whether the code was accepted.
    m_registerAccess = accessCode == kDebugAccessCode ? 1 : 0;
    return YUL_SUCCESS;
}

tagYULRESULT CYulDriver::SetDebugModeEx(int32_t flag, int32_t* previous) {
    // Any flag but 0 opens the access. The swap is one atomic step, so the caller gets the exact
    // value it replaced and can put it back later.
    const int32_t old = m_registerAccess.exchange(flag);
    if (previous) *previous = old;
    return YUL_SUCCESS;
}

// ---------------------------------------------------------------- versions

std::string CYulDriver::DriverFile() const {
    // The device name is kept after closing, so the default applies only if no device was ever
    // opened by this object.
    return platform::deviceDriverFile(m_deviceName.empty() ? kDefaultDevice : m_deviceName);
}

tagYULRESULT CYulDriver::QueryDriverInfo(uint64_t* fileVersion, uint64_t* driverVersion1, uint64_t* driverVersion2) {
    if (!fileVersion || !driverVersion1 || !driverVersion2) return YUL_INVALID_ARG;
    *fileVersion = *driverVersion1 = *driverVersion2 = 0;
    const std::string file = DriverFile();
    if (file.empty()) return YUL_FAILED;
    const tagYULRESULT version = YulQueryFileVersion(file.c_str(), fileVersion);
    if (version != YUL_SUCCESS) return version;

    tagYULAD_DRIVER_INFO info{};
    // The file version is already stored at this point and stays in place when the driver does not
    // answer.
    if (!SendIoControl(IOCTL_YULAD_QUERY_DRIVER_INFO, nullptr, 0, &info, sizeof info)) return YUL_IO_ERROR;
    *driverVersion1 = info.firmware;
    *driverVersion2 = info.bridge;
    return YUL_SUCCESS;
}

tagYULRESULT CYulDriver::QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d, uint64_t* e) {
    if (!a || !b || !c || !d || !e) return YUL_INVALID_ARG;
    *a = *b = *c = *d = *e = 0;
    const bool own = YulQueryFileVersion("YulDriver.dll", a) == YUL_SUCCESS;
    // Runs even if the first query failed, so a YUL_FAILED result may come with some values filled
    // in. d stays 0 in either case.
    const bool driver = QueryDriverInfo(b, c, e) == YUL_SUCCESS;
    return own && driver ? YUL_SUCCESS : YUL_FAILED;
}
