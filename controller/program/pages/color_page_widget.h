#pragma once
// The colour tab: white-balance mode buttons and gain sliders, black-balance mode buttons and
// level slider, over the colour page.
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "controller/pages/color_page.h"
#include "controller/program/pages/page_widget.h"

namespace controller::program {

class ColorPageWidget : public PageWidget {
    Q_OBJECT
public:
    ColorPageWidget(pages::ColorPage& page, QWidget* parent = nullptr);

protected:
    void refreshValues() override;

private:
    pages::ColorPage& page_;
    QRadioButton* white_[3] = {};
    QRadioButton* black_[3] = {};
    QPushButton* whiteOneTouch_ = nullptr;
    QPushButton* blackOneTouch_ = nullptr;
    QSlider* gains_[3] = {};
    QLabel* gainTexts_[3] = {};
    QSlider* blackSlider_ = nullptr;
    QLabel* blackText_ = nullptr;
};

}  // namespace controller::program
