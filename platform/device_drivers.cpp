// The drivers of present devices, started as the system starts them.
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/device.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace platform {

std::string deviceListPath() {
    if (const char* path = std::getenv("ZEPH_DEVICE_LIST"); path && *path) return path;
    return (std::filesystem::path(machineConfigFolder()) / "DeviceList.ini").string();
}

int startInstalledDrivers() {
    const std::string file = deviceListPath();
    std::set<std::string> drivers;
    for (const std::string& section : profileSectionNames(file)) {
        if (profileInt(section, "Present", 1, file) == 0) continue;
        const std::string driver = profileString(section, "Driver", "", file);
        if (!driver.empty()) drivers.insert(driver);
    }
    int started = 0;
    for (const std::string& driver : drivers) {
        // The library stays loaded: its devices serve the process from now on.
        const LibraryHandle library = loadLibrary(driver);
        if (!library) continue;
        using Start = int (*)();
        const auto start = reinterpret_cast<Start>(libraryEntry(library, (driver + "StartSimulation").c_str()));
        if (start && start() >= 0) ++started;
    }
    return started;
}

}  // namespace platform
