#pragma once
// The child frame of a document inside the main frame: the document's view above the place of
// the level-adjustment bar (image documents), which command 32888 shows or hides.
#include <QMdiSubWindow>

#include "manager/program/core/image_document.h"

namespace manager::app {
class ManagerApp;
}

namespace manager::program {

class PlainView;

class ImageFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // `levelBarShown` is the main frame's "Display Level Adjustment Bar by default".
    ImageFrame(app::ManagerApp& application, app::CImageDoc& document, bool levelBarShown, QWidget* parent = nullptr);
    ~ImageFrame() override;

    // The document shown, null once it has gone.
    app::CImageDoc* Document() const;
    PlainView* View() const { return view_; }
    // Where the level-adjustment bar goes (image documents only; null for movies).
    QWidget* LevelBarPlace() const { return levelBarPlace_; }
    bool LevelBarShown() const { return levelBarShown_; }
    void ToggleLevelBar();
    // The document is going: the frame no longer refers to it.
    void DetachDocument();
    void RefreshTitle();

    static constexpr int kMinWidthWithBar = 330;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    app::ManagerApp& application_;
    PlainView* view_ = nullptr;
    QWidget* levelBarPlace_ = nullptr;
    bool levelBarShown_ = true;
};

}  // namespace manager::program
