#pragma once
// A movie file being written.
//
// The file is created under a temporary name beside its final name and takes the final name only
// at publish(), once its writer has started it successfully: a start that fails never destroys an
// older file of the same name. A file that was never published is removed when it is closed.
// Failures keep the system's error number (errno) in error().
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_replace.h"

namespace media {

class MovieFile {
public:
    struct Part {
        const void* data;
        size_t bytes;
    };

    // `path` is a stored path (platform::nativePath() is applied). Null with `error` set on failure.
    static std::unique_ptr<MovieFile> create(const std::string& path, int& error);

    virtual ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Writes the parts one after another from `offset`. On failure part of them may be written.
    virtual bool write(uint64_t offset, const Part* parts, size_t count);
    bool write(uint64_t offset, const void* data, size_t bytes);
    virtual bool truncate(uint64_t size);
    // Gives the file its final name, replacing a file of that name.
    virtual bool publish();
    // Ends writing; an unpublished file is removed.
    virtual bool close();

    int error() const { return error_; }
    const std::string& path() const { return file_.target(); }
    bool published() const { return file_.committed(); }

protected:
    // For files that change how writing behaves (tests simulate full disks with them): opens a new
    // temporary file beside `path` for the constructor to take.
    static bool openTemporary(const std::string& path, platform::ReplacementFile& file, int& error);
    explicit MovieFile(platform::ReplacementFile file);
    bool fail(int error);

private:
    platform::ReplacementFile file_;
    int error_ = 0;
};

// How a movie writer makes its file; tests hand in files that fail on purpose.
using MovieFileFactory = std::function<std::unique_ptr<MovieFile>(const std::string& path, int& error)>;

}  // namespace media
