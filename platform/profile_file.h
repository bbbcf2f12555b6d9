#pragma once
// Reading and replacing settings files. A write holds an exclusive lock on a lock file beside the
// settings file for the whole read-edit-write, so writers of every process take turns and none
// loses another's update; the new text goes to a temporary file in the same folder, is flushed
// to disk and renamed over the old file, so readers see either the old or the new file, whole.
#include <functional>
#include <optional>
#include <string>

namespace platform::profile_detail {

// The whole file; nullopt when it is missing, is no regular file, cannot be read or is larger
// than any settings file (64 MiB).
std::optional<std::string> readWholeFile(const std::string& path);

// Given the current text (nullopt: no file yet), returns the new text, or nullopt to leave the
// file as it is.
using FileEdit = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;

// Applies `edit` under the lock and replaces the file with its result. The folder must exist.
// false with the last error set (kErrorPathNotFound, kErrorAccessDenied, kErrorTimeout,
// kErrorGenFailure) when the file could not be replaced; the old file is then untouched.
bool updateFile(const std::string& path, const FileEdit& edit);

// For tests: called once the temporary file holds part of the new text; returning false makes
// the write fail at that point, as a full disk would.
void setPartialWriteHook(std::function<bool()> hook);

}  // namespace platform::profile_detail
