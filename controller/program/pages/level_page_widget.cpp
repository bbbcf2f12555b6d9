/*
 * Draws the level page's histograms and range choosers and connects its edits, lists and buttons.
 * The views hold no levels of their own: they read the page or chooser each time they paint, so a
 * change becomes visible once update() is called on them. New histogram data arrives through the
 * page's histogramReady callback, which renews just the histograms and the min and max texts,
 * while other changes go through the full refresh. The chooser views pass mouse positions to their
 * chooser, which works out what the drag means.
 */
#include "controller/program/pages/level_page_widget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "controller/support/control_helpers.h"

namespace controller::program {
using namespace pages;

namespace {
constexpr int kHistogramWidth = 256, kHistogramHeight = 75, kChooserWidth = 276, kChooserHeight = 20;
}

HistogramView::HistogramView(const LevelPage& page, bool snapshot, QWidget* parent)
    : QWidget(parent), page_(page), snapshot_(snapshot) {
    setFixedSize(kHistogramWidth, kHistogramHeight);
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Without a snapshot the view stays plain white.
    if (snapshot_ && !page_.SnapshotShown()) return;
    const HistogramRange range = snapshot_ ? page_.SnapshotRange() : page_.LiveRange();
    static const QColor pens[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    // Both ends are clamped because c indexes the three pens. A range of 0 to 5 draws channels 0,
    // 1 and 2; if the first still exceeds the last after clamping, nothing is drawn.
    for (int c = std::clamp(range.first, 0, 2); c <= std::clamp(range.last, 0, 2); ++c) {
        const Histogram& counts = snapshot_ ? page_.SnapshotHistogram(c) : page_.LiveHistogram(c);
        // All channels are given the same maximum, so their curves share one vertical scale and
        // can be compared.
        const auto line = HistogramLine(counts, range.maximum, width(), height());
        QPolygon polygon;
        polygon.reserve(int(line.size()));
        for (const auto& [x, y] : line) polygon << QPoint(x, y);
        painter.setPen(QPen(pens[c], 1));
        painter.drawPolyline(polygon);
    }
}

RangeChooserView::RangeChooserView(ScopeChooser& chooser, QWidget* parent) : QWidget(parent), chooser_(chooser) {
    setFixedSize(kChooserWidth, kChooserHeight);
}

// Qt delivers a resize event before a widget is first shown, so the image exists by the first
// paint. The chooser must learn the width first, since the bar width and the grey values are asked
// from it afterwards. Caching the bar here saves computing it again on every repaint during a
// drag.
void RangeChooserView::resizeEvent(QResizeEvent*) {
    chooser_.SetWidth(width());
    gradient_ = QImage(chooser_.BarWidth(), height() / 2, QImage::Format_RGB32);
    for (int x = 0; x < gradient_.width(); ++x) {
        const int grey = chooser_.GreyAt(x);
        for (int y = 0; y < gradient_.height(); ++y) gradient_.setPixel(x, y, qRgb(grey, grey, grey));
    }
}

void RangeChooserView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(ScopeChooser::kMargin, 0, gradient_);
    // The bar fills the upper half and the markers hang below it. At a height of 20 the bar covers
    // rows 0 to 9 and each triangle has its tip at y = 10, pointing up at its value.
    const int y = height() / 2;
    const int m = ScopeChooser::kMargin;
    auto marker = [&](int value, const QColor& brush) {
        const int x = chooser_.XOf(value);
        painter.setPen(Qt::black);
        painter.setBrush(brush);
        painter.drawPolygon(QPolygon({QPoint(x, y), QPoint(x - m, y + m), QPoint(x + m, y + m)}));
    };
    marker(chooser_.Low(), Qt::black);
    marker(chooser_.High(), Qt::white);
    // Only an input chooser has a gamma marker. It is drawn last, so it lies on top where markers
    // overlap.
    if (auto* input = dynamic_cast<InputScopeChooser*>(&chooser_)) marker(input->GammaPosition(), QColor(85, 85, 85));
}

void RangeChooserView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    chooser_.MouseDown(int(event->position().x()));
}

void RangeChooserView::mouseMoveEvent(QMouseEvent* event) {
    // buttons() holds every pressed button, so the drag moves only while the left one alone is
    // down; with a second button held, moves are ignored.
    if (event->buttons() != Qt::LeftButton) return;
    chooser_.MouseMove(int(event->position().x()));
    update();
}

// Releasing any button ends the drag, not just the left one.
void RangeChooserView::mouseReleaseEvent(QMouseEvent*) { chooser_.MouseUp(); }

LevelPageWidget::LevelPageWidget(LevelPage& page, QWidget* parent) : PageWidget(page, parent), page_(page) {
    // Histograms across the top with their buttons; the choosers under them, the edits beside.
    auto* grid = new QGridLayout(this);
    snapshot_ = add(kSnapshotHistogram, new HistogramView(page, true, this));
    live_ = add(kLiveHistogram, new HistogramView(page, false, this));
    grid->addWidget(snapshot_, 0, 0);
    grid->addWidget(live_, 0, 1);
    auto* side = new QGridLayout;
    auto* copy = add(kCopyButton, new QPushButton(tr("Copy"), this));
    auto* clear = add(kClearButton, new QPushButton(tr("Clear"), this));
    connect(copy, &QPushButton::clicked, this, [this] { page_.CopySnapshot(); });
    connect(clear, &QPushButton::clicked, this, [this] {
        page_.ClearSnapshot();
        // Clearing changes only the page's data; the view has to be told to repaint.
        snapshot_->update();
    });
    side->addWidget(copy, 0, 0, 1, 2);
    side->addWidget(clear, 1, 0, 1, 2);
    side->addWidget(new QLabel(tr("Max:"), this), 2, 0);
    max_ = add(kMaxText, new QLabel(this));
    side->addWidget(max_, 2, 1);
    side->addWidget(new QLabel(tr("Min:"), this), 3, 0);
    min_ = add(kMinText, new QLabel(this));
    side->addWidget(min_, 3, 1);
    grid->addLayout(side, 0, 2);

    auto* choosers = new QVBoxLayout;
    input_ = add(kInputChooser, new RangeChooserView(page.InputChooser(), this));
    output_ = add(kOutputChooser, new RangeChooserView(page.OutputChooser(), this));
    choosers->addWidget(input_);
    choosers->addWidget(output_);
    choosers->addStretch(1);
    grid->addLayout(choosers, 1, 0);

    auto* values = new QGridLayout;
    values->addWidget(add(kChannelLabel, new QLabel(tr("Channel:"), this)), 0, 0);
    channel_ = add(kChannelList, new QComboBox(this));
    // Each item carries its channel value as data, so the handler and refreshValues() work with
    // that value and do not depend on the item order.
    for (const auto& [text, data] : page.ChannelItems()) channel_->addItem(QString::fromStdString(text), data);
    values->addWidget(channel_, 0, 1, 1, 2);
    // activated fires only for a choice made by the user, so setting the index in a refresh does
    // not select the channel again.
    connect(channel_, &QComboBox::activated, this, [this](int item) { page_.SelectChannel(channel_->itemData(item).toInt()); });
    auto_ = add(kAutoLevelCheck, new QCheckBox(tr("Auto Level Adjust"), this));
    connect(auto_, &QCheckBox::clicked, this, [this](bool on) { page_.ClickAutoLevel(on); });
    values->addWidget(auto_, 0, 3, 1, 2);
    values->addWidget(new QLabel(tr("Input:"), this), 1, 0);
    values->addWidget(new QLabel(tr("Output:"), this), 2, 0);
    // The position in this array is the index into edits_, and refreshValues() repeats the same
    // list. Both must be kept in the same order.
    const int32_t ids[5] = {kInputShadowEdit, kInputGammaEdit, kInputHighlightEdit, kOutputShadowEdit, kOutputHighlightEdit};
    for (int i = 0; i < 5; ++i) {
        edits_[size_t(i)] = add(ids[i], new QLineEdit(this));
        edits_[size_t(i)]->setMaxLength(ids[i] == kInputGammaEdit ? 4 : 3);
        edits_[size_t(i)]->setFixedWidth(44);
        // The three input edits take row 1, columns 1 to 3. The output edits take row 2: i = 3
        // goes to column 1 and i = 4 to column 3, which leaves column 2 empty under gamma and
        // lines up shadow with shadow and highlight with highlight.
        values->addWidget(edits_[size_t(i)], i < 3 ? 1 : 2, 1 + (i < 3 ? i : (i == 3 ? 0 : 2)));
        // textEdited fires for typing but not for setText(), so a refresh that fills the edits
        // does not come back as a user change.
        connect(edits_[size_t(i)], &QLineEdit::textEdited, this, [this, id = ids[i]](const QString& text) {
            page_.EditChanged(id, text.toStdString());
            input_->update();
            output_->update();
        });
        // Also emitted when Return is pressed, so the page's focus-lost handling runs then too.
        connect(edits_[size_t(i)], &QLineEdit::editingFinished, this, [this] { page_.EditFocusLost(); });
    }
    auto* reset = add(kResetButton, new QPushButton(tr("Reset"), this));
    connect(reset, &QPushButton::clicked, this, [this] { page_.Reset(); });
    values->addWidget(reset, 2, 3);
    values->addWidget(new QLabel(tr("Option:"), this), 3, 0);
    option_ = add(kOptionList, new QComboBox(this));
    option_->addItems({tr("Apply to data"), tr("Apply to display"), tr("Preview only")});
    connect(option_, &QComboBox::activated, this, [this](int option) { page_.ChooseOption(option); });
    values->addWidget(option_, 3, 1, 1, 4);
    grid->addLayout(values, 1, 1, 1, 2);
    grid->setColumnStretch(3, 1);
    page_.histogramReady = [this] {
        min_->setText(QString::fromStdString(page_.MinText()));
        max_->setText(QString::fromStdString(page_.MaxText()));
        live_->update();
        snapshot_->update();
    };
}

// The callback captures this widget, so it is removed before the page could call it on a destroyed
// object.
LevelPageWidget::~LevelPageWidget() { page_.histogramReady = nullptr; }

void LevelPageWidget::refreshValues() {
    channel_->setCurrentIndex(FindComboItemByData(*channel_, page_.Channel()));
    const int32_t ids[5] = {kInputShadowEdit, kInputGammaEdit, kInputHighlightEdit, kOutputShadowEdit, kOutputHighlightEdit};
    for (int i = 0; i < 5; ++i) {
        const QString text = QString::fromStdString(page_.EditText(ids[i]));
        // setText() moves the cursor to the end, so an edit that already shows the right text is
        // left alone; otherwise a refresh while typing would disturb the user.
        if (edits_[size_t(i)]->text() != text) edits_[size_t(i)]->setText(text);
    }
    option_->setCurrentIndex(page_.Option());
    auto_->setChecked(page_.AutoLevel());
    min_->setText(QString::fromStdString(page_.MinText()));
    max_->setText(QString::fromStdString(page_.MaxText()));
    input_->update();
    output_->update();
    live_->update();
    snapshot_->update();
}

}  // namespace controller::program
