/*
 * Lights one cell at a time: showing starts the timer, each tick advances the phase and requests a
 * repaint, and painting turns the phase into a cell.
 */
#include "controller/program/busy_animation.h"

#include <QPainter>
#include <QTimerEvent>

namespace controller::program {

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent) { setMinimumSize(sizeHint()); }

void BusyAnimation::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start(kStepMs, this);
}

void BusyAnimation::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void BusyAnimation::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
    // With 12 cells the phase runs from 0 to 21: 0 to 11 go right, 12 to 21 return as cells 10 to
    // 1, so neither end is lit twice running.
    phase_ = (phase_ + 1) % (2 * kCells - 2);
    update();
}

void BusyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int cell = width() / kCells;
    // Back and forth along the row.
    const int lit = phase_ < kCells ? phase_ : 2 * kCells - 2 - phase_;
    for (int i = 0; i < kCells; ++i) {
        const QRect box(i * cell + 1, 1, cell - 2, height() - 2);
        painter.fillRect(box, i == lit ? palette().highlight() : palette().mid());
    }
}

}  // namespace controller::program
