/*
 * Puts a list of step cards on screen as a wizard and turns the user's moves into card calls. When
 * a page becomes current it is activated, which takes the close permission from its card and draws
 * the card. Next and Finish go through validatePage, Back through cleanupPage, and Cancel, Esc and
 * the close command through reject. Pages and wizard share three flags: the busy count, the close
 * permission and the ending mark.
 */
#include "controller/program/wizard_dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace controller::program {

StepCardPage::StepCardPage(app::StepCard& card, QWidget* parent) : QWizardPage(parent), card_(card) {
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setObjectName("StepMessage");
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(message_, 1);
    auto* row = new QHBoxLayout;
    label_ = new QLabel(QString::fromUtf8(app::StepCard::kInputLabel), this);
    label_->setObjectName("StepInputLabel");
    input_ = new QLineEdit(this);
    input_->setObjectName("StepInput");
    input_->setMaxLength(app::StepCard::kInputMaxLength);
    unit_ = new QLabel(QString::fromUtf8(app::StepCard::kInputUnit), this);
    unit_->setObjectName("StepInputUnit");
    row->addWidget(label_);
    row->addWidget(input_);
    row->addWidget(unit_);
    row->addStretch(1);
    layout->addLayout(row);
}

void StepCardPage::Activate() {
    // The cast needs the page to sit in a StepCardWizard, as its constructor arranges.
    static_cast<StepCardWizard*>(wizard())->closeAllowed_ = card_.cancelEnabled;
    ShowCard();
}

void StepCardPage::ShowCard() {
    QWizard* sheet = wizard();
    sheet->setWindowTitle(QString::fromStdString(card_.title));
    // The row is rebuilt at each showing because the offered buttons differ by card; the leading
    // stretch pushes them to the right.
    QList<QWizard::WizardButton> buttons{QWizard::Stretch};
    if (card_.Offers(app::kWizardBack)) buttons << QWizard::BackButton;
    if (card_.Offers(app::kWizardNext)) buttons << QWizard::NextButton;
    if (card_.Offers(app::kWizardFinish)) buttons << QWizard::FinishButton;
    buttons << QWizard::CancelButton;
    sheet->setButtonLayout(buttons);
    sheet->button(QWizard::CancelButton)->setEnabled(card_.cancelEnabled);
    message_->setText(QString::fromStdString(card_.message));
    for (QWidget* part : {static_cast<QWidget*>(label_), static_cast<QWidget*>(input_), static_cast<QWidget*>(unit_)})
        part->setVisible(card_.inputVisible);
}

void StepCardPage::cleanupPage() {
    if (!static_cast<StepCardWizard*>(wizard())->ending_) card_.Back();
}

bool StepCardPage::validatePage() {
    auto* sheet = static_cast<StepCardWizard*>(wizard());
    sheet->closeAllowed_ = false;  // the step must not be interrupted
    // The callback may let events through, so reject, closeEvent and keyPressEvent test this count
    // and refuse until it is back at 0.
    ++sheet->busy_;
    sheet->setEnabled(false);
    // The two results are read differently: Finish succeeds on any nonzero value, Next only on
    // kStepGoOn.
    const bool goOn = isFinalPage() ? card_.Finish(input_->text().toStdString()) != 0 : card_.Next() == app::kStepGoOn;
    sheet->setEnabled(true);
    --sheet->busy_;
    // A callback may have changed what a later card says; the close command stays away until the
    // card is activated again.
    if (!goOn) ShowCard();
    // True lets Qt change the page, and the resulting currentIdChanged activates the next card.
    // False keeps this page, where the Cancel button still follows the card's flag although Esc
    // and the close command are blocked.
    return goOn;
}

StepCardWizard::StepCardWizard(std::vector<app::StepCard>& cards, QWidget* parent) : QWizard(parent) {
    setObjectName("StepCardWizard");
    setWizardStyle(QWizard::ClassicStyle);
    for (app::StepCard& card : cards) addPage(new StepCardPage(card, this));
    connect(this, &QWizard::currentIdChanged, this, [this](int) { showCurrentCard(); });
}

StepCardPage* StepCardWizard::CurrentCardPage() const { return qobject_cast<StepCardPage*>(currentPage()); }

void StepCardWizard::showCurrentCard() {
    // No page is current once the wizard has been reset, hence the null test.
    if (StepCardPage* page = CurrentCardPage()) page->Activate();
}

void StepCardWizard::reject() {
    if (IsBusy()) return;  // the running step cannot be cancelled
    // The card is told first, while its page is still current; the base call resets the wizard.
    if (StepCardPage* page = CurrentCardPage()) page->Card().Cancel();
    QWizard::reject();
}

void StepCardWizard::done(int result) {
    // Must be set before the base call, which may run cleanupPage on the visited pages.
    ending_ = true;
    QWizard::done(result);
    ending_ = false;
}

void StepCardWizard::closeEvent(QCloseEvent* event) {
    if (IsBusy() || !closeAllowed_) {
        event->ignore();
        return;
    }
    // The base class turns an accepted close into reject(), so the card's Cancel runs here as
    // well.
    QWizard::closeEvent(event);
}

void StepCardWizard::keyPressEvent(QKeyEvent* event) {
    if (IsBusy()) return;
    if (event->key() == Qt::Key_Escape && !closeAllowed_) return;  // Esc closes like the close command
    QWizard::keyPressEvent(event);
}

}  // namespace controller::program
