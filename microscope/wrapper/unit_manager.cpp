/*
 * Builds and owns the units of one microscope, one per slot, in an array indexed by Slot.
 * BuildUnits first has FindFrame query the component categories into m_context, then creates
 * through Make the units that the frame type and the context's position counts call for. The units
 * made here get a pointer to that shared context, so the manager has to outlive any use of them.
 * Call BuildUnits, then SubscribeAll; a getter gives null for a slot whose unit was not made.
 */
#include "microscope/wrapper/unit_manager.h"

#include <new>

namespace ZephYul {

using namespace Unit;

CMicroscopeUnitManager::CMicroscopeUnitManager(const YulApi* api, void* device, int32_t objectType, IClock* clock,
                                               std::string settingsFile)
    : m_objectType(objectType), m_context(api, device, clock, std::move(settingsFile)) {}

CMicroscopeUnitManager::~CMicroscopeUnitManager() = default;

tagYULRESULT CMicroscopeUnitManager::FindFrame() {
    // Cleared before the query so that a failed or partial answer leaves no categories or frame
    // type from an earlier build. The count is not read back: an entry the device does not write
    // stays 0.
    m_context.categories.fill(0);
    m_context.frameType = kFrameUnknown;
    int32_t count = 12;
    const tagYULRESULT result =
        m_context.api->yulQueryComponentCategory(m_context.device, &count, m_context.categories.data());
    if (result != YUL_SUCCESS) return result;
    // Only the upright object type looks at the categories; any other type counts as inverted once
    // the query succeeds.
    if (m_objectType != YUL_OBJECT_UPRIGHT_MICROSCOPE) {
        m_context.frameType = kFrameInverted;
        return YUL_SUCCESS;
    }
    // Entry 4 tells the upright frames apart. A value of 1 gives kFrameUprightFirstIlluminator; a
    // value of 3 leaves kFrameUnknown and stops the build before any unit is made.
    switch (m_context.categories[4]) {
        case 0: m_context.frameType = kFrameUprightNoIlluminator; return YUL_SUCCESS;
        case 1: m_context.frameType = kFrameUprightFirstIlluminator; return YUL_SUCCESS;
        case 2: m_context.frameType = kFrameUprightSecondIlluminator; return YUL_SUCCESS;
        default: return YUL_NOT_SUPPORTED;
    }
}

// Makes one unit and stores it in its slot. The first failure latches m_failed and turns later
// calls into no-ops, so BuildUnits can make its calls in a row and test the flag once at the end.
// The slot is not range-checked here.
template <class U, class... Args>
U* CMicroscopeUnitManager::Make(int32_t slot, Args&&... args) {
    if (m_failed) return nullptr;
    // Two units for one slot is a failure, not a replacement: the first unit stays, since other
    // units may already point to it as CFocus does to its revolver.
    if (m_units[slot]) {
        m_failed = true;
        return nullptr;
    }
    U* unit = new (std::nothrow) U(&m_context, std::forward<Args>(args)...);
    if (!unit) {
        m_failed = true;
        return nullptr;
    }
    m_units[slot].reset(unit);
    return unit;
}

tagYULRESULT CMicroscopeUnitManager::BuildUnits() {
    // Emptying the slots destroys the units of an earlier build, so pointers taken from the
    // getters before this call dangle. Without it, Make would find the slots occupied and fail.
    for (auto& unit : m_units) unit.reset();
    m_failed = false;
    if (const tagYULRESULT result = FindFrame(); result != YUL_SUCCESS) return result;
    const int32_t type = m_context.frameType;
    const bool inverted = type == kFrameInverted;
    const bool condenser = m_context.CondenserPositions() > 0;

    if (m_context.RevolverPositions() > 0) {
        // The focus drive keeps a pointer to the revolver, so it is made second, and a frame
        // without a revolver gets no focus unit.
        if (CRevolver* revolver = Make<CRevolver>(kRevolver)) Make<CFocus>(kFocus, revolver);
    }
    Make<CLamp>(kLamp);
    if (m_context.MirrorPositions() > 0) Make<CMirror>(kMirror);
    Make<CJog>(kJog);
    if (condenser) Make<CCondenser>(kCondenser);
    if (inverted && m_context.FilterPositions(kTargetFilterWheel) > 0) Make<CFilter>(kFilter32, kTargetFilterWheel);
    if (m_context.ReflectedShutterPresent()) Make<CShutter>(kShutter50, kTargetReflected);
    if (inverted) Make<CShutter>(kShutter30, kTargetTransmitted);
    if (condenser) Make<CTopLens>(kTopLens);
    if (inverted) Make<CPrism>(kPrism);
    if (inverted && m_context.BottomPortPresent()) Make<CBottomPort>(kBottomPort);
    if (condenser) {
        // With a condenser the stop is on the transmitted side for the first-illuminator and
        // no-illuminator upright frames, and on the reflected side for the rest. Without one, only
        // the second-illuminator frame gets a stop.
        const bool transmitted = type == kFrameUprightFirstIlluminator || type == kFrameUprightNoIlluminator;
        Make<CApertureStop>(kApertureStop, transmitted ? kTargetTransmitted : kTargetReflected);
    } else if (type == kFrameUprightSecondIlluminator) {
        Make<CApertureStop>(kApertureStop, kTargetReflected);
    }
    return m_failed ? YUL_NO_RESOURCES : YUL_SUCCESS;
}

void CMicroscopeUnitManager::SubscribeAll(CCallbackDispatcher* dispatcher) {
    // BuildUnits leaves its units unsubscribed, so this is needed after each build. Subscribing
    // comes first so that a change reported while the units are being read still reaches them.
    for (auto& unit : m_units) {
        if (unit) unit->Subscribe(dispatcher);
    }
    for (auto& unit : m_units) {
        if (unit) unit->OnEvent(nullptr);
    }
}

bool CMicroscopeUnitManager::SaveAll() {
    bool saved = true;
    for (auto& unit : m_units) {
        // A failed save does not end the loop, so the remaining units still get their chance.
        // Empty slots count as saved.
        if (unit && !unit->SaveSettings()) saved = false;
    }
    return saved;
}

CMicroscopeUnit* CMicroscopeUnitManager::GetUnit(int32_t slot) const {
    // The manager keeps ownership. Slot 14 is the last valid one; -1 and 15 give null.
    return slot >= 0 && slot < kSlotCount ? m_units[slot].get() : nullptr;
}

// The typed getters cast without a check and rely on BuildUnits putting one fixed class in each
// slot. Change the class or slot there and the getter must follow. An empty slot casts to null.
CRevolver* CMicroscopeUnitManager::GetRevolver() const { return static_cast<CRevolver*>(m_units[kRevolver].get()); }
CCondenser* CMicroscopeUnitManager::GetCondenser() const {
    return static_cast<CCondenser*>(m_units[kCondenser].get());
}
CMirror* CMicroscopeUnitManager::GetMirror() const { return static_cast<CMirror*>(m_units[kMirror].get()); }
CFilter* CMicroscopeUnitManager::GetFilter(int32_t target) const {
    // BuildUnits fills only kFilter32, and only on an inverted frame with filter positions, so
    // expect null here.
    switch (target) {
        case 30: return static_cast<CFilter*>(m_units[kFilter30].get());
        case 31: return static_cast<CFilter*>(m_units[kFilter31].get());
        case 32: return static_cast<CFilter*>(m_units[kFilter32].get());
        default: return nullptr;
    }
}
CFocus* CMicroscopeUnitManager::GetFocus() const { return static_cast<CFocus*>(m_units[kFocus].get()); }
CLamp* CMicroscopeUnitManager::GetLamp() const { return static_cast<CLamp*>(m_units[kLamp].get()); }
CShutter* CMicroscopeUnitManager::GetShutter(int32_t target) const {
    if (target == kTargetTransmitted) return static_cast<CShutter*>(m_units[kShutter30].get());
    if (target == kTargetReflected) return static_cast<CShutter*>(m_units[kShutter50].get());
    return nullptr;
}
CTopLens* CMicroscopeUnitManager::GetTopLens() const { return static_cast<CTopLens*>(m_units[kTopLens].get()); }
CJog* CMicroscopeUnitManager::GetJog() const { return static_cast<CJog*>(m_units[kJog].get()); }
CPrism* CMicroscopeUnitManager::GetPrism() const { return static_cast<CPrism*>(m_units[kPrism].get()); }
CBottomPort* CMicroscopeUnitManager::GetBottomPort() const {
    return static_cast<CBottomPort*>(m_units[kBottomPort].get());
}
CApertureStop* CMicroscopeUnitManager::GetApertureStop() const {
    return static_cast<CApertureStop*>(m_units[kApertureStop].get());
}

}  // namespace ZephYul
