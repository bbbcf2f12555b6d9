/*
 * Carries out edits on an image so that they can be undone and redone, with the state in CCommand
 * as the gate. A constructor given usable arguments sets kReady; Do needs kReady and ends in
 * kDone, Undo needs kDone and goes back to kReady, so the two alternate. Combine and fill change
 * pixels in place and save just the touched area, while crop, resize, levels and depth changes
 * swap another image into the slot. A paste puts a floating picture in the view, after
 * AdaptToTarget has fitted the clipboard image to the image in the view.
 */
#include "manager/image/commands.h"

#include "manager/image/multi_tiff_image.h"

namespace manager {

namespace {

// The part of `rect` inside the image: what CopyArea copies and where it goes back.
bool Inside(CImage* image, const RECT& rect, RECT& out) {
    // Clipping moves the corner as well as the size: a rect of -10,5,30,35 on a 100 by 100 image
    // gives 0,5,30,35. A null image or a rect without overlap gives false, and the callers stop
    // before changing a pixel.
    return image && IntersectRect(out, rect, RECT{0, 0, image->GetWidth(), image->GetHeight()});
}

}  // namespace

// ---- combine ----

CImageCombineCommand::CImageCombineCommand(CImage* image, int x, int y, CImage* source)
    : image_(image), source_(source), x_(x), y_(y) {
    // With either pointer null the state stays kDead, so Do returns at CanDo and never
    // dereferences it.
    if (image && source) state_ = kReady;
}

// The first run pastes source_ at x_, y_; a redo pastes the pixels that Undo saved. Both read the
// size of source_, so the source has to outlive the command.
bool CImageCombineCommand::Do() {
    if (!CanDo()) return false;
    if (!Inside(image_, RECT{x_, y_, x_ + source_->GetWidth(), y_ + source_->GetHeight()}, area_)) return false;
    // Copied before the paste overwrites these pixels, and kept in a local so that a failed paste
    // leaves the command ready with no stale backup.
    std::unique_ptr<CImage> backup(image_->CopyArea(&area_));
    if (!backup) return false;
    bool pasted;
    if (undone_) {
        // undone_ holds just the clipped area, so it goes back at the corner of area_; x_ and y_
        // may lie outside the image.
        pasted = image_->PasteImage(area_.left, area_.top, undone_.get());
        undone_.reset();
    } else {
        pasted = image_->PasteImage(x_, y_, source_);
    }
    if (!pasted) return false;
    backup_ = std::move(backup);
    state_ = kDone;
    return true;
}

bool CImageCombineCommand::Undo() {
    if (!CanUndo()) return false;
    // The combined pixels have to be saved before the backup covers them, since the next Do pastes
    // them.
    undone_.reset(image_->CopyArea(&area_));
    if (backup_) image_->PasteImage(area_.left, area_.top, backup_.get());
    backup_.reset();
    state_ = kReady;
    return true;
}

// ---- crop ----

CImageCropCommand::CImageCropCommand(ImageSlot* slot, RECT* selection)
    : slot_(slot), selection_(selection), rect_(selection ? *selection : RECT{}) {
    if (slot && *slot && selection) state_ = kReady;
}

// Swaps in a copy of the selected area and keeps the whole former image in old_, so Undo is a move
// and needs no pixel work. rect_ was copied in the constructor, so a redo crops the same area even
// if the selection has changed since.
bool CImageCropCommand::Do() {
    if (!CanDo()) return false;
    std::unique_ptr<CImage> cropped((*slot_)->CopyArea(&rect_));
    if (!cropped) return false;
    old_ = std::move(*slot_);
    *slot_ = std::move(cropped);
    state_ = kDone;
    return true;
}

// Destroys the cropped image and gives the selection back the rectangle that was cropped, so
// selection_ must still be valid here.
bool CImageCropCommand::Undo() {
    if (!CanUndo()) return false;
    *slot_ = std::move(old_);
    *selection_ = rect_;
    state_ = kReady;
    return true;
}

// ---- fill ----

CImageFillRectCommand::CImageFillRectCommand(CImage* image, const RECT& rect, COLORREF color)
    : image_(image), rect_(rect), color_(color) {
    if (image) state_ = kReady;
}

bool CImageFillRectCommand::Do() {
    // The backup covers area_, the part of rect_ within the image. A rectangle wholly outside is
    // refused here, with the state still kReady.
    if (!CanDo() || !Inside(image_, rect_, area_)) return false;
    std::unique_ptr<CImage> backup(image_->CopyArea(&area_));
    if (!backup || !image_->FillRect(&rect_, color_)) return false;
    backup_ = std::move(backup);
    state_ = kDone;
    return true;
}

bool CImageFillRectCommand::Undo() {
    if (!CanUndo()) return false;
    if (backup_) image_->PasteImage(area_.left, area_.top, backup_.get());
    backup_.reset();
    state_ = kReady;
    return true;
}

// ---- level adjustment ----

CImageLevelAdjustCommand::CImageLevelAdjustCommand(ImageSlot* slot, AdjustBarValues* bar) : slot_(slot), bar_(bar) {
    // Returning here leaves the level arrays unset, which is harmless because the kDead state
    // keeps Do and Undo from reading them.
    if (!slot || !bar) return;
    // The levels are captured now because Do resets the bar; a redo must apply the values of this
    // moment, whatever the bar shows by then.
    for (int k = 0; k < 4; ++k) {
        black_[k] = bar->GetBlackLevel(k);
        gamma_[k] = bar->GetGamma(k);
        white_[k] = bar->GetWhiteLevel(k);
    }
    drawer_.SetAdjustBar(bar);
    if (*slot) state_ = kReady;
}

void CImageLevelAdjustCommand::RestoreBar() {
    for (int k = 0; k < 4; ++k) {
        bar_->SetBlackLevel(k, black_[k]);
        bar_->SetWhiteLevel(k, white_[k]);
        bar_->SetGamma(k, gamma_[k]);
    }
}

// The drawer was given the bar in the constructor, so the captured levels go back into the bar
// before the adjusted image is made. If making it fails, the slot is unchanged and the bar keeps
// those levels.
bool CImageLevelAdjustCommand::Do() {
    if (!CanDo()) return false;
    RestoreBar();
    std::unique_ptr<CImage> adjusted(drawer_.CreateAdjustedImage(slot_->get(), nullptr, nullptr));
    if (!adjusted) return false;
    // Has to run before the move below, while the slot still holds the image that knows the path.
    adjusted->SetPathName((*slot_)->GetPathName());
    old_ = std::move(*slot_);
    *slot_ = std::move(adjusted);
    // The levels are now part of the pixels; left in the bar they could be applied a second time.
    bar_->ResetAllChannels();
    state_ = kDone;
    return true;
}

bool CImageLevelAdjustCommand::Undo() {
    if (!CanUndo()) return false;
    *slot_ = std::move(old_);
    RestoreBar();
    state_ = kReady;
    return true;
}

// ---- 8 and 16 bits ----

CImageMode16bitCommand::CImageMode16bitCommand(ImageSlot* slot) : slot_(slot) {
    if (slot && *slot) state_ = kReady;
}

bool CImageMode16bitCommand::Do() {
    if (!CanDo()) return false;
    auto* eight = dynamic_cast<CLeadImage*>(slot_->get());
    if (!eight) return false;
    auto sixteen = std::make_unique<CTiff16Image>();
    // On failure the slot still owns the 8-bit image. On success ownership has passed to the
    // 16-bit image, so the slot must release its pointer before the assignment, which would
    // otherwise delete it.
    if (!sixteen->CreateFrom8Bit(eight)) return false;
    (void)slot_->release();  // the 8-bit image now lives on as the display image
    *slot_ = std::move(sixteen);
    state_ = kDone;
    return true;
}

bool CImageMode16bitCommand::Undo() {
    if (!CanUndo()) return false;
    auto* sixteen = dynamic_cast<CTiff16Image*>(slot_->get());
    if (!sixteen) return false;
    // The display image is detached first because assigning the slot destroys the 16-bit image.
    // Nothing of the 16-bit image is kept; a redo builds it again from the 8-bit one.
    std::unique_ptr<CImage> eight(sixteen->DetachDisplayImage());
    *slot_ = std::move(eight);
    state_ = kReady;
    return true;
}

CImageMode8bitCommand::CImageMode8bitCommand(ImageSlot* slot) : slot_(slot) {
    if (slot && *slot) state_ = kReady;
}

bool CImageMode8bitCommand::Do() {
    if (!CanDo()) return false;
    auto* sixteen = dynamic_cast<CTiff16Image*>(slot_->get());
    // Without a display image there would be nothing to put in the slot, so this is checked before
    // anything is detached.
    if (!sixteen || !sixteen->GetDisplayImage()) return false;
    std::unique_ptr<CImage> eight(sixteen->DetachDisplayImage());
    // The 16-bit image is kept whole, so Undo brings back its full depth and not a widened 8-bit
    // copy.
    sixteen_.reset(static_cast<CTiff16Image*>(slot_->release()));
    *slot_ = std::move(eight);
    state_ = kDone;
    return true;
}

bool CImageMode8bitCommand::Undo() {
    if (!CanUndo()) return false;
    // Ownership returns in the reverse order: the slot gives its image back as the display image,
    // then takes the 16-bit one. The cast relies on the slot still holding the image Do put there.
    sixteen_->SetDisplayImage(static_cast<CLeadImage*>(slot_->release()));
    *slot_ = std::move(sixteen_);
    state_ = kReady;
    return true;
}

// ---- colour mode ----

CImageModeColorCommand::CImageModeColorCommand(ImageSlot* slot, int mode) : slot_(slot), mode_(mode) {
    if (slot && *slot && mode >= kColorModeGrey && mode <= kColorModeRgb) state_ = kReady;
}

bool CImageModeColorCommand::Do() {
    if (!CanDo() || (*slot_)->GetColorMode() == mode_) return false;
    // The conversions below work in place, so a full copy is needed first. Undo moves that copy
    // into the slot, which then holds a different object from before Do.
    std::unique_ptr<CImage> backup((*slot_)->CopyArea(nullptr));
    if (!backup) return false;
    CImage* image = slot_->get();
    const bool converted = mode_ == kColorModeGrey ? image->ToGrayscale()
                           : mode_ == kColorModeIndex ? image->ToIndexColor()
                                                      : image->ToRGB();
    if (!converted) {
        // A failed conversion ends the command for good: kDead refuses both Do and Undo, and the
        // backup is dropped.
        state_ = kDead;
        return false;
    }
    backup_ = std::move(backup);
    state_ = kDone;
    return true;
}

bool CImageModeColorCommand::Undo() {
    if (!CanUndo()) return false;
    *slot_ = std::move(backup_);
    state_ = kReady;
    return true;
}

// ---- resize ----

CImageResizeCommand::CImageResizeCommand(ImageSlot* slot, int width, int height, int method)
    : slot_(slot), width_(width), height_(height), method_(method) {
    if (slot && *slot) state_ = kReady;
}

// Resizes a copy, so any failure leaves the slot untouched. Because Undo restores the original, a
// redo scales from the original pixels again and losses do not add up.
bool CImageResizeCommand::Do() {
    if (!CanDo()) return false;
    std::unique_ptr<CImage> copy((*slot_)->CopyArea(nullptr));
    if (!copy || !copy->Resize(width_, height_, method_)) return false;
    // Locking proves that the pixels of the new size can be reached before the original leaves the
    // slot.
    if (!copy->LockBits()) {
        CImage::ReportOutOfMemory();
        return false;
    }
    copy->UnlockBits();
    old_ = std::move(*slot_);
    *slot_ = std::move(copy);
    state_ = kDone;
    return true;
}

bool CImageResizeCommand::Undo() {
    if (!CanUndo()) return false;
    *slot_ = std::move(old_);
    state_ = kReady;
    return true;
}

// ---- resolution ----

CImageResolutionCommand::CImageResolutionCommand(ImageSlot* slot, int dpi, std::function<void(int)> annotations)
    : slot_(slot), dpi_(dpi), annotations_(std::move(annotations)) {
    if (slot && *slot) state_ = kReady;
}

bool CImageResolutionCommand::Do() {
    if (!CanDo()) return false;
    old_ = (*slot_)->GetXResolution();
    (*slot_)->SetXResolution(dpi_);
    (*slot_)->SetYResolution(dpi_);
    // The callback may be empty, and calling an empty std::function would throw.
    if (annotations_) annotations_(dpi_);
    state_ = kDone;
    return true;
}

bool CImageResolutionCommand::Undo() {
    if (!CanUndo()) return false;
    (*slot_)->SetXResolution(old_);
    (*slot_)->SetYResolution(old_);
    if (annotations_) annotations_(old_);
    state_ = kReady;
    return true;
}

// ---- paste ----

CImagePastingCommand::CImagePastingCommand(PasteView* view) : view_(view) {
    if (view) state_ = kReady;
}

bool CImagePastingCommand::Do() {
    if (!CanDo()) return false;
    // The clipboard is read on the first successful pass only; a redo reuses clip_, so it pastes
    // the same picture after the clipboard has changed. If fetching or adapting fails, the command
    // stays ready and can try again.
    if (!clip_) {
        ImageSlot clip = view_->ClipboardImage();
        if (!clip || !AdaptToTarget(clip, view_->Image())) return false;
        clip_ = std::move(clip);
    }
    std::unique_ptr<CImage> floating(clip_->CopyArea(nullptr));
    if (!floating) {
        state_ = kDead;
        return false;
    }
    // Read before the move, which leaves `floating` null.
    const int32_t width = floating->GetWidth(), height = floating->GetHeight();
    view_->FloatingPicture() = std::move(floating);
    const double zoom = view_->Zoom() > 0 ? view_->Zoom() : 1.0;
    // Places the picture at the top left of the visible part, in image pixels: a scroll of 300 at
    // zoom 2 gives 150. A zoom of zero or less counts as 1, which avoids dividing by zero.
    const int32_t x = int32_t(view_->ScrollX() / zoom), y = int32_t(view_->ScrollY() / zoom);
    view_->FloatingRect() = RECT{x, y, x + width, y + height};
    view_->Selection() = RECT{};
    view_->SelectTool();
    state_ = kDone;
    return true;
}

bool CImagePastingCommand::Undo() {
    if (!CanUndo()) return false;
    view_->FloatingPicture().reset();
    view_->FloatingRect() = RECT{};
    state_ = kReady;
    return true;
}

// ---- paste adaptation ----

namespace {

// The command is local, so what it kept for Undo goes with it and the change of depth is final for
// the clip.
bool RunMode(ImageSlot& clip, bool to16) {
    if (to16) {
        CImageMode16bitCommand command(&clip);
        return command.Do();
    }
    CImageMode8bitCommand command(&clip);
    return command.Do();
}

bool IsSixteen(CImage* image) { return image->GetImageKind() == kImageKind16; }

}  // namespace

// Colour mode is settled before depth, except for an indexed target, which needs 8 bits first. A
// false return can leave the clip partly converted, so the caller should discard it.
bool AdaptToTarget(ImageSlot& clip, CImage* target) {
    if (!clip || !target) return false;
    if (target->GetImageKind() == kImageKindMultiTiff) target = static_cast<CMultiTiffImage*>(target)->GetPageImage();
    if (!target) return false;
    const int targetMode = target->GetColorMode();
    const int mode = clip->GetColorMode();
    const bool target16 = IsSixteen(target);
    // Equal bits per pixel, or both sides being 16-bit or both not, needs no work; otherwise the
    // clip moves to the target's kind.
    const auto matchDepth = [&] {
        if (clip->GetBitsPerPixel() == target->GetBitsPerPixel()) return true;
        if (IsSixteen(clip.get()) == target16) return true;
        return RunMode(clip, target16);
    };
    const auto toTargetPalette = [&] {
        auto* lead = dynamic_cast<CLeadImage*>(clip.get());
        auto* palette = dynamic_cast<CLeadImage*>(target);
        return lead && palette && lead->ConvertToPaletteOf(palette);
    };
    switch (targetMode) {
    case kColorModeGrey:
        if (mode == kColorModeIndex) {
            // An indexed clip must become grey before it can be widened; for an 8-bit target the
            // grey result is enough.
            if (!clip->ToGrayscale()) return false;
            return !target16 || RunMode(clip, true);
        }
        if (mode == kColorModeRgb && !clip->ToGrayscale()) return false;
        return matchDepth();
    case kColorModeIndex:
        // Palette conversion works on CLeadImage alone, so a 16-bit clip is first reduced to 8
        // bits.
        if ((mode == kColorModeGrey || mode == kColorModeRgb) && IsSixteen(clip.get()) && !RunMode(clip, false)) return false;
        return toTargetPalette();
    case kColorModeRgb:
        if (mode == kColorModeIndex) {
            if (!clip->ToRGB()) return false;
            return !target16 || RunMode(clip, true);
        }
        if (mode == kColorModeGrey && !clip->ToRGB()) return false;
        return matchDepth();
    default:
        return false;
    }
}

}  // namespace manager
