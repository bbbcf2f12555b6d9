#pragma once
// The automatic-save settings: what the dialog edits, their keys in "zephmanager.ini"
// [AutoSaveState], the name pattern with its date formats, the example shown while editing, the
// enable rules of the dialog's controls and the checks made when the user confirms.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace manager::app {

inline constexpr int kAutoSaveFormatCount = 5;   // BITMAP, JPEG, TIFF, PICT, JPEG EXIF 24 bits
inline constexpr int kAutoSaveDateCount = 17;
inline constexpr int kAutoSaveQualityCount = 3;
inline constexpr int kAutoSaveDigitCount = 9;
inline constexpr uint32_t kAutoSaveStartNumberMax = 2'147'483'647;

struct AutoSaveSettings {
    int on = 0;
    int sequential = 0;     // all numbers are made continuously
    int immediate = 0;      // the capture images are displayed immediately
    int digitsIndex = 0;    // 0 to 8: 1 to 9 digits
    int formatIndex = 0;    // 0 BITMAP, 1 JPEG, 2 TIFF, 3 PICT, 4 JPEG EXIF 24 bits
    uint32_t startNumber = 0;
    std::string folder;
    std::string prefix;
    int dateIndex = 0;      // 0 "None" to 16
    int qualityIndex = 0;   // 0 high, 1 medium, 2 low
    std::string space1 = "-";
    std::string space2 = "-";

    bool operator==(const AutoSaveSettings&) const = default;
};

void LoadAutoSaveSettings(AutoSaveSettings& settings, const std::string& file);
// False when the file could not be written.
bool SaveAutoSaveSettings(const AutoSaveSettings& settings, const std::string& file);

// The quality value passed to a JPEG save: 2, 12 or 40 for the quality index.
int AutoSaveQualityValue(int qualityIndex);
// The date text of a date format for `when`; index 0 or out of range gives an empty text.
std::string FormatDateText(int dateIndex, const std::tm& when);
// Prefix, first spacing (with a prefix), date text, second spacing (with a date format).
std::string BuildNameText(const AutoSaveSettings& settings, const std::tm& when);
// The example of the dialog: the name text, the number (the start number with continuous
// numbering, else 1) in the chosen digits and the format's extension.
std::string BuildExampleText(const AutoSaveSettings& settings, const std::tm& when);
// The extension the example shows for a format index (".bmp", ".jpg", ".tif", ".pct", ".jpg").
std::string FormatIndexExtension(int formatIndex);

// Which of the dialog's controls are enabled.
struct AutoSaveEnables {
    bool others = false;        // every control but "Save capture images automatically", OK, Cancel
    bool startNumber = false;   // the start number and its spin
    bool quality = false;
    bool space1 = false;
    bool space2 = false;
};
AutoSaveEnables AutoSaveEnableRules(const AutoSaveSettings& edited);

// What refuses the dialog's OK: a message id and its "%1" text.
struct AutoSaveRefusal {
    uint32_t messageId = 0;
    std::string argument;
};
// The characters no name part may hold.
inline constexpr const char* kIllegalNameCharacters = "\\/:,;*?\"<>|";
bool HoldsIllegalNameCharacter(const std::string& text);

// Tells whether a file can be written in an existing folder; the folder's mount point comes back
// in `mountPoint` for the message.
using FolderWriteProbe = std::function<bool(const std::string& folder, std::string& mountPoint)>;
// The checks of OK in their order: the name parts, the folder (when saving is on), the path
// length. Nothing when the settings may be taken.
std::optional<AutoSaveRefusal> CheckAutoSaveSettings(const AutoSaveSettings& edited, const std::tm& when,
                                                     const FolderWriteProbe& probe);

// The mount point of an existing path, and whether a file can be made in `folder` on it: a
// read-only file system, or a folder that refuses a new file, answers false.
bool ProbeWritableFolder(const std::string& folder, std::string& mountPoint);

}  // namespace manager::app
