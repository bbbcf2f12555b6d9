#pragma once
// Folders and path conversion at the platform edge.
#include <string>

namespace platform {

// The folder of the running program (ZEPH_HOME when set, else the executable's folder), with no
// trailing separator. Settings files and logs of the programs live here.
std::string programFolder();

// The folder of the executable itself, whatever ZEPH_HOME says; libraries loaded by bare name
// are looked up here first.
std::string executableFolder();

// The folder of the library or program that contains `address` (a function or object of it).
std::string moduleFolder(const void* address);

// Where that module's settings files live: ZEPH_HOME when set (tests, read-only installs), else
// moduleFolder(address). Code is never loaded from here, only settings.
std::string moduleSettingsFolder(const void* address);

// The path of that module's file.
std::string modulePath(const void* address);

// Converts a stored path (backslashes, ".\" prefixes) to this system's form. When the exact file
// is missing but one differing only in the case of its last component exists, that one is
// returned, since stored settings name files as the original's case-blind file system did.
std::string nativePath(const std::string& storedPath);

// The per-user runtime folder for sockets and locks: $XDG_RUNTIME_DIR, else /tmp/zeph-<uid>;
// created with mode 0700 when missing. Empty with kErrorAccessDenied when the folder is not a
// folder of this user that only this user can write into.
std::string runtimeFolder();

// $XDG_CONFIG_HOME (default ~/.config) + "/ArventoMicro", created when missing.
std::string userConfigFolder();

// ZEPH_MACHINE_CONFIG, default /etc/ArventoMicro.
std::string machineConfigFolder();

}  // namespace platform
