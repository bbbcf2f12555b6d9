#pragma once
// The level page's range choosers, without a window: a grey bar with a low and a high marker
// (ScopeChooser) and, for the input range, a gamma marker between them on a logarithmic scale
// (InputScopeChooser). Each marker may mirror its value into an edit box of the owner, and the
// chooser may call the owner back when a marker moves. The widget draws what these hold.
#include <cstdint>
#include <functional>
#include <string>

namespace controller::pages {

class ScopeChooser {
public:
    static constexpr int kMargin = 10;
    enum Drag { kDragNone = 0, kDragLow = 1, kDragHigh = 2 };

    virtual ~ScopeChooser() = default;

    // The control's client width; the bar lies between the margins.
    void SetWidth(int clientWidth);
    int BarWidth() const { return m_barRight - m_barLeft; }

    // 1 moved, 0 refused (the markers stay at least 2 apart and inside the range).
    int SetLow(int value, int notify, int updateText);
    int SetHigh(int value, int notify, int updateText);
    // Both markers placed at once, without notification or text (the owner rewrote its edits).
    virtual void Place(int low, int high);
    virtual void Refresh(int notify);

    int XOf(int value) const;
    int ValueAt(int x) const;

    // The mouse: a press picks the marker to drag, a move with the left button held drags it.
    void MouseDown(int x);
    virtual void MouseMove(int x);
    void MouseUp() { m_drag = kDragNone; }

    int Low() const { return m_low; }
    int High() const { return m_high; }
    int DragState() const { return m_drag; }
    int Minimum() const { return m_minimum; }
    int Maximum() const { return m_maximum; }
    // Grey level of bar column x (the gradient from black to white).
    int GreyAt(int x) const;

    // Called with (low, high) when a marker moved with notification asked for.
    std::function<void(int low, int high)> changed;
    // The edits the markers write ("%d"); unset writes nothing.
    std::function<void(const std::string&)> lowEdit, highEdit;

protected:
    void notify(int notifyFlag) const {
        if (notifyFlag == 1 && changed) changed(m_low, m_high);
    }
    void updateTexts(int updateText, bool lowMoved);

    int m_barLeft = kMargin, m_barRight = 256 + kMargin;
    int m_drag = kDragNone;
    int m_low = 0, m_high = 255;
    int m_lowShown = 0, m_highShown = 255;
    int m_minimum = 0, m_maximum = 255;
};

class InputScopeChooser : public ScopeChooser {
public:
    static constexpr double kGammaMinimum = 0.1;
    static constexpr double kGammaMaximum = 9.99;

    // Stores the gamma (kept within 0.1-9.99) and moves the gamma marker to its position.
    void SetGamma(double gamma, int notify, int updateText);
    int SetGammaMarker(int position, int notify, int updateText);
    void Place(int low, int high) override;
    void Refresh(int notify) override;
    void MouseMove(int x) override;

    int PositionOfGamma(double gamma) const;
    double GammaAt(int position) const;
    double Gamma() const { return m_gamma; }
    int GammaPosition() const { return m_gammaPosition; }

    std::function<void(const std::string&)> gammaEdit;  // "%1.2lf"

private:
    double m_gamma = 1.0;
    int m_gammaPosition = 127;
    int m_gammaShown = 127;
};

}  // namespace controller::pages
