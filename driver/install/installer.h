#pragma once
// The driver installer: installs the drivers listed in "SetupInfo.ini" of `folder` for present
// devices, or on a new root-enumerated device, writing its progress to `out`. Returns the exit
// code: 0 when every section installed, 1 when any failed.
#include <cstdio>
#include <string>

namespace zeph::setup {

int RunInstaller(const std::string& folder, std::FILE* out);

}  // namespace zeph::setup
