// The calibration line: armed, drawn with the mouse, checked, and turned into a pixel pitch.
#include <gtest/gtest.h>

#include "controller/app/wizard_calibration_line.h"

namespace controller::app {
namespace {

TEST(CalibrationLine, DrawnOnlyWhileArmedAndACoincidingLineKeepsItArmed) {
    CalibrationLine line;
    line.Press({10, 10});
    line.Release({110, 10});
    EXPECT_EQ(CalibrationLine::kOff, line.state());  // the tool was not on
    EXPECT_FALSE(line.IsSet());

    line.Arm(true);
    line.Press({10, 10});
    line.Release({10, 10});
    EXPECT_EQ(CalibrationLine::kArmed, line.state());
    EXPECT_EQ((ViewPoint{-1, -1}), line.Start());

    line.Press({10, 20});
    line.Release({110, 20});
    EXPECT_EQ(CalibrationLine::kDrawn, line.state());
    EXPECT_TRUE(line.IsSet());
    line.Press({50, 50});  // a drawn line stays until the tool is armed again
    EXPECT_EQ((ViewPoint{10, 20}), line.Start());
    line.Arm(true);
    EXPECT_FALSE(line.IsSet());
    EXPECT_EQ(CalibrationLine::kArmed, line.state());
}

TEST(CalibrationLine, FinishComputesThePitchOnlyForAnAcceptedDrawnLineAndAlwaysLeaves) {
    struct Case {
        bool drawn, accepted;
        double size;
        int32_t mode;
        bool expectResult;
        double x, y;
    };
    // A 100-pixel line along a 50 µm sample, objective 10 over relay 2, image area 680 x 512.
    const Case cases[] = {
        {true, true, 50.0, 0, true, 0.5 * 5 * 680 / 1360, 0.5 * 5 * 512 / 1024},
        {true, true, 50.0, 1, true, 0.5 * 5, 0.5 * 5},
        {true, false, 50.0, 0, false, 0, 0},
        {false, true, 50.0, 0, false, 0, 0},
        {true, true, 0.0, 0, false, 0, 0},
        {true, true, 50.0, 3, false, 0, 0},
    };
    for (const Case& c : cases) {
        CalibrationLine line;
        line.Arm(true);
        if (c.drawn) {
            line.Press({100, 200});
            line.Release({160, 280});
        }
        const auto result = line.Finish(c.accepted, c.size, 10.0, 2.0, 680, 512, c.mode);
        EXPECT_EQ(CalibrationLine::kOff, line.state());
        ASSERT_EQ(c.expectResult, result.has_value()) << c.drawn << c.accepted << c.size << c.mode;
        if (result) {
            EXPECT_DOUBLE_EQ(c.x, result->x);
            EXPECT_DOUBLE_EQ(c.y, result->y);
        }
    }
}

}  // namespace
}  // namespace controller::app
