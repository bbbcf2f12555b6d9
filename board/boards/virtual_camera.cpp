// What every board answers alike: its class name and the version of the board library.
#include "board/boards/virtual_camera.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/core/yul_version.h"
#include "platform/paths.h"

namespace {

// Any address inside the board library: it names the library's file.
const int kLibraryAnchor = 0;

}  // namespace

int CVirtualCamera::CopyVirtualName(const char* name, char* buffer, uint32_t size) {
    const size_t length = std::strlen(name);
    if (!buffer || size < length + 1) return 0;
    std::memcpy(buffer, name, length + 1);
    return 1;
}

tagYULRESULT CVirtualCamera::LibraryVersionText(char* text, uint32_t size) {
    if (!text || size == 0) return YUL_INVALID_ARG;
    text[0] = '\0';
    const std::string library = platform::modulePath(&kLibraryAnchor);
    uint64_t version = 0;
    if (library.empty() || YulQueryFileVersion(library.c_str(), &version) != YUL_SUCCESS) return YUL_FAILED;
    std::snprintf(text, size, "%d.%d.%d.%d", static_cast<int>((version >> 24) & 0xFF),
                  static_cast<int>((version >> 16) & 0xFF), static_cast<int>((version >> 8) & 0xFF),
                  static_cast<int>(version & 0xFF));
    return YUL_SUCCESS;
}
