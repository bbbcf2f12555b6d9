#pragma once
// The level tab: live and snapshot histograms, the input and output range choosers, the level
// edits per channel, reset, the option list and automatic levels.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <array>

#include "controller/pages/level_page.h"
#include "controller/program/pages/page_widget.h"

namespace controller::program {

// A histogram drawn as one line per channel on white (red, green, blue pens).
class HistogramView : public QWidget {
    Q_OBJECT
public:
    HistogramView(const pages::LevelPage& page, bool snapshot, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const pages::LevelPage& page_;
    bool snapshot_;
};

// A range chooser: the grey bar and its markers, dragged with the mouse.
class RangeChooserView : public QWidget {
    Q_OBJECT
public:
    RangeChooserView(pages::ScopeChooser& chooser, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    pages::ScopeChooser& chooser_;
    QImage gradient_;
};

class LevelPageWidget : public PageWidget {
    Q_OBJECT
public:
    LevelPageWidget(pages::LevelPage& page, QWidget* parent = nullptr);
    ~LevelPageWidget() override;

protected:
    void refreshValues() override;

private:
    pages::LevelPage& page_;
    HistogramView* live_ = nullptr;
    HistogramView* snapshot_ = nullptr;
    QLabel* min_ = nullptr;
    QLabel* max_ = nullptr;
    RangeChooserView* input_ = nullptr;
    RangeChooserView* output_ = nullptr;
    QComboBox* channel_ = nullptr;
    std::array<QLineEdit*, 5> edits_{};
    QComboBox* option_ = nullptr;
    QCheckBox* auto_ = nullptr;
};

}  // namespace controller::program
