// The driver installer.
#include "driver/install/installer.h"

#include <strings.h>

#include <filesystem>
#include <vector>

#include "driver/install/setup_api.h"
#include "platform/profile.h"

namespace zeph::setup {

namespace {

// Works through the sections of a settings file and puts the driver each one names on its device.
// RunInstaller reads INFFILE and HARDWAREID, then FindPresent picks the path: a match gets a
// driver update at once, otherwise InstallNew first creates and registers a device. Failing calls
// leave their reason in the thread's last error; Failure prints and keeps it, so it has to run
// before another call replaces the value. No more than kMaxSections sections are used.
constexpr size_t kMaxSections = 5;

// "<step> FAILURE: <text>", keeping the last error as it was.
void Failure(std::FILE* out, const char* step) {
    const uint32_t error = LastError();
    const std::string text = ErrorText(error);
    // Codes that ErrorText has no words for are printed as a number: kErrorInvalidClass from
    // InfClass comes out as "GetINFClass FAILURE: (0xe0000209)".
    if (text.empty()) {
        std::fprintf(out, "%s FAILURE: (0x%08x)\n", step, error);
    } else {
        std::fprintf(out, "%s FAILURE: %s\n", step, text.c_str());
    }
    SetLastError(error);
}

// The present device with exactly this hardware ID (no regard to case); its full ID in `id`.
bool FindPresent(std::FILE* out, std::string& id) {
    DeviceSet set;
    if (!set.OpenPresent()) {
        Failure(out, "GetClassDevs(All Present Devices)");
        return false;
    }
    Device device;
    for (uint32_t i = 0; set.Enum(i, device); ++i) {
        std::vector<std::string> ids;
        if (!set.HardwareIds(i, ids)) {
            if (LastError() == kErrorInvalidData) continue;  // a device without the property
            Failure(out, "GetDeviceRegistryProperty");
            return false;
        }
        for (const std::string& candidate : ids) {
            if (candidate.size() != id.size() || strcasecmp(candidate.c_str(), id.c_str()) != 0) continue;
            std::fprintf(out, "Found! [%s]\n", candidate.c_str());
            // The caller goes on with the spelling of the device list. Without a match `id` keeps
            // the spelling of the settings file, and InstallNew registers that.
            id = candidate;
            return true;
        }
    }
    // The end of the list is no failure: there is simply no such device yet.
    std::fprintf(out, "Not found: [%s]\n", id.c_str());
    return false;
}

// The order matters: the class goes into the generated instance ID, the hardware ID must be set
// before Register copies the device into the list, and the driver update searches that list, not
// this set.
bool InstallNew(std::FILE* out, const std::string& id, const std::string& inf, bool& reboot) {
    std::string guid, className;
    if (!InfClass(inf, guid, className)) {
        Failure(out, "GetINFClass");
        return false;
    }
    DeviceSet set;
    set.CreateEmpty(guid);
    uint32_t index = 0;
    if (!set.CreateDevice(className, index)) {
        Failure(out, "CreateDeviceInfo");
        return false;
    }
    if (!set.SetHardwareIds(index, {id})) {
        Failure(out, "SetDeviceRegistryProperty");
        return false;
    }
    if (!set.Register(index)) {
        Failure(out, "CallClassInstaller(REGISTERDEVICE)");
        return false;
    }
    std::fprintf(out, "HardwareID=%s\n", id.c_str());
    bool restart = false;
    if (!UpdateDriverForPlugAndPlayDevices(id, inf, true, &restart)) {
        Failure(out, "UpdateDriverForPlugAndPlayDevices");
        // Remove sets an error of its own when it fails, so the update's error is kept here and
        // put back for the caller. The device was registered only for this install and is taken
        // out again.
        const uint32_t error = LastError();
        if (!set.Remove(index)) Failure(out, "CallClassInstaller(REMOVE)");
        SetLastError(error);
        return false;
    }
    reboot = reboot || restart;
    return true;
}

}  // namespace

// An empty folder gets the separator too, so "a.inf" becomes "/a.inf". Emptiness is tested first
// because back() on an empty string is undefined.
std::string InFolder(const std::string& folder, const std::string& name) {
    // One separator between the two: a folder that already ends in one (the root) gets none.
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

int RunInstaller(const std::string& folder, std::FILE* out) {
    std::fprintf(out, "CurrentDirectory=%s\n", folder.c_str());
    const std::string settings = InFolder(folder, "SetupInfo.ini");
    std::fprintf(out, "INIFILE PATH=%s\n", settings.c_str());
    std::error_code error;
    if (!std::filesystem::is_regular_file(settings, error)) {
        std::fprintf(out, "No settings file: %s was not found (see SetupInfo.sample.ini beside the program)\n",
                     settings.c_str());
        return 1;
    }
    const std::vector<std::string> sections = platform::profileSectionNames(settings);
    std::fprintf(out, "ALL SECTION NAMES=%s\n", sections.empty() ? "" : sections.front().c_str());
    if (sections.empty()) {
        std::fprintf(out, "No sections: %s names no driver to install\n", settings.c_str());
        return 1;
    }

    bool allInstalled = true;
    bool reboot = false;
    // An empty name ends the loop early. With seven named sections, the last two are neither
    // installed nor counted in the exit code.
    for (size_t n = 0; n < sections.size() && n < kMaxSections && !sections[n].empty(); ++n) {
        const std::string& section = sections[n];
        std::fprintf(out, "No %zu SectionName=%s\n", n, section.c_str());
        const std::string infName = platform::profileString(section, "INFFILE", "", settings).substr(0, 2048);
        std::string id = platform::profileString(section, "HARDWAREID", "", settings).substr(0, 2048);
        const std::string inf = InFolder(folder, infName);
        std::fprintf(out, "INIFILE NAME=%s\n", infName.c_str());
        std::fprintf(out, "INIFILE FULL PATH=%s\n", inf.c_str());
        std::fprintf(out, "HARDWARE ID=%s\n", id.c_str());
        std::fprintf(out, "Install Drivers : Target Device: [%s]\n", id.c_str());

        bool installed = false;
        if (FindPresent(out, id)) {
            std::fprintf(out, "HardwareID=%s\n", id.c_str());
            bool restart = false;
            installed = UpdateDriverForPlugAndPlayDevices(id, inf, true, &restart);
            if (!installed) Failure(out, "UpdateDriverForPlugAndPlayDevices");
            // `reboot` gathers over all sections and is not reset, so once one asks for a restart,
            // later installed sections print the note as well.
            reboot = reboot || restart;
        } else {
            installed = InstallNew(out, id, inf, reboot);
        }
        if (installed) {
            std::fprintf(out, "Driver Installed successfully.\n");
            if (reboot) std::fprintf(out, "(Reboot Required)\n");
        }
        // A failed section does not stop the loop; it only fixes the exit code at 1.
        allInstalled = allInstalled && installed;
    }
    return allInstalled ? 0 : 1;
}

}  // namespace zeph::setup
