/*
 * Writes integer results as decimal text into ini files and creates or deletes dump files; a
 * failed delete goes unreported.
 */
#include "jigs/common/jig_files.h"

#include "sim/jigshared/jig_shared.h"

namespace jigs {

void writeResult(const char* section, const char* key, int32_t value, const std::string& file) {
    const std::string text = std::to_string(value);
    JIG_WriteInifile(section, key, text.c_str(), file.c_str());
}

TextFile createTextFile(const std::string& path) { return TextFile(std::fopen(path.c_str(), "w")); }

void removeFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace jigs
