#pragma once
// The cooling tab: the two temperatures refreshed once a second while the tab is open, the
// capture warning check and, for service work, the cooling target.
#include <QBasicTimer>
#include <QCheckBox>
#include <QLabel>

#include "controller/pages/cooling_page.h"
#include "controller/program/pages/page_widget.h"

namespace controller::program {

class CoolingPageWidget : public PageWidget {
    Q_OBJECT
public:
    CoolingPageWidget(pages::CoolingPage& page, QWidget* parent = nullptr);

protected:
    void refreshValues() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    pages::CoolingPage& page_;
    QLabel* ccd_ = nullptr;
    QLabel* outside_ = nullptr;
    QCheckBox* warn_ = nullptr;
    NumberField target_;
    QBasicTimer timer_;
};

}  // namespace controller::program
