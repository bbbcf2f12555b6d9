#pragma once
// The image quality tab: the calibration wizard button, background subtraction (monochrome
// model) and custom grayscale (successor colour model).
#include <QCheckBox>
#include <QComboBox>

#include "controller/pages/image_quality_page.h"
#include "controller/program/pages/page_widget.h"

namespace controller::program {

class ImageQualityPageWidget : public PageWidget {
    Q_OBJECT
public:
    ImageQualityPageWidget(pages::ImageQualityPage& page, QWidget* parent = nullptr);

protected:
    void refreshValues() override;

private:
    pages::ImageQualityPage& page_;
    pages::KeloImageQualityPage* kelo_ = nullptr;
    pages::XaloImageQualityPage* xalo_ = nullptr;
    QCheckBox* subtract_ = nullptr;
    QComboBox* counts_ = nullptr;
    QCheckBox* greyOn_ = nullptr;
    QCheckBox* channels_[3] = {};
};

}  // namespace controller::program
