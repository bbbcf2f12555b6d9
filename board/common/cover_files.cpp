/*
 * Keeps single numbers as small text files, one for each pairing of stem and number. The four
 * public functions choose a stem, a type and a format; the two templates do the file work and get
 * their path from counterFile, which joins the folder captured at first use with the file name.
 * Reads turn a missing or unparsable file into zero, while writes return the error of a failed
 * open, print or close.
 */
#include "board/common/cover_files.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// The folder is taken once, at the first use in the process, so that later changes of the
// current folder do not move the files.
const std::string& counterFolder() {
    static std::once_flag once;
    static std::string folder;
    std::call_once(once, [] {
        char buffer[260];
        // getcwd fails when the path has 260 characters or more; the flag is then spent, so the
        // folder stays empty for the rest of the process.
        if (getcwd(buffer, sizeof buffer)) folder = buffer;
    });
    return folder;
}

std::string counterFile(const char* stem, int32_t number) {
    const std::string& folder = counterFolder();
    if (folder.empty()) return {};
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld.cov", stem, static_cast<long>(number));
    return folder + "/" + name;
}

template <typename Value>
Value readValue(const char* stem, int32_t number, const char* format) {
    Value value{};
    const std::string path = counterFile(stem, number);
    if (path.empty()) return Value{};
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return Value{};
    if (std::fscanf(file, format, &value) != 1) value = Value{};
    std::fclose(file);
    return value;
}

template <typename Value>
int32_t writeValue(const char* stem, int32_t number, const char* format, Value value) {
    const std::string path = counterFile(stem, number);
    if (path.empty()) return 0;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return errno ? errno : EIO;
    const bool written = std::fprintf(file, format, value) > 0;
    // fclose can change errno, so the print's own error is saved first.
    const int writeError = errno;
    if (std::fclose(file) != 0) return errno ? errno : EIO;
    if (!written) return writeError ? writeError : EIO;
    return 0;
}

}  // namespace

int32_t ReadCoverSequence(int32_t number) {
    const long value = readValue<long>("CoverSequence", number, "%ld");
    // The file holds a 32-bit value; anything wider is not a number we wrote.
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<int32_t>(value);
}

int32_t WriteCoverSequence(int32_t number, int32_t value) {
    return writeValue<long>("CoverSequence", number, "%ld", value);
}

double ReadCoverSync(int32_t number) { return readValue<double>("CoverSync", number, "%lf"); }

int32_t WriteCoverSync(int32_t number, double value) {
    // %lf keeps six decimals: 0.1234567 is stored as 0.123457.
    return writeValue<double>("CoverSync", number, "%lf", value);
}
