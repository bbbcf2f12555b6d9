/*
 * Builds three small dialogs entirely in their constructors; the calling code shows them and reads
 * the outcome afterwards. The outcome comes in two parts: Qt's accepted or rejected code, and for
 * two of the dialogs a value that outlives the closing, namely the number of the pressed button or
 * the state of the check box. Numeric object names identify the inner widgets.
 */
#include "manager/program/message_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "manager/program/core/manager_strings.h"

namespace manager::program {

namespace {
QString title() { return QString::fromStdString(app::LoadManagerString(app::IDS_APPLICATION_TITLE)); }
}  // namespace

CloseMessageDialog::CloseMessageDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName("CloseMessageDialog");
    setWindowTitle(title());
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName("1513");
    layout->addWidget(label);
    auto* buttons = new QHBoxLayout;
    // The number is both what Result() returns and the end of the button's object name, so "All
    // yes" is found as "Close3".
    const std::pair<const char*, int> choices[] = {{"Yes", 1}, {"No", 2}, {"All yes", 3}, {"All no", 4}, {"Cancel", 5}};
    for (const auto& [caption, value] : choices) {
        auto* button = new QPushButton(tr(caption), this);
        button->setObjectName(QString("Close%1").arg(value));
        // The init-capture copies the number, because each button needs its own and the loop
        // variable is gone by the time of the click. result_ is set before the dialog closes, so
        // it is ready when exec() returns.
        connect(button, &QPushButton::clicked, this, [this, value = value] {
            result_ = value;
            // Only Cancel rejects; "No" and "All no" accept, so a caller must read Result() to
            // tell them from a yes. Escape rejects without passing here and leaves result_ at its
            // initial 5.
            if (value == 5) reject();
            else accept();
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}

CheckMessageDialog::CheckMessageDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName("CheckMessageDialog");
    setWindowTitle(title());
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName("1513");
    layout->addWidget(label);
    check_ = new QCheckBox(QString::fromStdString(app::LoadManagerString(app::IDS_NO_SHOW_AGAIN)), this);
    check_->setObjectName("1216");
    layout->addWidget(check_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Still valid after the dialog has closed, and after either answer, since the check box lives as
// long as the dialog.
bool CheckMessageDialog::Checked() const { return check_->isChecked(); }

TopmostMessage::TopmostMessage(const QString& objectName, QWidget* parent) : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(title());
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName("1511");
    layout->addWidget(text_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void TopmostMessage::SetText(const QString& text) { text_->setText(text); }
QString TopmostMessage::Text() const { return text_->text(); }

}  // namespace manager::program
