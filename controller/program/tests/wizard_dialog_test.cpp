// The step-card wizard as a user meets it: titles, texts and buttons per card, Next that stays,
// Back, Cancel, Finish, the input field, and no Cancel while a step runs; the detection's
// progress dialog; work beside the event loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTimer>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/program/tests/program_test_support.h"
#include "controller/program/wizard_camera_host.h"
#include "controller/program/wizard_detect_progress.h"
#include "controller/program/wizard_dialog.h"
#include "platform/kernel_objects.h"

namespace controller::program {
namespace {

struct Cards {
    std::vector<app::StepCard> cards{3};
    int nextAnswer = app::kStepGoOn;
    std::vector<std::string> calls;
    std::string finishedWith;

    Cards() {
        for (size_t i = 0; i < 3; ++i) {
            cards[i].title = "Title " + std::to_string(i + 1);
            cards[i].message = "Message " + std::to_string(i + 1);
            cards[i].onBack = [this, i] { calls.push_back("back " + std::to_string(i + 1)); };
            cards[i].onCancel = [this, i] { calls.push_back("cancel " + std::to_string(i + 1)); };
        }
        cards[0].buttons = app::kWizardNext;
        cards[0].onNext = [this] {
            calls.push_back("next 1");
            return nextAnswer;
        };
        cards[1].buttons = app::kWizardBack | app::kWizardNext;
        cards[1].onNext = [this] {
            cards[2].message = "Changed by step 2";
            return app::kStepGoOn;
        };
        cards[2].buttons = app::kWizardFinish;
        cards[2].inputVisible = true;
        cards[2].onFinish = [this](const std::string& text) {
            finishedWith = text;
            return 1;
        };
    }
};

bool Shown(QWizard& wizard, QWizard::WizardButton which) { return wizard.button(which)->isVisible(); }

TEST(StepCardWizard, WalksTheCardsWithTheirButtonsTextsAndCallbacks) {
    programtest::application();
    Cards model;
    StepCardWizard wizard(model.cards);
    wizard.show();
    ASSERT_NE(nullptr, wizard.CurrentCardPage());
    EXPECT_EQ("Title 1", wizard.windowTitle());
    EXPECT_EQ("Message 1", wizard.CurrentCardPage()->findChild<QLabel*>("StepMessage")->text());
    EXPECT_FALSE(Shown(wizard, QWizard::BackButton));
    EXPECT_TRUE(Shown(wizard, QWizard::NextButton));
    EXPECT_FALSE(Shown(wizard, QWizard::FinishButton));
    EXPECT_FALSE(wizard.CurrentCardPage()->Input()->isVisible());

    model.nextAnswer = app::kStepStay;
    wizard.button(QWizard::NextButton)->click();
    EXPECT_EQ("Title 1", wizard.windowTitle());  // the step said stay
    model.nextAnswer = app::kStepGoOn;
    wizard.button(QWizard::NextButton)->click();
    EXPECT_EQ("Title 2", wizard.windowTitle());
    EXPECT_TRUE(Shown(wizard, QWizard::BackButton));
    EXPECT_TRUE(Shown(wizard, QWizard::NextButton));

    wizard.button(QWizard::BackButton)->click();
    EXPECT_EQ("Title 1", wizard.windowTitle());
    wizard.button(QWizard::NextButton)->click();
    wizard.button(QWizard::NextButton)->click();
    EXPECT_EQ("Title 3", wizard.windowTitle());
    EXPECT_EQ("Changed by step 2", wizard.CurrentCardPage()->findChild<QLabel*>("StepMessage")->text());
    EXPECT_FALSE(Shown(wizard, QWizard::BackButton));
    EXPECT_FALSE(Shown(wizard, QWizard::NextButton));
    EXPECT_TRUE(Shown(wizard, QWizard::FinishButton));
    QLineEdit* input = wizard.CurrentCardPage()->Input();
    EXPECT_TRUE(input->isVisible());
    EXPECT_EQ(10, input->maxLength());
    EXPECT_EQ("\u00b5m", wizard.CurrentCardPage()->findChild<QLabel*>("StepInputUnit")->text());
    input->setText("12.5");
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(QDialog::Accepted, wizard.result());
    EXPECT_EQ("12.5", model.finishedWith);
    EXPECT_EQ((std::vector<std::string>{"next 1", "next 1", "back 2", "next 1"}), model.calls);
}

TEST(StepCardWizard, CancelRunsTheCardsCancelUnlessAStepIsRunning) {
    programtest::application();
    Cards model;
    StepCardWizard wizard(model.cards);
    bool cancelWhileBusyIgnored = false;
    model.cards[0].onNext = [&] {
        wizard.reject();  // a close request while the step runs
        cancelWhileBusyIgnored = wizard.isVisible() && wizard.IsBusy();
        return app::kStepGoOn;
    };
    wizard.show();
    wizard.button(QWizard::NextButton)->click();
    EXPECT_TRUE(cancelWhileBusyIgnored);
    EXPECT_EQ("Title 2", wizard.windowTitle());
    model.cards[1].cancelEnabled = false;
    wizard.button(QWizard::BackButton)->click();
    wizard.button(QWizard::NextButton)->click();
    EXPECT_FALSE(wizard.button(QWizard::CancelButton)->isEnabled());
    model.cards[1].cancelEnabled = true;
    wizard.CurrentCardPage()->Activate();
    wizard.button(QWizard::CancelButton)->click();
    EXPECT_EQ(QDialog::Rejected, wizard.result());
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ("cancel 2", model.calls.back());
}

// The sheet's close command follows each card's Cancel flag, goes away while a step runs, and
// stays away after a step that kept its page until that page is activated again.
TEST(StepCardWizard, CloseCommandFollowsTheCardAndStaysAwayAfterAStep) {
    programtest::application();
    Cards model;
    model.cards[2].cancelEnabled = false;
    model.nextAnswer = app::kStepStay;
    StepCardWizard wizard(model.cards);
    wizard.show();
    EXPECT_TRUE(wizard.CloseAllowed());
    wizard.next();  // the step keeps its page
    EXPECT_EQ(0, wizard.currentId());
    EXPECT_FALSE(wizard.CloseAllowed());
    wizard.close();
    EXPECT_TRUE(wizard.isVisible()) << "the close command is away";
    wizard.CurrentCardPage()->Activate();
    EXPECT_TRUE(wizard.CloseAllowed());
    model.nextAnswer = app::kStepGoOn;
    wizard.next();
    wizard.next();
    ASSERT_EQ(2, wizard.currentId());
    EXPECT_FALSE(wizard.CloseAllowed()) << "the final page keeps the close command away";
    wizard.close();
    EXPECT_TRUE(wizard.isVisible());
    wizard.hide();
}

TEST(DetectProgressDialog, ShowsPercentClampedAndCannotBeClosed) {
    programtest::application();
    DetectProgressDialog dialog;
    dialog.show();
    dialog.SetProgress(35);
    EXPECT_EQ(35, dialog.Progress());
    dialog.SetProgress(140);
    EXPECT_EQ(100, dialog.Progress());
    dialog.SetProgress(-3);
    EXPECT_EQ(0, dialog.Progress());
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
}

TEST(RunBesideEventLoop, WorkRunsElsewhileTheWindowsKeepTheirEvents) {
    programtest::application();
    const std::thread::id ui = std::this_thread::get_id();
    auto timerFired = platform::Event::create(true, false);
    QTimer::singleShot(10, [&] { timerFired->set(); });
    std::thread::id workedOn;
    const int result = RunBesideEventLoop([&] {
        workedOn = std::this_thread::get_id();
        // The user-interface thread's timer fires while the work still runs.
        return platform::waitForSingleObject(*timerFired, 5000) == platform::kWaitObject0 ? 7 : 0;
    });
    EXPECT_EQ(7, result);
    EXPECT_NE(ui, workedOn);
}

// A call held while a step runs is queued as the step ends: delivering the posted calls once
// runs it, with no timer to wait for. One whose receiver went meanwhile is dropped; one asked
// for from another thread is held on the receiver's thread like the others.
TEST(RunBesideEventLoop, ACallHeldDuringAStepIsQueuedWhenTheStepEnds) {
    programtest::application();
    QObject receiver;
    auto gone = std::make_unique<QObject>();
    std::vector<std::string> ran;

    AfterJigSteps(&receiver, [&] { ran.push_back("no step"); });
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    EXPECT_EQ(ran, std::vector<std::string>{"no step"});

    auto held = platform::Event::create(true, false);
    RunBesideEventLoop([&] {
        // As the camera's thread asks the window: the window's thread holds the call back.
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                EXPECT_TRUE(JigStepRunning());
                AfterJigSteps(&receiver, [&] { ran.push_back("after step"); });
                AfterJigSteps(gone.get(), [&] { ran.push_back("receiver gone"); });
                gone.reset();
                held->set();
            },
            Qt::QueuedConnection);
        const bool heldInTime = platform::waitForSingleObject(*held, 15000) == platform::kWaitObject0;
        AfterJigSteps(&receiver, [&] { ran.push_back("asked from the step's thread"); });
        return heldInTime ? 1 : 0;
    });
    EXPECT_EQ(ran, std::vector<std::string>{"no step"}) << "a held call ran during the step";
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(ran, (std::vector<std::string>{"no step", "after step", "asked from the step's thread"}));
}

}  // namespace
}  // namespace controller::program
