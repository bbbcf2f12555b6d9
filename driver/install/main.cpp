// YulDriverInstall: installs the board driver for the devices listed in "SetupInfo.ini" of the
// current folder.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "driver/install/installer.h"

namespace {

// Checks the command line and runs the installer on the current folder, passing its result on as
// the exit code.
const char kUsage[] =
    "usage: YulDriverInstall [--help]\n"
    "Installs the board driver for the devices listed in \"SetupInfo.ini\" in the current folder.\n"
    "Each section of that file (the first five are used) names a driver and a device:\n"
    "  INFFILE=<the driver's INF file, relative to the current folder>\n"
    "  HARDWAREID=<the hardware ID of the device>\n"
    "A present device with that hardware ID gets the driver; otherwise a new device is made for it.\n"
    "\"SetupInfo.sample.ini\" beside the program is an example.\n"
    "Exit code: 0 when every section installed, 1 when any failed, 2 for a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
    // Both branches return, so the first argument alone decides: "--help x" prints the usage and
    // answers 0, while "x --help" answers 2. The installer starts only without arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "YulDriverInstall: unknown argument \"%s\"\n%s", argv[i], kUsage);
        return 2;
    }
    // With an error code, current_path reports a failure, such as a folder deleted meanwhile, here
    // instead of throwing.
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (error) {
        std::fprintf(stdout, "CurrentDirectory FAILURE: %s\n", error.message().c_str());
        return 1;
    }
    return zeph::setup::RunInstaller(folder, stdout);
}
