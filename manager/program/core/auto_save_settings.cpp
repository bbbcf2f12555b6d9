/*
 * Moves the auto-save settings between the profile file and memory, builds the name text from them
 * and decides whether they may be accepted. Loading forces indexes and the start number into
 * range, so later code can rely on them. BuildNameText serves both the example text and the real
 * path, which keeps the two in the same pattern. CheckAutoSaveSettings takes the folder test as a
 * callback, and ProbeWritableFolder has the matching signature and does the real test on disk.
 */
#include "manager/program/core/auto_save_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "manager/program/core/manager_strings.h"
#include "platform/profile.h"

namespace manager::app {
namespace {

constexpr const char* kSection = "AutoSaveState";
constexpr size_t kPathLimit = 256;

// Valid results are 0 to count - 1, so count must be at least 1.
int clampIndex(int value, int count) { return std::clamp(value, 0, count - 1); }

// The month strings must have consecutive ids from January on, as the month is added to the first
// id.
std::string monthName(int month) { return LoadManagerString(IDS_MONTH_JAN + uint32_t(std::clamp(month, 0, 11))); }

// A lone "/" is kept, since removing it would turn the root folder into an empty path.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

void LoadAutoSaveSettings(AutoSaveSettings& s, const std::string& file) {
    const platform::ProfileSnapshot ini(file);
    s.on = ini.integer(kSection, "isAutoSave", 0) != 0;
    s.sequential = ini.integer(kSection, "isSequential", 0) != 0;
    s.immediate = ini.integer(kSection, "isImmediate", 0) != 0;
    // The file holds the number of digits, 1 to 9, and memory an index from 0. A stored 4 becomes
    // 3, and SaveAutoSaveSettings adds the 1 again.
    s.digitsIndex = clampIndex(ini.integer(kSection, "column", 1) - 1, kAutoSaveDigitCount);
    s.formatIndex = clampIndex(ini.integer(kSection, "format", 0), kAutoSaveFormatCount);
    const std::string serial = ini.string(kSection, "serial", "0");
    // Text without a leading number gives 0. A value too large for the type gives its maximum,
    // which the next line cuts to kAutoSaveStartNumberMax before the narrowing to 32 bits.
    const unsigned long long number = std::strtoull(serial.c_str(), nullptr, 10);
    s.startNumber = uint32_t(std::min<unsigned long long>(number, kAutoSaveStartNumberMax));
    s.folder = ini.string(kSection, "folderPath", "");
    s.prefix = ini.string(kSection, "prefix", "");
    s.dateIndex = clampIndex(ini.integer(kSection, "date", 0), kAutoSaveDateCount);
    s.qualityIndex = clampIndex(ini.integer(kSection, "qFactor", 0), kAutoSaveQualityCount);
    s.space1 = ini.string(kSection, "space1", "-");
    s.space2 = ini.string(kSection, "space2", "-");
}

bool SaveAutoSaveSettings(const AutoSaveSettings& s, const std::string& file) {
    // Keys and value forms must match what LoadAutoSaveSettings reads, including the digit count
    // stored one above its index.
    const std::vector<platform::ProfileWrite> writes = {
        {kSection, "isAutoSave", std::to_string(s.on)},
        {kSection, "isSequential", std::to_string(s.sequential)},
        {kSection, "isImmediate", std::to_string(s.immediate)},
        {kSection, "column", std::to_string(s.digitsIndex + 1)},
        {kSection, "format", std::to_string(s.formatIndex)},
        {kSection, "serial", std::to_string(s.startNumber)},
        {kSection, "folderPath", s.folder},
        {kSection, "prefix", s.prefix},
        {kSection, "date", std::to_string(s.dateIndex)},
        {kSection, "qFactor", std::to_string(s.qualityIndex)},
        {kSection, "space1", s.space1},
        {kSection, "space2", s.space2},
    };
    return platform::writeProfileStrings(writes, file) == 0;
}

// Index 0 and values out of range both give 2, the value GetAutoSaveQuality also uses for formats
// other than JPEG.
int AutoSaveQualityValue(int qualityIndex) {
    switch (qualityIndex) {
    case 1: return 12;
    case 2: return 40;
    default: return 2;
    }
}

// Odd indexes give a date alone, and the even index after each gives the same date with the time.
// Indexes 1 to 8 put the year first, 9 to 16 the month. For 5 March 2024, 14:07:09, index 1 gives
// "24-03-05", index 2 "24-03-05 14'07'09" and index 13 "03-05-2024". The time uses apostrophes
// because a colon is among the illegal name characters.
std::string FormatDateText(int dateIndex, const std::tm& t) {
    char text[64] = {};
    // tm counts years from 1900 and months from 0: tm_year 124 gives yyyy 2024 and yy 24, tm_mon 2
    // gives mm 3.
    const int yy = (t.tm_year + 1900) % 100, yyyy = t.tm_year + 1900, mm = t.tm_mon + 1, dd = t.tm_mday;
    const int h = t.tm_hour, m = t.tm_min, s = t.tm_sec;
    // The string must stay alive in a variable, because n points into it until the last snprintf.
    const std::string mmm = monthName(t.tm_mon);
    const char* n = mmm.c_str();
    switch (dateIndex) {
    case 1: std::snprintf(text, sizeof text, "%02d-%02d-%02d", yy, mm, dd); break;
    case 2: std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d'%02d'%02d", yy, mm, dd, h, m, s); break;
    case 3: std::snprintf(text, sizeof text, "%02d-%s-%02d", yy, n, dd); break;
    case 4: std::snprintf(text, sizeof text, "%02d-%s-%02d %02d'%02d'%02d", yy, n, dd, h, m, s); break;
    case 5: std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyy, mm, dd); break;
    case 6: std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d'%02d'%02d", yyyy, mm, dd, h, m, s); break;
    case 7: std::snprintf(text, sizeof text, "%04d-%s-%02d", yyyy, n, dd); break;
    case 8: std::snprintf(text, sizeof text, "%04d-%s-%02d %02d'%02d'%02d", yyyy, n, dd, h, m, s); break;
    case 9: std::snprintf(text, sizeof text, "%02d-%02d-%02d", mm, dd, yy); break;
    case 10: std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d'%02d'%02d", mm, dd, yy, h, m, s); break;
    case 11: std::snprintf(text, sizeof text, "%s-%02d-%02d", n, dd, yy); break;
    case 12: std::snprintf(text, sizeof text, "%s-%02d-%02d %02d'%02d'%02d", n, dd, yy, h, m, s); break;
    case 13: std::snprintf(text, sizeof text, "%02d-%02d-%04d", mm, dd, yyyy); break;
    case 14: std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d'%02d'%02d", mm, dd, yyyy, h, m, s); break;
    case 15: std::snprintf(text, sizeof text, "%s-%02d-%04d", n, dd, yyyy); break;
    case 16: std::snprintf(text, sizeof text, "%s-%02d-%04d %02d'%02d'%02d", n, dd, yyyy, h, m, s); break;
    default: break;
    }
    return text;
}

// With prefix "A", both spacings "-" and date index 1, the result is "A-24-03-05-", ready for the
// number. Without prefix and date it is empty, and the file name starts with the number.
std::string BuildNameText(const AutoSaveSettings& s, const std::tm& when) {
    std::string name = s.prefix;
    if (!s.prefix.empty()) name += s.space1;
    name += FormatDateText(s.dateIndex, when);
    if (s.dateIndex != 0) name += s.space2;
    return name;
}

// Relies on the extension strings having consecutive ids in the order of the format indexes. It
// knows nothing of the image's depth, so the example can show ".bmp" where a 48-bit image is saved
// as ".tif".
std::string FormatIndexExtension(int formatIndex) {
    return LoadManagerString(IDS_EXTENSION_BMP + uint32_t(clampIndex(formatIndex, kAutoSaveFormatCount)));
}

std::string BuildExampleText(const AutoSaveSettings& s, const std::tm& when) {
    // Without continuous numbering the example shows 1, the initial value of
    // AutoSaveCounters::seriesCounter.
    const uint32_t number = s.sequential ? s.startNumber : 1;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*u", clampIndex(s.digitsIndex, kAutoSaveDigitCount) + 1, number);
    return BuildNameText(s, when) + digits + FormatIndexExtension(s.formatIndex);
}

AutoSaveEnables AutoSaveEnableRules(const AutoSaveSettings& s) {
    AutoSaveEnables e;
    // With saving off, the defaults leave every flag false.
    if (!s.on) return e;
    e.others = true;
    e.startNumber = s.sequential != 0;
    // Indexes 1 and 4 are the two JPEG choices, the ones for which a quality value is looked up.
    e.quality = s.formatIndex == 1 || s.formatIndex == 4;
    e.space1 = !s.prefix.empty();
    e.space2 = s.dateIndex != 0;
    return e;
}

bool HoldsIllegalNameCharacter(const std::string& text) {
    return text.find_first_of(kIllegalNameCharacters) != std::string::npos;
}

std::optional<AutoSaveRefusal> CheckAutoSaveSettings(const AutoSaveSettings& s, const std::tm& when,
                                                     const FolderWriteProbe& probe) {
    // Every text that goes into the file name is checked, not the prefix alone: a spacing with a
    // separator would put the file into another folder.
    const bool space1Used = !s.prefix.empty(), space2Used = s.dateIndex != 0;
    // A spacing that BuildNameText would leave out is not checked, so an illegal character in it
    // does not block the user. This check runs even when saving is off.
    if (HoldsIllegalNameCharacter(s.prefix) || (space1Used && HoldsIllegalNameCharacter(s.space1)) ||
        (space2Used && HoldsIllegalNameCharacter(s.space2)))
        return AutoSaveRefusal{IDS_ILLEGAL_NAME_CHARACTERS, {}};
    // Trailing slashes are dropped so that they do not count towards the length below.
    const std::string folder = withoutTrailingSlash(s.folder);
    if (s.on) {
        if (folder.empty()) return AutoSaveRefusal{IDS_SELECT_FOLDER, {}};
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) return AutoSaveRefusal{IDS_EXISTING_FOLDER, {}};
        std::string mountPoint;
        // The probe fills mountPoint, which becomes the text inserted into the message.
        if (!probe(folder, mountPoint)) return AutoSaveRefusal{IDS_WRITE_PROTECTED, mountPoint};
    }
    // The date is formatted for real because its length depends on the format and on the month's
    // name. The length is checked with saving off too; a total of 255 passes and 256 is refused.
    size_t length = folder.size() + s.prefix.size() + FormatDateText(s.dateIndex, when).size() + 13;
    if (space1Used) length += s.space1.size();
    if (space2Used) length += s.space2.size();
    if (length >= kPathLimit) return AutoSaveRefusal{IDS_PATH_TOO_LONG, {}};
    return std::nullopt;
}

bool ProbeWritableFolder(const std::string& folder, std::string& mountPoint) {
    // The mount point: the highest folder above `folder` on the same device.
    std::filesystem::path at = std::filesystem::absolute(folder).lexically_normal();
    struct stat here {};
    if (::stat(at.c_str(), &here) != 0) {
        mountPoint = folder;
        return false;
    }
    // Climbs while the parent is on the same device. If "/mnt/disk" is a mount point,
    // "/mnt/disk/a/b" ends at "/mnt/disk", as "/mnt" has another device number. The root is its
    // own parent, which ends the loop.
    while (at.has_parent_path() && at.parent_path() != at) {
        struct stat up {};
        if (::stat(at.parent_path().c_str(), &up) != 0 || up.st_dev != here.st_dev) break;
        at = at.parent_path();
    }
    // Set before the write tests, so that a refusal from either of them can name the mount point.
    mountPoint = at.string();
    struct statvfs volume {};
    // A failing statvfs does not refuse the folder; the test file below then decides.
    if (::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) return false;
    // A file made and removed again tells what the folder's rights allow.
    std::string probe = withoutTrailingSlash(folder) + "/.zephmanager-probe-XXXXXX";
    // mkstemp replaces the X characters inside probe itself, so the string must be writable and
    // unlink then gets the real name.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace manager::app
