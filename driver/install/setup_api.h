#pragma once
// The installer's stand-ins for the device-installation services: a device list file plays the
// system's device manager (each section one device instance), INF files give a device class and
// the driver they install. The calls keep the shape the installer needs: results with a last
// error, device sets, and the driver update for every present device with a hardware ID.
//
// Device list ("DeviceList.ini" in the machine configuration folder, or the file that
// ZEPH_DEVICE_LIST names):
//   [ROOT\MULTIFUNCTION\0000]
//   HardwareID=PCI\VEN_10B5&DEV_9054      (several separated by ';')
//   Class=Multifunction
//   Present=1
//   Driver=                               (the installed driver's service name)
//   RebootOnUpdate=0                      (an update of this device asks for a restart)
// INF file: [Version] Class=..., ClassGUID=...; [Service] Name=... (default: the INF's stem).
#include <cstdint>
#include <string>
#include <vector>

namespace zeph::setup {

enum : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorInvalidData = 13,
    kErrorNoMoreItems = 259,
    kErrorInvalidClass = 0xE0000209u,
    kErrorNoSuchDevinst = 0xE000020Bu,
    kErrorDevinstAlreadyExists = 0xE0000207u,
};

uint32_t LastError();
void SetLastError(uint32_t error);
// The system's text for an error, empty when it has none.
std::string ErrorText(uint32_t error);

std::string DeviceListPath();

struct Device {
    std::string instanceId;
    std::vector<std::string> hardwareIds;
    std::string className;
    bool present = true;
    std::string driver;
    bool rebootOnUpdate = false;
    bool registered = false;
};

// A device set: the present devices of the list, or new devices of one class.
class DeviceSet {
public:
    // All present devices of all classes; false (with the last error) when the list is unreadable.
    bool OpenPresent();
    void CreateEmpty(const std::string& classGuid) { classGuid_ = classGuid; }
    // Device `index`; false with kErrorNoMoreItems past the end.
    bool Enum(uint32_t index, Device& out) const;
    // The hardware-ID property as a multi-string; false with kErrorInvalidData when it has none.
    bool HardwareIds(uint32_t index, std::vector<std::string>& out) const;
    // A new device of the class with a generated instance ID; its index.
    bool CreateDevice(const std::string& className, uint32_t& index);
    bool SetHardwareIds(uint32_t index, const std::vector<std::string>& ids);
    // Registers (adds to the list) or removes the device through the class installer.
    bool Register(uint32_t index);
    bool Remove(uint32_t index);

private:
    bool Commit(uint32_t index, bool registered);

    std::vector<Device> devices_;
    std::string classGuid_;
};

// Device class (GUID and name) of an INF file.
bool InfClass(const std::string& infPath, std::string& guid, std::string& className);
// Installs the INF's driver on every present device with exactly this hardware ID (without
// regard to case). False with kErrorNoSuchDevinst when none has it.
bool UpdateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath, bool force,
                                       bool* rebootRequired);

// The whole device list, for tests and the simulated system.
std::vector<Device> ReadDeviceList();
bool WriteDeviceList(const std::vector<Device>& devices);

}  // namespace zeph::setup
