// The time style dialog's list: selection by format, the elapsed switch and the last selection.
#include "controller/app/time_style.h"

#include <gtest/gtest.h>

namespace controller::app {
namespace {

TEST(TimeStyle, TablesListInOrder) {
    ASSERT_EQ(ClockFormats().size(), 17u);
    EXPECT_STREQ(ClockFormats()[6].format, "%Y-%m-%d %H'%M'%S");
    EXPECT_STREQ(ClockFormats()[16].label, "MMM-DD-YYYY hh'mm'ss");
    ASSERT_EQ(ElapsedFormats().size(), 2u);
    EXPECT_STREQ(ElapsedFormats()[1].format, "%d %H'%M'%S");
}

TEST(TimeStyle, SelectionFollowsFormatAndElapsedSwitch) {
    TimeStyleChoice choice("%Y-%m-%d %H'%M'%S", false);
    EXPECT_EQ(choice.Selected(), 6);
    EXPECT_EQ(choice.Labels().size(), 17u);
    choice.Select(2);
    EXPECT_EQ(choice.Format(), "%y-%m-%d %H'%M'%S");
    choice.Select(40);  // not in the list: nothing changes
    EXPECT_EQ(choice.Selected(), 2);

    choice.ToggleElapsed();  // no elapsed entry has the format: the last selection, here beyond the list's end
    EXPECT_TRUE(choice.Elapsed());
    EXPECT_EQ(choice.Labels(), (std::vector<std::string>{"hh'mm'ss", "DD hh'mm'ss"}));
    EXPECT_EQ(choice.Selected(), 0);
    EXPECT_EQ(choice.Format(), "%H'%M'%S");
    choice.Select(1);
    choice.ToggleElapsed();  // back to the clock table: selected by format where it can be
    EXPECT_FALSE(choice.Elapsed());
    EXPECT_EQ(choice.Selected(), 1) << "the last selection stands when no clock entry has the format";
    EXPECT_EQ(choice.Format(), "%y-%m-%d");
    choice.Select(0);
    choice.ToggleElapsed();
    choice.ToggleElapsed();
    EXPECT_EQ(choice.Selected(), 0);
    EXPECT_EQ(choice.Format(), "%H'%M'%S");
}

TEST(TimeStyle, AFormatInNeitherTableShowsTheFirstEntryAndStaysUntilChosen) {
    const TimeStyleChoice choice("%H:%M", false);
    EXPECT_EQ(choice.Selected(), 0);
    EXPECT_EQ(choice.Format(), "%H:%M");
    const TimeStyleChoice remembered("%H:%M", false, 4);
    EXPECT_EQ(remembered.Selected(), 4);
}

}  // namespace
}  // namespace controller::app
