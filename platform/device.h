#pragma once
// Devices such as "\\.\YulAd0": opening, I/O control, overlapped reads and driver memory mapped
// into the process.
//
// A device is served by a provider registered in this process (the user-mode board driver, or a
// scripted device in tests). Callers see the original's conventions: calls return true on success
// and false with the last error set; an overlapped request the device keeps fails with
// kErrorIoPending and later completes by filling its Overlapped and setting its event. Closing a
// handle cancels every request still pending on it and returns only once none can touch the
// caller's buffers any more.
//
// Providers see requests (DeviceRequest): they complete one at once or keep it and complete it
// later from any thread, with an NT status that the caller receives translated to an error code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/kernel_objects.h"

namespace platform {

// ---- NT status values that providers complete requests with ----
enum : uint32_t {
    kStatusSuccess = 0x00000000u,
    kStatusPending = 0x00000103u,
    kStatusUnsuccessful = 0xC0000001u,
    kStatusInvalidParameter = 0xC000000Du,
    kStatusNoSuchDevice = 0xC000000Eu,
    kStatusInvalidDeviceRequest = 0xC0000010u,
    kStatusBufferTooSmall = 0xC0000023u,
    kStatusInsufficientResources = 0xC000009Au,
    kStatusDeviceNotReady = 0xC00000A3u,
    kStatusCancelled = 0xC0000120u,
};

// Error codes of device calls beside those of errors.h.
enum : uint32_t {
    kErrorInvalidFunction = 1,
    kErrorNotReady = 21,
    kErrorNoSystemResources = 1450,
};

// The error code a caller sees for a request completed with `status`.
uint32_t errorFromStatus(uint32_t status);

class DeviceHandle;
class DeviceRequest;

// The stand-in of an OVERLAPPED block. The caller owns it and its event and keeps both alive
// while a request uses them (closing the handle ends every use). Submitting a request resets the
// event; completion fills status and bytes, then sets the event.
struct Overlapped {
    Event* event = nullptr;
    std::atomic<uint32_t> status{kStatusSuccess};
    std::atomic<uint32_t> bytes{0};
    std::atomic<bool> pending{false};

    Overlapped() = default;
    explicit Overlapped(Event* e) : event(e) {}
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
};

// ---- caller side ----

// Opens a device by name ("\\.\YulAd0"). Null with kErrorFileNotFound when no provider serves the
// name, kErrorAccessDenied when an exclusive device is already open, or the provider's error.
std::unique_ptr<DeviceHandle> openDevice(const std::string& name);

// Sends an I/O control. Without `overlapped` the call waits for completion (bounded by
// kSynchronousRequestBoundMs; a request still pending then is cancelled and the call fails with
// kErrorTimeout). With `overlapped` a pended request fails with kErrorIoPending and completes later.
// `bytesReturned` (may be null) receives the output count of a request that completed at once.
bool deviceIoControl(DeviceHandle& device, uint32_t code, const void* input, uint32_t inputBytes, void* output,
                     uint32_t outputBytes, uint32_t* bytesReturned, Overlapped* overlapped);

// Reads from the device into `buffer`; the same completion rules as deviceIoControl.
bool readDevice(DeviceHandle& device, void* buffer, uint32_t length, uint32_t* bytesRead, Overlapped* overlapped);

// Result of an overlapped request. While it is still pending: waits up to `timeoutMs` for it
// and fails with kErrorIoIncomplete when it has not completed by then.
bool getOverlappedResult(DeviceHandle& device, Overlapped& overlapped, uint32_t* bytes, uint32_t timeoutMs);

// Cancels every request of this handle that is still pending (each completes with
// kErrorOperationAborted and its event set). Returns once none of them is in progress.
bool cancelIo(DeviceHandle& device);
// Cancels the request of this handle that uses `overlapped` (every request when null).
bool cancelIoEx(DeviceHandle& device, Overlapped* overlapped);

inline constexpr uint32_t kSynchronousRequestBoundMs = 10000;

// One open device. Destroying it cancels what is pending, closes the provider's side and unmaps
// the memory mapped through it.
class DeviceHandle {
public:
    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    const std::string& name() const;

    struct Impl;
    explicit DeviceHandle(std::shared_ptr<Impl> impl);
    Impl& impl() { return *impl_; }
    std::shared_ptr<Impl> sharedImpl() const;
    static void cancelIoOf(Impl& impl, const Overlapped* only = nullptr);

private:
    std::shared_ptr<Impl> impl_;
};

// ---- provider side ----

// Driver memory mapped into the calling process for one open handle: blocks stay valid until the
// provider unmaps them or the handle closes.
class DeviceMappings {
public:
    // A zeroed block of `bytes`; null when memory is short or `bytes` is 0.
    virtual void* map(uint32_t bytes) = 0;
    // False when `address` is not the start of a block of this handle.
    virtual bool unmap(void* address) = 0;
    // The block holding [address, address + bytes), or null when no single block holds it.
    virtual void* find(uint64_t address, uint32_t bytes) = 0;

protected:
    ~DeviceMappings() = default;
};

// One I/O control or read. The provider completes it exactly once; after the caller cancelled it
// every completion attempt fails and touches nothing.
class DeviceRequest {
public:
    enum class Kind { IoControl, Read };

    virtual ~DeviceRequest() = default;
    virtual Kind kind() const = 0;
    virtual uint32_t code() const = 0;                      // I/O control code (0 for reads)
    virtual std::span<const uint8_t> input() const = 0;     // copy of the caller's input
    virtual uint32_t outputCapacity() const = 0;            // output or read length in bytes
    virtual DeviceMappings& mappings() = 0;                 // memory of the handle that sent it
    virtual bool cancelled() const = 0;

    // Runs `fill` on the caller's output buffer (exactly outputCapacity() bytes) and completes
    // the request with the status and byte count it returns. The buffer is touched only inside
    // `fill` and only while the request is pending. False when the request had already ended.
    using Filler = std::function<std::pair<uint32_t, uint32_t>(std::span<uint8_t> output)>;
    virtual bool complete(const Filler& fill) = 0;
    // Completes without output.
    bool complete(uint32_t status, uint32_t bytes = 0) {
        return complete([&](std::span<uint8_t>) { return std::pair{status, bytes}; });
    }
    // Runs `use` on the caller's output buffer while the request stays pending (a device moving
    // data into it piece by piece, as a bus master does). A cancel waits until `use` returns.
    // False, without running `use`, once the request has ended.
    virtual bool withOutput(const std::function<void(std::span<uint8_t> output)>& use) {
        (void)use;
        return false;
    }
};

// The provider's side of one open handle.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    // Dispatches one request: complete it (possibly at once) or keep it to complete later.
    virtual void dispatch(std::shared_ptr<DeviceRequest> request) = 0;
    // The handle closes: forget kept requests (they are cancelled by the platform afterwards).
    virtual void close() {}
};

// Opens the provider side for `name`; null (and `error` set) to refuse the open.
using DeviceFactory = std::function<std::unique_ptr<DeviceFile>(const std::string& name, uint32_t& error)>;

struct DeviceProviderInfo {
    bool exclusive = true;    // one open handle at a time
    std::string driverFile;   // the file that holds the driver's version record, when there is one
};

// Registers a provider for every device name starting with `prefix` (case-insensitive), e.g.
// "\\.\YulAd" serves "\\.\YulAd0" to "\\.\YulAd9", or for one name. A later registration of the
// same prefix replaces the earlier one. Returns an id for unregisterDeviceProvider.
int registerDeviceProvider(const std::string& prefix, DeviceFactory factory, DeviceProviderInfo info = {});
void unregisterDeviceProvider(int id);

// The driver file named by the provider that serves `name`; empty when none is registered or the
// provider named none.
std::string deviceDriverFile(const std::string& name);

// The device list: the stand-in for the system's device manager, written by the driver installer.
// ZEPH_DEVICE_LIST, else "DeviceList.ini" in the machine configuration folder.
std::string deviceListPath();

// Starts the driver of every present device in the device list, as the system does when it
// starts: the library named by the device's "Driver" (looked up as loadLibrary does) and its
// "<Driver>StartSimulation" entry. Returns how many drivers started; a driver
// already running counts as not started.
int startInstalledDrivers();

}  // namespace platform
