#pragma once
// CYulDriver: the user-mode end of the board driver. It opens the board device for overlapped
// I/O, keeps 50 notification requests pending in the driver and turns each completed one into a
// HookCallback on its wait thread, maps driver memory into the process, reads and writes board
// registers, reports versions and counts references to the driver.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "board/core/yul_core.h"
#include "board/driverlink/yul_ioctl.h"
#include "platform/device.h"

class CYulDriver : public CYulCore {
public:
    CYulDriver();
    ~CYulDriver() override;

    // ---- slots of CYulCore overridden here (0 to 3 stay pure) ----
    uint32_t AddRef() override;                                                        // 6
    uint32_t Release() override;                                                       // 7
    tagYULRESULT QueryComponentVersion(uint64_t* a, uint64_t* b, uint64_t* c, uint64_t* d,
                                       uint64_t* e) override;                          // 15
    // `startArgument` is the device name (const char*).
    tagYULRESULT InitializeBaseClass(void* startArgument) override;                    // 26
    tagYULRESULT ExitBaseClass() override;                                             // 27
    tagYULRESULT AllocateMemory(void** out, int32_t byteCount) override;               // 34
    tagYULRESULT FreeMemory(void* block) override;                                     // 35
    int WaitEvents() override;                                                         // 36
    void NoWaitEvents() override;                                                      // 38

    // ---- driver-link operations ----
    // `count` 32-bit words at byte offsets offset, offset + 4, ...; the first failing word gives 5.
    tagYULRESULT ReadRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, uint32_t* values);
    tagYULRESULT WriteRegister(tagYUL_SPACE space, uint32_t offset, uint32_t count, const uint32_t* values);
    tagYULRESULT QueryDriverInfo(uint64_t* fileVersion, uint64_t* driverVersion1, uint64_t* driverVersion2);
    // Register access is turned off by any code but the debug access code, which turns it on.
    tagYULRESULT SetDebugMode(int32_t accessCode, int32_t unused1, int32_t unused2, void* unused3);
    tagYULRESULT SetDebugModeEx(int32_t flag, int32_t* previous);
    // The driver service has no counterpart here: both answer 1.
    static tagYULRESULT NetStart(const char* fileName);
    static tagYULRESULT NetStop(const char* fileName);

    // The process-wide count of references to the driver.
    static int32_t DriverReferenceCount();

    static constexpr int32_t kDebugAccessCode = 947;
    static constexpr int kEventCount = YULAD_PENDED_NOTIFICATIONS + 2;
    static constexpr int kStopEvent = 0;
    static constexpr int kWakeEvent = 1;

protected:
    // Sends a synchronous I/O control; false with the platform's last error set on refusal, and
    // when the driver answered fewer bytes than `outputBytes`.
    bool SendIoControl(uint32_t code, const void* input, uint32_t inputBytes, void* output = nullptr,
                       uint32_t outputBytes = 0);
    // The result of a refused request: 3 when the driver called the request an invalid
    // parameter, else 5.
    static tagYULRESULT RefusalResult();
    bool DeviceOpen() const { return m_device != nullptr; }
    platform::DeviceHandle* Device() { return m_device.get(); }
    // Register requests without the trace line and the debug lock (the camera board's form).
    tagYULRESULT ReadRegisterWords(tagYUL_SPACE space, uint32_t offset, uint32_t count, uint32_t* values);
    tagYULRESULT WriteRegisterWords(tagYUL_SPACE space, uint32_t offset, uint32_t count, const uint32_t* values);
    // The driver's file: the one the device's provider names (empty when it names none).
    std::string DriverFile() const;
    // Wakes the wait thread without a delivery.
    void WakeWaitThread();
    // Closes the device: every request still pending ends before this returns.
    void CloseDevice();

    const char* m_driverFileName = "YulIo.sys";
    int32_t m_startService = 0;
    std::unique_ptr<platform::DeviceHandle> m_device;
    std::string m_deviceName;
    std::atomic<int32_t> m_noWaitRead{0};
    std::unique_ptr<std::array<tagYULAD_NOTIFICATION, YULAD_PENDED_NOTIFICATIONS>> m_notifications;
    std::array<std::unique_ptr<platform::Event>, kEventCount> m_events;
    std::unique_ptr<std::array<platform::Overlapped, kEventCount>> m_overlapped;
    std::atomic<int32_t> m_registerAccess{1};
    // Notification requests in the order they were pended (the wait thread's own).
    std::deque<int> m_pendOrder;

private:
    // Pends request k; with `mustPend` a request the driver completes at once counts as a failure.
    bool PendNotification(int k, bool mustPend);
    void ReleaseNotificationResources();
    void DeliverCompletedNotifications();

    static std::atomic<int32_t> ms_driverReferences;
};
