// The main frame on the offscreen platform: the places it keeps for the views and bars that come
// later, commands of the controller that arrive under an open dialog, the automatic-save dialog,
// and closing with unsaved work.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QMdiArea>
#include <QSplitter>
#include <QTimer>

#include "manager/image/file_formats.h"
#include "manager/image/lead_image.h"
#include "manager/program/auto_save_dialog.h"
#include "manager/program/camera_list_view.h"
#include "manager/program/core/manager_strings.h"
#include "manager/program/image_frame.h"
#include "manager/program/main_frame.h"
#include "manager/program/plain_view.h"
#include "manager/program/tests/support/manager_test_support.h"
#include "platform/tests/support/test_env.h"
#include "platform/profile.h"
#include "platform/tests/support/qt_application.h"

namespace {

using namespace manager;
using namespace manager::program;
using testenv::processEventsUntil;

// Each test gets its own folders and a shown MainFrame. showMessage and askYesNo are replaced
// before show(), so texts go to a list and questions are answered at once, with no one there to
// click.
class Frame : public testing::Test {
protected:
    void SetUp() override {
        testenv::application();
        folders = managertest::MakeFolders("frame");
        frame = std::make_unique<MainFrame>(folders);
        frame->showMessage = [this](const QString& text, bool) { messages << text; };
        frame->askYesNo = [](const QString&) { return false; };
        frame->show();
    }
    void TearDown() override {
        // Set again before close(), because a test may leave unsaved documents behind, or a hook
        // that refers to its own local variables, which are gone by now. Both answers are a form
        // of No, so no save is asked for.
        frame->askYesNoCancel = [](const QString&) { return int(app::kCloseNo); };
        frame->askCloseMessage = [](const QString&) { return int(app::kCloseNoToAll); };
        frame->close();
        frame.reset();
    }
    // The command is shared, not handed away: the test keeps its own pointer and can ask
    // Answered() after Captures() has taken the other.
    std::shared_ptr<app::PendingCommand> Command(uint8_t command, const managertest::BlockImage& image) {
        return std::make_shared<app::PendingCommand>(managertest::ImageRequest(command, image));
    }
    app::ManagerFolders folders;
    std::unique_ptr<MainFrame> frame;
    QStringList messages;
};

TEST_F(Frame, KeepsThePlacesOfTheLaterViewsAndBars) {
    ASSERT_NE(frame->FolderTreePlace(), nullptr);
    EXPECT_TRUE(frame->FolderBar()->isAncestorOf(frame->FolderTreePlace()));
    EXPECT_TRUE(frame->FolderBar()->isAncestorOf(frame->CameraList()));
    EXPECT_TRUE(frame->ThumbnailBar()->isAncestorOf(frame->ThumbnailListPlace()));
    EXPECT_EQ(frame->FolderBar()->windowTitle(), "Folder Bar");
    EXPECT_FALSE(frame->PageEdit()->isEnabled());

    app::CImageDoc* document = frame->Application().NewImage(64, 48, 24);
    ASSERT_NE(document, nullptr);
    ImageFrame* child = frame->FrameOf(document);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->LevelBarPlace(), nullptr);
    // isVisibleTo(child) tells whether the bar would be seen if child were, so the result does not
    // depend on child itself being on the screen.
    EXPECT_FALSE(child->LevelBarPlace()->isVisibleTo(child));
    // The level bar follows its command, and the frame widens for it.
    frame->Command(32888)->trigger();
    EXPECT_TRUE(child->LevelBarPlace()->isVisibleTo(child));
    EXPECT_GE(child->width(), ImageFrame::kMinWidthWithBar);
    // With "Display Level Adjustment Bar by default" on, new frames show it at once.
    frame->Command(32892)->trigger();
    // Made after the default was switched on. The first frame got its bar by command 32888, so
    // only a new frame can show that the default works.
    app::CImageDoc* second = frame->Application().NewImage(16, 16, 24);
    EXPECT_TRUE(frame->FrameOf(second)->LevelBarPlace()->isVisibleTo(frame->FrameOf(second)));
    // The tool mode is the frame's, shared by the views.
    frame->Command(32859)->trigger();
    EXPECT_EQ(frame->ToolMode(), kToolZoomIn);
    frame->RestoreToolMode();
    EXPECT_EQ(frame->ToolMode(), kToolSelect);
}

TEST_F(Frame, ACaptureUnderAnOpenDialogWaitsAndNeverReplacesTheImageUnderIt) {
    const auto preImage = managertest::MakeBlockImage(30, 20), finalImage = managertest::MakeBlockImage(60, 40);
    // Command 2 opens a document that counts as PreCapture(); command 3 later fills the same
    // document and ends that state, so the count stays at 1. The sizes differ so that the width
    // alone, 30 or 60, tells which image the view holds.
    frame->Captures().Add(Command(2, preImage));
    ASSERT_EQ(frame->Application().CountDocuments(), 1);
    app::CImageDoc* document = frame->Application().Documents().front().get();
    PlainView* view = frame->FrameOf(document)->View();

    auto final = Command(3, finalImage);
    bool answeredUnderDialog = false, unchangedUnderDialog = false;
    QDialog dialog(frame.get());
    dialog.setModal(true);
    // A timer of 0 ms fires only when an event loop runs, and the next one is that of
    // dialog.exec(). The locals captured by reference stay alive because exec() does not return
    // before accept().
    QTimer::singleShot(0, &dialog, [&] {
        // As the watcher hands it over: a queued call, run inside the dialog's loop.
        QMetaObject::invokeMethod(frame.get(), [&] { frame->Captures().Add(final); }, Qt::QueuedConnection);
        // The wait gives the queued call time to run. The command must then be answered while the
        // view still has width 30: answering does not wait for the user to close the dialog,
        // showing does.
        QTimer::singleShot(50, &dialog, [&] {
            answeredUnderDialog = final->Answered();
            unchangedUnderDialog = view->ViewImage()->GetWidth() == 30 && document->PreCapture();
            dialog.accept();
        });
    });
    dialog.exec();
    EXPECT_TRUE(answeredUnderDialog);
    EXPECT_TRUE(unchangedUnderDialog);
    // Once the dialog has gone the capture takes its place.
    ASSERT_TRUE(processEventsUntil([&] { return view->ViewImage()->GetWidth() == 60; }, 5000));
    EXPECT_FALSE(document->PreCapture());
    EXPECT_EQ(frame->Application().CountDocuments(), 1);
    EXPECT_EQ(frame->Captures().Waiting(), 0u);
}

TEST_F(Frame, AnOpenedFileIsSavedInPlaceUnderItsOwnName) {
    const std::string path = testenv::makeTempFolder("in-place") + "/picture.tif";
    {
        CLeadImage image;
        const auto pattern = managertest::MakeBlockImage(24, 16);
        ASSERT_TRUE(image.CreateFromDib(&pattern.header, nullptr));
        ASSERT_TRUE(image.Save(path, kFormatTiff, 24, 2));
    }
    app::CImageDoc* document = frame->Application().OpenPath(path);
    ASSERT_NE(document, nullptr);
    // Without this mark the check of IsModified() after the save would pass even if the save
    // cleared nothing.
    document->SetModified(true);
    PlainView* view = frame->FrameOf(document)->View();
    // The save gives the document a new entry: the path it was given stays valid all along.
    ASSERT_TRUE(view->SaveImage(2));
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->GetFileItem()->GetPathName(), path);
    EXPECT_EQ(document->Title(), "picture.tif");
    EXPECT_EQ(frame->FrameOf(document)->windowTitle(), "picture.tif");
}

TEST_F(Frame, AutoSaveDialogShowsItsExampleAppliesItsRulesAndRefusesBadNames) {
    app::AutoSaveSettings settings;
    settings.folder = testenv::makeTempFolder("dialog-folder");
    AutoSaveDialog dialog(settings);
    QStringList refusals;
    dialog.showRefusal = [&](const QString& text) { refusals << text; };
    // The controls are found by object name, a number written as text. findChild gives null when
    // the name or the widget type does not match, and the lines below use the pointers unchecked.
    auto* on = dialog.findChild<QCheckBox*>("1403");
    auto* prefix = dialog.findChild<QLineEdit*>("1411");
    auto* space1 = dialog.findChild<QLineEdit*>("1413");
    auto* quality = dialog.findChild<QComboBox*>("1409");
    auto* format = dialog.findChild<QComboBox*>("1407");
    // Off: only the switch itself (and OK, Cancel) can be used.
    EXPECT_FALSE(prefix->isEnabled());
    on->setChecked(true);
    EXPECT_TRUE(prefix->isEnabled());
    EXPECT_FALSE(space1->isEnabled());
    EXPECT_FALSE(quality->isEnabled());
    prefix->setText("cell");
    format->setCurrentIndex(1);
    EXPECT_TRUE(space1->isEnabled());
    EXPECT_TRUE(quality->isEnabled());
    // The prefix "cell", a dash, the number 1 and the extension of the format at index 1 make the
    // example, which follows the controls before anything is accepted.
    EXPECT_EQ(dialog.ExampleText(), "cell-1.jpg");
    space1->setText("|");
    dialog.accept();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals[0].startsWith("A file name cannot contain"));
    // A new QDialog already has the result Rejected, so a refused accept() must leave it as it
    // was. The dialog stays usable, and the next accept(), with "_", goes through.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    space1->setText("_");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Edited().space1, "_");
}

TEST_F(Frame, ClosingWithUnsavedWorkAnsweredCancelKeepsTheProgram) {
    frame->Application().NewImage(32, 32, 24);
    frame->Application().Documents().front()->SetModified(true);
    int asked = 0;
    frame->askYesNoCancel = [&](const QString&) {
        ++asked;
        return int(app::kCloseCancel);
    };
    frame->close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->IsFrameClosing());
    EXPECT_EQ(frame->Application().CountDocuments(), 1);
    frame->askYesNoCancel = [](const QString&) { return int(app::kCloseNo); };
    // A cancelled close must leave the frame able to close later. TearDown calls close() once more
    // after this, on a frame that is already closed and holds no documents.
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(frame->Application().CountDocuments(), 0);
    // The empty default makes a missing entry come back as empty text, so this fails if the pane's
    // height did not reach the settings file.
    EXPECT_EQ(platform::profileString("MainFrameState", "firstPaneHeight", "", folders.SettingsFile()).empty(), false);
}

}  // namespace
