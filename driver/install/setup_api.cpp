// The installer's stand-ins for the device-installation services.
#include "driver/install/setup_api.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>

#include "platform/device.h"
#include "platform/profile.h"

namespace zeph::setup {

namespace {

// Keeps a list of devices in a profile file and changes it on behalf of the installer. A DeviceSet
// is a working copy in memory: CreateDevice and SetHardwareIds touch only that copy, and Register
// or Remove carries one device over to the file. UpdateDriverForPlugAndPlayDevices works on the
// file alone, so a new device must be registered before it can get a driver. Each change reads the
// whole list and writes it back whole. Failures set this last error, separate for each thread;
// successes leave the old value, so it means something only after a false result.
thread_local uint32_t t_lastError = 0;

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // `start` may equal the size after a trailing ';': substr then gives an empty part, which is
    // dropped. "a;;b;" yields "a" and "b".
    while (start <= text.size()) {
        const size_t end = text.find(';', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ";") + part;
    return text;
}

}  // namespace

uint32_t LastError() { return t_lastError; }
void SetLastError(uint32_t error) { t_lastError = error; }

std::string ErrorText(uint32_t error) {
    switch (error) {
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorInvalidData: return "The data is invalid.";
    case kErrorNoMoreItems: return "No more data is available.";
    case kErrorNoSuchDevinst: return "The device instance does not exist.";
    default: return {};
    }
}

std::string DeviceListPath() { return platform::deviceListPath(); }

std::vector<Device> ReadDeviceList() {
    const std::string file = DeviceListPath();
    std::vector<Device> devices;
    for (const std::string& section : platform::profileSectionNames(file)) {
        Device device;
        device.instanceId = section;
        device.hardwareIds = Split(platform::profileString(section, "HardwareID", "", file));
        device.className = platform::profileString(section, "Class", "", file);
        // A section without these keys describes a device that is present and needs no restart
        // after an update.
        device.present = platform::profileInt(section, "Present", 1, file) != 0;
        device.driver = platform::profileString(section, "Driver", "", file);
        device.rebootOnUpdate = platform::profileInt(section, "RebootOnUpdate", 0, file) != 0;
        device.registered = true;
        devices.push_back(std::move(device));
    }
    return devices;
}

bool WriteDeviceList(const std::vector<Device>& devices) {
    const std::string file = DeviceListPath();
    std::error_code ignored;
    // The sections are written one by one, so the old file goes first; otherwise a device missing
    // from `devices` would keep its section.
    std::filesystem::remove(file, ignored);
    bool ok = true;
    for (const Device& d : devices) {
        // The write stands left of the &&, so the remaining devices are still written after one
        // has failed, and `ok` stays false.
        ok = platform::writeProfileSection(d.instanceId,
                                           {"HardwareID=" + Join(d.hardwareIds), "Class=" + d.className,
                                            std::string("Present=") + (d.present ? "1" : "0"), "Driver=" + d.driver,
                                            std::string("RebootOnUpdate=") + (d.rebootOnUpdate ? "1" : "0")},
                                           file) &&
             ok;
    }
    return ok;
}

bool DeviceSet::OpenPresent() {
    // A machine without a device list yet has no devices: an empty set, not a failure.
    devices_.clear();
    // Indexes count present devices only: if the first device in the file is absent and the second
    // present, the second has index 0.
    for (Device& device : ReadDeviceList()) {
        if (device.present) devices_.push_back(std::move(device));
    }
    return true;
}

bool DeviceSet::Enum(uint32_t index, Device& out) const {
    if (index >= devices_.size()) {
        SetLastError(kErrorNoMoreItems);
        return false;
    }
    out = devices_[index];
    return true;
}

bool DeviceSet::HardwareIds(uint32_t index, std::vector<std::string>& out) const {
    // A bad index gives the same error as a device without IDs, and FindPresent skips a device on
    // that error.
    if (index >= devices_.size() || devices_[index].hardwareIds.empty()) {
        SetLastError(kErrorInvalidData);
        return false;
    }
    out = devices_[index].hardwareIds;
    return true;
}

bool DeviceSet::CreateDevice(const std::string& className, uint32_t& index) {
    const std::vector<Device> existing = ReadDeviceList();
    // Takes the lowest free number, compared without regard to case: with ROOT\MULTIFUNCTION\0000
    // in the list, class "Multifunction" gets ROOT\Multifunction\0001. This set is searched too,
    // since its new devices may not be in the file yet.
    for (int n = 0; n < 10000; ++n) {
        // InfClass cuts class names to 32 characters, so an ID takes at most 5 + 32 + 1 + 4 = 42
        // and the terminator; snprintf would cut a longer one.
        char id[96];
        std::snprintf(id, sizeof id, "ROOT\\%s\\%04d", className.c_str(), n);
        bool taken = false;
        for (const Device& d : existing) taken = taken || strcasecmp(d.instanceId.c_str(), id) == 0;
        for (const Device& d : devices_) taken = taken || strcasecmp(d.instanceId.c_str(), id) == 0;
        if (taken) continue;
        Device device;
        device.instanceId = id;
        device.className = className;
        device.registered = false;
        devices_.push_back(std::move(device));
        index = static_cast<uint32_t>(devices_.size() - 1);
        return true;
    }
    SetLastError(kErrorDevinstAlreadyExists);
    return false;
}

bool DeviceSet::SetHardwareIds(uint32_t index, const std::vector<std::string>& ids) {
    if (index >= devices_.size() || ids.empty()) {
        SetLastError(kErrorInvalidData);
        return false;
    }
    devices_[index].hardwareIds = ids;
    return true;
}

bool DeviceSet::Register(uint32_t index) { return Commit(index, true); }

// The device leaves the file but stays in the set, so indexes already handed out remain valid.
bool DeviceSet::Remove(uint32_t index) { return Commit(index, false); }

// The class installer's register and remove: the device joins or leaves the device list.
bool DeviceSet::Commit(uint32_t index, bool registered) {
    if (index >= devices_.size()) {
        SetLastError(kErrorNoSuchDevinst);
        return false;
    }
    // The file is read again because the set may hold only some of the devices, and writing the
    // set back would lose the others.
    std::vector<Device> list = ReadDeviceList();
    const std::string& id = devices_[index].instanceId;
    // Dropping the old entry in both cases means registering twice replaces the device instead of
    // listing it twice.
    std::erase_if(list, [&](const Device& d) { return d.instanceId == id; });
    if (registered) {
        list.push_back(devices_[index]);
        list.back().registered = true;
    }
    if (!WriteDeviceList(list)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    // The flag follows the file: it changes only once the list has been written.
    devices_[index].registered = registered;
    return true;
}

bool InfClass(const std::string& infPath, std::string& guid, std::string& className) {
    if (!std::filesystem::is_regular_file(infPath)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    guid = platform::profileString("Version", "ClassGUID", "", infPath);
    className = platform::profileString("Version", "Class", "", infPath).substr(0, 32);
    // Only the class name is required; an INF without ClassGUID passes with an empty `guid`.
    if (className.empty()) {
        SetLastError(kErrorInvalidClass);
        return false;
    }
    return true;
}

bool UpdateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath, bool /*force*/,
                                       bool* rebootRequired) {
    // Cleared before the first check, so a caller that gets an early failure does not read a stale
    // value.
    if (rebootRequired) *rebootRequired = false;
    if (!std::filesystem::is_regular_file(infPath)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    // Without a Name key, "/drv/board.inf" gives the service name "board".
    const std::string service =
        platform::profileString("Service", "Name", std::filesystem::path(infPath).stem().string(), infPath);
    if (service.empty()) {  // an INF that names no driver installs nothing
        SetLastError(kErrorInvalidData);
        return false;
    }
    std::vector<Device> list = ReadDeviceList();
    bool updated = false;
    for (Device& device : list) {
        if (!device.present) continue;
        for (const std::string& id : device.hardwareIds) {
            if (strcasecmp(id.c_str(), hardwareId.c_str()) != 0) continue;
            device.driver = service;
            updated = true;
            if (rebootRequired && device.rebootOnUpdate) *rebootRequired = true;
            // One matching ID is enough for a device; the outer loop goes on, as several devices
            // may share the hardware ID.
            break;
        }
    }
    // Without a match the file is left unwritten.
    if (!updated) {
        SetLastError(kErrorNoSuchDevinst);
        return false;
    }
    if (!WriteDeviceList(list)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    return true;
}

}  // namespace zeph::setup
