/*
 * Carries out what hand-switch buttons do when pressed and released, and shows unit states on
 * their LEDs. The result of OnPress or OnRelease tells the dispatch thread whether to wait for the
 * procedure's reply code, so paths that command nothing return false. Held voltage and aperture
 * buttons start a ramp on press; the release stops it and sets the reached value once more. Update
 * sets LEDs from what the unit currently holds.
 */
#include "microscope/wrapper/switch_procs.h"

#include <cmath>

namespace ZephYul::SwProc {

CRevolverCtrlProc::CRevolverCtrlProc(Unit::CRevolver* revolver, int32_t position, int32_t led, RevolverTable& table)
    : CObservingProc(revolver), m_revolver(revolver), m_position(position), m_led(led), m_table(table) {
    // The position is the index, so another button can find this one's LED. A position outside the
    // table just gets no entry.
    if (m_position >= 0 && m_position < static_cast<int32_t>(m_table.size())) m_table[m_position] = this;
}

CRevolverCtrlProc::~CRevolverCtrlProc() {
    if (m_position >= 0 && m_position < static_cast<int32_t>(m_table.size())) {
        CRevolverCtrlProc* self = this;
        // Clears the entry only if it is still this object, so a procedure that has since taken
        // the same position keeps it.
        m_table[m_position].compare_exchange_strong(self, nullptr);
    }
}

bool CRevolverCtrlProc::OnPress() {
    const int32_t current = m_revolver->GetPosition();
    if (current == m_position) return false;
    // The LEDs change at the press, without waiting for the turn to finish. The range test covers
    // a current position that has no table entry.
    if (Led(m_led, true) && current >= 0 && current < static_cast<int32_t>(m_table.size())) {
        CRevolverCtrlProc* inPlace = m_table[current];
        if (inPlace && inPlace != this) Led(inPlace->m_led, false);
    }
    return m_revolver->SetPosition(m_position, false);
}

void CRevolverCtrlProc::Update() { Led(m_led, m_revolver->GetPosition() == m_position); }

CStepCtrlProc::CStepCtrlProc(Unit::CStepUnit* unit, bool next, int32_t led, int32_t replyCode)
    : m_unit(unit), m_next(next), m_replyCode(replyCode) {
    m_unit->SetSwitchLED(led, true);
}

bool CBDFieldCtrlProc::OnPress() {
    if (m_mirror->GetPosition() == m_target) return false;
    return m_mirror->SetPosition(m_target, false);
}

void CPrismCtrlProc::Update() {
    const bool first = m_prism->IsFirst();
    Led(m_ledFirst, first);
    Led(m_ledSecond, !first);
}

bool CLampTypeCtrlProc::OnPress() {
    if (!m_lamp->IsLampOn()) return false;
    // Any type other than transmitted, including an unknown one, switches to transmitted.
    const int32_t type = m_lamp->GetLampType() == kTargetTransmitted ? kTargetReflected : kTargetTransmitted;
    CMicroscopeContext* context = m_lamp->Context();
    if (context->api->yulSetLampType(context->device, type) != YUL_SUCCESS) return false;
    // As if the device had reported the change of lamp.
    const tagEVENT_RECORD changed{kReplyLampType, 0};
    m_lamp->OnEvent(&changed);
    return true;
}

void CLampTypeCtrlProc::Update() {
    const int32_t type = m_lamp->GetLampType();
    Led(m_ledTransmitted, type == kTargetTransmitted);
    Led(m_ledReflected, type == kTargetReflected);
}

CLampPresetCtrlProc::CLampPresetCtrlProc(Unit::CLamp* lamp, int32_t led) : m_lamp(lamp), m_led(led) {
    m_lamp->SetSwitchLED(m_led, false);
}

bool CLampPresetCtrlProc::OnPress() {
    if (!m_lamp->IsLampOn()) return false;
    const bool preset = !m_lamp->IsPreset();
    m_lamp->SetSwitchLED(m_led, preset);
    return m_lamp->SetPreset(preset);
}

bool CLampVoltageCtrlProc::OnPress() {
    if (!m_lamp->IsLampOn()) return false;
    // The step captures the unit and the direction but not this procedure, because a ramp thread
    // that was let go may outlive it.
    Unit::CLamp* lamp = m_lamp;
    const bool up = m_up;
    return m_ramp.Start(*lamp->Context()->clock, [lamp, up](uint32_t) {
        const Unit::tagLAMP_VOLTAGE record = lamp->GetVoltageRecord();
        // The cast makes 4294967196, and unsigned addition wraps, so this takes off 100: 350
        // becomes 250. From 50 it wraps to 4294967246, which the maximum test refuses for any
        // smaller maximum.
        const uint32_t voltage = lamp->GetActiveVoltage() + (up ? 100u : static_cast<uint32_t>(-100));
        if (voltage < record.minimum || voltage > record.maximum) return false;
        lamp->SetVoltage(voltage, true);
        return true;
    });
}

bool CLampVoltageCtrlProc::OnRelease() {
    // Stopped before the lamp is checked, so the ramp also ends when the lamp went off while the
    // button was held.
    const uint32_t changed = m_ramp.Stop();
    if (!m_lamp->IsLampOn() || changed == 0) return false;
    return m_lamp->SetVoltage(m_lamp->GetActiveVoltage(), false);
}

CASLevelCtrlProc::CASLevelCtrlProc(Unit::CApertureStop* stop, int32_t led, bool up) : m_stop(stop), m_up(up) {
    m_stop->SetSwitchLED(led, true);
}

// The longer the button is held, the larger the step, and the square root softens the factor. From
// 100, 500 ms up gives sqrt(1.1) * 100 = 104.8, cut to 104; 3000 ms down gives sqrt(0.2) * 100 =
// 44.7, cut to 44.
int32_t CASLevelCtrlProc::NextLevel(int32_t level, uint32_t heldMs, bool up) {
    const double factor = heldMs < 1000 ? 0.1 : heldMs < 2000 ? 0.2 : heldMs < 3000 ? 0.4 : 0.8;
    const double scaled = std::sqrt(up ? 1.0 + factor : 1.0 - factor) * static_cast<double>(level);
    const int32_t next = static_cast<int32_t>(std::trunc(scaled));
    // Truncation alone would hold a small level (2 stays 2) forever.
    if (up && next <= level && level < INT32_MAX) return level + 1;
    return next;
}

bool CASLevelCtrlProc::OnPress() {
    Unit::CApertureStop* stop = m_stop;
    const bool up = m_up;
    return m_ramp.Start(*stop->Context()->clock, [stop, up](uint32_t heldMs) {
        const int32_t level = NextLevel(stop->GetLevel(), heldMs, up);
        // A step past a limit is dropped, not clamped. With a maximum of 110, level 109 would go
        // to 114 and therefore stays at 109.
        if (level < stop->GetMinimum() || level > stop->GetMaximum()) return false;
        stop->SetLevel(level, true);
        return true;
    });
}

bool CASLevelCtrlProc::OnRelease() {
    if (m_ramp.Stop() == 0) return false;
    return m_stop->SetLevel(m_stop->GetLevel(), false);
}

bool CFocusCtrlProc::OnPress() {
    // Heads for the end of the range; the result is kept because OnRelease may only stop a move
    // that was accepted.
    m_accepted = m_focus->MoveTo(m_focus->GetLimit(m_towardA), false);
    return m_accepted;
}

bool CFocusCtrlProc::OnRelease() {
    // At the limit the move has already finished, so no stop is sent and no reply is awaited.
    if (!m_accepted || m_focus->GetPosition() == m_focus->GetLimit(m_towardA)) return false;
    return m_focus->StopMoving(true);
}

bool CStageEscapeCtrlProc::OnPress() {
    // Each press asks for the opposite of the present state, and the LED shows the requested state
    // before the move is accepted.
    const bool escape = !m_focus->IsEscaped();
    m_focus->SetSwitchLED(m_led, escape);
    return m_focus->Escape(escape, false);
}

}  // namespace ZephYul::SwProc
