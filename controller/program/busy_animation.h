#pragma once
// A small running animation for dialogs that wait on the camera (the one-push exposure): a marker
// sweeps along a row of cells while the widget is shown, and stands still while it is hidden.
#include <QBasicTimer>
#include <QWidget>

namespace controller::program {

class BusyAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCells = 12;
    static constexpr int kStepMs = 80;

    explicit BusyAnimation(QWidget* parent = nullptr);
    int Phase() const { return phase_; }
    bool Running() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {kCells * 14, 16}; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QBasicTimer timer_;
    int phase_ = 0;
};

}  // namespace controller::program
