#pragma once
// Decides from the frame type which procedure each hand-switch code runs and which LED it lights.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "microscope/wrapper/switch_procs.h"
#include "microscope/wrapper/unit_manager.h"

namespace ZephYul {

class CSwProcFactory {
public:
    explicit CSwProcFactory(CMicroscopeUnitManager* units);
    virtual ~CSwProcFactory();

    // 0; 6 when a procedure cannot be made or its code is taken (those made so far stay);
    // 2 for a frame type other than 1 to 4.
    tagYULRESULT BuildProcedures();
    // Deletes every procedure.
    void Clear();
    SwProc::CSwitchProc* FindProcedure(int32_t code) const;
    size_t Count() const;

private:
    template <class P, class U, class... Args>
    void Add(int32_t code, U* unit, Args&&... args);
    void AddLamp(int32_t frameType);
    void AddFocusAndObjectives();
    void AddSwitchPanel(int32_t frameType);

    CMicroscopeUnitManager* m_units;
    mutable std::mutex m_lock;
    std::map<int32_t, std::unique_ptr<SwProc::CSwitchProc>> m_procedures;
    SwProc::RevolverTable m_revolverTable{};
    bool m_failed = false;
};

}  // namespace ZephYul
