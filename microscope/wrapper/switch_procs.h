#pragma once
// Hand-switch procedures: what a button does when pressed and released, which device reply ends
// each action, and how the button's LED follows its unit. Procedures that follow a unit detach
// from it when destroyed.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "microscope/wrapper/ramp_timer.h"
#include "microscope/wrapper/units.h"

namespace ZephYul::SwProc {

class CSwitchProc {
public:
    virtual ~CSwitchProc() = default;
    // Item code of the reply that ends the press action; 0: none awaited.
    virtual int32_t GetPressReplyCode() { return 0; }
    // True when it sent a command or did its work.
    virtual bool OnPress() { return false; }
    virtual int32_t GetReleaseReplyCode() { return 0; }
    virtual bool OnRelease() { return false; }
};

// A procedure that follows one unit's state.
class CObservingProc : public CSwitchProc, public IObserver {
protected:
    explicit CObservingProc(CMicroscopeUnit* unit) : m_observed(unit) { m_observed->AddObserver(this); }
    ~CObservingProc() override { m_observed->RemoveObserver(this); }
    bool Led(int32_t led, bool on) { return m_observed->SetSwitchLED(led, on); }

private:
    CMicroscopeUnit* m_observed;
};

class CRevolverCtrlProc;
// The revolver procedures by device position 0 to 8; one table per wrapper.
using RevolverTable = std::array<std::atomic<CRevolverCtrlProc*>, 9>;

class CRevolverCtrlProc final : public CObservingProc {
public:
    CRevolverCtrlProc(Unit::CRevolver* revolver, int32_t position, int32_t led, RevolverTable& table);
    ~CRevolverCtrlProc() override;
    int32_t GetPressReplyCode() override { return kReplyRevolver; }
    bool OnPress() override;
    void Update() override;
    int32_t GetLed() const { return m_led; }

private:
    Unit::CRevolver* m_revolver;
    int32_t m_position;
    int32_t m_led;
    RevolverTable& m_table;
};

// Steps a position unit forward or back; lights its LED once.
class CStepCtrlProc : public CSwitchProc {
public:
    int32_t GetPressReplyCode() override { return m_replyCode; }
    bool OnPress() override { return m_next ? m_unit->Next(false) : m_unit->Previous(false); }

protected:
    CStepCtrlProc(Unit::CStepUnit* unit, bool next, int32_t led, int32_t replyCode);

private:
    Unit::CStepUnit* m_unit;
    bool m_next;
    int32_t m_replyCode;
};

class CMUPosCtrlProc final : public CStepCtrlProc {
public:
    CMUPosCtrlProc(Unit::CMirror* mirror, bool next, int32_t led) : CStepCtrlProc(mirror, next, led, kReplyMirror) {}
};

class CCDPosCtrlProc final : public CStepCtrlProc {
public:
    CCDPosCtrlProc(Unit::CCondenser* condenser, bool next, int32_t led)
        : CStepCtrlProc(condenser, next, led, kReplyCondenser) {}
};

class CFWPosCtrlProc final : public CStepCtrlProc {
public:
    CFWPosCtrlProc(Unit::CFilter* filter, bool next, int32_t led) : CStepCtrlProc(filter, next, led, kReplyFilter) {}
};

// Selects mirror position 1 or 2 (bright and dark field of the two-position turret).
class CBDFieldCtrlProc final : public CObservingProc {
public:
    CBDFieldCtrlProc(Unit::CMirror* mirror, int32_t led, bool first)
        : CObservingProc(mirror), m_mirror(mirror), m_led(led), m_target(first ? 1 : 2) {}
    int32_t GetPressReplyCode() override { return kReplyMirror; }
    bool OnPress() override;
    void Update() override { Led(m_led, m_mirror->GetPosition() == m_target); }

private:
    Unit::CMirror* m_mirror;
    int32_t m_led;
    int32_t m_target;
};

class CSHStatusCtrlProc final : public CObservingProc {
public:
    CSHStatusCtrlProc(Unit::CShutter* shutter, int32_t led) : CObservingProc(shutter), m_shutter(shutter), m_led(led) {}
    int32_t GetPressReplyCode() override { return kReplyShutter; }
    bool OnPress() override { return m_shutter->SetOpen(!m_shutter->IsOpen(), false); }
    void Update() override { Led(m_led, !m_shutter->IsOpen()); }

private:
    Unit::CShutter* m_shutter;
    int32_t m_led;
};

class CBPCtrlProc final : public CObservingProc {
public:
    CBPCtrlProc(Unit::CBottomPort* port, int32_t led) : CObservingProc(port), m_port(port), m_led(led) {}
    int32_t GetPressReplyCode() override { return kReplyBottomPort; }
    bool OnPress() override { return m_port->SetOpen(!m_port->IsOpen(), false); }
    void Update() override { Led(m_led, !m_port->IsOpen()); }

private:
    Unit::CBottomPort* m_port;
    int32_t m_led;
};

class CPrismCtrlProc final : public CObservingProc {
public:
    CPrismCtrlProc(Unit::CPrism* prism, int32_t ledFirst, int32_t ledSecond)
        : CObservingProc(prism), m_prism(prism), m_ledFirst(ledFirst), m_ledSecond(ledSecond) {}
    int32_t GetPressReplyCode() override { return kReplyPrism; }
    bool OnPress() override { return m_prism->SetFirst(!m_prism->IsFirst(), false); }
    void Update() override;

private:
    Unit::CPrism* m_prism;
    int32_t m_ledFirst;
    int32_t m_ledSecond;
};

class CTopLensPosCtrlProc final : public CObservingProc {
public:
    CTopLensPosCtrlProc(Unit::CTopLens* lens, int32_t led) : CObservingProc(lens), m_lens(lens), m_led(led) {}
    int32_t GetPressReplyCode() override { return kReplyTopLens; }
    bool OnPress() override { return m_lens->SetIn(!m_lens->IsIn(), false); }
    void Update() override { Led(m_led, m_lens->IsIn()); }

private:
    Unit::CTopLens* m_lens;
    int32_t m_led;
};

class CLampTypeCtrlProc final : public CObservingProc {
public:
    CLampTypeCtrlProc(Unit::CLamp* lamp, int32_t ledTransmitted, int32_t ledReflected)
        : CObservingProc(lamp), m_lamp(lamp), m_ledTransmitted(ledTransmitted), m_ledReflected(ledReflected) {}
    bool OnPress() override;
    void Update() override;

private:
    Unit::CLamp* m_lamp;
    int32_t m_ledTransmitted;
    int32_t m_ledReflected;
};

class CLampPresetCtrlProc final : public CSwitchProc {
public:
    CLampPresetCtrlProc(Unit::CLamp* lamp, int32_t led);
    int32_t GetPressReplyCode() override { return kReplyLampVoltage; }
    bool OnPress() override;

private:
    Unit::CLamp* m_lamp;
    int32_t m_led;
};

class CLampStatusCtrlProc final : public CSwitchProc {
public:
    explicit CLampStatusCtrlProc(Unit::CLamp* lamp) : m_lamp(lamp) {}
    int32_t GetPressReplyCode() override { return kReplyLampVoltage; }
    bool OnPress() override {
        m_lamp->SetLampOn(!m_lamp->IsLampOn());
        return true;
    }

private:
    Unit::CLamp* m_lamp;
};

// Ramps the lamp voltage by 100 each period while held.
class CLampVoltageCtrlProc final : public CSwitchProc {
public:
    CLampVoltageCtrlProc(Unit::CLamp* lamp, bool up) : m_lamp(lamp), m_up(up) {}
    ~CLampVoltageCtrlProc() override { m_ramp.Stop(); }
    bool OnPress() override;
    int32_t GetReleaseReplyCode() override { return kReplyLampVoltage; }
    bool OnRelease() override;

private:
    Unit::CLamp* m_lamp;
    bool m_up;
    CRamp m_ramp;
};

// Ramps the aperture level by a factor that grows while the button is held.
class CASLevelCtrlProc final : public CSwitchProc {
public:
    CASLevelCtrlProc(Unit::CApertureStop* stop, int32_t led, bool up);
    ~CASLevelCtrlProc() override { m_ramp.Stop(); }
    bool OnPress() override;
    int32_t GetReleaseReplyCode() override { return kReplyApertureStop; }
    bool OnRelease() override;

    // The next level of the ramp after `heldMs`; at least one step up from a small level.
    static int32_t NextLevel(int32_t level, uint32_t heldMs, bool up);

private:
    Unit::CApertureStop* m_stop;
    bool m_up;
    CRamp m_ramp;
};

// Moves toward a focus limit while held; stops on release unless the limit was reached.
class CFocusCtrlProc final : public CSwitchProc {
public:
    CFocusCtrlProc(Unit::CFocus* focus, bool towardLimitA) : m_focus(focus), m_towardA(towardLimitA) {}
    bool OnPress() override;
    bool OnRelease() override;

private:
    Unit::CFocus* m_focus;
    bool m_towardA;
    bool m_accepted = false;
};

class CStageEscapeCtrlProc final : public CSwitchProc {
public:
    CStageEscapeCtrlProc(Unit::CFocus* focus, int32_t led) : m_focus(focus), m_led(led) {}
    int32_t GetPressReplyCode() override { return kReplyFocus; }
    bool OnPress() override;

private:
    Unit::CFocus* m_focus;
    int32_t m_led;
};

class CJogSenseCtrlProc final : public CSwitchProc {
public:
    explicit CJogSenseCtrlProc(Unit::CJog* jog) : m_jog(jog) {}
    bool OnPress() override { return m_jog->ToggleStepMode(); }

private:
    Unit::CJog* m_jog;
};

}  // namespace ZephYul::SwProc
