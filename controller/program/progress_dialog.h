#pragma once
// The modeless capture progress dialog: progress texts refreshed on the user-interface thread,
// the time-lapse schedule on its own ticker, and the notice dialog it owns.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <memory>

#include "controller/app/series_ticker.h"
#include "controller/core/camera_manager.h"
#include "controller/program/notice_dialogs.h"

namespace controller::program {

// The schedule's side over the camera manager. Called from the ticker's thread: it reads the
// manager's atomic flags and starts captures the way the capture page does.
// The progress values and the stop the dialog reads from the camera manager.
class IProgressSource {
public:
    virtual ~IProgressSource() = default;
    virtual void CaptureProgress(int32_t* percent, int32_t* done, int32_t* total) = 0;
    virtual void RecordProgress(uint32_t* elapsedMs, uint32_t* totalMs, uint32_t* used, uint32_t* size) = 0;
    virtual void RecordState(uint32_t* frames, uint32_t* lost, uint64_t* bytes) = 0;
    virtual bool StopCapture(int discard) = 0;
};

class CameraSeriesSide : public app::ISeriesSide, public IProgressSource {
public:
    CameraSeriesSide(CCameraManager& manager, ICameraManagerHost& host, bool triggerFollowsShutter)
        : m_manager(manager), m_host(host), m_triggerFollowsShutter(triggerFollowsShutter) {}
    bool IsCapturing() override { return m_manager.IsCaptureRunning() != 0; }
    bool StopRequested() override { return m_manager.StopRequested() != 0; }
    void RequestStop() override { m_manager.SetStopRequested(1); }
    // The schedule's kind (first, middle, last image, recording) is the capture's mode; what is
    // captured (stills, a time-lapse movie, a recording) stays as the capture's start chose it.
    bool StartCapture(int kind) override { return m_manager.StartCapture(0, 0, 0, 0, kind, -1) != 0; }
    void SetExcitationShutter(int closed) override;
    void StopLiveView() override { m_host.SetPreviewState(0, 0, 0); }
    void CaptureProgress(int32_t* percent, int32_t* done, int32_t* total) override {
        m_manager.GetCaptureProgress(percent, done, total);
    }
    void RecordProgress(uint32_t* elapsedMs, uint32_t* totalMs, uint32_t* used, uint32_t* size) override {
        m_manager.GetRecordProgress(elapsedMs, totalMs, used, size);
    }
    void RecordState(uint32_t* frames, uint32_t* lost, uint64_t* bytes) override {
        m_manager.GetRecordState(frames, lost, bytes);
    }
    bool StopCapture(int discard) override { return m_manager.StopCapture(0, discard) != 0; }

private:
    CCameraManager& m_manager;
    ICameraManagerHost& m_host;
    bool m_triggerFollowsShutter;
};

class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    // The progress values come from `source`; `side` runs the schedule; `enableFrame` enables or
    // disables the main frame around a capture; `seriesStopBoundMs` bounds the wait for the
    // schedule's thread to stop.
    ProgressDialog(IProgressSource& source, app::ISeriesSide& side, std::function<void(bool)> enableFrame,
                   QWidget* parent = nullptr, uint32_t seriesStopBoundMs = app::SeriesTicker::kStopBoundMs);
    ~ProgressDialog() override;

    // Start of a capture: `plan.mode` 0 single capture, 1 and 2 time-lapse, 3 recording.
    void Open(const app::SeriesPlan& plan);
    void Close();
    void Hide();
    void Refresh();
    void SetStatusText(const QString& text);

    QString StatusText() const { return status_->text(); }
    QString ProgressText() const { return progressText_->text(); }
    QString SeriesText() const { return series_->text(); }
    TimeLapseMessageDialog* Notice() const { return notice_; }
    app::SeriesTicker& Ticker() { return ticker_; }

private:
    void setRecordingLayout(bool recording);
    void showMissedNotice();
    void stopCapture(int discard);

    IProgressSource& source_;
    app::ISeriesSide& side_;
    app::SeriesTicker ticker_;
    std::function<void(bool)> enableFrame_;
    int mode_ = 0;
    int refreshTimer_ = 0;
    TimeLapseMessageDialog* notice_ = nullptr;
    QProgressBar* capture_ = nullptr;
    QProgressBar* buffer_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* series_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* bufferPercent_ = nullptr;
    QLabel* bufferSize_ = nullptr;
    QLabel* frames_ = nullptr;
    QLabel* lost_ = nullptr;
    QLabel* recordSize_ = nullptr;
    QWidget* recordingBox_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* keep_ = nullptr;

protected:
    void timerEvent(QTimerEvent* event) override;
};

}  // namespace controller::program
