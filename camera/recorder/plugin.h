#pragma once
// The binding of the optional plug-in manager library: loaded by file name, six entry points bound
// by name. When the library is absent or incomplete the calls do nothing.
#include <cstdint>
#include <string>

#include "camera/recorder/plugin_api.h"

class CPlugin {
public:
    enum Failure : uint32_t {
        FailureNone = 0,
        FailureLoad = 1,        // the library could not be loaded
        FailureName = 2,        // no file name, an empty one, or one of 260 characters or more
        FailureEntryPoint = 5,  // an entry point is missing
    };
    static constexpr size_t kMaxPath = 259;

    // A relative name is taken from the camera library's folder (or ZEPH_PLUGIN_HOME, which only
    // tests set), never from the current one.
    explicit CPlugin(const char* fileName);
    ~CPlugin();
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;

    // Each calls its entry point when the library is loaded; true when it is.
    bool Hook(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d);
    bool Set(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d);
    bool Init(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d);
    bool Exit(PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d);

    // Calls "PluginExit"(0, 0, 0, 0) when bound and frees the library.
    void Unload();

    bool IsLoaded() const { return m_library != nullptr; }
    uint32_t GetFailure() const { return m_failure; }
    // The file the name resolved to (empty when not loaded).
    const std::string& GetPath() const { return m_path; }

private:
    enum Entry { Config, SetEntry, Get, HookEntry, InitEntry, ExitEntry, EntryCount };

    void Load(const char* fileName);
    bool Call(Entry entry, PLUGIN_ARG a, PLUGIN_ARG b, PLUGIN_ARG c, PLUGIN_ARG d);

    void* m_library = nullptr;
    PLUGIN_ENTRY m_entries[EntryCount] = {};
    std::string m_path;
    uint32_t m_failure = FailureNone;
};
