#pragma once
// Where the simulated system keeps its device list: the stand-in for the system's device manager,
// read by the machine at start and written by the installer.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace zeph::kmdf {

// ZEPH_DEVICE_LIST, else "DeviceList.ini" in the machine configuration folder.
inline std::string DeviceListPath() {
    if (const char* path = std::getenv("ZEPH_DEVICE_LIST"); path && *path) return path;
    return (std::filesystem::path(platform::machineConfigFolder()) / "DeviceList.ini").string();
}

}  // namespace zeph::kmdf
