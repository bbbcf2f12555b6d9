/*
 * Converts the toolbar's buttons and options to and from settings text, and manages the lifetime
 * of a library loaded at run time. Restoring parses the stored list, or the model's default, and
 * keeps the ids that the current toolbar has; saving formats the list under the same section name,
 * so both must agree on section and keys. The binding holds the library handle and its entry
 * pointers as one unit, and RunPluginConfig does nothing until Load has succeeded.
 */
#include "controller/app/toolbar_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "controller/support/settings_access.h"
#include "platform/library.h"

namespace controller::app {

std::string ToolbarSection(const std::string& baseName, int32_t toolbarId) {
    return baseName + "-ToolBarEx-" + std::to_string(toolbarId);
}

std::string DefaultToolbarButtons(const std::string& cameraName) {
    // The match is case-sensitive and may fall anywhere in the name. This list has 806F and 80E4,
    // which the other lacks, and leaves out 8074, 8073 and 808A.
    if (cameraName.find("Kelo") != std::string::npos) {
        return "80C3,8079,807A,80C0,807B,8098,0,807F,8080,8081,8082,0,8078,8077,0,8070,80AD,80B4,80BF,80BE,0,807C,"
               "806D,806C,806E,806F,80CC,80CD,80CE,0,80E4,E146";
    }
    return "80C3,8079,807A,80C0,807B,8098,0,807F,8080,8081,8082,0,8074,8073,8078,8077,0,808A,8070,80AD,80B4,80BF,"
           "80BE,0,807C,806D,806C,806E,80CC,80CD,80CE,0,E146";
}

std::vector<uint32_t> ParseToolbarButtons(const std::string& value) {
    std::vector<uint32_t> ids;
    size_t start = 0;
    while (start <= value.size()) {
        // Without a further comma, find returns npos, which is cut to the text's size. The last
        // piece then sets start to size + 1, which ends the loop.
        const size_t end = std::min(value.find(',', start), value.size());
        std::string piece = value.substr(start, end - start);
        piece.erase(std::remove_if(piece.begin(), piece.end(), [](unsigned char c) { return std::isspace(c); }),
                    piece.end());
        if (!piece.empty()) {
            char* rest = nullptr;
            const unsigned long id = std::strtoul(piece.c_str(), &rest, 16);
            // The whole piece must be consumed, so "80G3" is dropped rather than read as 80. The
            // upper bound matters where unsigned long has 64 bits and the cast would cut the
            // value.
            if (rest != nullptr && *rest == '\0' && id <= 0xFFFFFFFFul) ids.push_back(uint32_t(id));
        }
        start = end + 1;
    }
    return ids;
}

std::string FormatToolbarButtons(const std::vector<uint32_t>& ids) {
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i) {
        char piece[16];
        // Upper-case hexadecimal without a prefix, the form the default lists use: 0x80C3 becomes
        // "80C3" and a separator "0".
        std::snprintf(piece, sizeof piece, "%X", ids[i]);
        if (i > 0) text += ',';
        text += piece;
    }
    return text;
}

ToolbarState RestoreToolbarState(const std::vector<uint32_t>& currentButtons, const std::string& cameraName,
                                 const std::string& settingsFile, bool withOptions) {
    ToolbarState state;
    state.buttons = currentButtons;
    const std::string section = ToolbarSection(kToolbarStateBase, kToolbarId);
    const std::string value = ReadIniString(section, "buttons", DefaultToolbarButtons(cameraName), settingsFile);
    if (!value.empty()) {
        std::vector<uint32_t> restored;
        for (const uint32_t id : ParseToolbarButtons(value)) {
            // This tests membership, not number: a single separator in the current list lets every
            // stored 0 through. Current buttons absent from the stored value are left off, and if
            // nothing matches the toolbar becomes empty.
            if (std::find(currentButtons.begin(), currentButtons.end(), id) != currentButtons.end()) restored.push_back(id);
        }
        state.buttons = std::move(restored);
    }
    if (withOptions) {
        // The fallbacks 2 and 0 equal the defaults in ToolbarState, and must change together with
        // them.
        state.textOption = ReadIniInt(section, "textOption", 2, settingsFile);
        state.iconOption = ReadIniInt(section, "iconOption", 0, settingsFile);
    }
    return state;
}

uint32_t SaveToolbarState(const ToolbarState& state, const std::string& settingsFile) {
    const std::string section = ToolbarSection(kToolbarStateBase, kToolbarId);
    // The first non-zero code ends the save and is returned; keys written before it stay written.
    if (uint32_t e = WriteIniString(section, "buttons", FormatToolbarButtons(state.buttons), settingsFile)) return e;
    if (uint32_t e = WriteIniString(section, "textOption", std::to_string(state.textOption), settingsFile)) return e;
    return WriteIniString(section, "iconOption", std::to_string(state.iconOption), settingsFile);
}

PlugvaultBinding::~PlugvaultBinding() { unload(); }

// The entry pointers lead into the library, so they are cleared together with the handle. The null
// test lets the destructor run after a failed Load or with nothing loaded.
void PlugvaultBinding::unload() {
    if (library_ != nullptr) platform::freeLibrary(library_);
    library_ = nullptr;
    config_ = nullptr;
    set_ = get_ = hook_ = nullptr;
}

bool PlugvaultBinding::Load() {
    if (library_ != nullptr) return true;
    // A full path into the program's folder: a library of that name planted anywhere else is
    // never loaded.
    const std::string path = folder_ + "/Plugvault.so";
    if (!std::filesystem::is_regular_file(path)) return false;
    library_ = platform::loadLibrary(path);
    if (library_ == nullptr) return false;
    void* config = platform::libraryEntry(library_, "PluginConfig");
    set_ = platform::libraryEntry(library_, "PluginSet");
    get_ = platform::libraryEntry(library_, "PluginGet");
    hook_ = platform::libraryEntry(library_, "PluginHook");
    // IsLoaded looks at the handle alone, so a library lacking one entry is released here;
    // otherwise it would count as loaded while unusable.
    if (config == nullptr || set_ == nullptr || get_ == nullptr || hook_ == nullptr) {
        unload();
        return false;
    }
    config_ = reinterpret_cast<ConfigEntry>(config);
    return true;
}

int PlugvaultBinding::RunPluginConfig(void* window) {
    // The result 1 means that the call was made; the plug-in's own return value is dropped.
    if (config_ == nullptr) return 0;
    config_(0, 0, window, 0);
    return 1;
}

}  // namespace controller::app
