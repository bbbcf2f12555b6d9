#pragma once
// Named and unnamed file mappings backed by memory (the original's paging-file mappings).
#include <cstddef>
#include <memory>

namespace platform {

class FileMapping {
public:
    // Creates a mapping of `size` bytes, zero-filled, or opens the existing one of that name
    // (then kErrorAlreadyExists is the last error, its contents are kept and its own size is
    // used). Null name: unnamed. Null with the last error on failure.
    static std::unique_ptr<FileMapping> create(size_t size, const char* name = nullptr);
    // Opens an existing named mapping; null with kErrorFileNotFound when there is none.
    static std::unique_ptr<FileMapping> open(const char* name);

    virtual ~FileMapping() = default;
    virtual void* data() = 0;
    virtual size_t size() const = 0;
    // False when the memory behind a named mapping was cut below its size by another process
    // (a truncated shared-memory object): then no byte of it may be touched.
    virtual bool intact() const { return true; }
};

}  // namespace platform
