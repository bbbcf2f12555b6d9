#pragma once
// The defect detection's progress: one bar, shown without a way to cancel (the detection cannot
// be stopped once it runs).
#include <QDialog>
#include <QProgressBar>

namespace controller::program {

class DetectProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit DetectProgressDialog(QWidget* parent = nullptr);
    // Percent values outside 0 to 100 are shown at the nearer end.
    void SetProgress(int percent);
    int Progress() const { return bar_->value(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* bar_ = nullptr;
};

}  // namespace controller::program
