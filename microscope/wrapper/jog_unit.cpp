/*
 * Switches the jog between a fixed step and one that follows the objective. The mode is recognised
 * by comparing the device's step with the fixed step learned in the constructor.
 */
#include "microscope/wrapper/units.h"

namespace ZephYul::Unit {
namespace {
constexpr int32_t kStepForObjective = -1;
constexpr int32_t kFixedStep = -2;
}  // namespace

CJog::CJog(CMicroscopeContext* context) : CMicroscopeUnit(context) {
    // The fixed mode must be set before the read, so that the size returned is the fixed one.
    Api().yulSetJogStepSize(Device(), kJog, kFixedStep);
    int32_t step = 0;
    if (Api().yulGetJogStepSize(Device(), kJog, &step) == YUL_SUCCESS) m_context->fixedJogStep = step;
}

void CJog::OnEvent(const tagEVENT_RECORD* record) {
    if (!record) {
        Api().yulSetJogStatus(Device(), kJog, 1);
        int32_t step = 11;
        Api().yulGetJogStepSize(Device(), kJog, &step);
        m_stepMode = step != m_context->fixedJogStep;
    }
    NotifyObservers();
}

bool CJog::ToggleStepMode() {
    const bool stepMode = m_stepMode;
    if (Api().yulSetJogStepSize(Device(), kJog, stepMode ? kFixedStep : kStepForObjective) != YUL_SUCCESS) return false;
    // Flips only once the device has accepted the change.
    m_stepMode = !stepMode;
    return true;
}

}  // namespace ZephYul::Unit
