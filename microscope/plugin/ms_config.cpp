/*
 * Answers questions about file names and label tables and keeps no state, so its functions may be
 * called in any order.
 */
#include "microscope/plugin/ms_config.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

namespace msconfig {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string StoredName(const std::string& name) {
    if (name.find('\\') == std::string::npos && name.find('/') == std::string::npos) return ".\\" + name;
    return name;
}

int32_t LabelColumn(const CIniString& table, const char* label) {
    // Looks at columns 0 to 99 of line -1, the label line. The leftmost match wins: the label
    // "Name" also finds a cell "Name 2".
    for (int32_t c = 0; c < 100; ++c) {
        const std::string cell = table.GetCellData(c, -1);
        if (!cell.empty() && cell.compare(0, std::strlen(label), label) == 0) return c;
    }
    return -1;
}

}  // namespace msconfig
