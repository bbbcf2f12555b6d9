#pragma once
// Undoable edits of an image. A view runs Do, keeps the command, and runs Undo and Do again for
// undo and redo. Commands that replace the image work on the view's image slot.
#include <functional>
#include <memory>

#include "manager/image/drawers.h"
#include "manager/image/tiff16_image.h"

namespace manager {

using ImageSlot = std::unique_ptr<CImage>;

class CCommand {
public:
    enum State { kDead = 0, kReady = 1, kDone = 2 };
    CCommand() = default;
    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;
    virtual ~CCommand() = default;
    virtual bool Do() = 0;
    virtual bool Undo() = 0;
    virtual int SetState(int state) {
        const int old = state_;
        state_ = state;
        return old;
    }
    virtual bool CanDo() const { return state_ == kReady; }
    virtual bool CanUndo() const { return state_ == kDone; }
    int GetState() const { return state_; }

protected:
    int state_ = kDead;
};

class CImageCombineCommand : public CCommand {
public:
    CImageCombineCommand(CImage* image, int x, int y, CImage* source);
    bool Do() override;
    bool Undo() override;

private:
    CImage* image_;
    CImage* source_;  // not owned
    int x_, y_;
    RECT area_{};
    std::unique_ptr<CImage> backup_;
    std::unique_ptr<CImage> undone_;
};

class CImageCropCommand : public CCommand {
public:
    CImageCropCommand(ImageSlot* slot, RECT* selection);
    bool Do() override;
    bool Undo() override;

private:
    ImageSlot* slot_;
    RECT* selection_;
    RECT rect_;
    std::unique_ptr<CImage> old_;
};

class CImageFillRectCommand : public CCommand {
public:
    CImageFillRectCommand(CImage* image, const RECT& rect, COLORREF color);
    bool Do() override;
    bool Undo() override;

private:
    CImage* image_;
    RECT rect_;
    RECT area_{};
    COLORREF color_;
    std::unique_ptr<CImage> backup_;
};

class CImageLevelAdjustCommand : public CCommand {
public:
    CImageLevelAdjustCommand(ImageSlot* slot, AdjustBarValues* bar);
    bool Do() override;
    bool Undo() override;

private:
    void RestoreBar();
    ImageSlot* slot_;
    AdjustBarValues* bar_;
    double black_[4], gamma_[4], white_[4];
    CLevelAdjustingImageDrawer drawer_;
    std::unique_ptr<CImage> old_;
};

class CImageMode16bitCommand : public CCommand {
public:
    explicit CImageMode16bitCommand(ImageSlot* slot);
    bool Do() override;
    bool Undo() override;

private:
    ImageSlot* slot_;
};

class CImageMode8bitCommand : public CCommand {
public:
    explicit CImageMode8bitCommand(ImageSlot* slot);
    bool Do() override;
    bool Undo() override;

private:
    ImageSlot* slot_;
    std::unique_ptr<CTiff16Image> sixteen_;
};

class CImageModeColorCommand : public CCommand {
public:
    CImageModeColorCommand(ImageSlot* slot, int mode);
    bool Do() override;
    bool Undo() override;

private:
    ImageSlot* slot_;
    int mode_;
    std::unique_ptr<CImage> backup_;
};

class CImageResizeCommand : public CCommand {
public:
    CImageResizeCommand(ImageSlot* slot, int width, int height, int method);
    bool Do() override;
    bool Undo() override;

private:
    ImageSlot* slot_;
    int width_, height_, method_;
    std::unique_ptr<CImage> old_;
};

class CImageResolutionCommand : public CCommand {
public:
    // `annotations` gives every annotation of the view the new resolution.
    CImageResolutionCommand(ImageSlot* slot, int dpi, std::function<void(int)> annotations);
    bool Do() override;
    bool Undo() override;

private:
    ImageSlot* slot_;
    int dpi_;
    int old_ = 0;
    std::function<void(int)> annotations_;
};

// Brings a pasted image to the target's colour mode and bit depth.
bool AdaptToTarget(ImageSlot& clip, CImage* target);

// What a paste needs of the image view: its document's clipboard image, its image, the floating
// picture and rectangle, its scroll position and zoom, its selection and the main frame's tool.
class PasteView {
public:
    virtual ~PasteView() = default;
    virtual std::unique_ptr<CImage> ClipboardImage() = 0;
    virtual CImage* Image() = 0;
    virtual ImageSlot& FloatingPicture() = 0;
    virtual RECT& FloatingRect() = 0;
    virtual RECT& Selection() = 0;
    virtual int ScrollX() const = 0;
    virtual int ScrollY() const = 0;
    virtual double Zoom() const = 0;
    virtual void SelectTool() = 0;
};

class CImagePastingCommand : public CCommand {
public:
    explicit CImagePastingCommand(PasteView* view);
    bool Do() override;
    bool Undo() override;

private:
    PasteView* view_;
    ImageSlot clip_;  // the clipboard image, adapted once
};

}  // namespace manager
