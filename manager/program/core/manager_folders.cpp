/*
 * Picks the folder to write to by actually creating a file there instead of reading permission
 * bits. ResolveManagerFolders builds the candidate paths, ChooseWritableFolder creates and tries
 * them in order, and CanCreateFileIn gives the verdict. Nothing is cached here, so each call
 * touches the disk again.
 */
#include "manager/program/core/manager_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace manager::app {

bool CanCreateFileIn(const std::string& folder) {
    if (folder.empty()) return false;
    // mkstemp overwrites the six X's in place, so afterwards this string holds the real name that
    // unlink needs.
    std::string probe = folder + "/.zephmanager-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string ChooseWritableFolder(const std::string& preferred, const std::string& fallback) {
    for (const std::string& folder : {preferred, fallback}) {
        if (folder.empty()) continue;
        // The error needs no look: a folder that could not be created fails the probe below.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        if (CanCreateFileIn(folder)) return folder;
    }
    return {};
}

ManagerFolders ResolveManagerFolders() {
    ManagerFolders folders;
    folders.program = platform::programFolder();
    std::string userData;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        userData = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        userData = std::string(home) + "/.local/share";
    }
    if (!userData.empty()) userData += "/ArventoMicro/ZephManager";
    folders.data = ChooseWritableFolder(folders.program, userData);
    // Nothing writable at all: settings and saves will fail and say so; reads still work.
    if (folders.data.empty()) folders.data = folders.program;
    return folders;
}

std::string SiblingProgramPath(const std::string& name) { return platform::executableFolder() + "/" + name; }

}  // namespace manager::app
