/*
 * Works out the folders and files the platform layer uses, from environment variables, the
 * process's own link in /proc, the dynamic loader and the user database. Several lookups let an
 * environment variable win and compute a path otherwise. A module's settings folder is found from
 * an address through the module's file to its folder, with the program's folder as the last
 * resort. Stored paths are converted separately, and a directory is scanned only when the exact
 * path is missing. Nothing is cached, so a call sees the environment and file system of that
 * moment.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/errors.h"
#include "platform/profile_document.h"

namespace platform {
namespace {

// Unset and empty variables both give an empty string, so callers need only one test. The value is
// copied because a later setenv() may invalidate the pointer from getenv().
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The size test keeps the root: "/opt/app//" becomes "/opt/app", but "/" stays "/".
std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "/usr/bin/app" gives "/usr/bin", "/app" gives "/" and a bare "app" gives ".".
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string readLink(const char* link) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink(link, buffer.data(), buffer.size());
        if (length < 0) return {};
        // readlink() cuts a long target silently and adds no terminator, so a completely filled
        // buffer may hold a partial path. Only a shorter result is accepted; otherwise the buffer
        // doubles, up to a last try with 131072 bytes.
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
        if (buffer.size() > 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool pathExists(const std::string& path) {
    struct stat info {};
    // lstat() does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &info) == 0;
}

// The entry of `folder` whose name matches `name` without regard to ASCII case; the smallest
// such name when several do, so the answer never depends on directory order.
std::string findEntryIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        if (profile_detail::equalsIgnoringCase(candidate, name) && (found.empty() || candidate < found)) {
            // Copied, because the next readdir() may overwrite the entry that `candidate` points
            // into.
            found = std::string(candidate);
        }
    }
    closedir(dir);
    return found;
}

// Creates `folder` with mode 0700 when missing, then accepts it only when it is a real folder
// of ours that nobody else can write into: sockets and locks must not be planted by others.
bool ensurePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat() looks at the link itself, so a symbolic link to a folder fails the S_ISDIR test
    // below. An existing folder of mode 0755 passes, since only write permission for group and
    // others is refused.
    if (lstat(folder.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != geteuid()) return false;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    return true;
}

void createFolders(const std::string& folder) {
    // Searching from index 1 skips a leading slash. "/home/u/.config" makes "/home", "/home/u" and
    // then the whole path.
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
        // The result is ignored because parents usually exist already; callers get no sign of a
        // real failure.
        mkdir(part.c_str(), 0755);
        if (slash == std::string::npos) break;
    }
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/tmp";
}

}  // namespace

std::string programFolder() {
    const std::string home = environment("ZEPH_HOME");
    if (!home.empty()) return withoutTrailingSeparators(home);
    return executableFolder();
}

std::string executableFolder() {
    const std::string exe = readLink("/proc/self/exe");
    return exe.empty() ? std::string(".") : parentOf(exe);
}

std::string modulePath(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
    // The main program's link map has an empty name, and dladdr() gives only argv[0] for it.
    if (map && map->l_name && map->l_name[0] != '\0') {
        // With a null buffer realpath() allocates the result, which must be released with free().
        // If it fails, the loader's own name is returned unresolved.
        char* resolved = realpath(map->l_name, nullptr);
        if (resolved) {
            std::string path(resolved);
            std::free(resolved);
            return path;
        }
        return map->l_name;
    }
    return readLink("/proc/self/exe");
}

std::string moduleFolder(const void* address) {
    const std::string path = modulePath(address);
    // An empty path must stay empty: parentOf() would turn it into ".", and moduleSettingsFolder()
    // would then never fall back to programFolder().
    return path.empty() ? std::string() : parentOf(path);
}

std::string moduleSettingsFolder(const void* address) {
    const std::string home = environment("ZEPH_HOME");
    if (!home.empty()) return withoutTrailingSeparators(home);
    const std::string folder = moduleFolder(address);
    return folder.empty() ? programFolder() : folder;
}

std::string nativePath(const std::string& storedPath) {
    std::string path = storedPath;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // Drive letters mean nothing here: "C:/x" is "/x", "C:x" is "x".
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        path.erase(0, 2);
    }
    // An exact match wins over one that differs in case, and costs no directory scan.
    if (path.empty() || pathExists(path)) return path;

    const size_t slash = path.rfind('/');
    // The slash stays on `folder`, so that folder + match joins correctly for the root and for a
    // bare name too.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return path;
    const std::string match = findEntryIgnoringCase(folder.empty() ? "." : folder, name);
    // With no match the converted path itself is returned, so a caller can still create the file
    // under that name.
    return match.empty() ? path : folder + match;
}

std::string runtimeFolder() {
    std::string folder = withoutTrailingSeparators(environment("XDG_RUNTIME_DIR"));
    if (folder.empty()) folder = "/tmp/zeph-" + std::to_string(geteuid());
    if (!ensurePrivateFolder(folder)) {
        setLastError(kErrorAccessDenied);
        return {};
    }
    return folder;
}

std::string userConfigFolder() {
    std::string base = withoutTrailingSeparators(environment("XDG_CONFIG_HOME"));
    // The XDG rules ignore a relative value.
    if (base.empty() || base[0] != '/') base = withoutTrailingSeparators(homeFolder()) + "/.config";
    const std::string folder = base + "/ArventoMicro";
    createFolders(folder);
    return folder;
}

std::string machineConfigFolder() {
    const std::string folder = withoutTrailingSeparators(environment("ZEPH_MACHINE_CONFIG"));
    return folder.empty() ? std::string("/etc/ArventoMicro") : folder;
}

}  // namespace platform
