// Helpers for the settings pages' controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSlider>

#include "controller/support/control_helpers.h"

using namespace controller;

namespace {

// Qt widgets need a QApplication first, so each test calls this before creating one. The arguments
// are static because QApplication keeps referring to argc and argv as long as it lives.
QApplication& application() {
    static int argc = 1;
    static char name[] = "controller_support_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(ControlHelpers, ComboItemIsFoundByItsDataFirstMatchFirst) {
    application();
    QComboBox combo;
    combo.addItem("x1", 1);
    combo.addItem("x4", 4);
    combo.addItem("again x4", 4);
    combo.addItem("no data");
    EXPECT_EQ(FindComboItemByData(combo, 4), 1);
    EXPECT_EQ(FindComboItemByData(combo, 1), 0);
    // The item added without data holds an invalid QVariant, which toInt would turn into 0; it
    // must not match a search for 0.
    EXPECT_EQ(FindComboItemByData(combo, 0), -1);
}

TEST(ControlHelpers, SliderTakesRangeTicksAndSteps) {
    application();
    QSlider slider;
    // The five numbers all differ, so two swapped arguments would show.
    InitSliderControl(slider, -10, 90, 10, 20, 2);
    EXPECT_EQ(slider.minimum(), -10);
    EXPECT_EQ(slider.maximum(), 90);
    EXPECT_EQ(slider.tickInterval(), 10);
    EXPECT_EQ(slider.pageStep(), 20);
    EXPECT_EQ(slider.singleStep(), 2);
}

}  // namespace
