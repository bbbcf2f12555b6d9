#pragma once
// The time-lapse tab and its movie settings dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>

#include <array>
#include <functional>

#include "controller/pages/timelapse_page.h"
#include "controller/program/pages/page_widget.h"

class QLineEdit;
class QSpinBox;

namespace controller::program {

class MovieDialog : public QDialog {
    Q_OBJECT
public:
    MovieDialog(const pages::MovieRecord& record, bool timelapse, std::function<bool()> shuttingDown,
                QWidget* parent = nullptr);
    const pages::MovieRecord& Record() const { return model_.Record(); }
    // The notice of the frame-rate edit (tests answer it).
    std::function<void(const QString&)> showNotice;

    void accept() override;

private:
    void layOut();
    void takeRateEdit();
    pages::MovieDialogModel model_;
    std::function<bool()> shuttingDown_;
    QLabel* rateLabel_ = nullptr;
    QLineEdit* rateEdit_ = nullptr;
    QSpinBox* rateArrows_ = nullptr;
    QComboBox* rates_ = nullptr;
    QComboBox* fileType_ = nullptr;
    QComboBox* quality_ = nullptr;
};

class TimelapsePageWidget : public PageWidget {
    Q_OBJECT
public:
    TimelapsePageWidget(pages::TimelapsePage& page, QWidget* parent = nullptr);
    // Opens the movie dialog (its OK goes back into the page); tests reach the dialog here.
    MovieDialog* OpenMovieSettings();

protected:
    void refreshValues() override;

private:
    pages::TimelapsePage& page_;
    std::array<QCheckBox*, 6> checks_{};
    std::array<NumberField, 10> fields_{};
    QLabel* size_ = nullptr;
};

}  // namespace controller::program
