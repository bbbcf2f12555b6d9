/*
 * Turns the auto-save settings and an image's depth into a format code, a depth, a quality value
 * and a free path. BuildAutoSavePath settles the folder first, then joins name text, padded number
 * and extension. It writes the advanced number back into the caller's settings or counters, which
 * carry the numbering to the next save.
 */
#include "manager/program/core/auto_save_path.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "manager/image/file_formats.h"

namespace manager::app {
namespace {

constexpr int kMaxNameTries = 100'000;

// Looks at the link itself, so a dangling symbolic link counts as taken. So does a path whose
// status cannot be read, as its type is then not not_found.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

int GetAutoSaveFormat(int formatIndex, int bits) {
    // Depths other than 8 and 24 go to TIFF whatever was chosen: a 48-bit image with index 0
    // becomes ".tif", not ".bmp".
    if (bits != 8 && bits != 24) return kFormatTiff;
    switch (formatIndex) {
    case 0: return kFormatBmp;
    case 1: return bits == 8 ? kFormatJpeg : kFormatJpegExif;
    case 2: return bits == 8 ? kFormatTiff : kFormatTiffExif;
    case 3: return kFormatPict;
    case 4: return kFormatJpegExif;
    default: return kFormatTiff;
    }
}

int GetAutoSaveBits(int format, int bits) { return format == kFormatJpegExif ? 24 : bits; }

int GetAutoSaveQuality(int format, int qualityIndex) {
    return format == kFormatJpeg || format == kFormatJpegExif ? AutoSaveQualityValue(qualityIndex) : 2;
}

std::string AutoSaveExtension(int format) {
    switch (format) {
    case kFormatBmp: return ".bmp";
    case kFormatJpeg:
    case kFormatJpegExif: return ".jpg";
    case kFormatPict: return ".pct";
    default: return ".tif";
    }
}

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::optional<std::string> BuildAutoSavePath(AutoSaveSettings& s, AutoSaveCounters& counters, int bits,
                                             const std::string& fallbackFolder, const LocalTimeSource& now) {
    // The name parts come from the settings file too, which may have been edited by hand: a
    // separator in them would put the file somewhere else.
    for (const std::string* part : {&s.prefix, &s.space1, &s.space2})
        if (part->find('/') != std::string::npos) return std::nullopt;
    const uint32_t number = s.sequential ? s.startNumber : uint32_t(std::max(counters.seriesCounter, 0));

    std::string folder = s.folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        // create_directories also returns false for a folder that already exists, so the error
        // code is tested instead of the result.
        const bool made = !folder.empty() && (std::filesystem::create_directories(folder, error), !error) &&
                          std::filesystem::is_directory(folder, error);
        if (!made) {
            folder = fallbackFolder;
            error.clear();
            std::filesystem::create_directories(folder, error);
            if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
        }
        s.folder = folder;
        counters.createdFolder = folder;
    }

    const std::string extension = AutoSaveExtension(GetAutoSaveFormat(s.formatIndex, bits));
    char digits[32];
    // The width is a minimum: 7 with digitsIndex 3 gives "0007", while 12345 with digitsIndex 1
    // keeps its five digits.
    std::snprintf(digits, sizeof digits, "%0*u", std::clamp(s.digitsIndex, 0, kAutoSaveDigitCount - 1) + 1, number);
    std::string candidate = folder + "/" + BuildNameText(s, now()) + digits + extension;
    // The clock is read again for each try, so a name with a time may change between tries.
    for (int k = 1; exists(candidate); ++k) {
        if (k > kMaxNameTries) return std::nullopt;
        candidate = folder + "/" + BuildNameText(s, now()) + digits + "-" + std::to_string(k) + extension;
    }
    // Stops at the maximum instead of passing it: 5 becomes 6, 2147483647 stays. A "-k" suffix
    // does not use up further numbers.
    if (s.sequential) s.startNumber = std::min<uint32_t>(number, kAutoSaveStartNumberMax - 1) + 1;
    else ++counters.seriesCounter;
    return candidate;
}

}  // namespace manager::app
