/*
 * Builds four small dialogs and turns their button clicks into stored results or callbacks. The
 * time-lapse notice is shown modeless by its own show method and reports OK through a callback,
 * while the one-push notice runs its callback on cancel. The message and camera dialogs instead
 * keep their result in a member, written just before the dialog closes, so callers read it
 * afterwards.
 */
#include "controller/program/notice_dialogs.h"

#include "controller/app/start_choice.h"
#include "controller/program/busy_animation.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace controller::program {

TimeLapseMessageDialog::TimeLapseMessageDialog(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The dialog is hidden before the callback runs, so whatever the callback opens does not
        // appear behind it. An unset callback is skipped.
        hide();
        if (confirmed) confirmed();
    });
    setModal(false);
}

// The size is adjusted to the new text first, because the centring uses it. With a parent window
// centred at (960, 540) and a 200 by 100 dialog, rect().center() is (99, 49) and the dialog moves
// to (861, 491).
void TimeLapseMessageDialog::ShowTimeLapseMessage(const QString& text) {
    text_->setText(text);
    adjustSize();
    if (parentWidget() != nullptr) {
        const QRect area = parentWidget()->window()->geometry();
        move(area.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

MessageDialog::MessageDialog(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    layout->addWidget(text_);
    box_ = new QCheckBox(tr("This message will not be displayed next time."), this);
    layout->addWidget(box_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setCenterButtons(true);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void MessageDialog::SetMessage(const QString& text, bool twoButtons) {
    text_->setText(text);
    cancel_->setVisible(twoButtons);
}

// Both accept() and reject() end here, so the box is read however the user closes the dialog. The
// flag is only ever cleared: a later close with the box unchecked does not set it again.
void MessageDialog::done(int result) {
    if (box_->isChecked()) showNextTime_ = false;
    QDialog::done(result);
}

OneTimeDialog::OneTimeDialog(std::function<void()> cancelled, QWidget* parent)
    : QDialog(parent), cancelled_(std::move(cancelled)) {
    setWindowTitle(tr("One Push AE in Progress"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("One Push AE in Progress"), this));
    animation_ = new BusyAnimation(this);
    layout->addWidget(animation_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Cancel and Escape both arrive here. Closing the dialog through accept() or hide() does not run
// the callback.
void OneTimeDialog::reject() {
    if (cancelled_) cancelled_();
    QDialog::reject();
}

SelectCameraDialog::SelectCameraDialog(std::string first, std::string second, QWidget* parent)
    : QDialog(parent), first_(std::move(first)), second_(std::move(second)) {
    setWindowTitle(tr("Camera selection"));
    auto* layout = new QVBoxLayout(this);
    combo_ = new QComboBox(this);
    for (const std::string& entry : app::SelectionEntries(first_, second_)) combo_->addItem(QString::fromStdString(entry));
    combo_->setCurrentIndex(0);
    layout->addWidget(combo_);
    auto* hint = new QLabel(tr("You can specify the camera to be used on next start-up in the [User Settings]>[Items]."), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

// The entry text is mapped back with the same two names that built the list, so both must stay
// unchanged in between. If the dialog is rejected, the choice stays empty.
void SelectCameraDialog::accept() {
    chosen_ = app::CameraForEntry(combo_->currentText().toStdString(), first_, second_);
    QDialog::accept();
}

}  // namespace controller::program
