/*
 * Shows the cooling page's temperatures, warning check and target, and drives the page's periodic
 * update. A one-second timer runs while the widget is visible and calls the page's Tick().
 */
#include "controller/program/pages/cooling_page_widget.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimerEvent>

namespace controller::program {
using namespace pages;

CoolingPageWidget::CoolingPageWidget(CoolingPage& page, QWidget* parent) : PageWidget(page, parent), page_(page) {
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Current CCD temperature:"), this), 0, 0);
    ccd_ = add(kCcdTemperatureText, new QLabel(this));
    grid->addWidget(ccd_, 0, 1);
    // The two bytes are the degree sign in UTF-8. The literal is split because C is a hex digit
    // and would otherwise be read as part of the escape.
    grid->addWidget(new QLabel(QString::fromUtf8("\xC2\xB0""C"), this), 0, 2);
    grid->addWidget(new QLabel(tr("Current outside temperature of Camera:"), this), 1, 0);
    outside_ = add(kOutsideTemperatureText, new QLabel(this));
    grid->addWidget(outside_, 1, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("\xC2\xB0""C"), this), 1, 2);
    warn_ = add(kWarnCheck, new QCheckBox(tr("Warn when target temperature is not reached at the time of captureing."), this));
    grid->addWidget(warn_, 2, 0, 1, 3);
    connect(warn_, &QCheckBox::clicked, this, [this](bool on) { page_.SetWarnCheck(on); });
    grid->addWidget(add(kTargetLabel, new QLabel(tr("CCD cooling target temperature:"), this), true), 3, 0);
    // No callback per keystroke is given, so the page takes the target text when editing finishes,
    // not half typed. The lambda reads target_ when it runs, by which time this assignment has
    // filled it.
    target_ = addNumber(kTargetEdit, kTargetSpin, CoolingPage::kTargetMinimum, CoolingPage::kTargetMaximum, 3, this,
                        nullptr, [this] { page_.TakeTargetText(target_.edit->text().toStdString()); }, true);
    grid->addWidget(target_.edit, 3, 1);
    grid->addWidget(target_.arrows, 3, 2);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(4, 1);
}

void CoolingPageWidget::refreshValues() {
    ccd_->setText(QString::fromStdString(page_.CcdText()));
    outside_->setText(QString::fromStdString(page_.OutsideText()));
    warn_->setChecked(page_.WarnCheck());
    setNumber(target_, std::to_string(page_.Target()));
}

void CoolingPageWidget::showEvent(QShowEvent* event) {
    // The base class activates the page and refreshes the fields first, so ticks start on a page
    // that is already active.
    PageWidget::showEvent(event);
    timer_.start(1000, this);
}

void CoolingPageWidget::hideEvent(QHideEvent* event) {
    timer_.stop();
    PageWidget::hideEvent(event);
}

void CoolingPageWidget::timerEvent(QTimerEvent* event) {
    // Timer events with other ids belong to the base class and are passed on.
    if (event->timerId() == timer_.timerId()) page_.Tick();
    else PageWidget::timerEvent(event);
}

}  // namespace controller::program
