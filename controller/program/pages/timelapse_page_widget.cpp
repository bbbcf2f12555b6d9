/*
 * Builds the time-lapse tab and the movie settings dialog opened from it. The tab sends clicks and
 * typed text to TimelapsePage and reads everything back in refreshValues. The dialog works on its
 * own MovieDialogModel, made from a copy of the page's settings, and the page takes the resulting
 * record only when the dialog is accepted. Tables indexed alike hold the check boxes' ids and
 * texts and the number fields' limits.
 */
#include "controller/program/pages/timelapse_page_widget.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace controller::program {
using namespace pages;

namespace {
// The order must match kCheckTexts: the same index picks the id here, the text there and the slot
// in checks_.
constexpr int32_t kChecks[6] = {kTimelapseCheck, kMovieAsTimelapse, kCaptureInMovie, kStopDuringInterval,
                                kStopDuringCapture, kUntilMemoryFull};
constexpr const char* kCheckTexts[6] = {"Capture in timelapse", "Movie as timelapse", "Capture in movie",
                                        "Stop preview  during interval", "Stop preview during capture",
                                        "Capture until temporary memory becomes full"};
// Minimum, maximum and text length of each number field, in the order of the ids from
// kStartHoursEdit. Entry 6, the number of captures, runs from 1 to 3000 with four characters.
constexpr int kRanges[10][3] = {{0, 24, 2}, {0, 59, 2}, {0, 59, 2}, {0, 24, 2}, {0, 59, 2},
                                {0, 59, 2}, {1, 3000, 4}, {0, 1, 1}, {0, 59, 2}, {0, 59, 2}};
}  // namespace

TimelapsePageWidget::TimelapsePageWidget(TimelapsePage& page, QWidget* parent) : PageWidget(page, parent), page_(page) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    for (int i = 0; i < 6; ++i) {
        checks_[size_t(i)] = add(kChecks[i], new QCheckBox(tr(kCheckTexts[i]), this));
        left->addWidget(checks_[size_t(i)]);
        // The id is copied into the lambda, because the loop variable is gone by the time of a
        // click.
        connect(checks_[size_t(i)], &QCheckBox::clicked, this, [this, id = kChecks[i]](bool on) {
            if (!refreshing_) page_.ClickCheck(id, on);
        });
    }
    auto* buttons = new QHBoxLayout;
    auto* movie = add(kMovieSettingsButton, new QPushButton(tr("Movie Settings..."), this));
    connect(movie, &QPushButton::clicked, this, [this] { OpenMovieSettings(); });
    buttons->addWidget(movie);
    buttons->addWidget(add(kExcitationButton, new QPushButton(tr("Excitation Light Settings..."), this), true));
    left->addLayout(buttons);
    left->addStretch(1);
    layout->addLayout(left);

    auto* grid = new QGridLayout;
    const char* const rows[4] = {"Time to start capture:", "Interval of capture:", "Number of capture:", "Total time:"};
    // Maps the four rows onto the ten fields: 0 to 2, 3 to 5, 6 alone, and 7 to 9. Together the
    // rows must cover each field once, since refreshValues writes all ten and needs their widgets
    // to exist.
    const int firstOfRow[4] = {0, 3, 6, 7}, countOfRow[4] = {3, 3, 1, 3};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(tr(rows[row]), this), row, 0);
        for (int k = 0; k < countOfRow[row]; ++k) {
            const int i = firstOfRow[row] + k;
            // Edit and arrow ids both run consecutively. In row 3 with k = 1, i is 8: the edit is
            // kStartHoursEdit + 8, the arrows kFirstSpin + 8, the range 0 to 59, and the two
            // widgets go to columns 3 and 4.
            const int32_t id = kStartHoursEdit + i;
            fields_[size_t(i)] = addNumber(id, kFirstSpin + i, kRanges[i][0], kRanges[i][1], kRanges[i][2], this,
                                           [this, id](const std::string& text) { page_.EditChanged(id, text); },
                                           [this] { page_.EditFocusLost(); });
            grid->addWidget(fields_[size_t(i)].edit, row, 1 + 2 * k);
            grid->addWidget(fields_[size_t(i)].arrows, row, 2 + 2 * k);
        }
    }
    grid->addWidget(new QLabel(tr("Total File Size:"), this), 4, 0);
    size_ = add(kTotalSizeText, new QLabel(this));
    // Spans the six columns that three edit and arrow pairs take up.
    grid->addWidget(size_, 4, 1, 1, 6);
    layout->addLayout(grid);
    layout->addStretch(1);
}

// Returns at once, as open() does not wait for the user. The record is taken in the accepted
// signal, while the dialog still exists; Cancel leaves the page untouched. The returned pointer is
// valid only until the dialog closes and deletes itself.
MovieDialog* TimelapsePageWidget::OpenMovieSettings() {
    auto* dialog = new MovieDialog(page_.GetMovieSettings(), page_.TimelapseCapture(), [] { return false; }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { page_.TakeMovieRecord(dialog->Record()); });
    dialog->open();
    return dialog;
}

// The check boxes report through clicked, which setChecked does not raise, and setNumber keeps the
// fields' signals from the page, so nothing written here comes back as input.
void TimelapsePageWidget::refreshValues() {
    for (int i = 0; i < 6; ++i) checks_[size_t(i)]->setChecked(page_.Checked(kChecks[i]));
    for (int i = 0; i < 10; ++i) setNumber(fields_[size_t(i)], page_.EditText(kStartHoursEdit + i));
    size_->setText(QString::fromStdString(page_.TotalSizeText()));
}

// ---- movie dialog ----

MovieDialog::MovieDialog(const MovieRecord& record, bool timelapse, std::function<bool()> shuttingDown, QWidget* parent)
    : QDialog(parent), model_(record, timelapse), shuttingDown_(std::move(shuttingDown)) {
    setObjectName("MovieDialog");
    setWindowTitle(tr("Movie Settings"));
    showNotice = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    auto* grid = new QGridLayout(this);
    rateLabel_ = new QLabel(tr("User-defined frame rate :"), this);
    rateLabel_->setObjectName("c1439");
    rateEdit_ = new QLineEdit(this);
    rateEdit_->setObjectName("c1344");
    rateEdit_->setMaxLength(2);
    rateEdit_->setText(QString::number(record.frameRate));
    rateArrows_ = new QSpinBox(this);
    rateArrows_->setObjectName("c1345");
    rateArrows_->setRange(MovieDialogModel::kMinimumRate, MovieDialogModel::kMaximumRate);
    // Set before valueChanged is connected, so a clamped value does not overwrite the edit: a
    // recorded rate of 75 stays in the edit while the arrows are given 60.
    rateArrows_->setValue(std::clamp(record.frameRate, 1, 60));
    rateArrows_->setFixedWidth(18);
    connect(rateArrows_, &QSpinBox::valueChanged, this, [this](int value) { rateEdit_->setText(QString::number(value)); });
    connect(rateEdit_, &QLineEdit::editingFinished, this, [this] { takeRateEdit(); });
    rates_ = new QComboBox(this);
    rates_->setObjectName("c1440");
    for (int rate : MovieDialogModel::kRates) rates_->addItem(QString::number(rate));
    rates_->setCurrentIndex(model_.InitialRateItem());
    // The combo boxes here use activated, which only a user's choice raises, so setting the
    // initial index does not count as a choice.
    connect(rates_, &QComboBox::activated, this, [this](int item) { model_.ChooseRateItem(item); });
    fileType_ = new QComboBox(this);
    fileType_->setObjectName("c1346");
    fileType_->addItems({"AVI", "MPEG-1"});
    fileType_->setCurrentIndex(record.fileType);
    connect(fileType_, &QComboBox::activated, this, [this](int type) {
        model_.ChooseFileType(type);
        // The model decides which rate control shows and whether the quality can be chosen, so it
        // is asked again after a change of type.
        layOut();
    });
    quality_ = new QComboBox(this);
    quality_->setObjectName("c1347");
    quality_->addItems({tr("High Quality (Low compression)"), tr("Medium Quality (Medium compression)"),
                        tr("Low Quality (High compression)")});
    quality_->setCurrentIndex(record.quality);
    connect(quality_, &QComboBox::activated, this, [this](int quality) { model_.ChooseQuality(quality); });
    grid->addWidget(rateLabel_, 0, 0);
    grid->addWidget(rateEdit_, 0, 1);
    grid->addWidget(rateArrows_, 0, 2);
    grid->addWidget(rates_, 0, 3);
    grid->addWidget(new QLabel(tr("File Type:"), this), 1, 0);
    grid->addWidget(fileType_, 1, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Quality:"), this), 2, 0);
    grid->addWidget(quality_, 2, 1, 1, 3);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(box, 3, 0, 1, 4);
    layOut();
}

// The edit and its arrows appear and vanish together. accept relies on this visibility to know
// which rate control counts.
void MovieDialog::layOut() {
    rateLabel_->setVisible(model_.RateLabelShown());
    rateEdit_->setVisible(model_.RateEditShown());
    rateArrows_->setVisible(model_.RateEditShown());
    rates_->setVisible(model_.RateListShown());
    quality_->setEnabled(model_.QualityEnabled());
}

// Hands the typed text to the model and then shows the rate the model holds, whether or not it
// took the text. shuttingDown_ must hold a callable, as calling an empty std::function throws.
void MovieDialog::takeRateEdit() {
    const std::optional<std::string> notice = model_.RateEditFocusLost(rateEdit_->text().toStdString(), shuttingDown_());
    const QSignalBlocker block(rateArrows_);
    rateArrows_->setValue(model_.Record().frameRate);
    // Written explicitly, because the arrows' signal is blocked and would not come anyway if their
    // value stayed the same. If the model keeps 30 after "99" was typed, this line puts 30 back.
    rateEdit_->setText(QString::number(model_.Record().frameRate));
    // Comes last, since the message box runs its own event loop and the fields should already
    // agree with the model by then.
    if (notice && showNotice) showNotice(QString::fromStdString(*notice));
}

// Only the visible rate control is read, so the hidden one cannot overwrite the rate. A notice
// from the edit does not keep the dialog open.
void MovieDialog::accept() {
    // What is in the fields when OK is pressed counts, as when each field loses the focus.
    if (rateEdit_->isVisible()) takeRateEdit();
    if (rates_->isVisible()) model_.ChooseRateItem(rates_->currentIndex());
    model_.ChooseFileType(fileType_->currentIndex());
    model_.ChooseQuality(quality_->currentIndex());
    // Raises accepted, whose handler reads Record(), so the model must be complete before this
    // call.
    QDialog::accept();
}

}  // namespace controller::program
