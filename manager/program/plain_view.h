#pragma once
// The view a document shows itself in until the image and movie views exist: the picture at one
// screen pixel per image pixel in a scrolled window, or the movie's current frame. It owns what
// it takes from its document, as those views will.
#include <QImage>
#include <QScrollArea>
#include <memory>

#include "manager/program/core/image_document.h"

namespace manager::app {
class ManagerApp;
}

namespace manager::program {

class PlainView : public QScrollArea, public app::DocumentView {
    Q_OBJECT
public:
    PlainView(app::ManagerApp& application, app::CImageDoc& document, QWidget* parent = nullptr);
    ~PlainView() override;

    app::CImageDoc* Document() const { return document_; }
    // The document is going: the view forgets it (the view itself goes a little later).
    void DetachDocument();
    // The picture as it is painted (tests and screenshots compare it).
    QImage Picture();

    // ---- DocumentView ----
    CImage* ViewImage() override { return image_.get(); }
    void TakeFromDocument() override;
    bool SaveImage(int mode) override;
    // Save under a name and format the user chooses; true when saved.
    bool SaveImageAs();
    bool SaveImageTo(const std::string& path, int format, int bitsPerPixel, int quality) override;
    void DocumentGone() override { document_ = nullptr; }

private:
    class Canvas;
    app::ManagerApp& application_;
    app::CImageDoc* document_;
    std::unique_ptr<CImage> image_;
    std::unique_ptr<CMovieReader> reader_;
    QImage cache_;  // made at the first paint after the image changed
    Canvas* canvas_ = nullptr;
};

}  // namespace manager::program
