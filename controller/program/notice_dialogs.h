#pragma once
// The controller's small notice dialogs: the time-lapse notice, the message with a "do not show
// again" box, the one-push AE notice and the camera selection at start-up.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>

#include <functional>
#include <string>


namespace controller::program {

class BusyAnimation;

class TimeLapseMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit TimeLapseMessageDialog(QWidget* parent = nullptr);
    // Shows the text centred over the parent and in front; OK hides it and calls `confirmed`.
    void ShowTimeLapseMessage(const QString& text);
    QString Text() const { return text_->text(); }
    std::function<void()> confirmed;

private:
    QLabel* text_ = nullptr;
};

class MessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit MessageDialog(QWidget* parent = nullptr);
    void SetMessage(const QString& text, bool twoButtons);
    // Cleared when the box was checked as the dialog closed by either button.
    bool ShowNextTime() const { return showNextTime_; }
    QCheckBox* Box() const { return box_; }

    void done(int result) override;

private:
    bool showNextTime_ = true;
    QLabel* text_ = nullptr;
    QCheckBox* box_ = nullptr;
    QWidget* cancel_ = nullptr;
};

class OneTimeDialog : public QDialog {
    Q_OBJECT
public:
    // `cancelled` stops the one-push AE when the user cancels.
    explicit OneTimeDialog(std::function<void()> cancelled, QWidget* parent = nullptr);
    void reject() override;
    // Runs while the dialog is shown.
    BusyAnimation* Animation() const { return animation_; }

private:
    std::function<void()> cancelled_;
    BusyAnimation* animation_ = nullptr;
};

class SelectCameraDialog : public QDialog {
    Q_OBJECT
public:
    SelectCameraDialog(std::string first, std::string second, QWidget* parent = nullptr);
    QComboBox* Choices() const { return combo_; }
    // The chosen camera once the dialog was accepted.
    std::string Chosen() const { return chosen_; }
    void accept() override;

private:
    std::string first_, second_, chosen_;
    QComboBox* combo_ = nullptr;
};

}  // namespace controller::program
