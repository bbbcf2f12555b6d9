#pragma once
// Loading a library by name and binding its entry points.
//
// A name with a folder is taken as a path (nativePath() applied). A bare name is looked up in
// executableFolder() first, then in the system's library path, never in the current folder.
// "X.dll" is found as "X.so" or "libX.so"; a name without extension as "X.so" or "libX.so".
#include <string>

namespace platform {

using LibraryHandle = void*;

// Null with kErrorModNotFound (and lastLibraryError() telling why) on failure.
LibraryHandle loadLibrary(const std::string& name);
void* libraryEntry(LibraryHandle library, const char* entryName);  // null with kErrorProcNotFound
bool freeLibrary(LibraryHandle library);
// The dynamic loader's text for the calling thread's last failure.
std::string lastLibraryError();

// The file that loadLibrary() would load from executableFolder() for a bare name, or from the
// named folder for a path; empty when there is none (the system's library path is not searched).
std::string libraryFilePath(const std::string& name);

}  // namespace platform
