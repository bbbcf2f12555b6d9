#pragma once
// Tests' view of the stand-in plug-in's record of calls: the test opens the same file the camera
// binds, so the record outlives the binding.
#include <string>
#include <vector>

#include "platform/library.h"
#include "sim/plugvault/plugvault_sim.h"

class PlugvaultRecord {
public:
    // Opens the library at `path` and clears its record; Opened() says whether that worked.
    explicit PlugvaultRecord(const std::string& path) : m_library(platform::loadLibrary(path)) {
        if (!m_library) return;
        m_count = reinterpret_cast<PLUGVAULT_SIM_COUNT>(platform::libraryEntry(m_library, "PlugvaultSimCallCount"));
        m_get = reinterpret_cast<PLUGVAULT_SIM_GET>(platform::libraryEntry(m_library, "PlugvaultSimGetCall"));
        auto reset = reinterpret_cast<PLUGVAULT_SIM_RESET>(platform::libraryEntry(m_library, "PlugvaultSimReset"));
        if (reset) reset();
    }
    ~PlugvaultRecord() {
        if (m_library) platform::freeLibrary(m_library);
    }
    PlugvaultRecord(const PlugvaultRecord&) = delete;
    PlugvaultRecord& operator=(const PlugvaultRecord&) = delete;

    bool Opened() const { return m_library && m_count && m_get; }

    std::vector<PLUGVAULT_CALL> Calls() const {
        if (!Opened()) return {};
        std::vector<PLUGVAULT_CALL> calls(static_cast<size_t>(m_count()));
        for (size_t i = 0; i < calls.size(); ++i) m_get(static_cast<int32_t>(i), &calls[i]);
        return calls;
    }

private:
    void* m_library = nullptr;
    PLUGVAULT_SIM_COUNT m_count = nullptr;
    PLUGVAULT_SIM_GET m_get = nullptr;
};
