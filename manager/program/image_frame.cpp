/*
 * Wraps a document's view in a child window and, for image documents, keeps a place for the level
 * bar below it. The frame stores no document pointer of its own but asks the view, so detaching
 * the view is enough to make Document() return null. Closing is left to the application.
 */
#include "manager/program/image_frame.h"

#include <QCloseEvent>
#include <QFrame>
#include <QVBoxLayout>

#include "manager/program/core/manager_app.h"
#include "manager/program/plain_view.h"

namespace manager::program {

ImageFrame::ImageFrame(app::ManagerApp& application, app::CImageDoc& document, bool levelBarShown, QWidget* parent)
    : QMdiSubWindow(parent), application_(application), levelBarShown_(levelBarShown) {
    setObjectName(document.Kind() == app::DocumentKind::Movie ? "MovieFrame" : "ImageFrame");
    // Qt must not delete the frame on close, since the application removes it together with its
    // document.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new PlainView(application, document, body);
    layout->addWidget(view_, 1);
    if (document.Kind() == app::DocumentKind::Image) {
        levelBarPlace_ = new QFrame(body);
        levelBarPlace_->setObjectName("LevelBarPlace");
        layout->addWidget(levelBarPlace_);
        levelBarPlace_->setVisible(levelBarShown_);
    }
    setWidget(body);
    RefreshTitle();
}

ImageFrame::~ImageFrame() = default;

app::CImageDoc* ImageFrame::Document() const { return view_ ? view_->Document() : nullptr; }

void ImageFrame::RefreshTitle() {
    if (app::CImageDoc* document = Document()) setWindowTitle(QString::fromStdString(document->Title()));
}

void ImageFrame::ToggleLevelBar() {
    if (!levelBarPlace_) return;
    levelBarShown_ = !levelBarShown_;
    levelBarPlace_->setVisible(levelBarShown_);
    // A maximized frame keeps its size. The minimum set next stops the user from narrowing the
    // frame below 330 while the bar shows; 0 lifts that limit again.
    if (levelBarShown_ && !isMaximized() && width() < kMinWidthWithBar) resize(kMinWidthWithBar, height());
    setMinimumWidth(levelBarShown_ ? kMinWidthWithBar : 0);
}

void ImageFrame::DetachDocument() {
    if (view_) view_->DetachDocument();
}

void ImageFrame::closeEvent(QCloseEvent* event) {
    // The document decides: the save question, a refused close of a pre-capture image. When it
    // closes, the application removes this frame with it.
    event->ignore();
    app::CImageDoc* document = Document();
    // When SaveModified() returns false, document and frame stay. CloseDocument() comes last
    // because the frame may go with it.
    if (document && application_.SaveModified(*document)) application_.CloseDocument(*document);
}

}  // namespace manager::program
