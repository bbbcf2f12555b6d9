/*
 * Sets up sliders and looks up combo box items by their stored number, so that callers need not
 * depend on item order or text.
 */
#include "controller/support/control_helpers.h"

#include <QComboBox>
#include <QSlider>

namespace controller {

void InitSliderControl(QSlider& slider, int minimum, int maximum, int tickFrequency, int pageSize, int lineSize) {
    {
        // The range is set without a repaint; the remaining settings repaint once.
        const bool updates = slider.updatesEnabled();
        slider.setUpdatesEnabled(false);
        slider.setRange(minimum, maximum);
        // Puts back the earlier state instead of true, so a caller that had already suspended
        // updates keeps them suspended.
        slider.setUpdatesEnabled(updates);
    }
    slider.setTickInterval(tickFrequency);
    slider.setPageStep(pageSize);
    slider.setSingleStep(lineSize);
}

int FindComboItemByData(const QComboBox& combo, int64_t value) {
    for (int i = 0; i < combo.count(); ++i) {
        bool ok = false;
        const qlonglong data = combo.itemData(i).toLongLong(&ok);
        // Data that is missing or not a number converts to 0 with ok false; without the test a
        // search for 0 would match it.
        if (ok && data == value) return i;
    }
    return -1;
}

}  // namespace controller
