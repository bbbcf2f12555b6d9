/*
 * Lays out the white and black balance controls and links them to a colour page that holds the
 * values. User actions go straight to the page, and the widgets are filled from it again in
 * refreshValues(). The base class sets refreshing_ around that call, and the handlers test it so
 * that values written by a refresh are not sent back as user input.
 */
#include "controller/program/pages/color_page_widget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>

#include "controller/support/control_helpers.h"

namespace controller::program {
using namespace pages;

// Each control is registered under its id, which lets the base class enable, show and label it
// without knowing its type. The id and mode arrays are local, so the lambdas copy the index or id
// they need instead of referring to the arrays.
ColorPageWidget::ColorPageWidget(ColorPage& page, QWidget* parent) : PageWidget(page, parent), page_(page) {
    auto* layout = new QHBoxLayout(this);
    auto* whiteBox = new QGroupBox(tr("White Balance:"), this);
    auto* whiteGrid = new QGridLayout(whiteBox);
    const char* const modes[3] = {"Off", "Auto", "On"};
    const int32_t whiteIds[3] = {kWhiteOff, kWhiteAuto, kWhiteOn};
    const int32_t blackIds[3] = {kBlackOff, kBlackAuto, kBlackOn};
    for (int i = 0; i < 3; ++i) {
        // Only the middle button, Auto, is registered as hidden by default; it becomes visible
        // when the page reports its id as shown. The black balance row follows the same rule.
        white_[i] = add(whiteIds[i], new QRadioButton(tr(modes[i]), whiteBox), i == 1);
        whiteGrid->addWidget(white_[i], 0, i);
        connect(white_[i], &QRadioButton::clicked, this, [this, i] {
            if (!refreshing_) page_.ChooseWhiteMode(i);
        });
    }
    whiteOneTouch_ = add(kWhiteOneTouch, new QPushButton(tr("One Touch"), whiteBox));
    // A checkable button flips its own state on a click before the handler runs. The next refresh
    // sets it to what the page reports, so the page has the last word on whether it stays pressed.
    whiteOneTouch_->setCheckable(true);
    auto* whiteOnePush = add(kWhiteOnePush, new QPushButton(tr("One Push"), whiteBox));
    whiteGrid->addWidget(whiteOneTouch_, 0, 3);
    whiteGrid->addWidget(whiteOnePush, 0, 4);
    connect(whiteOneTouch_, &QPushButton::clicked, this, [this] {
        if (!refreshing_) page_.ChooseWhiteMode(kBalanceOneTouch);
    });
    // One Push carries no checked state and a refresh never clicks it, so this handler needs no
    // refreshing_ test.
    connect(whiteOnePush, &QPushButton::clicked, this, [this] { page_.ChooseWhiteMode(kBalanceOnePush); });
    const char* const names[3] = {"Red:", "Green:", "Blue:"};
    const int32_t sliderIds[3] = {kRedSlider, kGreenSlider, kBlueSlider};
    const int32_t textIds[3] = {kRedText, kGreenText, kBlueText};
    const int32_t labelIds[3] = {1390, 1391, 1392};
    for (int c = 0; c < 3; ++c) {
        // Row 0 holds the mode buttons, so channel c takes row c + 1. Green, with c = 1, has its
        // label in row 2, its slider across columns 1 to 3 and its value text in column 4.
        whiteGrid->addWidget(add(labelIds[c], new QLabel(tr(names[c]), whiteBox)), c + 1, 0);
        gains_[c] = add(sliderIds[c], new QSlider(Qt::Horizontal, whiteBox));
        InitSliderControl(*gains_[c], 1, 20, 1, 4, 1);
        gainTexts_[c] = add(textIds[c], new QLabel(whiteBox));
        whiteGrid->addWidget(gains_[c], c + 1, 1, 1, 3);
        whiteGrid->addWidget(gainTexts_[c], c + 1, 4);
        // valueChanged also fires when code moves the slider, unlike clicked, so here the
        // refreshing_ test is what keeps a refresh from writing the position back to the page.
        connect(gains_[c], &QSlider::valueChanged, this, [this, id = sliderIds[c]](int position) {
            if (!refreshing_) page_.MoveGainSlider(id, position);
        });
    }
    layout->addWidget(whiteBox);

    auto* blackBox = new QGroupBox(tr("Black Balance:"), this);
    auto* blackGrid = new QGridLayout(blackBox);
    for (int i = 0; i < 3; ++i) {
        black_[i] = add(blackIds[i], new QRadioButton(tr(modes[i]), blackBox), i == 1);
        blackGrid->addWidget(black_[i], 0, i);
        connect(black_[i], &QRadioButton::clicked, this, [this, i] {
            if (!refreshing_) page_.ChooseBlackMode(i);
        });
    }
    blackOneTouch_ = add(kBlackOneTouch, new QPushButton(tr("One Touch"), blackBox));
    blackOneTouch_->setCheckable(true);
    auto* blackOnePush = add(kBlackOnePush, new QPushButton(tr("One Push"), blackBox));
    blackGrid->addWidget(blackOneTouch_, 0, 3);
    blackGrid->addWidget(blackOnePush, 0, 4);
    connect(blackOneTouch_, &QPushButton::clicked, this, [this] {
        if (!refreshing_) page_.ChooseBlackMode(kBalanceOneTouch);
    });
    connect(blackOnePush, &QPushButton::clicked, this, [this] { page_.ChooseBlackMode(kBalanceOnePush); });
    blackSlider_ = add(kBlackSlider, new QSlider(Qt::Horizontal, blackBox));
    InitSliderControl(*blackSlider_, 0, 300, 15, 20, 1);
    blackText_ = add(kBlackText, new QLabel(blackBox));
    blackGrid->addWidget(blackSlider_, 1, 0, 1, 4);
    blackGrid->addWidget(blackText_, 1, 4);
    connect(blackSlider_, &QSlider::valueChanged, this, [this](int position) {
        if (!refreshing_) page_.MoveBlackSlider(position);
    });
    layout->addWidget(blackBox);
    layout->addStretch(1);
}

// Must run through Refresh(), which sets refreshing_ first; the setValue() calls emit valueChanged
// at once.
void ColorPageWidget::refreshValues() {
    checkOnly({white_[0], white_[1], white_[2]}, page_.WhiteRadio());
    checkOnly({black_[0], black_[1], black_[2]}, page_.BlackRadio());
    whiteOneTouch_->setChecked(page_.WhiteOneTouchChecked());
    blackOneTouch_->setChecked(page_.BlackOneTouchChecked());
    for (int c = 0; c < 3; ++c) {
        // The slider works in positions, not gains, so the page's gain is converted before it is
        // set.
        gains_[c]->setValue(ColorPage::GainPosition(page_.Gain(c)));
        gainTexts_[c]->setText(QString::fromStdString(page_.GainText(c)));
    }
    blackSlider_->setValue(page_.BlackLevel());
    blackText_->setText(QString::fromStdString(page_.BlackLevelText()));
}

}  // namespace controller::program
