#pragma once
// The suite's own maker note inside the EXIF data: a plain run of little-endian entries (tag,
// type, count, value padded to 4 bytes) carrying the capture settings of the image information
// record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transfer/exif_info.h"

namespace manager {

// Makes that own the maker note; the make text must equal one of them whole.
bool IsMakerMake(const transfer::tagEXIFINFO& record);

// The 64 entries of the note, in the writer's order.
std::vector<uint8_t> BuildMakerNote(const transfer::tagEXIFINFO& record);

// Walks a note of any order and stores the known tags into `record`; unknown tags are skipped.
// Stops at an entry of size 0 or one that would reach past the end. Returns whether a display
// level tag (which marks a captured record) was met.
bool ParseMakerNote(const uint8_t* data, size_t size, transfer::tagEXIFINFO& record);

// Number of tags the writer emits.
size_t MakerNoteTagCount();

}  // namespace manager
