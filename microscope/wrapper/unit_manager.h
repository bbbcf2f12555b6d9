#pragma once
// Finds the frame from the device's component list and makes the units that the frame has.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "microscope/wrapper/units.h"

namespace ZephYul {

class CMicroscopeUnitManager {
public:
    enum Slot : int32_t {
        kRevolver = 0,
        kCondenser = 1,
        kMirror = 2,
        kFilter30 = 3,
        kFilter31 = 4,
        kFilter32 = 5,
        kFocus = 6,
        kLamp = 7,
        kShutter30 = 8,
        kShutter50 = 9,
        kTopLens = 10,
        kJog = 11,
        kPrism = 12,
        kBottomPort = 13,
        kApertureStop = 14,
        kSlotCount = 15,
    };

    CMicroscopeUnitManager(const YulApi* api, void* device, int32_t objectType, IClock* clock,
                           std::string settingsFile);
    virtual ~CMicroscopeUnitManager();

    // 0; 2 for an upright frame of an unknown kind; 6 when a unit cannot be made; or the
    // component query's error. Units made before a failure stay.
    tagYULRESULT BuildUnits();
    // Subscribes every unit, then refreshes every unit from the device.
    void SubscribeAll(CCallbackDispatcher* dispatcher);
    // True when every unit saved its settings.
    bool SaveAll();

    CMicroscopeUnit* GetUnit(int32_t slot) const;
    Unit::CRevolver* GetRevolver() const;
    Unit::CCondenser* GetCondenser() const;
    Unit::CMirror* GetMirror() const;
    Unit::CFilter* GetFilter(int32_t target) const;
    Unit::CFocus* GetFocus() const;
    Unit::CLamp* GetLamp() const;
    Unit::CShutter* GetShutter(int32_t target) const;
    Unit::CTopLens* GetTopLens() const;
    Unit::CJog* GetJog() const;
    Unit::CPrism* GetPrism() const;
    Unit::CBottomPort* GetBottomPort() const;
    Unit::CApertureStop* GetApertureStop() const;

    int32_t GetFrameType() const { return m_context.frameType; }
    CMicroscopeContext& Context() { return m_context; }
    const CMicroscopeContext& Context() const { return m_context; }

private:
    tagYULRESULT FindFrame();
    template <class U, class... Args>
    U* Make(int32_t slot, Args&&... args);

    std::array<std::unique_ptr<CMicroscopeUnit>, kSlotCount> m_units;
    int32_t m_objectType;
    CMicroscopeContext m_context;
    bool m_failed = false;
};

}  // namespace ZephYul
