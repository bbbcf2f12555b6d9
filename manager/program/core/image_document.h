#pragma once
// A document of the image manager: one still image (image template) or one movie (movie
// template). It decides which image class serves a file, owns what it made until its first view
// takes it, and carries the flags of the capture path.
#include <memory>
#include <string>
#include <vector>

#include "manager/image/file_item.h"
#include "manager/image/image.h"
#include "manager/movie/movie_reader.h"

namespace manager::app {

enum class DocumentKind { Image, Movie };

// Answers of the save question while a document closes.
enum CloseState : int {
    kCloseNone = 0,
    kCloseYes = 1,
    kCloseNo = 2,
    kCloseYesToAll = 3,
    kCloseNoToAll = 4,
    kCloseCancel = 5,
};

// What a document needs of the view that shows it. The image view, the movie view and the plain
// view that stands in for them until they exist implement it.
class DocumentView {
public:
    virtual ~DocumentView() = default;
    // The image the view owns, null before it took one.
    virtual CImage* ViewImage() = 0;
    // The document holds a new waiting image (or movie reader): take it and show it.
    virtual void TakeFromDocument() = 0;
    // Annotations not yet part of the image are offered for imprinting (may save and set the
    // document's close state).
    virtual void ConfirmImprint() {}
    // The view's Save (mode 2 when closing): in place when the format can hold the image, else
    // Save As. True when saved.
    virtual bool SaveImage(int mode) = 0;
    // Save As of a movie view; true when saved under a new name.
    virtual bool SaveMovieAs() { return false; }
    virtual bool SaveImageTo(const std::string& path, int format, int bitsPerPixel, int quality) = 0;
    // Level adjustment of a newly shown image: 1 the captured levels, 2 automatic.
    virtual void ApplyLevelAdjustment(int /*mode*/) {}
    // The document is being destroyed: the view must no longer refer to it.
    virtual void DocumentGone() = 0;
};

// What a new untitled document is made from, filled just before it is made.
struct PendingData {
    std::unique_ptr<BITMAPINFOHEADER> header;
    std::unique_ptr<uint8_t[]> pixels;
    std::unique_ptr<CFileItem> fileItem;
    std::unique_ptr<CImage> image;
    // What a movie document is given in place of a reader made from its entry (tests).
    std::unique_ptr<CMovieReader> movieReader;
};

class CImageDoc {
public:
    explicit CImageDoc(DocumentKind kind) : kind_(kind) {}
    // Frees the entry and whatever is still waiting for a view: a document that never got a
    // view leaves nothing behind. Its views are told that it goes.
    ~CImageDoc();
    CImageDoc(const CImageDoc&) = delete;
    CImageDoc& operator=(const CImageDoc&) = delete;

    DocumentKind Kind() const { return kind_; }
    CFileItem* GetFileItem() const { return entry_.get(); }
    // A copy of `item` (none for null) replaces the entry.
    void SetFileItem(const CFileItem* item);
    int GetFormat() const { return entry_ ? entry_->GetFormat() : 0; }
    // The waiting image, else the first view's.
    CImage* GetImage() const;
    std::unique_ptr<CImage> DetachImage() { return std::move(waitingImage_); }
    std::unique_ptr<CMovieReader> DetachMovieReader() { return std::move(waitingReader_); }
    CMovieReader* WaitingMovieReader() const { return waitingReader_.get(); }
    // A new reader for the entry's file (after the movie was saved under its own name); clears
    // the temporary-file flag.
    bool ReopenMovieReader();
    // Replaces the image by the pending data's (a capture replacing a pre-capture image) and
    // lets the views take it. False when no image could be made.
    bool RebuildImage(PendingData& pending);

    // An untitled document from the pending data; false when nothing usable was pending.
    bool OnNewDocument(PendingData& pending);
    // A document for a file; false with the message id to show ("This file format is not
    // supported."), or 0 when the file went to an outside player (movies, when asked).
    bool OnOpenDocument(const std::string& path, uint32_t& messageId);

    // The image class for a file: null when the file cannot be shown (16 bits per pixel in
    // colour), else the class its pages, format, depth and colour order call for.
    static std::unique_ptr<CImage> ImageClassForFile(const CFileItem& entry);
    // A reader for a movie entry (AVI or MPEG-1), opened, not repeating and stopped; null when
    // the file does not open.
    static std::unique_ptr<CMovieReader> MovieReaderForFile(const CFileItem& entry);

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    bool IsModified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    int CloseState() const { return closeState_; }
    void SetCloseState(int state) { closeState_ = state; }
    bool PreCapture() const { return preCapture_; }
    void SetPreCapture(bool on) { preCapture_ = on; }
    bool TemporaryFile() const { return temporaryFile_; }
    void SetTemporaryFile(bool on) { temporaryFile_ = on; }

    void AddView(DocumentView* view) { views_.push_back(view); }
    void RemoveView(DocumentView* view);
    DocumentView* FirstView() const { return views_.empty() ? nullptr : views_.front(); }
    // Every view takes the document's new image.
    void UpdateAllViews();

    // Imprints the first view's annotations and saves through it.
    bool SaveToPath(const std::string& path, int format, int bitsPerPixel, int quality);

private:
    bool createImage(PendingData* pending);

    DocumentKind kind_;
    std::unique_ptr<CFileItem> entry_;
    std::unique_ptr<CImage> waitingImage_;
    std::unique_ptr<CMovieReader> waitingReader_;
    std::vector<DocumentView*> views_;
    std::string title_;
    bool modified_ = false;
    int closeState_ = kCloseNone;
    bool preCapture_ = false;
    bool temporaryFile_ = false;
};

}  // namespace manager::app
