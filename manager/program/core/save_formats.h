#pragma once
// The Save As dialog's choices: which file formats fit an image, which one is chosen first, and
// the extension, depth and quality that follow from the choice.
#include <cstdint>
#include <string>
#include <vector>

namespace manager::app {

struct SaveFormatEntry {
    uint32_t filterStringId;  // "description|patterns"
    int format;               // file format code
};

// The formats for an image of colour mode (1 grey, 2 index colour, 3 RGB) and depth.
std::vector<SaveFormatEntry> SaveFormatList(int colourMode, int bitsPerPixel, bool tiffOnly);
// The entry chosen when the dialog opens, from the file name's extension or the format chosen
// last time (`savedFormat`); -1 when none fits.
int PreselectedSaveEntry(const std::vector<SaveFormatEntry>& entries, const std::string& fileName, int bitsPerPixel,
                         int savedFormat);
// "tif", "bmp", "jpg" or "pct".
std::string SaveExtension(int format);
// The quality value: the quality index's for JPEG, 2 otherwise.
int SaveQuality(int format, int qualityIndex);
// Whether Save can write an image of that depth and colour mode into its file's format, or must
// ask for another name and format (Save As).
bool CanSaveInPlace(int format, int bitsPerPixel, int colourMode);
// An 8-bit image saved as EXIF JPEG is saved with 24 bits.
int SaveBits(int imageBits, int format);

}  // namespace manager::app
