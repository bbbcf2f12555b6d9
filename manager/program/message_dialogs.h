#pragma once
// The image manager's small message windows: the five-button save question of Close all, the
// Yes/No question that can be silenced, and the two topmost windows the application keeps (the
// memory message and the pre-capture message).
#include <QDialog>

class QCheckBox;
class QLabel;

namespace manager::program {

// "Yes" 1, "No" 2, "All yes" 3, "All no" 4, "Cancel" (and Escape) 5.
class CloseMessageDialog : public QDialog {
    Q_OBJECT
public:
    CloseMessageDialog(const QString& text, QWidget* parent = nullptr);
    int Result() const { return result_; }

private:
    int result_ = 5;
};

class CheckMessageDialog : public QDialog {
    Q_OBJECT
public:
    CheckMessageDialog(const QString& text, QWidget* parent = nullptr);
    bool Checked() const;

private:
    QCheckBox* check_ = nullptr;
};

// A topmost message with OK, centred on its parent. Hidden by OK; shown modally or kept modeless.
class TopmostMessage : public QDialog {
    Q_OBJECT
public:
    TopmostMessage(const QString& objectName, QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;

private:
    QLabel* text_ = nullptr;
};

}  // namespace manager::program
