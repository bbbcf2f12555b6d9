// Commands under an open dialog: they wait, in order, and the controller is not held for them.
#include <gtest/gtest.h>

#include "manager/program/core/capture_queue.h"
#include "manager/program/core/manager_log.h"
#include "manager/program/tests/support/manager_test_support.h"

namespace {

using namespace manager::app;

std::shared_ptr<PendingCommand> Command(uint8_t command, const managertest::BlockImage& image) {
    return std::make_shared<PendingCommand>(managertest::ImageRequest(command, image));
}

TEST(CaptureQueue, CommandsUnderAnOpenDialogWaitInOrderAndRunWhenItCloses) {
    const ManagerFolders folders = managertest::MakeFolders("queue");
    managertest::RecordingUi ui;
    ManagerApp app(folders, ui);
    ui.app = &app;
    bool dialogOpen = false;
    std::vector<uint8_t> handled;
    CaptureQueue queue(app, [&] { return dialogOpen; },
                       [&](const AfterAcknowledge& after) { handled.push_back(after.command); });

    const auto preImage = managertest::MakeBlockImage(20, 10), finalImage = managertest::MakeBlockImage(40, 20);
    auto pre = Command(2, preImage);
    queue.Add(pre);
    ASSERT_TRUE(pre->Answered());
    ASSERT_EQ(app.CountDocuments(), 1);
    CImageDoc* document = app.Documents().front().get();

    // A dialog is open over the pre-capture image: the final image must not replace it now.
    dialogOpen = true;
    auto final = Command(3, finalImage);
    auto check = std::make_shared<PendingCommand>(std::make_unique<CaptureRequest>());
    check->Request().command = 8;
    queue.Add(final);
    queue.Add(check);
    EXPECT_TRUE(final->Answered());
    EXPECT_EQ(final->WaitForAnswer(0), 0);
    EXPECT_EQ(queue.Waiting(), 2u);
    EXPECT_EQ(managertest::PictureRows(*ui.ViewOf(document)->image), managertest::PictureRows(preImage));
    EXPECT_TRUE(document->PreCapture());

    // Closed: they run in the order they came.
    dialogOpen = false;
    queue.Drain();
    EXPECT_EQ(queue.Waiting(), 0u);
    EXPECT_EQ(handled, (std::vector<uint8_t>{2, 3, 8}));
    EXPECT_EQ(app.CountDocuments(), 1);
    EXPECT_EQ(managertest::PictureRows(*ui.ViewOf(document)->image), managertest::PictureRows(finalImage));
    EXPECT_FALSE(document->PreCapture());
}

TEST(CaptureQueue, ACommandArrivingWhileAnotherIsHandledWaitsForIt) {
    const ManagerFolders folders = managertest::MakeFolders("queue-nested");
    managertest::RecordingUi ui;
    ManagerApp app(folders, ui);
    ui.app = &app;
    std::unique_ptr<CaptureQueue> queue;
    std::shared_ptr<PendingCommand> inner;
    int handled = 0;
    queue = std::make_unique<CaptureQueue>(app, [] { return false; }, [&](const AfterAcknowledge&) {
        // A command that comes in while the first is handled (a nested event loop) waits.
        if (handled++ == 0) {
            inner = Command(4, managertest::MakeBlockImage(8, 8));
            queue->Add(inner);
            EXPECT_EQ(app.CountDocuments(), 1);
        }
    });
    queue->Add(Command(3, managertest::MakeBlockImage(8, 8)));
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->Answered());
    // The outer drain goes on with it.
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(app.CountDocuments(), 2);
}

}  // namespace
