// YulDriverInstall: installs the board driver for the devices listed in "SetupInfo.ini".
#include <cstdio>
#include <filesystem>

#include "driver/install/installer.h"

int main() {
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (error) {
        std::fprintf(stdout, "CurrentDirectory FAILURE: %s\n", error.message().c_str());
        return 1;
    }
    return zeph::setup::RunInstaller(folder, stdout);
}
