/*
 * Shows a modal bar running from 0 to 100 that the user cannot dismiss, because the close button,
 * close events and Esc are each blocked.
 */
#include "controller/program/wizard_detect_progress.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace controller::program {

DetectProgressDialog::DetectProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("DetectProgress");
    setWindowTitle("Calibrating");
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setMinimumWidth(300);
    layout->addWidget(bar_);
}

void DetectProgressDialog::SetProgress(int percent) { bar_->setValue(std::clamp(percent, 0, 100)); }

// A close() made from code ends here too and is refused, so the owner has to hide, finish or
// delete the dialog.
void DetectProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

void DetectProgressDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return;  // Esc would close it
    QDialog::keyPressEvent(event);
}

}  // namespace controller::program
