/*
 * Loads the three FFmpeg libraries and fills the function pointers that coders call through. Load
 * returns an object even when binding fails: Bind stops at the first library that does not load,
 * and the outcome stays in m_available with the reason in m_failure. Callers therefore check
 * Available before using an entry. Shared does this once for the process, while an object from
 * Load frees its libraries when destroyed, after which its pointers must not be used.
 */
#include "camera/recorder/ffmpeg_api.h"

#include <sys/stat.h>

#include "platform/library.h"
#include "platform/paths.h"

namespace {

// Major version 60 of avcodec gives libavcodec.so.60; the number ties the file to the headers,
// because struct layouts may change between major versions.
std::string SharedObjectName(const char* stem, int major) {
    return std::string("lib") + stem + ".so." + std::to_string(major);
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void* LoadOne(const std::string& name, std::string& failure) {
    if (name.empty()) {
        failure = "no library name";
        return nullptr;
    }
    const std::string folder = platform::moduleFolder(reinterpret_cast<const void*>(&FfmpegApi::Shared));
    const std::string besideUs = folder.empty() ? std::string() : folder + "/" + name;
    // A file beside the module is loaded by its full path, and if that load fails the system
    // search is not tried.
    void* handle = !besideUs.empty() && IsRegularFile(besideUs) ? platform::loadLibrary(besideUs)
                                                                : platform::loadLibrary(name);
    if (!handle) failure = name + ": " + platform::lastLibraryError();
    return handle;
}

}  // namespace

FfmpegLibraries FfmpegLibraries::Installed() {
    return {SharedObjectName("avutil", LIBAVUTIL_VERSION_MAJOR), SharedObjectName("avcodec", LIBAVCODEC_VERSION_MAJOR),
            SharedObjectName("avformat", LIBAVFORMAT_VERSION_MAJOR)};
}

const FfmpegApi& FfmpegApi::Shared() {
    // Kept for the life of the process: coders on any thread may hold its entry points.
    static const FfmpegApi* const shared = Load(FfmpegLibraries::Installed()).release();
    return *shared;
}

std::unique_ptr<FfmpegApi> FfmpegApi::Load(const FfmpegLibraries& libraries) {
    std::unique_ptr<FfmpegApi> api(new FfmpegApi());
    api->m_available = api->Bind(libraries);
    return api;
}

bool FfmpegApi::Bind(const FfmpegLibraries& libraries) {
    // Codec depends on util and format on both, so they load in this order and are freed in
    // reverse.
    if (!(m_util = LoadOne(libraries.util, m_failure))) return false;
    if (!(m_codec = LoadOne(libraries.codec, m_failure))) return false;
    if (!(m_format = LoadOne(libraries.format, m_failure))) return false;
    bool complete = true;
    auto bind = [&](void* library, const char* entryName, auto& slot) {
        using Entry = std::remove_reference_t<decltype(slot)>;
        slot = reinterpret_cast<Entry>(platform::libraryEntry(library, entryName));
        // Only the first missing entry is reported, though the remaining ones are still looked up.
        if (!slot && complete) {
            m_failure = std::string(entryName) + ": entry point missing";
            complete = false;
        }
    };
#define ZEPH_FFMPEG_BIND_UTIL(name) bind(m_util, #name, name);
#define ZEPH_FFMPEG_BIND_CODEC(name) bind(m_codec, #name, name);
#define ZEPH_FFMPEG_BIND_FORMAT(name) bind(m_format, #name, name);
    ZEPH_FFMPEG_UTIL_ENTRIES(ZEPH_FFMPEG_BIND_UTIL)
    ZEPH_FFMPEG_CODEC_ENTRIES(ZEPH_FFMPEG_BIND_CODEC)
    ZEPH_FFMPEG_FORMAT_ENTRIES(ZEPH_FFMPEG_BIND_FORMAT)
#undef ZEPH_FFMPEG_BIND_UTIL
#undef ZEPH_FFMPEG_BIND_CODEC
#undef ZEPH_FFMPEG_BIND_FORMAT
    return complete;
}

FfmpegApi::~FfmpegApi() {
    for (void* library : {m_format, m_codec, m_util}) {
        if (library) platform::freeLibrary(library);
    }
}
