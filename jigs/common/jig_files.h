#pragma once
// Result values and text dumps of the jigs, all in the current folder.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace jigs {

// One "%d" value into the result file through the support library; its result is not used.
void writeResult(const char* section, const char* key, int32_t value, const std::string& file);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TextFile = std::unique_ptr<std::FILE, FileCloser>;
// Creates a text dump anew (UTF-8); null when it cannot be created.
TextFile createTextFile(const std::string& path);
void removeFile(const std::string& path);

}  // namespace jigs
