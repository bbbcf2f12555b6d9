#pragma once
// Helpers of the plug-ins' configuration files: stored names, case-blind file names, and the
// label columns of CIniString tables.
#include <cstdint>
#include <string>

#include "microscope/core/ini_string.h"

namespace msconfig {

std::string Lower(std::string text);
bool FileExists(const std::string& path);
// A stored name without a folder is taken from the current folder (".\").
std::string StoredName(const std::string& name);
// The column of a label in the table's label line (the first cell that starts with it); -1.
int32_t LabelColumn(const CIniString& table, const char* label);

}  // namespace msconfig
