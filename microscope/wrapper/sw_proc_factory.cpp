/*
 * Fills a map from hand-switch code to procedure for the frame in use. BuildProcedures empties the
 * map, checks the frame type and runs three groups of Add calls, which take their units from the
 * unit manager. The first failure sets m_failed, and later Add calls then do nothing. The dispatch
 * thread looks procedures up through FindProcedure, so m_lock guards the map.
 */
#include "microscope/wrapper/sw_proc_factory.h"

#include <new>

namespace ZephYul {

using namespace SwProc;

CSwProcFactory::CSwProcFactory(CMicroscopeUnitManager* units) : m_units(units) {}

// The revolver procedures clear their entries in m_revolverTable when deleted. That table is
// declared after m_procedures and would be destroyed before it, so the map has to be emptied while
// the table still exists.
CSwProcFactory::~CSwProcFactory() { Clear(); }

void CSwProcFactory::Clear() {
    std::map<int32_t, std::unique_ptr<CSwitchProc>> procedures;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the swap needs the lock; the procedures are deleted after it is released, so
        // lookups do not wait for their destructors.
        procedures.swap(m_procedures);
    }
    procedures.clear();
}

// The map keeps ownership. The pointer is valid until the next Clear or BuildProcedures, so it
// must not be kept beyond that.
CSwitchProc* CSwProcFactory::FindProcedure(int32_t code) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_procedures.find(code);
    return found == m_procedures.end() ? nullptr : found->second.get();
}

size_t CSwProcFactory::Count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_procedures.size();
}

template <class P, class U, class... Args>
void CSwProcFactory::Add(int32_t code, U* unit, Args&&... args) {
    // A missing unit is no error: its code stays without a procedure, and FindProcedure returns
    // null for it.
    if (m_failed || !unit) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Checked before the procedure is made, because constructors already act: some light an
        // LED, and the revolver's enters itself in the shared table.
        if (m_procedures.count(code)) {
            m_failed = true;
            return;
        }
    }
    std::unique_ptr<CSwitchProc> procedure(new (std::nothrow) P(unit, std::forward<Args>(args)...));
    if (!procedure) {
        m_failed = true;
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_procedures.emplace(code, std::move(procedure));
}

// Codes 0 to 2 depend on the frame. Lamp status is code 1 on an inverted frame, where code 2 stays
// unused, and code 2 on the others.
void CSwProcFactory::AddLamp(int32_t frameType) {
    Unit::CLamp* lamp = m_units->GetLamp();
    if (frameType == kFrameInverted) {
        Add<CPrismCtrlProc>(0, m_units->GetPrism(), 0, 1);
        Add<CLampStatusCtrlProc>(1, lamp);
    } else {
        Add<CLampTypeCtrlProc>(0, lamp, 0, 1);
        Add<CLampPresetCtrlProc>(1, lamp, 3);
        Add<CLampStatusCtrlProc>(2, lamp);
    }
    Add<CLampVoltageCtrlProc>(3, lamp, true);
    Add<CLampVoltageCtrlProc>(4, lamp, false);
}

void CSwProcFactory::AddFocusAndObjectives() {
    Unit::CFocus* focus = m_units->GetFocus();
    Add<CJogSenseCtrlProc>(9, m_units->GetJog());
    Add<CFocusCtrlProc>(10, focus, true);
    Add<CFocusCtrlProc>(8, focus, false);
    Add<CStageEscapeCtrlProc>(11, focus, -1);
    const int32_t objectives = m_units->Context().RevolverPositions();
    for (int32_t position = 1; position <= objectives; ++position) {
        // Position 1 gets code 16 and LED 8, position 6 code 21 and LED 13. Code 22 and LED 14
        // belong to the bottom port on an inverted frame, so six positions fit there.
        Add<CRevolverCtrlProc>(15 + position, m_units->GetRevolver(), position, 7 + position, m_revolverTable);
    }
}

void CSwProcFactory::AddSwitchPanel(int32_t frameType) {
    const CMicroscopeContext& context = m_units->Context();
    Unit::CMirror* mirror = m_units->GetMirror();
    // Stepping needs at least two positions; with fewer, the null pointer makes Add leave the step
    // buttons out.
    Unit::CCondenser* condenser = context.CondenserPositions() > 1 ? m_units->GetCondenser() : nullptr;
    Unit::CMirror* mirrorSteps = context.MirrorPositions() > 1 ? mirror : nullptr;
    Unit::CApertureStop* stop = m_units->GetApertureStop();
    switch (frameType) {
        case kFrameInverted: {
            Unit::CFilter* filter =
                context.FilterPositions(kTargetFilterWheel) > 1 ? m_units->GetFilter(kTargetFilterWheel) : nullptr;
            Add<CBPCtrlProc>(22, m_units->GetBottomPort(), 14);
            Add<CSHStatusCtrlProc>(24, m_units->GetShutter(kTargetReflected), 16);
            Add<CSHStatusCtrlProc>(25, m_units->GetShutter(kTargetTransmitted), 17);
            Add<CFWPosCtrlProc>(26, filter, false, 18);
            Add<CFWPosCtrlProc>(27, filter, true, 19);
            break;
        }
        case kFrameUprightSecondIlluminator:
            Add<CBDFieldCtrlProc>(24, mirror, 16, true);
            Add<CBDFieldCtrlProc>(25, mirror, 17, false);
            Add<CASLevelCtrlProc>(26, stop, 18, false);
            Add<CASLevelCtrlProc>(27, stop, 19, true);
            break;
        default:
            Add<CSHStatusCtrlProc>(24, m_units->GetShutter(kTargetReflected), 16);
            Add<CTopLensPosCtrlProc>(25, m_units->GetTopLens(), 17);
            Add<CASLevelCtrlProc>(26, stop, 18, false);
            Add<CASLevelCtrlProc>(27, stop, 19, true);
            break;
    }
    Add<CCDPosCtrlProc>(28, condenser, false, 20);
    Add<CCDPosCtrlProc>(29, condenser, true, 21);
    // On the excepted frame, codes 24 and 25 already select the mirror's two positions directly.
    if (frameType != kFrameUprightSecondIlluminator) {
        Add<CMUPosCtrlProc>(30, mirrorSteps, false, 22);
        Add<CMUPosCtrlProc>(31, mirrorSteps, true, 23);
    }
}

tagYULRESULT CSwProcFactory::BuildProcedures() {
    // Comes before the frame check, so an unsupported frame leaves an empty map and not the
    // procedures of an earlier build.
    Clear();
    m_failed = false;
    const int32_t frameType = m_units->GetFrameType();
    if (frameType < kFrameUprightFirstIlluminator || frameType > kFrameUprightNoIlluminator) return YUL_NOT_SUPPORTED;
    AddLamp(frameType);
    AddFocusAndObjectives();
    AddSwitchPanel(frameType);
    return m_failed ? YUL_NO_RESOURCES : YUL_SUCCESS;
}

}  // namespace ZephYul
