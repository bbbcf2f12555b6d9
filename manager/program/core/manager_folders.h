#pragma once
// Where the image manager keeps what it writes. Settings, its log, its temporary files and the
// fallback automatic-save folder live in the program's folder (ZEPH_HOME when set). An installed
// program's folder is usually not writable: then they go to the user's data folder instead.
#include <string>

namespace manager::app {

struct ManagerFolders {
    std::string program;  // where the programs are (ZEPH_HOME when set): the controller is started from here
    std::string data;     // writable: the program's folder, or the user's data folder

    std::string SettingsFile() const { return data + "/zephmanager.ini"; }
    std::string LogFile() const { return data + "/_ZephManagerLog.log"; }
    // The manager's own temporary files (movies made from captures). The controller writes its
    // recordings into "tmp" as well, so the manager keeps to a folder inside it that is its own.
    std::string TempFolder() const { return data + "/tmp/ZephManager"; }
    // Captures go here when the chosen automatic-save folder cannot be made.
    std::string AutoSaveFallback() const { return data + "/autosave"; }
};

// The folders of this process: the program's folder, and as data folder that one when a file
// can be made in it, else `$XDG_DATA_HOME/ArventoMicro/ZephManager` (default ~/.local/share).
ManagerFolders ResolveManagerFolders();

// `preferred` when a file can be made in it (it is created when missing), else `fallback`
// (also created). Empty when neither can be written.
std::string ChooseWritableFolder(const std::string& preferred, const std::string& fallback);

// True when a file can be created (and is removed again) in the existing folder `folder`.
bool CanCreateFileIn(const std::string& folder);

// The program that runs beside this one (the controller from the manager): always from the
// executable's own folder, never from the settings folder.
std::string SiblingProgramPath(const std::string& name);

}  // namespace manager::app
