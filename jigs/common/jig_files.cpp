#include "jigs/common/jig_files.h"

#include <cstdlib>

#include "platform/profile.h"
#include "sim/jigshared/jig_shared.h"

namespace jigs {

int32_t settingInt(const char* section, const char* key, const char* defaultText, const std::string& file) {
    char text[128] = {};
    platform::getPrivateProfileString(section, key, defaultText, text, sizeof text, file.c_str());
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

void writeResult(const char* section, const char* key, int32_t value, const std::string& file) {
    const std::string text = std::to_string(value);
    JIG_WriteInifile(section, key, text.c_str(), file.c_str());
}

TextFile createTextFile(const std::string& path) { return TextFile(std::fopen(path.c_str(), "w")); }

void removeFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace jigs
