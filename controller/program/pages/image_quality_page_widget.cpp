/*
 * Builds the calibration, background subtraction and custom grayscale groups for whichever image
 * quality page it is given. The page's concrete type decides which groups do anything: both
 * optional groups are built in either case but start hidden, and their handlers and refresh act
 * only when the matching cast succeeded.
 */
#include "controller/program/pages/image_quality_page_widget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace controller::program {
using namespace pages;

ImageQualityPageWidget::ImageQualityPageWidget(ImageQualityPage& page, QWidget* parent)
    : PageWidget(page, parent), page_(page) {
    // Each cast gives null when the page is of another type, so both pointers must be tested
    // before use.
    kelo_ = dynamic_cast<KeloImageQualityPage*>(&page);
    xalo_ = dynamic_cast<XaloImageQualityPage*>(&page);
    auto* layout = new QHBoxLayout(this);
    auto* calibration = new QGroupBox(tr("Calibration:"), this);
    auto* calibrationLayout = new QHBoxLayout(calibration);
    auto* start = add(kCalibrationButton, new QPushButton(tr("&Calibration"), calibration));
    calibrationLayout->addWidget(start);
    connect(start, &QPushButton::clicked, this, [this] { page_.StartCalibration(); });
    layout->addWidget(calibration);

    auto* subtractBox = add(kSubtractGroup, new QGroupBox(tr("Background Subtraction:"), this), true);
    auto* subtractGrid = new QGridLayout(subtractBox);
    subtract_ = add(kSubtractCheck, new QCheckBox(tr("Subtract"), subtractBox), true);
    subtractGrid->addWidget(subtract_, 0, 0, 1, 2);
    subtractGrid->addWidget(add(kBackgroundLabel, new QLabel(tr("Number of background images:"), subtractBox), true), 1, 0);
    counts_ = add(kBackgroundList, new QComboBox(subtractBox), true);
    for (const char* count : KeloImageQualityPage::kCounts) counts_->addItem(count);
    subtractGrid->addWidget(counts_, 1, 1);
    layout->addWidget(subtractBox);
    connect(subtract_, &QCheckBox::clicked, this, [this](bool on) {
        if (kelo_ != nullptr) kelo_->ClickSubtract(on);
    });
    // Connected after the list is filled, because adding the first item already changes the
    // current text and would reach the page as a choice. Later the refreshing_ test does the same
    // job for the index set in refreshValues().
    connect(counts_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!refreshing_ && kelo_ != nullptr) kelo_->ChooseCountText(text.toStdString());
    });

    auto* greyBox = add(kCustomGreyGroup, new QGroupBox(tr("Custom Grayscale:"), this), true);
    auto* greyLayout = new QHBoxLayout(greyBox);
    greyOn_ = add(kCustomGreyOn, new QCheckBox(tr("On"), greyBox), true);
    greyLayout->addWidget(greyOn_);
    connect(greyOn_, &QCheckBox::clicked, this, [this](bool on) {
        if (xalo_ != nullptr) xalo_->Click(kCustomGreyOn, on);
    });
    const char* const names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        // The ids are computed, so the red, green and blue ids must stay consecutive and in this
        // order: c = 2 registers kCustomRed + 2 for B, and the click handler sends that same id.
        channels_[c] = add(kCustomRed + c, new QCheckBox(names[c], greyBox), true);
        greyLayout->addWidget(channels_[c]);
        connect(channels_[c], &QCheckBox::clicked, this, [this, c](bool on) {
            if (xalo_ != nullptr) xalo_->Click(kCustomRed + c, on);
        });
    }
    layout->addWidget(greyBox);
    layout->addStretch(1);
}

// Setting check boxes here does not emit clicked, so only the count list relies on refreshing_.
void ImageQualityPageWidget::refreshValues() {
    if (kelo_ != nullptr) {
        subtract_->setChecked(kelo_->IsSubtractOn());
        counts_->setCurrentIndex(kelo_->CountItem());
    }
    if (xalo_ != nullptr) {
        greyOn_->setChecked(xalo_->IsCustomGrayOn());
        for (int c = 0; c < 3; ++c) channels_[c]->setChecked(xalo_->Channel(c));
    }
}

}  // namespace controller::program
