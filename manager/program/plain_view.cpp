/*
 * Shows a document's image or movie frame in a scroll area and saves the image. TakeFromDocument
 * moves the picture's ownership out of the document and sizes the canvas; the next paint calls
 * Picture(), which draws once into a cache that later paints copy from. Saving starts in
 * SaveImage, goes through SaveImageAs when the user has to choose a file, and ends in SaveImageTo.
 * The view registers with its document on construction and has to be detached before either of
 * them goes away.
 */
#include "manager/program/plain_view.h"

#include <QPainter>
#include <QPaintEvent>

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include "manager/image/file_formats.h"
#include "manager/image/save_support.h"
#include "manager/program/core/manager_app.h"
#include "manager/program/core/save_formats.h"
#include "manager/program/save_as_dialog.h"

namespace manager::program {

// The scrolled widget: the size of the picture, painted from the view's cache.
class PlainView::Canvas : public QWidget {
public:
    explicit Canvas(PlainView& view) : QWidget(&view), view_(view) { setObjectName("PlainViewCanvas"); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        // Picture() returns by value; the reference keeps that temporary alive for the whole
        // paint, and QImage shares its pixels, so nothing large is copied.
        const QImage& picture = view_.Picture();
        if (picture.isNull()) return;
        // The same rectangle serves as target and source, which keeps the scale at one to one and
        // repaints just the exposed part.
        painter.drawImage(event->rect(), picture, event->rect());
    }

private:
    PlainView& view_;
};

// The canvas is made before the view registers, because TakeFromDocument resizes canvas_ without
// checking it.
PlainView::PlainView(app::ManagerApp& application, app::CImageDoc& document, QWidget* parent)
    : QScrollArea(parent), application_(application), document_(&document) {
    setObjectName("PlainView");
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignCenter);
    canvas_ = new Canvas(*this);
    setWidget(canvas_);
    document_->AddView(this);
}

// Deregisters first, so that the document holds no pointer to a dying view, then stops the reader
// while it still exists; the members are freed after this body.
PlainView::~PlainView() {
    DetachDocument();
    if (reader_) reader_->Stop();
}

// May be called repeatedly: the second call finds null and does nothing. DocumentGone clears the
// pointer without calling RemoveView.
void PlainView::DetachDocument() {
    if (document_) document_->RemoveView(this);
    document_ = nullptr;
}

void PlainView::TakeFromDocument() {
    if (!document_) return;
    // What the view already holds is replaced only if the document hands over something new; a
    // null result keeps the old image or reader.
    if (auto image = document_->DetachImage()) image_ = std::move(image);
    if (auto reader = document_->DetachMovieReader()) reader_ = std::move(reader);
    cache_ = QImage();
    QSize size;
    // An image wins over a reader when both are held, here and in Picture(). With neither, the
    // size stays invalid, the canvas is empty and Picture() returns a null image.
    if (image_) size = QSize(image_->GetWidth(), image_->GetHeight());
    else if (reader_) size = QSize(reader_->GetFrameSize().cx, reader_->GetFrameSize().cy);
    canvas_->resize(size);
    canvas_->update();
}

QImage PlainView::Picture() {
    if (!cache_.isNull()) return cache_;
    const QSize size = canvas_->size();
    // An empty size would give a null QImage, which a painter cannot draw on.
    if (size.isEmpty()) return cache_;
    cache_ = QImage(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels; the grey shows wherever the drawing leaves gaps.
    cache_.fill(Qt::gray);
    QPainter painter(&cache_);
    if (image_) image_->Draw(&painter, nullptr, nullptr, nullptr, nullptr);
    else if (reader_) reader_->Draw(&painter, QRect(QPoint(0, 0), size), 1);
    return cache_;
}

bool PlainView::SaveImage(int /*mode*/) {
    if (!image_ || !document_) return false;
    CFileItem* entry = document_->GetFileItem();
    const int format = document_->GetFormat();
    // Saving in place needs a file to go back to and a format that can hold this depth and colour
    // mode; failing either, the user is asked.
    if (!entry || entry->GetPathName().empty() ||
        !app::CanSaveInPlace(format, image_->GetBitsPerPixel(), image_->GetColorMode()))
        return SaveImageAs();
    // A copy: the save gives the document a new entry, and with it a new path text.
    const std::string path = entry->GetPathName();
    return SaveImageTo(path, format, image_->GetBitsPerPixel(), 2);
}

bool PlainView::SaveImageAs() {
    if (!image_ || !document_) return false;
    app::ManagerOptions& options = application_.Options();
    CFileItem* entry = document_->GetFileItem();
    const QString name = QString::fromStdString(entry && !entry->GetPathName().empty() ? entry->GetFileName()
                                                                                       : document_->Title());
    SaveAsDialog dialog(image_->GetColorMode(), image_->GetBitsPerPixel(), image_->GetImageKind() == kImageKindMultiTiff,
                        name, QString::fromStdString(options.initialDirectory), options.filterFormat,
                        application_.Folders().SettingsFile(), this);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        // Cancelling also returns false, so the save error is cleared to let it be told apart from
        // a failed save.
        SetSaveError(kSaveErrorNone, std::nullopt);
        return false;
    }
    const std::string path = dialog.selectedFiles().first().toStdString();
    // Format and folder are remembered before the save runs, so they stay chosen even if it fails.
    options.filterFormat = dialog.FormatCode();
    options.initialDirectory = QFileInfo(dialog.selectedFiles().first()).absolutePath().toStdString();
    // Has to be looked up before saving: afterwards it could not be known whether the file was
    // there already. After a failure only a file that was not there before is removed.
    const bool existed = QFileInfo::exists(dialog.selectedFiles().first());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = SaveImageTo(path, dialog.FormatCode(), dialog.Bits(), dialog.Quality());
    QApplication::restoreOverrideCursor();
    if (saved) {
        application_.AddRecentFile(path);
        return true;
    }
    if (!existed) QFile::remove(dialog.selectedFiles().first());
    return false;
}

bool PlainView::SaveImageTo(const std::string& path, int format, int bitsPerPixel, int quality) {
    if (!image_ || !document_) return false;
    const bool saved = app::SaveImageToPath(application_, *document_, *image_, path, format, bitsPerPixel, quality);
    // The next paint then draws the image afresh; after a failed save the cache stays.
    if (saved) cache_ = QImage();
    return saved;
}

}  // namespace manager::program
