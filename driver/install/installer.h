#pragma once
// The driver installer: installs the drivers listed in "SetupInfo.ini" of `folder` for present
// devices, or on a new root-enumerated device, writing its progress to `out`. Returns the exit
// code: 0 when every section installed, 1 when any failed.
#include <cstdio>
#include <string>

namespace zeph::setup {

int RunInstaller(const std::string& folder, std::FILE* out);

// The path of a file named `name` in `folder`.
std::string InFolder(const std::string& folder, const std::string& name);

}  // namespace zeph::setup
