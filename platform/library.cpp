/*
 * Finds a shared library by name, opens it with the dynamic loader and looks up its entries.
 * Loading and the file lookup build their candidates with the same helper, so both try the same
 * files in the same order. The text explaining a failure is kept per thread and is not cleared by
 * a later success, so it means something only right after a failed call.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <vector>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/profile_document.h"

namespace platform {
namespace {

thread_local std::string t_lastLibraryError;

bool hasFolder(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// stat() follows symbolic links, so a link to a regular file passes, while a folder with a
// library's name does not.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "X.dll" and "X" are found as "X.so" or "libX.so"; any other name is taken as it is.
std::vector<std::string> fileNames(const std::string& name) {
    // Only the last dot counts: "codec.dll" gives "codec.so" and "libcodec.so", but
    // "libcodec.so.1" ends in ".1" and is kept whole. Callers pass a name without its folder, so a
    // dot in a folder name cannot be mistaken for an extension.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {name + ".so", "lib" + name + ".so"};
    if (profile_detail::equalsIgnoringCase(std::string_view(name).substr(dot), ".dll")) {
        const std::string stem = name.substr(0, dot);
        return {stem + ".so", "lib" + stem + ".so"};
    }
    return {name};
}

// The folder part ("" for a bare name) and the candidate paths in it.
std::vector<std::string> folderCandidates(const std::string& name) {
    std::string folder;
    std::string file = name;
    if (hasFolder(name)) {
        // Cuts behind the last separator of either kind: "plugins/codec.dll" becomes "plugins/"
        // and "codec.dll", which leads to "plugins/codec.so" and then "plugins/libcodec.so".
        const size_t slash = name.find_last_of("/\\");
        folder = name.substr(0, slash + 1);
        file = name.substr(slash + 1);
    } else {
        folder = executableFolder() + "/";
    }
    std::vector<std::string> paths;
    for (const std::string& candidate : fileNames(file)) paths.push_back(nativePath(folder + candidate));
    return paths;
}

LibraryHandle open(const std::string& path, std::string& error) {
    // Clears any older loader error, so that the text read below belongs to this dlopen().
    // RTLD_NOW makes a missing function show up here instead of at its first call, and RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded later.
    dlerror();
    if (LibraryHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* text = dlerror();
    error = text ? text : path + ": cannot be loaded";
    return nullptr;
}

LibraryHandle fail(const std::string& error) {
    t_lastLibraryError = error;
    setLastError(kErrorModNotFound);
    return nullptr;
}

}  // namespace

LibraryHandle loadLibrary(const std::string& name) {
    if (name.empty()) return fail("empty library name");

    // A file that is there but does not load says more than "not found" elsewhere.
    std::string firstLoadError;
    std::string lastError;
    for (const std::string& path : folderCandidates(name)) {
        if (!isRegularFile(path)) {
            lastError = path + ": no such file";
            continue;
        }
        if (LibraryHandle handle = open(path, lastError)) return handle;
        // Only the first real load failure is kept. If "X.so" is absent and "libX.so" is damaged,
        // the caller reads why "libX.so" failed, even when the system search afterwards ends with
        // its own error.
        if (firstLoadError.empty()) firstLoadError = lastError;
    }
    if (!hasFolder(name)) {
        // No slash: the loader searches only the system's library path, never the current folder.
        for (const std::string& file : fileNames(name)) {
            if (LibraryHandle handle = open(file, lastError)) return handle;
        }
    }
    return fail(firstLoadError.empty() ? lastError : firstLoadError);
}

void* libraryEntry(LibraryHandle library, const char* entryName) {
    if (!library || !entryName) {
        t_lastLibraryError = "no library or entry name";
        setLastError(kErrorProcNotFound);
        return nullptr;
    }
    dlerror();
    void* entry = dlsym(library, entryName);
    // A symbol whose address is null is treated as missing too. dlerror() has no text in that
    // case, hence the fallback message.
    if (!entry) {
        const char* text = dlerror();
        t_lastLibraryError = text ? text : std::string(entryName) + ": no such entry";
        setLastError(kErrorProcNotFound);
    }
    return entry;
}

bool freeLibrary(LibraryHandle library) {
    if (!library) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    // The loader counts references, so a library opened twice needs two calls here before it can
    // be unloaded.
    if (dlclose(library) != 0) {
        const char* text = dlerror();
        t_lastLibraryError = text ? text : "cannot unload library";
        setLastError(kErrorInvalidHandle);
        return false;
    }
    return true;
}

std::string lastLibraryError() { return t_lastLibraryError; }

// Tests only that a file exists and leaves the error state alone. A file found here may still fail
// to open, and loadLibrary() would then go on to the next candidate.
std::string libraryFilePath(const std::string& name) {
    if (name.empty()) return {};
    for (const std::string& path : folderCandidates(name)) {
        if (isRegularFile(path)) return path;
    }
    return {};
}

}  // namespace platform
