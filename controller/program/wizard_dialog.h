#pragma once
// A wizard over step cards: one page per card, each page showing its card's title, message,
// buttons and input field, and running the card's callbacks on Next, Finish, Back and Cancel.
// While a callback runs (it may take minutes) the wizard takes no Cancel or Back.
#include <QLabel>
#include <QLineEdit>
#include <QWizard>
#include <QWizardPage>

#include <vector>

#include "controller/app/wizard_step_card.h"

namespace controller::program {

class StepCardPage : public QWizardPage {
    Q_OBJECT
public:
    StepCardPage(app::StepCard& card, QWidget* parent = nullptr);
    // Shows the card (called when the page becomes the current one): the close command is allowed
    // by the card's Cancel flag.
    void Activate();
    // Shows the card's texts again without allowing the close command (a step that stayed).
    void ShowCard();
    app::StepCard& Card() { return card_; }
    QLineEdit* Input() const { return input_; }

    void cleanupPage() override;
    bool validatePage() override;

private:
    app::StepCard& card_;
    QLabel* message_ = nullptr;
    QLabel* label_ = nullptr;
    QLineEdit* input_ = nullptr;
    QLabel* unit_ = nullptr;
};

class StepCardWizard : public QWizard {
    Q_OBJECT
public:
    // The cards must outlive the wizard.
    StepCardWizard(std::vector<app::StepCard>& cards, QWidget* parent = nullptr);
    StepCardPage* CurrentCardPage() const;
    bool IsBusy() const { return busy_ > 0; }
    // The sheet's close command: allowed by the current card, taken away when Next runs a step
    // and until the next card is activated.
    bool CloseAllowed() const { return closeAllowed_; }

    void reject() override;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class StepCardPage;
    void showCurrentCard();

    int busy_ = 0;
    bool closeAllowed_ = true;
    bool ending_ = false;  // the wizard cleans its pages up as it ends: that is no Back
};

}  // namespace controller::program
