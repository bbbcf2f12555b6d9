/*
 * Builds the preview tab and ties its controls to PreviewPage in both directions. A user's choice
 * goes from the control's signal into a page call, and refreshValues carries the page's values
 * back into the controls. The shared refreshing_ flag breaks that loop, since writing a combo box
 * raises the same signal as a user's choice. Controls registered as hidden appear only where the
 * page shows them.
 */
#include "controller/program/pages/preview_page_widget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace controller::program {
using namespace pages;

PreviewPageWidget::PreviewPageWidget(PreviewPage& page, QWidget* parent) : PageWidget(page, parent), page_(page) {
    auto* layout = new QHBoxLayout(this);
    auto* binningBox = new QGroupBox(tr("Preview Binning:"), this);
    auto* binningLayout = new QVBoxLayout(binningBox);
    const char* const binnings[4] = {"Off", "2x2", "4x4", "8x8"};
    for (int i = 0; i < 4; ++i) {
        // The binning ids must stay consecutive from kBinningOff, as i is both the id offset and
        // the value given to ChooseBinning: "4x4" is kBinningOff + 2 and chooses 2. Only 8x8
        // starts hidden. The buttons exclude each other because they share binningBox as parent,
        // which also keeps them apart from the averaging buttons.
        binning_[i] = add(kBinningOff + i, new QRadioButton(tr(binnings[i]), binningBox), i == 3);
        binningLayout->addWidget(binning_[i]);
        connect(binning_[i], &QRadioButton::clicked, this, [this, i] {
            if (!refreshing_) page_.ChooseBinning(i);
        });
    }
    layout->addWidget(binningBox);

    auto* averageBox = add(kAverageGroup, new QGroupBox(tr("Real-time Frame Average:"), this));
    auto* averageLayout = new QVBoxLayout(averageBox);
    const char* const averages[3] = {"Off", "2 frame", "4 frame"};
    const int32_t averageIds[3] = {kAverageOff, kAverage2, kAverage4};
    for (int i = 0; i < 3; ++i) {
        average_[i] = add(averageIds[i], new QRadioButton(tr(averages[i]), averageBox), i == 2);
        averageLayout->addWidget(average_[i]);
        connect(average_[i], &QRadioButton::clicked, this, [this, i] {
            if (!refreshing_) page_.ChooseFrameAverage(i);
        });
    }
    accumulation_ = add(kAccumulationList, new QComboBox(averageBox), true);
    // The items go in before the signal is connected: filling an empty combo box selects item 0
    // and raises currentIndexChanged, which would otherwise reach the page as a choice.
    accumulation_->addItems({tr("Average"), tr("Integral")});
    averageLayout->addWidget(accumulation_);
    connect(accumulation_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_) page_.ChooseAccumulation(index);
    });
    layout->addWidget(averageBox);

    auto* realBox = add(kRealExposureGroup, new QGroupBox(tr("Real Exposure Time Mode:"), this), true);
    auto* realGrid = new QGridLayout(realBox);
    realExposure_ = add(kRealExposureCheck, new QCheckBox(tr("On"), realBox), true);
    realGrid->addWidget(realExposure_, 0, 0, 1, 4);
    connect(realExposure_, &QCheckBox::clicked, this, [this](bool on) { page_.ClickRealExposure(on); });
    realGrid->addWidget(add(kLimitLabel, new QLabel(tr("Max:"), realBox), true), 1, 0);
    // The arrows step from 1 to 3, but the edit takes two typed characters, so a text such as "12"
    // can reach LimitEditChanged.
    limit_ = addNumber(kLimitEdit, kLimitSpin, 1, 3, 2, realBox,
                       [this](const std::string& text) { page_.LimitEditChanged(text); },
                       [this] { page_.LimitFocusLost(); }, true);
    realGrid->addWidget(limit_.edit, 1, 1);
    realGrid->addWidget(limit_.arrows, 1, 2);
    realGrid->addWidget(add(kLimitUnit, new QLabel(tr("sec"), realBox), true), 1, 3);
    layout->addWidget(realBox);

    auto* qualityBox = add(kQualityGroup, new QGroupBox(tr("Preview Image Quality Mode:"), this), true);
    auto* qualityLayout = new QVBoxLayout(qualityBox);
    quality_ = add(kQualityList, new QComboBox(qualityBox), true);
    quality_->addItems({tr("Normal"), tr("Medium"), tr("High")});
    qualityLayout->addWidget(quality_);
    connect(quality_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_) page_.ChooseQuality(index);
    });
    layout->addWidget(qualityBox);
    layout->addStretch(1);
}

// Needs refreshing_ set while it runs, because setCurrentIndex raises currentIndexChanged when the
// index differs. The page's numbers are positions in the button lists, so FrameAverage() of 1
// checks "2 frame", and -1 checks none.
void PreviewPageWidget::refreshValues() {
    checkOnly({binning_[0], binning_[1], binning_[2], binning_[3]}, page_.Binning());
    checkOnly({average_[0], average_[1], average_[2]}, page_.FrameAverage());
    accumulation_->setCurrentIndex(page_.Accumulation());
    realExposure_->setChecked(page_.RealExposureMode());
    setNumber(limit_, page_.LimitText());
    quality_->setCurrentIndex(page_.QualityMode());
}

}  // namespace controller::program
