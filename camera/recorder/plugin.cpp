#include "camera/recorder/plugin.h"

#include <cstdlib>
#include <cstring>

#include "platform/library.h"
#include "platform/paths.h"

namespace {

constexpr const char* kEntryNames[] = {"PluginConfig", "PluginSet", "PluginGet", "PluginHook", "PluginInit",
                                       "PluginExit"};

// The folder relative plug-in names are taken from: the camera library's own, whatever the
// current folder is. Tests name a folder of stand-in plug-ins in ZEPH_PLUGIN_HOME instead; the
// programs never set it, so a user's camera loads only what lies below its own folder.
std::string PluginHome() {
    if (const char* home = std::getenv("ZEPH_PLUGIN_HOME"); home && *home) return home;
    return platform::moduleFolder(reinterpret_cast<const void*>(&PluginHome));
}

std::string ResolveAgainstPluginHome(const char* name) {
    std::string path = platform::nativePath(name);
    if (!path.empty() && path.front() == '/') return path;
    while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
    const std::string folder = PluginHome();
    return folder.empty() ? path : folder + "/" + path;
}

}  // namespace

CPlugin::CPlugin(const char* fileName) { Load(fileName); }

CPlugin::~CPlugin() { Unload(); }

void CPlugin::Load(const char* fileName) {
    if (!fileName) {
        m_failure = FailureName;
        return;
    }
    Unload();
    // An over-long name is refused rather than cut to another name.
    if (fileName[0] == '\0' || std::strlen(fileName) > kMaxPath) {
        m_failure = FailureName;
        return;
    }
    const std::string path = ResolveAgainstPluginHome(fileName);
    m_library = platform::loadLibrary(path);
    if (!m_library) {
        m_failure = FailureLoad;
        return;
    }
    m_path = platform::libraryFilePath(path);
    bool complete = true;
    for (int entry = 0; entry < EntryCount; ++entry) {
        m_entries[entry] = reinterpret_cast<PLUGIN_ENTRY>(platform::libraryEntry(m_library, kEntryNames[entry]));
        if (!m_entries[entry]) complete = false;
    }
    if (!complete) {
        m_failure = FailureEntryPoint;
        Unload();
        return;
    }
    m_failure = FailureNone;
    Init(0, 0, 0, 0);
}

void CPlugin::Unload() {
    if (!m_library) return;
    if (m_entries[ExitEntry]) m_entries[ExitEntry](0, 0, 0, 0);
    platform::freeLibrary(m_library);
    m_library = nullptr;
    m_path.clear();
    for (PLUGIN_ENTRY& entry : m_entries) entry = nullptr;
}

bool CPlugin::Call(Entry entry, PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) {
    if (!m_library) return false;
    if (m_entries[entry]) m_entries[entry](a, b, c, d);
    return true;
}

bool CPlugin::Hook(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) { return Call(HookEntry, a, b, c, d); }
bool CPlugin::Set(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) { return Call(SetEntry, a, b, c, d); }
bool CPlugin::Init(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) { return Call(InitEntry, a, b, c, d); }
bool CPlugin::Exit(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d) { return Call(ExitEntry, a, b, c, d); }
