#pragma once
// The preview tab: live binning, the real-time frame average, and per model the real exposure
// time mode or the preview image quality mode.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include "controller/pages/preview_page.h"
#include "controller/program/pages/page_widget.h"

namespace controller::program {

class PreviewPageWidget : public PageWidget {
    Q_OBJECT
public:
    PreviewPageWidget(pages::PreviewPage& page, QWidget* parent = nullptr);

protected:
    void refreshValues() override;

private:
    pages::PreviewPage& page_;
    QRadioButton* binning_[4] = {};
    QRadioButton* average_[3] = {};
    QComboBox* accumulation_ = nullptr;
    QCheckBox* realExposure_ = nullptr;
    NumberField limit_;
    QComboBox* quality_ = nullptr;
};

}  // namespace controller::program
