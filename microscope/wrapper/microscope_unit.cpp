/*
 * Turns the component categories reported for the device into position counts and presence
 * answers, and gives the units their observer list and LED call. Which array entry holds a count
 * depends on the frame, so each query looks at frameType first. While that is kFrameUnknown, the
 * counts are 0 and the presence answers false.
 */
#include "microscope/wrapper/microscope_unit.h"

#include <algorithm>

namespace ZephYul {

int32_t CMicroscopeContext::RevolverPositions() const {
    return frameType == kFrameUnknown ? 0 : categories[2];
}

int32_t CMicroscopeContext::CondenserPositions() const {
    switch (frameType.load()) {
        case kFrameUnknown: return 0;
        case kFrameInverted: return categories[4];
        default: return categories[11];
    }
}

int32_t CMicroscopeContext::MirrorPositions() const {
    switch (frameType.load()) {
        case kFrameUnknown: return 0;
        case kFrameInverted: return categories[6];
        case kFrameUprightSecondIlluminator: return 2;  // a two-position switch, whatever is reported
        default: return categories[9];
    }
}

int32_t CMicroscopeContext::FilterPositions(int32_t target) const {
    // Copied once, because frameType is atomic and both tests below must judge the same value.
    // Target 32, for example, reads categories[5] on an inverted frame and categories[8] on the
    // other known ones.
    const int32_t type = frameType;
    if (type == kFrameUnknown) return 0;
    const bool inverted = type == kFrameInverted;
    switch (target) {
        case 30: return categories[6];
        case 31: return inverted ? categories[4] : categories[7];
        case 32: return inverted ? categories[5] : categories[8];
        default: return 0;
    }
}

bool CMicroscopeContext::ReflectedShutterPresent() const {
    const int32_t type = frameType;
    if (type == kFrameUnknown) return false;
    return type == kFrameInverted || categories[4] != 0;
}

bool CMicroscopeContext::BottomPortPresent() const { return frameType == kFrameInverted && categories[8] == 1; }

void CMicroscopeUnit::AddObserver(IObserver* observer) {
    std::lock_guard<std::mutex> guard(m_observerLock);
    m_observers.push_back(observer);
}

void CMicroscopeUnit::RemoveObserver(IObserver* observer) {
    std::lock_guard<std::mutex> guard(m_observerLock);
    // Takes out every entry for this pointer, so an observer added twice is gone after one call.
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void CMicroscopeUnit::NotifyObservers() {
    // The mutex is not recursive, so an Update must not add or remove observers of this same unit.
    std::lock_guard<std::mutex> guard(m_observerLock);
    if (m_observers.empty() || !m_changed) return;
    for (IObserver* observer : m_observers) observer->Update();
    m_changed = false;
}

bool CMicroscopeUnit::SetSwitchLED(int32_t led, bool on) {
    if (led < 0) return false;
    return Api().yulSetSwitchLEDStatus(Device(), led, on ? 1 : 0) == YUL_SUCCESS;
}

}  // namespace ZephYul
