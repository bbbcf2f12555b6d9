// The toolbar customising dialog as a user meets it: buttons added, removed and moved with the
// dialog's own buttons, Reset, the options; and from the main window: the toolbar follows and
// the result is stored in "ZephController.ini".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QToolBar>

#include "controller/program/main_window.h"
#include "controller/program/tests/program_test_support.h"
#include "controller/program/toolbar_customise_dialog.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace controller::program {
namespace {

using Ids = std::vector<uint32_t>;

// Reads a list back as command ids in row order, from the id each item carries under Qt::UserRole.
// A separator has id 0, and toUInt() also gives 0 for an item without an id.
Ids Listed(QListWidget* list) {
    Ids ids;
    for (int i = 0; i < list->count(); ++i) ids.push_back(list->item(i)->data(Qt::UserRole).toUInt());
    return ids;
}

TEST(ToolbarCustomiseDialog, AddRemoveMoveAndResetWithTheDialogsButtons) {
    programtest::application();
    const Ids kit = {0x80C3, 0x8079, 0x8098, 0xE146};
    // The toolbar starts with Capture, a separator and Help, text option 2 and icon option 0. The
    // available list holds the kit's ids that are not on the toolbar, in kit order, then 0: 0x80C3
    // and 0xE146 are taken, which leaves 0x8079 and 0x8098. The separator stays on offer even
    // while the toolbar has one, as it can be used repeatedly.
    ToolbarCustomiseDialog dialog(app::ToolbarCustomiser("Vorn:1", {{0x80C3, 0, 0xE146}, 2, 0}, kit));
    auto* available = dialog.findChild<QListWidget*>("AvailableButtons");
    auto* buttons = dialog.findChild<QListWidget*>("ToolbarButtons");
    auto click = [&](const char* name) { dialog.findChild<QPushButton*>(name)->click(); };
    EXPECT_EQ((Ids{0x8079, 0x8098, 0}), Listed(available));
    EXPECT_EQ("Capture", buttons->item(0)->text());
    EXPECT_EQ("Separator", buttons->item(1)->text());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("MoveUpButton")->isEnabled());  // the first is selected

    available->setCurrentRow(1);  // "Full Screen" goes before the selected "Help"
    buttons->setCurrentRow(2);
    click("AddButton");
    EXPECT_EQ((Ids{0x80C3, 0, 0x8098, 0xE146}), dialog.Customiser().Buttons());
    EXPECT_EQ((Ids{0x8079, 0}), Listed(available));
    // The added button takes row 2, pushes Help to row 3 and becomes the selection; the moves
    // below act on it without selecting again.
    EXPECT_EQ(2, buttons->currentRow());

    // The selection travels with the button, so two clicks take 0x8098 from row 2 past the
    // separator and then past 0x80C3 to row 0, where moving up is disabled.
    click("MoveUpButton");
    click("MoveUpButton");
    EXPECT_EQ((Ids{0x8098, 0x80C3, 0, 0xE146}), Listed(buttons));
    EXPECT_FALSE(dialog.findChild<QPushButton*>("MoveUpButton")->isEnabled());
    click("MoveDownButton");
    EXPECT_EQ((Ids{0x80C3, 0x8098, 0, 0xE146}), Listed(buttons));
    buttons->setCurrentRow(0);
    click("RemoveButton");
    EXPECT_EQ((Ids{0x8098, 0, 0xE146}), dialog.Customiser().Buttons());
    // A removed button returns to its place in kit order, ahead of 0x8079, not to the end of the
    // list.
    EXPECT_EQ((Ids{0x80C3, 0x8079, 0}), Listed(available));

    // Each combo box index is the option's value itself, so the app constants serve as indexes
    // here.
    dialog.findChild<QComboBox*>("TextOptions")->setCurrentIndex(app::kToolbarTextBelow);
    dialog.findChild<QComboBox*>("IconOptions")->setCurrentIndex(app::kToolbarIconLarge);
    EXPECT_EQ(app::kToolbarTextBelow, dialog.Customiser().TextOption());
    EXPECT_EQ(app::kToolbarIconLarge, dialog.Customiser().IconOption());

    click("ResetButton");  // the model's list, in its order, with the kit's buttons only
    // Leaving out buttons that are not in the kit does not merge the separators around them: five
    // stand in a row before Help.
    EXPECT_EQ((Ids{0x80C3, 0x8079, 0x8098, 0, 0, 0, 0, 0, 0xE146}), Listed(buttons));
    EXPECT_EQ(2, dialog.findChild<QComboBox*>("TextOptions")->currentIndex());
    EXPECT_EQ(0, dialog.findChild<QComboBox*>("IconOptions")->currentIndex());
}

TEST(ArrangeToolbarButtons, RearrangingReplacesWhatFollowsTheFixedButtons) {
    programtest::application();
    QWidget owner;
    QToolBar bar(&owner);
    QAction* fixed = bar.addAction("fixed");
    // The actions are locals with a parent: declared after the owner, they are destroyed first and
    // leave its child list, so the owner does not delete them again.
    QAction help("Help", &owner), full("Full Screen", &owner);
    help.setProperty("commandId", 0xE146);
    full.setProperty("commandId", 0x8098);
    const QList<QAction*> commands{&help, &full};
    // Ids are matched to actions by their "commandId" property, and the order comes from the id
    // list, not from the commands. 0x1234 has no action and is skipped without leaving a gap.
    ArrangeToolbarButtons(&bar, {{0x8098, 0, 0xE146, 0x1234}, 1, 1}, commands);
    ASSERT_EQ(5, bar.actions().size());  // fixed, the mark, Full Screen, a separator, Help
    EXPECT_EQ(fixed, bar.actions()[0]);
    EXPECT_EQ(&full, bar.actions()[2]);
    EXPECT_TRUE(bar.actions()[3]->isSeparator());
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, bar.toolButtonStyle());
    EXPECT_EQ(QSize(24, 24), bar.iconSize());
    // Again with the separators of the first arrangement among the actions: they go, safely.
    ArrangeToolbarButtons(&bar, {{0xE146}, 2, 0}, bar.actions() + commands);
    // What remains is the fixed button, the mark and Help. Help is in the action list twice, from
    // the bar and from the commands, yet is placed once.
    ASSERT_EQ(3, bar.actions().size());
    EXPECT_EQ(&help, bar.actions()[2]);
    EXPECT_EQ(Qt::ToolButtonIconOnly, bar.toolButtonStyle());
}

TEST(MainWindowToolbar, CustomisingFromTheMenuRearrangesTheToolbarAndStoresIt) {
    programtest::application();
    const std::string home = testenv::makeTempFolder("customise");
    ControllerSession session;
    session.programFolder = home;
    session.cameraName = "Vorn:1";
    session.cameraIniFile = home + "/VornController.ini";
    session.settingsCamera = {"Vorn:1", false, false};
    MainWindow window(session);
    auto* bar = window.findChild<QToolBar*>("ToolBarEx-59392");
    ASSERT_NE(nullptr, bar);
    QAction* full = window.findChild<QAction*>("FullScreen");
    ASSERT_TRUE(bar->actions().contains(full));  // on the model's default list

    // Queued before the command is triggered, because trigger() returns only once the modal dialog
    // has closed; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<ToolbarCustomiseDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(nullptr, dialog);
        auto* buttons = dialog->findChild<QListWidget*>("ToolbarButtons");
        for (int i = 0; i < buttons->count(); ++i)
            if (buttons->item(i)->text() == "Full Screen") buttons->setCurrentRow(i);
        dialog->findChild<QPushButton*>("RemoveButton")->click();
        dialog->findChild<QComboBox*>("IconOptions")->setCurrentIndex(app::kToolbarIconLarge);
        dialog->findChild<QPushButton*>("CloseButton")->click();
    });
    QAction* customise = window.findChild<QAction*>("CustomizeToolbar");
    ASSERT_NE(nullptr, customise);
    EXPECT_EQ("&Customizing Tool Bar...", customise->text());
    customise->trigger();

    EXPECT_FALSE(bar->actions().contains(full));
    EXPECT_TRUE(bar->actions().contains(window.findChild<QAction*>("Help")));
    EXPECT_EQ(QSize(24, 24), bar->iconSize());
    const std::string ini = home + "/ZephController.ini";
    const std::string stored = platform::profileString("DockingBarState-ToolBarEx-59392", "buttons", "", ini);
    // Ids are stored as hexadecimal text. A missing key would read as empty and pass this check
    // too, so the check for E146 below proves that the list was really written.
    EXPECT_EQ(std::string::npos, stored.find("8098")) << stored;
    EXPECT_NE(std::string::npos, stored.find("E146")) << stored;
    EXPECT_EQ("1", platform::profileString("DockingBarState-ToolBarEx-59392", "iconOption", "", ini));
}

}  // namespace
}  // namespace controller::program
