/*
 * Moves the focus within two limits and keeps the last known position and limits. MoveTo is the
 * common path for moves, including those of Escape, and applies the limits before the device is
 * asked. Replies refresh the position first, because some of them turn the current position into a
 * new limit.
 */
#include <algorithm>

#include "microscope/wrapper/units.h"

namespace ZephYul::Unit {

void CFocus::Subscribe(CCallbackDispatcher* dispatcher) {
    dispatcher->Register(kReplyFocus, this);
    dispatcher->Register(kReplyFocusStop, this);
}

// Either limit may be the larger, so they are sorted first. With limits 0 and 1000, a move from
// 400 to 1500 ends at 1000; a second one from 1000 is refused with three beeps, as it leads no
// further.
bool CFocus::MoveTo(int64_t target, bool sync) {
    const int64_t a = m_limitA;
    const int64_t b = m_limitB;
    const int64_t lower = std::min(a, b);
    const int64_t upper = std::max(a, b);
    const int64_t current = m_position;
    if ((current <= lower && target <= lower) || (current >= upper && target >= upper)) {
        Beep(3, 100, 90);
        return false;
    }
    target = std::clamp(target, lower, upper);
    if (Api().yulSetSamplePosition(Device(), !sync, kFocusAxis, target) != YUL_SUCCESS) return false;
    if (sync) m_position = target;
    return true;
}

bool CFocus::StopMoving(bool sync) { return Api().yulStopMovingSample(Device(), !sync, kFocusAxis) == YUL_SUCCESS; }

bool CFocus::Refresh() {
    int64_t position = 0;
    if (Api().yulGetSamplePosition(Device(), kFocusAxis, &position) != YUL_SUCCESS) return false;
    Store(m_position, position);
    return true;
}

// The buzzer is started only after all three parameters were accepted, so it does not sound with a
// mix of old and new settings.
void CFocus::Beep(int32_t count, int32_t onMs, int32_t offMs) {
    if (Api().yulSetBuzzerParameters(Device(), 0, count) != YUL_SUCCESS) return;
    if (Api().yulSetBuzzerParameters(Device(), 1, onMs) != YUL_SUCCESS) return;
    if (Api().yulSetBuzzerParameters(Device(), 2, offMs) != YUL_SUCCESS) return;
    Api().yulSetBuzzerStatus(Device(), 5);
}

void CFocus::OnEvent(const tagEVENT_RECORD* record) {
    if (!record) {
        int64_t limit = 0;
        if (Api().yulGetSampleNearLimit(Device(), kFocusAxis, &limit) == YUL_SUCCESS) m_limitA = limit;
        if (Api().yulGetSampleFarLimit(Device(), kFocusAxis, &limit) == YUL_SUCCESS) m_limitB = limit;
        Refresh();
        NotifyObservers();
        return;
    }
    Refresh();
    const int64_t current = m_position;
    // Limit A counts as the smaller of two equal limits, limit B as the larger.
    const bool aIsSmaller = m_limitA <= m_limitB;
    // The first pair of codes sets the smaller limit to the position just read, the second pair
    // the larger one. The position then equals a limit, so the test below also beeps for these
    // codes.
    if (record->value == 2411 || record->value == 2412) {
        (aIsSmaller ? m_limitA : m_limitB) = current;
    } else if (record->value == 2413 || record->value == 2414) {
        (aIsSmaller ? m_limitB : m_limitA) = current;
    }
    if (current == m_limitA || current == m_limitB) Beep(1, 100, 90);
    NotifyObservers();
}

// Saves the position, lowers the focus, and later returns to the saved place. The state changes
// only after MoveTo succeeded, so a failed call can be repeated.
bool CFocus::Escape(bool escape, bool sync) {
    if (escape == m_escaped) return true;
    if (!escape) {
        if (!MoveTo(m_saved, sync)) return false;
        m_escaped = false;
        return true;
    }
    if (!Refresh()) return false;
    const int64_t before = m_position;
    const int64_t room = before - m_limitB;
    int64_t distance = 0;
    const int32_t revolver = m_revolver ? m_revolver->GetPosition() : 0;
    if (Api().yulGetSampleEscapeDistance(Device(), kFocusAxis, revolver, &distance) != YUL_SUCCESS ||
        distance > room) {
        // Too long or unreadable a distance is replaced by 99 percent of the room above limit B.
        // From 1000 with limit B at 0, 1500 becomes 990 and the target is 10, just short of the
        // limit.
        distance = static_cast<int64_t>(static_cast<double>(room) * 0.99);
    }
    if (!MoveTo(before - distance, sync)) return false;
    m_saved = before;
    m_escaped = true;
    return true;
}

}  // namespace ZephYul::Unit
