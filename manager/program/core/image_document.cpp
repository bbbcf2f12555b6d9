/*
 * Makes a document's image or movie reader and holds it until a view takes it. createImage is the
 * common path for stills and tries its sources in a fixed order: the entry's file, a pending
 * header with pixels, a pending finished image, and last the clipboard. The result waits in
 * waitingImage_ or waitingReader_, and UpdateAllViews tells the views to take it. OnNewDocument,
 * OnOpenDocument and RebuildImage differ mainly in which of these sources they leave open.
 */
#include "manager/program/core/image_document.h"

#include <algorithm>

#include "manager/image/lead_image.h"
#include "manager/image/multi_tiff_image.h"
#include "manager/image/tiff16_image.h"
#include "manager/movie/avi_movie_reader.h"
#include "manager/movie/mpeg_reader.h"
#include "manager/program/core/capture_image.h"
#include "manager/program/core/manager_strings.h"

namespace manager::app {

CImageDoc::~CImageDoc() {
    // Moved to a local list first, so that a view calling RemoveView from DocumentGone does not
    // change the vector being walked.
    const std::vector<DocumentView*> views = std::move(views_);
    for (DocumentView* view : views) view->DocumentGone();
}

void CImageDoc::SetFileItem(const CFileItem* item) {
    entry_ = item ? std::make_unique<CFileItem>(*item) : nullptr;
}

CImage* CImageDoc::GetImage() const {
    if (waitingImage_) return waitingImage_.get();
    DocumentView* view = FirstView();
    return view ? view->ViewImage() : nullptr;
}

void CImageDoc::RemoveView(DocumentView* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }

void CImageDoc::UpdateAllViews() {
    for (DocumentView* view : views_) view->TakeFromDocument();
}

std::unique_ptr<CImage> CImageDoc::ImageClassForFile(const CFileItem& entry) {
    const int bits = entry.GetBitsPerPixel();
    const bool grey = entry.GetColorOrder() == kColorOrderGrey;
    if (bits == 16 && !grey) return nullptr;
    // The page count is tested before the depth, so a 48-bit TIFF of two pages gets
    // CMultiTiffImage, while one of a single page gets CTiff16Image.
    if (entry.GetPageCount() >= 2) return std::make_unique<CMultiTiffImage>();
    if (entry.GetFormat() == kFormatTiff && (bits > 47 || (bits == 16 && grey))) return std::make_unique<CTiff16Image>();
    return std::make_unique<CLeadImage>();
}

std::unique_ptr<CMovieReader> CImageDoc::MovieReaderForFile(const CFileItem& entry) {
    std::unique_ptr<CMovieReader> reader;
    if (entry.GetFormat() == kFormatAvi) reader = std::make_unique<CAVIReader>();
    else if (entry.GetFormat() == kFormatMpeg1) reader = std::make_unique<CMpegReader>();
    if (!reader || !reader->Open(entry.GetPathName().c_str())) return nullptr;
    reader->SetRepeat(0);
    reader->Stop();
    return reader;
}

bool CImageDoc::createImage(PendingData* pending) {
    waitingImage_.reset();
    if (entry_ && !entry_->GetPathName().empty()) {
        std::unique_ptr<CImage> image = ImageClassForFile(*entry_);
        if (!image || !image->Load(entry_->GetPathName())) {
            // The entry goes with the failed load, so the document does not go on naming a file it
            // could not load.
            entry_.reset();
            return false;
        }
        waitingImage_ = std::move(image);
        return true;
    }
    if (pending && pending->header) {
        // The pixels pass to the image, which frees them whatever happens.
        std::unique_ptr<CImage> image = NewImageForHeader(*pending->header);
        // Ownership leaves the unique_ptr here, because an image that accepts the pixels frees
        // them itself. Null pixels are allowed: the image is then made from the header alone and
        // modified_ is left as it was.
        uint8_t* pixels = pending->pixels.release();
        const bool given = pixels != nullptr;
        const bool made = image->CreateFromDib(pending->header.get(), pixels);
        if (!made) delete[] pixels;  // an image that refuses them leaves them to the caller
        pending->header.reset();
        if (!made) return false;
        waitingImage_ = std::move(image);
        if (given) modified_ = true;
        return true;
    }
    if (pending && pending->image) {
        waitingImage_ = std::move(pending->image);
        modified_ = true;
        return true;
    }
    std::unique_ptr<CImage> pasted;
    // Reached when neither a file nor pending data was given, so an empty PendingData means paste.
    if (IsClipboard16Available()) pasted = std::make_unique<CTiff16Image>();
    else if (IsClipboardImageAvailable()) pasted = std::make_unique<CLeadImage>();
    if (!pasted || !pasted->PasteFromClipboard()) return false;
    waitingImage_ = std::move(pasted);
    modified_ = true;
    return true;
}

bool CImageDoc::OnNewDocument(PendingData& pending) {
    if (kind_ == DocumentKind::Movie) {
        if (pending.fileItem) entry_ = std::move(pending.fileItem);
        waitingReader_ = pending.movieReader ? std::move(pending.movieReader)
                                             : (entry_ ? MovieReaderForFile(*entry_) : nullptr);
        if (!waitingReader_) return false;
        // Marks the movie as unsaved, which makes SaveModified ask about it on closing.
        modified_ = true;
        temporaryFile_ = true;
        return true;
    }
    // An entry with a path would win over the pending data in createImage.
    entry_.reset();
    return createImage(&pending);
}

bool CImageDoc::OnOpenDocument(const std::string& path, uint32_t& messageId) {
    messageId = IDS_FORMAT_NOT_SUPPORTED;
    CFileItem entry;
    if (!entry.Initialize(path)) return false;
    entry_ = std::make_unique<CFileItem>(entry);
    title_ = entry.GetFileName();
    if (kind_ == DocumentKind::Movie) {
        waitingReader_ = MovieReaderForFile(*entry_);
        return waitingReader_ != nullptr;
    }
    return createImage(nullptr);
}

bool CImageDoc::ReopenMovieReader() {
    // The old reader goes before the file is opened again.
    waitingReader_.reset();
    if (entry_) waitingReader_ = MovieReaderForFile(*entry_);
    temporaryFile_ = false;
    return waitingReader_ != nullptr;
}

bool CImageDoc::RebuildImage(PendingData& pending) {
    // The pending data is used only if the entry has no path; see the order in createImage.
    if (!createImage(&pending)) return false;
    UpdateAllViews();
    return true;
}

bool CImageDoc::SaveToPath(const std::string& path, int format, int bitsPerPixel, int quality) {
    DocumentView* view = FirstView();
    if (!view) return false;
    view->ConfirmImprint();
    return view->SaveImageTo(path, format, bitsPerPixel, quality);
}

}  // namespace manager::app
