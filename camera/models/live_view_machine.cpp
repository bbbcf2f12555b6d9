/*
 * Pausing keeps whether live view had reached the delivered state, by using two paused states; a
 * state that can't be paused is left alone and gives false.
 */
#include "camera/models/live_view_machine.h"

bool CLiveViewMachine::Pause() {
    switch (m_state.load()) {
    case E_LV_REQUESTED:
    case E_LV_COMPLETE: m_state = E_LV_PAUSED_REQUESTED; return true;
    case E_LV_DELIVERED: m_state = E_LV_PAUSED_DELIVERED; return true;
    default: return false;
    }
}

bool CLiveViewMachine::Paused() const {
    const tagE_CAMSTATE_LV state = m_state.load();
    return state == E_LV_PAUSED_REQUESTED || state == E_LV_PAUSED_DELIVERED;
}

void CLiveViewMachine::DeliveredSize(int32_t* width, int32_t* height) {
    // Both sizes are read under one lock.
    std::lock_guard lock(m_mutex);
    *width = deliveredWidth;
    *height = deliveredHeight;
}
