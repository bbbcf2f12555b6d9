#pragma once
// Helpers for the controls of the controller's pages.
#include <cstdint>

class QComboBox;
class QSlider;

namespace controller {

// Sets the range, then the tick frequency, page size and line size.
void InitSliderControl(QSlider& slider, int minimum, int maximum, int tickFrequency, int pageSize, int lineSize);

// The index of the first item whose item data equals `value`; -1 when none.
int FindComboItemByData(const QComboBox& combo, int64_t value);

}  // namespace controller
