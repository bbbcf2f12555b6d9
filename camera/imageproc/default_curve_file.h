#pragma once
// Default tone-curve files: one text line per entry, "index R G B Bayer" in decimal, index from 0,
// values from 0 to the table length - 1. Lines are read 126 characters at a time.
#include <array>
#include <cstdint>
#include <string>

enum class CurveFileStatus {
    Loaded,     // every line read was valid (a short file included)
    Missing,    // the file could not be opened
    Malformed,  // a line with fewer than five numbers, a wrong index or a value out of range
};

// Reads entries into the four tables (R, G, B, Bayer) of `length` entries each, line by line
// until `length` entries are read or the file ends; entries after the last line keep their
// values. On Malformed the tables hold whatever was read before the bad line, and the caller
// replaces them whole.
CurveFileStatus ReadDefaultCurveFile(const std::string& path, int32_t length, const std::array<int16_t*, 4>& tables);
