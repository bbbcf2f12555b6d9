/*
 * Settles which camera a run drives and which language its texts use. LoadStartSettings fills a
 * StartSettings from the settings file. ChooseCamera then weighs it against the enumerated names,
 * the command line and, when there are two cameras, the user's answer. ChooseCamera changes the
 * settings only in memory, so SaveStartSettings must follow for the choice to be remembered.
 * SelectionEntries and CameraForEntry turn the two names into dialog entries and an entry back
 * into a name.
 */
#include "controller/app/start_choice.h"

#include <array>

#include "controller/support/settings_access.h"
#include "controller/support/string_table.h"
#include "platform/profile_document.h"

namespace controller::app {
namespace {

// An empty result counts as missing, so a key present without a value still gives the fallback.
std::string readOr(const char* section, const char* key, const std::string& fallback, const std::string& file) {
    std::string value = ReadIniString(section, key, fallback, file);
    return value.empty() ? fallback : value;
}

// "Vorn:2" gives "Vorn"; without a colon, find returns npos and substr keeps the whole name.
std::string modelWord(const std::string& name) { return name.substr(0, name.find(':')); }

}  // namespace

// The member defaults of StartSettings double as the fallbacks, so each field is passed in before
// it is overwritten.
StartSettings LoadStartSettings(const std::string& file) {
    StartSettings s;
    s.mode = readOr("StartCameraMode", "Mode", s.mode, file);
    s.storedCamera = readOr("CameraDialog", "CameraName", s.storedCamera, file);
    s.firstCamera = readOr("PortComposition", "Port1", s.firstCamera, file);
    s.secondCamera = readOr("PortComposition", "Port2", s.secondCamera, file);
    return s;
}

// Stops at the first failure; keys written before it stay changed in the file.
uint32_t SaveStartSettings(const StartSettings& s, const std::string& file) {
    if (uint32_t e = WriteIniString("StartCameraMode", "Mode", s.mode, file)) return e;
    if (uint32_t e = WriteIniString("CameraDialog", "CameraName", s.storedCamera, file)) return e;
    if (uint32_t e = WriteIniString("PortComposition", "Port1", s.firstCamera, file)) return e;
    return WriteIniString("PortComposition", "Port2", s.secondCamera, file);
}

uint32_t SaveStartMode(const std::string& mode, const std::string& file) {
    return WriteIniString("StartCameraMode", "Mode", mode, file);
}

bool IsKnownCameraName(const std::string& first, const std::string& second, const std::string& name) {
    static const std::array<const char*, 6> kKnown = {"Kelomo:1", "Kelomo:2", "Vorn:1", "Vorn:2", "Xalo:1", "Xalo:2"};
    // The empty test keeps an empty name from matching an absent second camera.
    if (name.empty() || (name != first && name != second)) return false;
    for (const char* known : kKnown) {
        if (name == known) return true;
    }
    return false;
}

std::optional<std::string> CameraFromCommandLine(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-C") {
            // The next argument is taken as it stands, even if it starts with a dash.
            if (i + 1 < arguments.size()) return arguments[i + 1];
            return std::nullopt;
        }
        if (argument.size() > 2 && argument.compare(0, 2, "-C") == 0) return argument.substr(2);
    }
    return std::nullopt;
}

CameraChoice ChooseCamera(StartSettings& settings, const std::string& first, const std::string& second,
                          const std::vector<std::string>& arguments,
                          const std::function<std::optional<std::string>(const std::string&, const std::string&)>& askUser) {
    CameraChoice choice;
    settings.firstCamera = first;
    settings.secondCamera = second;
    choice.camera = first;
    bool fromCommandLine = false;
    // A requested name that is unknown or not enumerated is ignored, and the choice goes on as if
    // the option were absent.
    if (const auto requested = CameraFromCommandLine(arguments); requested && IsKnownCameraName(first, second, *requested)) {
        choice.camera = *requested;
        settings.storedCamera = *requested;
        // Ends starting without a question: once saved, a later two-camera start without -C asks
        // again.
        settings.mode = "OFF";
        fromCommandLine = true;
    }
    if (!second.empty() && !fromCommandLine) {
        if (settings.mode == "ON" && IsKnownCameraName(first, second, settings.storedCamera)) {
            choice.camera = settings.storedCamera;
        } else {
            // Set before asking, so a cancelled dialog also leaves "OFF", while storedCamera keeps
            // its old value.
            settings.mode = "OFF";
            const auto chosen = askUser ? askUser(first, second) : std::nullopt;
            if (!chosen) {
                choice.cancelled = true;
                return choice;
            }
            choice.camera = *chosen;
        }
    }
    choice.twoCameras = !second.empty();
    settings.storedCamera = choice.camera;
    return choice;
}

std::vector<std::string> SelectionEntries(const std::string& first, const std::string& second) {
    // "Vorn:1" and "Vorn:2" share a model word and need full names; "Vorn:1" and "Xalo:1" become
    // "Vorn" and "Xalo".
    if (modelWord(first) == modelWord(second)) return {first, second};
    return {modelWord(first), modelWord(second)};
}

std::string CameraForEntry(const std::string& entry, const std::string& first, const std::string& second) {
    // The first camera wins when both names begin with the entry, and is also the result when
    // neither does.
    if (first.rfind(entry, 0) == 0) return first;
    if (second.rfind(entry, 0) == 0) return second;
    return first;
}

uint16_t ChooseLanguage(bool japaneseSystem, const std::string& cameraIniFile) {
    if (!japaneseSystem) return kLanguageEnglish;
    const std::string language = ReadIniString("Debug", "OSLanguage", "Japan", cameraIniFile);
    return platform::profile_detail::equalsIgnoringCase(language, "English") ? kLanguageEnglish : kLanguageJapanese;
}

}  // namespace controller::app
