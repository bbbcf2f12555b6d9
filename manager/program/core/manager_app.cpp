/*
 * Carries the manager's working state between its windows, its files and the controller. New
 * untitled documents take one path: pending_ is filled, CImageDoc::OnNewDocument consumes it, and
 * addDocument stores the document and asks the UI for a window. ReceiveCapture runs one controller
 * command and returns its status, while messages for the user are left to FinishAfterAcknowledge,
 * which has to run after the answer. captureDocument_ links a pre-capture image to the command
 * that follows it. Save failures are set aside with SetSaveError and turned into a message later
 * by ReportSaveError.
 */
#include "manager/program/core/manager_app.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "manager/image/save_error_report.h"
#include "manager/image/save_support.h"
#include "manager/movie/avi_movie_writer.h"
#include "manager/movie/mpeg_reader.h"
#include "manager/movie/mpeg_writer.h"
#include "manager/program/core/auto_save_path.h"
#include "manager/program/core/capture_image.h"
#include "manager/program/core/manager_log.h"
#include "manager/program/core/manager_strings.h"
#include "platform/profile.h"

namespace manager::app {
namespace {

constexpr const char* kRecentSection = "Recent File List";
constexpr const char* kViewfinderMaker = "TWAIN Working Group";
constexpr const char* kViewfinderProduct = "TWAIN Viewfinder";

bool startDetached(const std::vector<std::string>& commandLine, const std::string& folder) {
    if (commandLine.empty()) return false;
    QStringList arguments;
    for (size_t i = 1; i < commandLine.size(); ++i) arguments << QString::fromStdString(commandLine[i]);
    return QProcess::startDetached(QString::fromStdString(commandLine[0]), arguments, QString::fromStdString(folder));
}

// Resolves links and dot segments, which lets receiveRecordFile compare paths as text. A path that
// does not exist gives an empty string, and the callers treat that as no match.
std::string canonicalOrEmpty(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    return error ? std::string() : canonical.string();
}

// Exchanges the first and third 16-bit sample of every pixel of a 48-bit bitmap in place and
// makes its height negative (rows top-down).
void swapRedBlue48(uint8_t* pixels, size_t bytes, BITMAPINFOHEADER& header) {
    // Six bytes are one pixel of three 16-bit samples; the middle one stays. An incomplete pixel
    // at the end is left alone: of 20 bytes, those from 0 to 17 are processed.
    for (size_t at = 0; at + 6 <= bytes; at += 6) {
        uint8_t first[2];
        std::memcpy(first, pixels + at, 2);
        std::memcpy(pixels + at, pixels + at + 4, 2);
        std::memcpy(pixels + at + 4, first, 2);
    }
    if (header.biHeight > 0) header.biHeight = -header.biHeight;
}

}  // namespace

ManagerApp::ManagerApp(ManagerFolders folders, ManagerUi& ui)
    : folders_(std::move(folders)), ui_(ui), twain_(MakeTwainClient()) {
    options_.initialDirectory = folders_.program;
    startProgram = [this](const std::vector<std::string>& commandLine) {
        return startDetached(commandLine, folders_.program);
    };
    // ".mpg" files are told apart by the MPEG reader's own scanner.
    SetMpegProbe([](const std::string& path, int32_t& width, int32_t& height) {
        CMpegReader probe;
        if (!probe.OpenInput(path.c_str())) return false;
        const MovieFrameSize size = probe.GetFrameSize();
        width = size.cx;
        height = size.cy;
        return true;
    });
}

ManagerApp::~ManagerApp() {
    // Documents go before the block; a movie left half-written is finished.
    movieWriter_.reset();
    documents_.clear();
}

// ---- settings ----

void ManagerApp::LoadSettings() {
    const std::string file = folders_.SettingsFile();
    LoadAutoSaveSettings(autoSave_, file);
    const platform::ProfileSnapshot ini(file);
    options_.externalMovie = ini.integer("OptionState", "isExternalMovie", 0);
    options_.levelAdjustmentOnOpen = ini.integer("OptionState", "isLevelAdjustmentOpening", 0);
    options_.initialDirectory = ini.string("FileDialogState", "initialDirectory", folders_.program);
    options_.filterIndex = ini.integer("FileDialogState", "filterIndex", 6);
    options_.filterFormat = ini.integer("FileDialogState", "filterFormat", 0);
    options_.memory.virtualMb = ini.integer("Debug", "LimitVirtualMemory", 256);
    options_.memory.pageFileMb = ini.integer("Debug", "LimitOSMemory", 256);
    recent_.clear();
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const std::string path = ini.string(kRecentSection, "File" + std::to_string(i), "");
        if (!path.empty()) recent_.push_back(path);
    }
}

bool ManagerApp::SaveSettings() {
    const std::string file = folders_.SettingsFile();
    bool ok = SaveAutoSaveSettings(autoSave_, file);
    std::vector<platform::ProfileWrite> writes = {
        {"OptionState", "isExternalMovie", std::to_string(options_.externalMovie)},
        {"OptionState", "isLevelAdjustmentOpening", std::to_string(options_.levelAdjustmentOnOpen)},
        {"FileDialogState", "initialDirectory", options_.initialDirectory},
        {"FileDialogState", "filterIndex", std::to_string(options_.filterIndex)},
        {"FileDialogState", "filterFormat", std::to_string(options_.filterFormat)},
    };
    // All slots are written, the unused ones as empty strings. Otherwise a list that became
    // shorter would leave old names in the file, and LoadSettings would bring them back.
    for (int i = 0; i < kRecentFileCount; ++i)
        writes.push_back({kRecentSection, "File" + std::to_string(i + 1), i < int(recent_.size()) ? recent_[size_t(i)] : ""});
    // The write stands left of && so that it is tried even when the auto-save settings failed; ok
    // still ends up false then.
    ok = platform::writeProfileStrings(writes, file) == 0 && ok;
    if (!ok) WriteLog(kLogError, "the settings could not be written to " + file);
    return ok;
}

void ManagerApp::AddRecentFile(const std::string& path) {
    // Taking out an earlier entry first moves the path to the front instead of listing it twice:
    // with A, B, C stored, adding C gives C, A, B.
    RemoveRecentFile(path);
    recent_.insert(recent_.begin(), path);
    if (recent_.size() > size_t(kRecentFileCount)) recent_.resize(size_t(kRecentFileCount));
    ui_.AddRecentFile(path);
}

void ManagerApp::RemoveRecentFile(const std::string& path) {
    recent_.erase(std::remove(recent_.begin(), recent_.end(), path), recent_.end());
}

// ---- services ----

bool ManagerApp::CheckFreeMemory(bool show) {
    const MemoryShortage shortage =
        CheckMemory(readMemoryFigures(), options_.memory.virtualMb, options_.memory.pageFileMb);
    if (shortage == MemoryShortage::None) return true;
    if (show) ui_.ShowMemoryMessage(shortage == MemoryShortage::VirtualMemory ? IDS_VIRTUAL_MEMORY_SHORT : IDS_PAGE_FILE_SHORT);
    return false;
}

bool ManagerApp::ConfirmNotPrecapture(bool preCapture) {
    if (!preCapture) return true;
    ui_.ShowPrecaptureMessage();
    return false;
}

bool ManagerApp::ReportSaveError(bool systemModal) {
    const std::string text = SaveErrorMessage(TakeSaveError());
    if (text.empty()) return false;
    WriteLog(kLogError, text);
    ui_.ShowMessage(text, systemModal);
    return true;
}

int ManagerApp::GetLevelAdjustMode() const {
    // While a controller command runs, its autoLevel byte decides and the user's option is
    // ignored: 2 for automatic, 1 for the captured levels. Otherwise the option gives 1 or 0,
    // where 0 means no adjustment.
    if (receiving_) return autoLevel_ ? 2 : 1;
    return options_.levelAdjustmentOnOpen ? 1 : 0;
}

int ManagerApp::ApplyLevelAdjustmentOnOpen(CImageDoc* document) {
    if (!document || !document->FirstView()) return 0;
    const int mode = GetLevelAdjustMode();
    // The captured levels need EXIF information marked as captured, so callers must set the
    // entry's information before they call this. A new pre-capture document has no entry, so in
    // mode 1 it is left unadjusted and 0 is returned. Mode 2 needs no entry.
    if (mode == 1) {
        CFileItem* entry = document->GetFileItem();
        CExifInfo* exif = entry ? entry->GetExifInfo() : nullptr;
        if (!exif || !exif->IsCaptured()) return 0;
    }
    if (mode != 0) document->FirstView()->ApplyLevelAdjustment(mode);
    return mode;
}

std::string ManagerApp::untitledName(DocumentKind kind) {
    return kind == DocumentKind::Movie ? "Movie" + std::to_string(++untitledMovies_)
                                       : "Image" + std::to_string(++untitledImages_);
}

CImageDoc* ManagerApp::addDocument(std::unique_ptr<CImageDoc> document) {
    CImageDoc* added = document.get();
    // Stored first, so the document is already in the list when the UI is asked for a window. If
    // there is no window it is dropped again; pop_back expects it to be the last one still, so
    // OpenDocumentWindow must not add documents.
    documents_.push_back(std::move(document));
    if (!ui_.OpenDocumentWindow(*added)) {
        documents_.pop_back();
        return nullptr;
    }
    return added;
}

CImageDoc* ManagerApp::openFile(DocumentKind kind, const std::string& path) {
    auto document = std::make_unique<CImageDoc>(kind);
    uint32_t message = 0;
    if (!document->OnOpenDocument(path, message)) {
        if (message) ui_.ShowMessage(LoadManagerString(message), false);
        return nullptr;
    }
    CImageDoc* opened = addDocument(std::move(document));
    if (opened) AddRecentFile(path);
    return opened;
}

CImageDoc* ManagerApp::OpenImageDocument(const std::string& path) { return openFile(DocumentKind::Image, path); }

CImageDoc* ManagerApp::OpenMovieDocument(const std::string& path, bool temporary) {
    // A temporary movie goes through OnNewDocument, which marks it modified and temporary, so that
    // closing it asks about saving. It gets a numbered title and does not enter the recent list.
    // The outside-player option is not consulted for it.
    if (temporary) {
        auto document = std::make_unique<CImageDoc>(DocumentKind::Movie);
        auto entry = std::make_unique<CFileItem>();
        if (!entry->Initialize(path)) return nullptr;
        pending_.fileItem = std::move(entry);
        const bool made = document->OnNewDocument(pending_);
        pending_.fileItem.reset();
        if (!made) return nullptr;
        document->SetTitle(untitledName(DocumentKind::Movie));
        return addDocument(std::move(document));
    }
    if (options_.externalMovie) {
        // The desktop's player shows it; no window of ours stays.
        ui_.OpenWithOutsideProgram(path);
        return nullptr;
    }
    return openFile(DocumentKind::Movie, path);
}

CImageDoc* ManagerApp::OpenPath(const std::string& path) {
    return IsMovieFile(path) ? OpenMovieDocument(path, false) : OpenImageDocument(path);
}

bool ManagerApp::SetPendingImage(const BITMAPINFOHEADER* header, const uint8_t* pixels, size_t sourceBytes) {
    if (!header) return false;
    pending_.header = std::make_unique<BITMAPINFOHEADER>(*header);
    pending_.pixels.reset();
    if (!pixels) return true;
    if (CheckFreeMemory(true)) pending_.pixels = CopyPixelData(*header, pixels, sourceBytes);
    // Reached with no pixels after a memory shortage or a refused copy. The header must go too, or
    // the next untitled document would be built from it.
    if (!pending_.pixels) {
        pending_.header.reset();
        return false;
    }
    return true;
}

CImageDoc* ManagerApp::OpenPendingImage(const BITMAPINFOHEADER* header, const uint8_t* pixels, size_t sourceBytes) {
    if (!SetPendingImage(header, pixels, sourceBytes)) return nullptr;
    return OpenUntitledImage();
}

CImageDoc* ManagerApp::OpenImageAsNewDocument(std::unique_ptr<CImage> image) {
    pending_.image = std::move(image);
    // A null image has to stop here: with nothing else pending, createImage would turn to the
    // clipboard and open whatever it holds.
    if (!pending_.image) return nullptr;
    return OpenUntitledImage();
}

CImageDoc* ManagerApp::OpenUntitledImage() {
    auto document = std::make_unique<CImageDoc>(DocumentKind::Image);
    const bool made = document->OnNewDocument(pending_);
    // Cleared on success and failure alike, so that nothing of this document is left for the next
    // one.
    pending_.image.reset();
    pending_.header.reset();
    pending_.pixels.reset();
    if (!made) return nullptr;
    document->SetTitle(untitledName(DocumentKind::Image));
    return addDocument(std::move(document));
}

std::vector<std::string> ManagerApp::TakeControllerCommandLine() {
    std::vector<std::string> commandLine{SiblingProgramPath("ZephController")};
    if (!cameraName_.empty()) {
        commandLine.push_back("-C");
        commandLine.push_back(cameraName_);
    }
    cameraName_.clear();
    return commandLine;
}

bool ManagerApp::StartController() {
    const std::vector<std::string> commandLine = TakeControllerCommandLine();
    if (startProgram && startProgram(commandLine)) return true;
    WriteLog(kLogError, "the controller did not start: " + commandLine.front());
    ui_.ShowMessage(LoadManagerString(IDS_CONTROLLER_START_FAILED), false);
    return false;
}

bool ManagerApp::RefreshFolderViews(int request) {
    if (!CheckFreeMemory(true) || ui_.IsFrameClosing()) return false;
    return ui_.RefreshFolderViews(request);
}

// ---- documents ----

bool ManagerApp::HasDocument(const CImageDoc* document) const {
    // Compares addresses without following them, so null may be asked about and gives false.
    return std::any_of(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; });
}

void ManagerApp::CloseDocument(CImageDoc& document) {
    // Forgotten before the document is destroyed, or the next image command would work on a dead
    // pointer. The window closes while the document still exists, and the erase then frees it;
    // document must not be used after this call.
    if (captureDocument_ == &document) captureDocument_ = nullptr;
    ui_.CloseDocumentWindow(document);
    documents_.erase(std::remove_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == &document; }),
                     documents_.end());
}

bool ManagerApp::SaveModified(CImageDoc& document) {
    // Reset so that an answer from an earlier attempt does not count. ConfirmImprint may save and
    // set the state itself; then no second question is asked, and any answer but cancel lets the
    // document close.
    document.SetCloseState(kCloseNone);
    if (DocumentView* view = document.FirstView()) view->ConfirmImprint();
    if (document.CloseState() == kCloseCancel) return false;
    if (document.CloseState() != kCloseNone) return true;
    if (!document.IsModified() && !document.TemporaryFile()) return true;
    if (!ConfirmNotPrecapture(document.PreCapture())) return false;
    const std::string text = FormatManagerString(IDS_SAVE_CHANGES, document.Title());
    const int answer = closingAll_ && !IsLastDocumentToClose() ? ui_.AskCloseMessage(text) : ui_.AskYesNoCancel(text);
    document.SetCloseState(answer);
    if (answer == kCloseCancel) return false;
    // No, and both answers for all documents, return true without saving: CloseAllDocuments reads
    // the close state afterwards and saves or drops the whole rest itself.
    if (answer != kCloseYes) return true;
    DocumentView* view = document.FirstView();
    if (!view) return true;
    if (document.Kind() == DocumentKind::Movie) return view->SaveMovieAs();
    if (view->SaveImage(2)) return true;
    ReportSaveError(false);
    return false;
}

CImageDoc* ManagerApp::nextDocumentToAsk(const std::vector<CImageDoc*>& asked) {
    auto notAsked = [&](CImageDoc* d) { return d && std::find(asked.begin(), asked.end(), d) == asked.end(); };
    CImageDoc* active = ui_.ActiveDocument();
    // The active document is asked about first, provided it is really in the list. The asked list
    // still holds pointers to documents closed meanwhile; they are only compared, not followed.
    if (HasDocument(active) && notAsked(active)) return active;
    for (const auto& d : documents_)
        if (notAsked(d.get())) return d.get();
    return nullptr;
}

bool ManagerApp::CloseAllDocuments() {
    closingAll_ = true;
    remaining_ = CountDocuments();
    std::vector<CImageDoc*> asked;
    bool skipped = false;
    while (CImageDoc* document = nextDocumentToAsk(asked)) {
        asked.push_back(document);
        const bool mayClose = SaveModified(*document);
        // Read before CloseDocument destroys the document. A false from SaveModified without the
        // cancel state, such as a failed save, only skips this document and the loop goes on.
        const int state = document->CloseState();
        if (state == kCloseCancel) {
            closingAll_ = false;
            return false;
        }
        // The current document is neither saved nor closed yet; SaveAndCloseAll goes through the
        // full list again and takes it along.
        if (mayClose && state == kCloseYesToAll) {
            closingAll_ = false;
            return SaveAndCloseAll();
        }
        if (mayClose && state == kCloseNoToAll) {
            closingAll_ = false;
            return CloseAllWithoutSaving();
        }
        if (mayClose) CloseDocument(*document);
        else skipped = true;
        --remaining_;
    }
    closingAll_ = false;
    return !skipped;
}

bool ManagerApp::SaveAndCloseAll() {
    bool failed = false;
    for (const DocumentKind kind : {DocumentKind::Image, DocumentKind::Movie}) {
        std::vector<CImageDoc*> list;
        for (const auto& d : documents_)
            if (d->Kind() == kind) list.push_back(d.get());
        for (CImageDoc* document : list) {
            // A pre-capture image stops the whole run, movies included; documents closed before it
            // stay closed.
            if (kind == DocumentKind::Image && document->PreCapture()) {
                ui_.ShowPrecaptureMessage();
                return false;
            }
            DocumentView* view = document->FirstView();
            // Unchanged documents close without a save. A changed one without a view cannot be
            // saved, stays open and makes the result false.
            bool close = !document->IsModified() && !document->TemporaryFile();
            if (!close && view) {
                if (kind == DocumentKind::Image) {
                    view->ConfirmImprint();
                    close = view->SaveImage(2);
                } else {
                    close = view->SaveMovieAs();
                }
            }
            if (close) CloseDocument(*document);
            else failed = true;
        }
    }
    return !failed;
}

bool ManagerApp::CloseAllWithoutSaving() {
    std::vector<CImageDoc*> images, movies;
    // Collected before closing, since CloseDocument erases from documents_ and would upset a loop
    // over it.
    for (const auto& d : documents_) (d->Kind() == DocumentKind::Image ? images : movies).push_back(d.get());
    for (CImageDoc* document : images) {
        if (document->PreCapture()) {
            ui_.ShowPrecaptureMessage();
            return false;
        }
        CloseDocument(*document);
    }
    for (CImageDoc* document : movies) CloseDocument(*document);
    return true;
}

// ---- application commands ----

BITMAPINFOHEADER ManagerApp::NewImageHeader(int32_t width, int32_t height, int bitsPerPixel) {
    BITMAPINFOHEADER header{};
    // 40 is the size of this header. biSizeImage and the compression stay 0 from the
    // initialisation, and an image size of 0 is legal for an uncompressed bitmap.
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bitsPerPixel);
    // The larger ratio decides, and the clamp keeps the result from reaching 0. 1360 x 1024 gives
    // scale 2 and 144; 5 x 5 gives 72 x 0.0098 = 0.7, which truncates to 0 and is raised to 1.
    const double scale = std::max(double(width) / 680.0, double(height) / 512.0);
    const int32_t resolution = std::clamp(int32_t(72.0 * scale), 1, 3176);
    header.biXPelsPerMeter = resolution;
    header.biYPelsPerMeter = resolution;
    return header;
}

CImageDoc* ManagerApp::NewImage(int32_t width, int32_t height, int bitsPerPixel) {
    if (!CheckFreeMemory(true)) return nullptr;
    const BITMAPINFOHEADER header = NewImageHeader(width, height, bitsPerPixel);
    CImageDoc* document = OpenPendingImage(&header, nullptr, 0);
    ApplyLevelAdjustmentOnOpen(document);
    return document;
}

bool ManagerApp::ProbeTwainSource() {
    twainAvailable_ = twain_ && twain_->FindSource(kViewfinderMaker, kViewfinderProduct);
    return twainAvailable_;
}

bool ManagerApp::TwainCommandEnabled() {
    uint8_t flags = 0;
    block_.GetField(transfer::kFieldFlags, &flags);
    return twainAvailable_ && !twainAcquiring_ && !(flags & transfer::kFlagController);
}

bool ManagerApp::AcquireFromTwain() {
    // Makes TwainCommandEnabled false while images come in. Each branch below runs on to the reset
    // at the end; a return in between would leave the flag set.
    twainAcquiring_ = true;
    bool started = false;
    uint8_t flags = 0;
    if (!ProbeTwainSource()) {
        ui_.ShowMessage(LoadManagerString(IDS_TWAIN_START_FAILED), false);
    } else if (block_.GetField(transfer::kFieldFlags, &flags) && (flags & transfer::kFlagController)) {
        ui_.ShowMessage(LoadManagerString(IDS_TWAIN_CONTROLLER_RUNNING), false);
    } else if (!twain_->StartAcquire()) {
        ui_.ShowMessage(LoadManagerString(IDS_TWAIN_START_FAILED), false);
    } else {
        started = true;
        // One acquisition may bring several images, each opened as a document of its own. An image
        // without a usable header ends the loop, but the result stays true because the acquisition
        // did start.
        while (auto bitmap = twain_->NextImage()) {
            auto pixels = LocateDibPixels(bitmap->data(), bitmap->size());
            if (!pixels) {
                WriteLog(kLogError, "a TWAIN image of " + std::to_string(bitmap->size()) + " bytes has no usable header");
                ui_.ShowMessage(LoadManagerString(IDS_TWAIN_START_FAILED), false);
                break;
            }
            uint8_t* data = bitmap->data() + pixels->offset;
            if (pixels->header.biBitCount == 48) swapRedBlue48(data, pixels->bytes, pixels->header);
            if (CImageDoc* document = OpenPendingImage(&pixels->header, data, pixels->bytes))
                ApplyLevelAdjustmentOnOpen(document);
        }
    }
    twainAcquiring_ = false;
    return started;
}

// ---- the shared block ----

bool ManagerApp::AttachToSharedBlock() { return block_.Open() || block_.Create(0); }

bool ManagerApp::AnnounceReady() {
    if (!block_.Lock(transfer::kFlagsLockTimeoutMs)) return false;
    // The flag is set before the event, so whoever the event wakes finds it. If the flag cannot be
    // set, no event is sent; the lock is released either way.
    const bool ok = block_.SetFlags(transfer::kFlagImageManager) && block_.Signal(transfer::kEventStartAck);
    block_.Unlock();
    return ok;
}

bool ManagerApp::DetachFromSharedBlock() { return block_.IsAttached() && block_.ClearFlags(transfer::kFlagImageManager); }

std::vector<std::string> ManagerApp::AllowedMovieFolders() const {
    std::vector<std::string> folders;
    for (const std::string& folder : {folders_.program + "/tmp", folders_.data + "/tmp", autoSave_.folder,
                                      options_.initialDirectory}) {
        // Made canonical to match the path receiveRecordFile compares with. Empty and missing
        // folders are left out, since an empty entry would pass the prefix test for every absolute
        // path.
        const std::string canonical = folder.empty() ? std::string() : canonicalOrEmpty(folder);
        if (!canonical.empty()) folders.push_back(canonical);
    }
    return folders;
}

uint8_t ManagerApp::ReceiveCapture(CaptureRequest& request, AfterAcknowledge& after) {
    ui_.LeaveFullScreen();
    after.command = request.command;
    // Both are read by GetLevelAdjustMode during the command and reset after the switch, so images
    // the user opens later follow the option again.
    receiving_ = true;
    autoLevel_ = request.autoLevel;
    uint8_t status = transfer::kStatusDone;
    if (request.refused) {
        WriteLog(kLogError, "controller command refused: " + request.refusal);
        status = transfer::kStatusManagerFailed;
    } else {
        switch (request.command) {
        case transfer::kCommandPreCapture:
            // With auto save on and not immediate, receiveImage saves without a window, so no
            // pre-capture image is shown and the command counts as done.
            if (autoSave_.on && !autoSave_.immediate) break;
            if (CImageDoc* document = request.image ? OpenImageAsNewDocument(std::move(request.image)) : nullptr) {
                captureDocument_ = document;
                ApplyLevelAdjustmentOnOpen(document);
                document->SetPreCapture(true);
            } else {
                status = transfer::kStatusManagerFailed;
            }
            break;
        case transfer::kCommandImageFirst:
            counters_.seriesCounter = 1;
            status = receiveImage(request);
            break;
        case transfer::kCommandImageNext: status = receiveImage(request); break;
        case transfer::kCommandCloseDocument:
            if (CImageDoc* document = captureDocument_) {
                document->SetModified(false);
                CloseDocument(*document);
            }
            break;
        case transfer::kCommandMovieFrame: status = receiveMovieFrame(request); break;
        case transfer::kCommandMovieEnd: status = receiveMovieEnd(); break;
        case transfer::kCommandRecordFile: status = receiveRecordFile(request); break;
        // Close and the post check do nothing here and keep the done status. Unknown commands
        // arrive marked as refused by ReadCaptureRequest and do not enter the switch.
        default: break;
        }
    }
    receiving_ = false;
    autoLevel_ = 0;
    // A shortage overrides the status set above, also for a pre-capture that was passed over as
    // done. The message is only noted here and shown after the answer.
    if (request.memoryShort != MemoryShortage::None) {
        status = transfer::kStatusManagerFailed;
        after.memoryMessage =
            request.memoryShort == MemoryShortage::VirtualMemory ? IDS_VIRTUAL_MEMORY_SHORT : IDS_PAGE_FILE_SHORT;
    }
    // Once an image command has run, the document no longer counts as pre-capture and SaveModified
    // may save it. This must come before the pointer is forgotten below.
    if ((request.command == transfer::kCommandImageFirst || request.command == transfer::kCommandImageNext) &&
        captureDocument_)
        captureDocument_->SetPreCapture(false);
    // The link lasts for one command: after a pre-capture the first image replaces the picture in
    // the same window, while the next image finds no document and opens its own.
    if (request.command != transfer::kCommandPreCapture) captureDocument_ = nullptr;
    if (request.command == transfer::kCommandPostCheck) {
        after.createdFolder = counters_.createdFolder;
        counters_.createdFolder.clear();
    }
    after.status = status;
    if (status != transfer::kStatusDone)
        WriteLog(kLogError, "controller command " + std::to_string(request.command) + " answered with status " +
                                std::to_string(status));
    else
        WriteLog(kLogInfo, "controller command " + std::to_string(request.command) + " done");
    return status;
}

bool ManagerApp::replaceCaptureImage(std::unique_ptr<CImage> image) {
    // createImage prefers a pending header to a pending image, so no header may be pending here;
    // OpenUntitledImage leaves none behind.
    pending_.image = std::move(image);
    const bool made = captureDocument_->RebuildImage(pending_);
    pending_.image.reset();
    return made;
}

uint8_t ManagerApp::receiveImage(CaptureRequest& request) {
    if (!request.image) return transfer::kStatusManagerFailed;
    if (autoSave_.on && !autoSave_.immediate) return saveWithoutWindow(request);
    const int bits = request.header.biBitCount;
    CImageDoc* document = captureDocument_;
    if (document) {
        if (!replaceCaptureImage(std::move(request.image))) return transfer::kStatusManagerFailed;
    } else {
        document = OpenImageAsNewDocument(std::move(request.image));
        if (!document) return transfer::kStatusManagerFailed;
    }
    if (!autoSave_.on) {
        // Without auto save the document still needs an entry to carry the image's information.
        // The entry is given no path, as there is no file yet.
        const CFileItem empty;
        document->SetFileItem(&empty);
        document->GetFileItem()->SetExifInfo(request.imageInfo);
        ApplyLevelAdjustmentOnOpen(document);
        return transfer::kStatusDone;
    }
    const auto path = BuildAutoSavePath(autoSave_, counters_, bits, folders_.AutoSaveFallback(), localTime);
    if (!path) {
        SetSaveError(kSaveErrorCannotSave, autoSave_.folder);
        return transfer::kStatusManagerFailed;
    }
    const int format = GetAutoSaveFormat(autoSave_.formatIndex, bits);
    CFileItem entry;
    entry.SetPathName(*path);
    entry.SetFormat(format);
    // The entry gets its information before both calls below: the level adjustment reads it to see
    // whether the image was captured, and SaveImageToPath writes the EXIF record it finds there.
    document->SetFileItem(&entry);
    document->GetFileItem()->SetExifInfo(request.imageInfo);
    ApplyLevelAdjustmentOnOpen(document);
    if (document->SaveToPath(*path, format, GetAutoSaveBits(format, bits), GetAutoSaveQuality(format, autoSave_.qualityIndex))) {
        AddRecentFile(*path);
        return transfer::kStatusDone;
    }
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    return transfer::kStatusManagerFailed;
}

uint8_t ManagerApp::saveWithoutWindow(CaptureRequest& request) {
    const int bits = request.header.biBitCount;
    const auto path = BuildAutoSavePath(autoSave_, counters_, bits, folders_.AutoSaveFallback(), localTime);
    if (!path) {
        SetSaveError(kSaveErrorCannotSave, autoSave_.folder);
        return transfer::kStatusManagerFailed;
    }
    const int format = GetAutoSaveFormat(autoSave_.formatIndex, bits);
    std::string mountPoint;
    if (!ProbeWritableFolder(std::filesystem::path(*path).parent_path().string(), mountPoint)) {
        SetSaveError(kSaveErrorWriteProtected, mountPoint);
        return transfer::kStatusManagerFailed;
    }
    // The information goes with this one save; nothing is staged for anyone else.
    if (request.image->Save(*path, format, GetAutoSaveBits(format, bits),
                            GetAutoSaveQuality(format, autoSave_.qualityIndex), &request.imageInfo)) {
        RefreshFolderViews(0);
        return transfer::kStatusDone;
    }
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    return transfer::kStatusManagerFailed;
}

std::unique_ptr<CMovieWriter> ManagerApp::createCaptureMovieWriter(const CaptureRequest& request, std::string& path) {
    const std::string folder = folders_.TempFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::tm now = localTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                  now.tm_hour, now.tm_min, now.tm_sec);
    const std::string extension = request.movieFormat == 0 ? ".avi" : ".mpg";
    // The tmp prefix is what DeleteTemporaryFiles looks for. The stamp has a resolution of one
    // second, so a second movie in the same second gets -1 before its extension, the next one -2.
    // path is set on failure too, for the caller's log.
    path = folder + "/tmp" + stamp + extension;
    for (int k = 1; std::filesystem::exists(path, error); ++k) path = folder + "/tmp" + stamp + "-" + std::to_string(k) + extension;
    std::unique_ptr<CMovieWriter> writer;
    // The writers are given different things behind this pointer: the AVI writer the compression
    // options, the MPEG writer the format byte. Writer and options must be chosen together.
    const void* options = nullptr;
    if (request.movieFormat == 0) {
        writer = std::make_unique<CAVIWriter>();
        options = &request.compressOptions;
    } else {
        writer = std::make_unique<CMpegWriter>(folders_.SettingsFile());
        options = &request.movieFormat;
    }
    if (!writer->Open(path.c_str(), &request.streamInfo, options)) {
        writer.reset();
        std::filesystem::remove(path, error);
        return nullptr;
    }
    return writer;
}

uint8_t ManagerApp::receiveMovieFrame(CaptureRequest& request) {
    if (movieWriterFailed_) return transfer::kStatusManagerFailed;
    // The first frame of a series opens the writer with its stream information; later frames go to
    // the same writer until the movie end.
    if (!movieWriter_) {
        std::string path;
        movieWriter_ = createCaptureMovieWriter(request, path);
        if (!movieWriter_) {
            // One failure is enough: the rest of the series is refused without new files.
            movieWriterFailed_ = true;
            WriteLog(kLogError, "the capture movie " + path + " could not be opened");
            SetSaveError(kSaveErrorCannotSave, path);
            return transfer::kStatusManagerFailed;
        }
    }
    return movieWriter_->WriteFrame(request.frame.data()) ? transfer::kStatusDone : transfer::kStatusManagerFailed;
}

uint8_t ManagerApp::receiveMovieEnd() {
    const bool failed = movieWriterFailed_;
    // Cleared so the next series can start afresh. A movie end with neither a writer nor a failure
    // is answered as done.
    movieWriterFailed_ = false;
    if (!movieWriter_) return failed ? transfer::kStatusManagerFailed : transfer::kStatusDone;
    char name[kMoviePathChars] = {};
    // The name has to be fetched while the writer exists, and the file has to be finished before a
    // reader opens it.
    movieWriter_->GetFileName(name);
    movieWriter_.reset();  // finishes the file
    if (OpenMovieDocument(name, true)) return transfer::kStatusDone;
    WriteLog(kLogError, std::string("the captured movie ") + name + " did not open");
    return transfer::kStatusManagerFailed;
}

uint8_t ManagerApp::receiveRecordFile(const CaptureRequest& request) {
    // The path comes from another process: only a movie inside a folder this user works with
    // is opened.
    const std::string canonical = canonicalOrEmpty(request.moviePath);
    bool allowed = false;
    if (!canonical.empty()) {
        // The slash check keeps the match on whole folder names: /home/u/tmp admits
        // /home/u/tmp/a.avi but not /home/u/tmp2/a.avi. Subfolders at any depth count as inside.
        for (const std::string& folder : AllowedMovieFolders())
            allowed = allowed || (canonical.size() > folder.size() + 1 && canonical.compare(0, folder.size(), folder) == 0 &&
                                  canonical[folder.size()] == '/');
    }
    if (!allowed) {
        WriteLog(kLogError, "controller command refused: the recorded movie " + request.moviePath +
                                " is not in a folder of the controller's or the user's");
        return transfer::kStatusManagerFailed;
    }
    // Opens the resolved path that was checked, not the text from the request. A movie that will
    // not open gets a status of its own, unlike the refusal above.
    return OpenMovieDocument(canonical, true) ? transfer::kStatusDone : transfer::kStatusMovieOpenFailed;
}

void ManagerApp::FinishAfterAcknowledge(const AfterAcknowledge& after) {
    if (after.memoryMessage) ui_.ShowMemoryMessage(after.memoryMessage);
    if (after.status != transfer::kStatusDone) ReportSaveError(true);
    if (after.command == transfer::kCommandPostCheck && !after.createdFolder.empty())
        ui_.ShowMessage(FormatManagerString(IDS_FOLDER_CREATED, after.createdFolder), false);
    // A test by number: it takes in whatever command values lie between the two, so a new command
    // placed there would close the message too.
    if (after.command >= transfer::kCommandImageFirst && after.command <= transfer::kCommandCloseDocument)
        ui_.ClosePrecaptureMessage();
}

// ---- exit ----

void ManagerApp::DeleteTemporaryFiles() {
    // The error-code forms keep a missing folder or a vanished file from throwing; a failed step
    // simply ends the loop. Only regular files whose names begin with tmp are removed.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folders_.TempFolder(), error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("tmp", 0) == 0 && it->is_regular_file(error))
            std::filesystem::remove(it->path(), error);
    }
}

// ---- the view's save ----

bool SaveImageToPath(ManagerApp& app, CImageDoc& document, CImage& image, const std::string& target, int format,
                     int bitsPerPixel, int quality) {
    // Held here: the caller's text may belong to the entry that this save replaces.
    const std::string path = target;
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        CFileItem existing;
        if (existing.Initialize(path) && existing.IsReadOnly()) {
            SetSaveError(kSaveErrorReadOnly, path);
            return false;
        }
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::string mountPoint;
    if (!ProbeWritableFolder(folder.empty() ? "." : folder, mountPoint)) {
        SetSaveError(kSaveErrorWriteProtected, mountPoint);
        return false;
    }
    CFileItem* entry = document.GetFileItem();
    CExifInfo* exif = entry ? entry->GetExifInfo() : nullptr;
    // The EXIF formats need a record to write. Without one they are turned into plain JPEG or TIFF
    // before the format reaches Save.
    if (!exif) {
        if (format == kFormatJpegExif) format = kFormatJpeg;
        if (format == kFormatTiffExif) format = kFormatTiff;
    }
    // Until the save has succeeded, nothing here changes the document, so after a failure it keeps
    // its entry, its title and its modified flag.
    if (!image.Save(path, format, bitsPerPixel, quality, exif ? &exif->Record() : nullptr)) return false;
    CFileItem saved;
    if (!saved.Initialize(path)) {
        saved.SetPathName(path);
        saved.SetFormat(format);
    }
    // Replaces the document's entry, so entry and exif from above are dangling from here on and
    // must not be used.
    document.SetFileItem(&saved);
    image.SetPathName(path);
    document.SetTitle(saved.GetFileName());
    document.SetModified(false);
    app.DocumentRenamed(document);
    app.RefreshFolderViews(1);
    return true;
}

}  // namespace manager::app
