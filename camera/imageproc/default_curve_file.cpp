/*
 * Parses a text tone curve into the caller's four tables, one row per line. A row is checked in
 * full before any of its values is stored, so a refused line leaves only whole rows behind, and
 * reading stops once `length` rows are in.
 */
#include "camera/imageproc/default_curve_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// fgets hands back a longer line in pieces, and each further piece is then parsed as a row of its
// own.
constexpr int kLineCharacters = 126;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Five whole numbers at the start of the line, separated by white space; what follows them is
// not looked at.
bool ParseFive(const char* line, long out[5]) {
    const char* p = line;
    for (int k = 0; k < 5; ++k) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE) return false;
        out[k] = v;
        p = end;
    }
    return true;
}

}  // namespace

CurveFileStatus ReadDefaultCurveFile(const std::string& path, int32_t length, const std::array<int16_t*, 4>& tables) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) return CurveFileStatus::Missing;
    char line[kLineCharacters + 1];
    int32_t index = 0;
    while (index < length && std::fgets(line, sizeof line, file.get())) {
        long v[5];
        if (!ParseFive(line, v) || v[0] != index) return CurveFileStatus::Malformed;
        for (int k = 1; k < 5; ++k) {
            if (v[k] < 0 || v[k] > length - 1) return CurveFileStatus::Malformed;
        }
        for (int k = 0; k < 4; ++k) tables[k][index] = static_cast<int16_t>(v[k + 1]);
        ++index;
    }
    return CurveFileStatus::Loaded;
}
