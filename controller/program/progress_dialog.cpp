/*
 * Shows the progress of a capture in a modeless dialog and runs the time-lapse schedule beside it.
 * Open resets the display, chooses the layout from the plan's mode and starts a refresh timer; for
 * every mode but a single capture it also starts the ticker. Each timer tick polls the side and
 * the source and rewrites the labels and bars. The stop buttons end the schedule and ask the
 * source to stop, while Close and Hide take the dialog down and may raise the notice about missed
 * pages. The stored mode steers all of these paths, so Open has to run first.
 */
#include "controller/program/progress_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "controller/app/frame_settings.h"
#include "controller/app/progress_texts.h"
#include "controller/support/controller_log.h"

using namespace controller::app;

namespace controller::program {

// Does nothing unless the trigger follows the shutter. The argument is inverted on the way: closed
// 0 passes true, and any other value passes false.
void CameraSeriesSide::SetExcitationShutter(int closed) {
    if (m_triggerFollowsShutter) m_manager.SetExternalTriggerState(app::ExcitationShutterSignals(closed == 0).triggerState);
}

namespace {
constexpr int kRefreshMs = 200;
}

ProgressDialog::ProgressDialog(IProgressSource& source, app::ISeriesSide& side,
                               std::function<void(bool)> enableFrame, QWidget* parent, uint32_t seriesStopBoundMs)
    : QDialog(parent),
      source_(source),
      side_(side),
      ticker_(side, seriesStopBoundMs),
      enableFrame_(std::move(enableFrame)) {
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    series_ = new QLabel(this);
    progressText_ = new QLabel(this);
    capture_ = new QProgressBar(this);
    capture_->setRange(0, 100);
    auto* top = new QHBoxLayout;
    top->addWidget(status_, 1);
    top->addWidget(series_);
    layout->addLayout(top);
    layout->addWidget(capture_);
    layout->addWidget(progressText_);

    recordingBox_ = new QWidget(this);
    auto* grid = new QGridLayout(recordingBox_);
    buffer_ = new QProgressBar(recordingBox_);
    buffer_->setRange(0, 100);
    bufferPercent_ = new QLabel(recordingBox_);
    bufferSize_ = new QLabel(recordingBox_);
    frames_ = new QLabel(recordingBox_);
    lost_ = new QLabel(recordingBox_);
    recordSize_ = new QLabel(recordingBox_);
    grid->addWidget(buffer_, 0, 0, 1, 2);
    grid->addWidget(bufferPercent_, 1, 0);
    grid->addWidget(bufferSize_, 1, 1);
    grid->addWidget(frames_, 2, 0);
    grid->addWidget(lost_, 2, 1);
    grid->addWidget(recordSize_, 3, 0);
    // Qt reads a single ampersand in a button text as a shortcut marker; the doubled one shows as
    // one "&".
    discard_ = new QPushButton(tr("Cancel && discard capture progress"), recordingBox_);
    keep_ = new QPushButton(tr("Cancel && save capture progress"), recordingBox_);
    grid->addWidget(discard_, 4, 0);
    grid->addWidget(keep_, 4, 1);
    layout->addWidget(recordingBox_);

    cancel_ = new QPushButton(tr("Cancel"), this);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    // Only the discard button passes 1. Cancel and keep both pass 0, so they take the same path
    // and differ only in the layout that shows them.
    connect(cancel_, &QPushButton::clicked, this, [this] { stopCapture(0); });
    connect(discard_, &QPushButton::clicked, this, [this] { stopCapture(1); });
    connect(keep_, &QPushButton::clicked, this, [this] { stopCapture(0); });

    notice_ = new TimeLapseMessageDialog(this);
    // The main frame stays disabled while the notice is open; confirming it is what enables the
    // frame again.
    notice_->confirmed = [this] {
        if (enableFrame_) enableFrame_(true);
    };
    setRecordingLayout(false);
}

// The schedule's thread calls into side_, which the dialog merely references, so it is stopped
// before the members go.
ProgressDialog::~ProgressDialog() { ticker_.Stop(); }

// Exactly one set of stop buttons is shown. Enabling discard and keep here also undoes the
// disabling in stopCapture, so each newly opened recording can be stopped again.
void ProgressDialog::setRecordingLayout(bool recording) {
    recordingBox_->setVisible(recording);
    cancel_->setVisible(!recording);
    discard_->setEnabled(recording);
    keep_->setEnabled(recording);
    adjustSize();
}

void ProgressDialog::stopCapture(int discard) {
    // A recording takes one stop choice: with both buttons off, a second click cannot send a
    // contradicting discard or save.
    if (mode_ == kSeriesRecording) {
        discard_->setEnabled(false);
        keep_->setEnabled(false);
    }
    // The schedule ends first, so that it cannot start its next image after the current capture
    // has been stopped.
    ticker_.Stop();
    if (!source_.StopCapture(discard)) WriteLog(1, "The capture could not be stopped.");
}

// The old schedule is stopped and cleared before anything else, so its counts do not show up in
// the new capture. mode_ must be set before the layout and the ticker are chosen from it.
void ProgressDialog::Open(const SeriesPlan& plan) {
    ticker_.Stop();
    ticker_.Clear();
    mode_ = plan.mode;
    status_->setText(tr("Standby"));
    series_->clear();
    progressText_->clear();
    for (QLabel* label : {bufferPercent_, bufferSize_, frames_, lost_, recordSize_}) label->clear();
    setRecordingLayout(mode_ == kSeriesRecording);
    // An id of 0 means no timer runs. Opening again without closing keeps the running timer
    // instead of adding a second one.
    if (refreshTimer_ == 0) refreshTimer_ = startTimer(kRefreshMs);
    if (mode_ != kSeriesSingle && !ticker_.Start(plan)) WriteLog(1, "The time-lapse schedule could not start.");
    if (enableFrame_) enableFrame_(false);
    capture_->setValue(0);
    buffer_->setValue(0);
    // Centres the dialog on the parent's window. A window at (100, 100) of 800 x 600 has its
    // centre at (499, 399); a 300 x 200 dialog has (149, 99), so it moves to (350, 300).
    if (parentWidget() != nullptr) move(parentWidget()->window()->geometry().center() - rect().center());
    show();
}

// Needs the schedule's content, so it has to run before ticker_.Clear(). Without missed pages the
// frame is enabled at once; otherwise it is disabled until the notice is confirmed.
void ProgressDialog::showMissedNotice() {
    const std::string text = ticker_.With([](const TimeLapseSchedule& s) { return s.MissedPagesNotice(); });
    if (text.empty()) {
        if (enableFrame_) enableFrame_(true);
        return;
    }
    if (enableFrame_) enableFrame_(false);
    notice_->ShowTimeLapseMessage(QString::fromStdString(text));
}

void ProgressDialog::Close() {
    if (refreshTimer_ != 0) killTimer(refreshTimer_);
    refreshTimer_ = 0;
    if (enableFrame_) enableFrame_(true);
    hide();
    // The ticker stops before the notice is built, so the list of missed pages no longer changes
    // while it is read.
    if (mode_ != kSeriesSingle) ticker_.Stop();
    if (mode_ == kSeriesTimeLapse || mode_ == kSeriesTimeLapseMovie) {
        showMissedNotice();
        ticker_.Clear();
    }
}

void ProgressDialog::Hide() {
    // After Close the dialog is already hidden, so a following Hide returns here and does not
    // raise the notice a second time.
    if (!isVisible()) return;
    hide();
    if (refreshTimer_ != 0) killTimer(refreshTimer_);
    refreshTimer_ = 0;
    if (mode_ != kSeriesSingle) ticker_.Stop();
    if (mode_ == kSeriesTimeLapse || mode_ == kSeriesTimeLapseMovie) showMissedNotice();
}

void ProgressDialog::SetStatusText(const QString& text) {
    status_->setText(text);
    const auto [done, total] =
        ticker_.With([](const TimeLapseSchedule& s) { return std::pair{s.CountDone(), s.TotalCount()}; });
    if (mode_ == kSeriesTimeLapse || mode_ == kSeriesTimeLapseMovie)
        series_->setText(QString::fromStdString(SeriesCounterText(done, total)));
}

void ProgressDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == refreshTimer_) Refresh();
}

void ProgressDialog::Refresh() {
    // While nothing is captured, as between two time-lapse images, only the status changes; the
    // bars and the other texts keep their last values.
    if (!side_.IsCapturing()) {
        status_->setText(tr("Standby"));
        return;
    }
    if (mode_ == kSeriesRecording) {
        uint32_t elapsed = 0, total = 0, used = 0, size = 0;
        source_.RecordProgress(&elapsed, &total, &used, &size);
        const RecordProgressTexts texts = FormatRecordProgress(elapsed, total, used, size);
        progressText_->setText(QString::fromStdString(texts.progress + " " + texts.elapsed));
        bufferPercent_->setText(QString::fromStdString(texts.bufferUse));
        bufferSize_->setText(QString::fromStdString(texts.bufferSize));
        capture_->setValue(ProgressBarValue(texts.percent));
        buffer_->setValue(ProgressBarValue(texts.bufferPercent));
        uint32_t frames = 0, lost = 0;
        uint64_t bytes = 0;
        source_.RecordState(&frames, &lost, &bytes);
        frames_->setText(QString::number(frames));
        lost_->setText(QString::number(lost));
        // Whole units of 1024 bytes, rounded down: 1,048,576 bytes show as 1024, and 1023 bytes as
        // 0.
        recordSize_->setText(QString::number(bytes / 1024u));
        return;
    }
    int32_t percent = 0, done = 0, total = 0;
    source_.CaptureProgress(&percent, &done, &total);
    const auto [seriesDone, seriesTotal] =
        ticker_.With([](const TimeLapseSchedule& s) { return std::pair{s.CountDone(), s.TotalCount()}; });
    const CaptureProgressTexts texts = FormatCaptureProgress(percent, done, total, seriesDone, seriesTotal);
    progressText_->setText(QString::fromStdString(texts.progress));
    series_->setText(QString::fromStdString(texts.seriesCounter));
    capture_->setValue(ProgressBarValue(texts.percent));
}

}  // namespace controller::program
