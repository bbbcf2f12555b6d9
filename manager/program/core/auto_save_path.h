#pragma once
// Automatic saving of captures: the file format, depth and quality for an image and the
// chosen format, and the path of the next file.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "manager/program/core/auto_save_settings.h"

namespace manager::app {

// File format code for a format index and bits per pixel.
int GetAutoSaveFormat(int formatIndex, int bitsPerPixel);
// 24 for EXIF JPEG, else the image's own depth.
int GetAutoSaveBits(int format, int bitsPerPixel);
// 2 for the lossless formats, the setting's quality value for the JPEG ones.
int GetAutoSaveQuality(int format, int qualityIndex);
// ".tif", ".bmp", ".jpg" or ".pct" for a format code.
std::string AutoSaveExtension(int format);

// What the next automatic save writes, and where the numbering stands.
struct AutoSaveCounters {
    int seriesCounter = 1;       // the number used when continuous numbering is off
    std::string createdFolder;   // a folder made for this series, shown after it ends
};

using LocalTimeSource = std::function<std::tm()>;

// The next file: folder (made when missing; `fallbackFolder` when it cannot be made, which then
// becomes the folder setting), name text, number in the chosen digits, "-k" before the extension
// while the name is taken, and the format's extension. The number used is advanced. Nothing, and
// nothing changed, when the name parts hold a path separator or no free name is found.
std::optional<std::string> BuildAutoSavePath(AutoSaveSettings& settings, AutoSaveCounters& counters,
                                             int bitsPerPixel, const std::string& fallbackFolder,
                                             const LocalTimeSource& now);

std::tm LocalTimeNow();

}  // namespace manager::app
