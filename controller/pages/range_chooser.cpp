/*
 * Converts between marker values and bar pixels, and moves the markers under one set of limits.
 * Mouse moves become values through ValueAt and go to the same setters the owner calls, which
 * refuse bad values, notify and then write the edits. The input chooser adds a gamma marker whose
 * position depends on both outer markers, so it is recomputed whenever they are dragged.
 */
#include "controller/pages/range_chooser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace controller::pages {

void ScopeChooser::SetWidth(int clientWidth) {
    m_barLeft = kMargin;
    // Keeps the bar at least 1 pixel wide, because ValueAt and GreyAt divide by its width.
    m_barRight = std::max(clientWidth - kMargin, kMargin + 1);
}

int ScopeChooser::XOf(int value) const {
    // With a client width of 532 the bar is 512 pixels for 256 values, so value 100 lies at 100 *
    // 512 / 256 + 10 = 210, and ValueAt(210) gives 100 back.
    const double x = double(value - m_minimum) * BarWidth() / double(m_maximum - m_minimum + 1);
    return int(x + 0.5) + kMargin;
}

int ScopeChooser::ValueAt(int x) const {
    const double value = double(x - kMargin) * double(m_maximum - m_minimum + 1) / BarWidth() + m_minimum;
    // Left of the bar the value is negative; floor still rounds it evenly, and the setters refuse
    // it.
    return int(std::floor(value + 0.5));
}

int ScopeChooser::GreyAt(int x) const { return (x * 255 / BarWidth()) % 256; }

void ScopeChooser::updateTexts(int updateText, bool lowMoved) {
    if (updateText == 1) {
        // An edit is written when its value differs from the one last shown. Without a text update
        // the value is still recorded as shown, so a later refresh does not write it again.
        if (m_low != m_lowShown && lowEdit) lowEdit(std::to_string(m_low));
        if (m_high != m_highShown && highEdit) highEdit(std::to_string(m_high));
        m_lowShown = m_low, m_highShown = m_high;
    } else if (lowMoved) {
        m_lowShown = m_low;
    } else {
        m_highShown = m_high;
    }
}

int ScopeChooser::SetLow(int value, int notifyFlag, int updateText) {
    // With the high marker at 255, 253 is accepted and 254 refused.
    if (value >= m_high - 1 || value < m_minimum || value > m_maximum) return 0;
    m_low = value;
    notify(notifyFlag);
    updateTexts(updateText, true);
    return 1;
}

int ScopeChooser::SetHigh(int value, int notifyFlag, int updateText) {
    if (m_low >= value - 1 || value < m_minimum || value > m_maximum) return 0;
    m_high = value;
    notify(notifyFlag);
    updateTexts(updateText, false);
    return 1;
}

void ScopeChooser::Place(int low, int high) {
    m_low = m_lowShown = low;
    m_high = m_highShown = high;
}

void ScopeChooser::Refresh(int notifyFlag) {
    SetLow(m_low, notifyFlag, 1);
    SetHigh(m_high, notifyFlag, 1);
}

// The outer sides are tested before the inner ones, which settles overlaps. With markers at x 110
// and 114, a press at 116 takes the high one and a press at 112 the low one.
void ScopeChooser::MouseDown(int x) {
    const int low = XOf(m_low), high = XOf(m_high);
    if (x > low - kMargin && x <= low) m_drag = kDragLow;
    else if (x >= high && x <= high + kMargin) m_drag = kDragHigh;
    else if (x >= low && x <= low + kMargin) m_drag = kDragLow;
    else if (x > high - kMargin && x <= high) m_drag = kDragHigh;
    else m_drag = kDragNone;
}

void ScopeChooser::MouseMove(int x) {
    const int value = ValueAt(x);
    if (m_drag == kDragLow) SetLow(value, 1, 1);
    else if (m_drag == kDragHigh) SetHigh(value, 1, 1);
}

// ---- input chooser ----

int InputScopeChooser::PositionOfGamma(double gamma) const {
    gamma = std::clamp(std::isnan(gamma) ? 1.0 : gamma, kGammaMinimum, kGammaMaximum);
    // Maps log10 from -1..1 onto the places strictly between the markers. For 0 and 255, gamma 0.1
    // gives 1, 1.0 gives 127 and 9.99 gives 253.
    return int(std::floor((std::log10(gamma) + 1.0) * 0.5 * (m_high - m_low - 2) + m_low + 1));
}

double InputScopeChooser::GammaAt(int position) const {
    // With a gap of 2 the division below would be by zero.
    if (m_high - m_low < 3) return 1.0;
    return std::pow(10.0, double(position - m_low - 1) / double(m_high - m_low - 2) * 2.0 - 1.0);
}

void InputScopeChooser::SetGamma(double gamma, int notifyFlag, int updateText) {
    m_gamma = std::clamp(std::isnan(gamma) ? 1.0 : gamma, kGammaMinimum, kGammaMaximum);
    SetGammaMarker(PositionOfGamma(m_gamma), notifyFlag, updateText);
}

int InputScopeChooser::SetGammaMarker(int position, int notifyFlag, int updateText) {
    if (position <= m_low || position >= m_high) return 0;
    m_gammaPosition = position;
    notify(notifyFlag);
    if (updateText == 1) {
        if (gammaEdit && position != m_gammaShown) {
            char text[32];
            // Writes the exact m_gamma, not the value of the rounded position, so callers set
            // m_gamma first.
            std::snprintf(text, sizeof text, "%1.2lf", m_gamma);
            gammaEdit(text);
        }
    }
    m_gammaShown = position;
    return 1;
}

void InputScopeChooser::Place(int low, int high) {
    ScopeChooser::Place(low, high);
    const int position = PositionOfGamma(m_gamma);
    if (position > m_low && position < m_high) m_gammaPosition = m_gammaShown = position;
}

void InputScopeChooser::Refresh(int notifyFlag) {
    ScopeChooser::Refresh(notifyFlag);
    SetGammaMarker(m_gammaPosition, notifyFlag, 1);
}

void InputScopeChooser::MouseMove(int x) {
    if (m_drag == kDragNone) {
        const int position = ValueAt(x);
        if (position <= m_low || position >= m_high) return;
        // Position 254 between 0 and 255 works out as 10.0, which the clamp brings down to 9.99.
        m_gamma = std::clamp(GammaAt(position), kGammaMinimum, kGammaMaximum);
        SetGammaMarker(position, 1, 1);
        return;
    }
    ScopeChooser::MouseMove(x);
    // Dragging an outer marker keeps the gamma and shifts its marker to match the new span.
    SetGammaMarker(PositionOfGamma(m_gamma), 1, 1);
}

}  // namespace controller::pages
