#pragma once
// The image manager's application object without its windows: settings, documents and the
// services the rest of the program calls (memory check, save errors, pending images, opening
// files, starting the controller), the handling of the controller's commands with automatic
// saving, the application commands and TWAIN acquisition. Everything here runs on the
// user-interface thread; the windows come in through ManagerUi.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/movie/movie_writer.h"
#include "manager/program/core/auto_save_path.h"
#include "manager/program/core/auto_save_settings.h"
#include "manager/program/core/capture_request.h"
#include "manager/program/core/image_document.h"
#include "manager/program/core/manager_folders.h"
#include "manager/program/core/manager_ui.h"
#include "manager/program/core/memory_check.h"
#include "manager/program/core/twain_source.h"
#include "transfer/zeph_shared_memory.h"

namespace manager::app {

struct ManagerOptions {
    int externalMovie = 0;            // [OptionState] isExternalMovie
    int levelAdjustmentOnOpen = 0;    // [OptionState] isLevelAdjustmentOpening
    std::string initialDirectory;     // [FileDialogState] initialDirectory
    int filterIndex = 6;              // [FileDialogState] filterIndex
    int filterFormat = 0;             // [FileDialogState] filterFormat
    MemoryLimits memory;              // [Debug] LimitVirtualMemory, LimitOSMemory
};

// What is shown once the controller has its acknowledgement.
struct AfterAcknowledge {
    uint8_t command = 0;
    uint8_t status = 0;
    std::string createdFolder;        // "%1 was created." after command 8
    uint32_t memoryMessage = 0;       // the memory window's message when memory stopped the copy
};

inline constexpr int kRecentFileCount = 10;

class ManagerApp {
public:
    ManagerApp(ManagerFolders folders, ManagerUi& ui);
    ~ManagerApp();
    ManagerApp(const ManagerApp&) = delete;
    ManagerApp& operator=(const ManagerApp&) = delete;

    const ManagerFolders& Folders() const { return folders_; }
    ManagerOptions& Options() { return options_; }
    AutoSaveSettings& AutoSave() { return autoSave_; }
    AutoSaveCounters& Counters() { return counters_; }
    transfer::CZephSharedMemory& Block() { return block_; }

    // ---- settings ----
    void LoadSettings();
    // False when the settings file could not be written.
    bool SaveSettings();
    const std::vector<std::string>& RecentFiles() const { return recent_; }
    void AddRecentFile(const std::string& path);
    void RemoveRecentFile(const std::string& path);

    // ---- services ----
    // Free memory against the limits; short: false, and with `show` the memory message.
    bool CheckFreeMemory(bool show);
    // Replaces how the figures are read (tests).
    std::function<std::optional<MemoryFigures>()> readMemoryFigures = ReadMemoryFigures;
    // False (after the pre-capture message, unless it is open) when the flag is set.
    bool ConfirmNotPrecapture(bool preCapture);
    // Shows the recorded save error, if any; true when something was shown.
    bool ReportSaveError(bool systemModal);
    // The level adjustment of a newly shown image: 2 automatic, 1 captured levels, 0 none.
    int GetLevelAdjustMode() const;
    int ApplyLevelAdjustmentOnOpen(CImageDoc* document);

    // A document for a file, opened through the image or movie template; null (after the
    // message) when it does not open.
    CImageDoc* OpenImageDocument(const std::string& path);
    CImageDoc* OpenMovieDocument(const std::string& path, bool temporary);
    // A movie or an image, as the file is.
    CImageDoc* OpenPath(const std::string& path);
    // The pending header, and a copy of the pixels (bounded by `sourceBytes`) for the next new
    // document; without pixels the document is blank. False when nothing could be kept.
    bool SetPendingImage(const BITMAPINFOHEADER* header, const uint8_t* pixels, size_t sourceBytes);
    CImageDoc* OpenPendingImage(const BITMAPINFOHEADER* header, const uint8_t* pixels, size_t sourceBytes);
    CImageDoc* OpenImageAsNewDocument(std::unique_ptr<CImage> image);
    // A new untitled image document from what is pending, or from the clipboard when nothing is.
    CImageDoc* OpenUntitledImage();
    PendingData& Pending() { return pending_; }

    // The folder views re-read their folders (not while memory is short or the frame closes).
    bool RefreshFolderViews(int request);
    // A document saved under a new name shows it.
    void DocumentRenamed(CImageDoc& document) { ui_.RefreshDocumentTitle(document); }

    // The camera to pass to the next controller start (camera list).
    void SetCameraName(const std::string& name) { cameraName_ = name; }
    const std::string& CameraName() const { return cameraName_; }
    // The controller's command line for the current camera name (which is emptied).
    std::vector<std::string> TakeControllerCommandLine();
    // Starts the controller from the program's folder; false (after the message) when it did
    // not start. Replaceable for tests.
    std::function<bool(const std::vector<std::string>&)> startProgram;
    bool StartController();

    // ---- documents ----
    const std::vector<std::unique_ptr<CImageDoc>>& Documents() const { return documents_; }
    int CountDocuments() const { return int(documents_.size()); }
    bool HasDocument(const CImageDoc* document) const;
    // Closes the document's window and frees it.
    void CloseDocument(CImageDoc& document);
    // The save question before a document closes; true when it may close.
    bool SaveModified(CImageDoc& document);
    // Close all; true when every document closed.
    bool CloseAllDocuments();
    bool SaveAndCloseAll();
    bool CloseAllWithoutSaving();
    bool IsClosingAll() const { return closingAll_; }
    bool IsLastDocumentToClose() const { return remaining_ == 1; }

    // ---- application commands ----
    // File New: the header of a blank image of that size and depth with its resolution.
    static BITMAPINFOHEADER NewImageHeader(int32_t width, int32_t height, int bitsPerPixel);
    CImageDoc* NewImage(int32_t width, int32_t height, int bitsPerPixel);
    // TWAIN acquisition; every image received opens as a new document. False when none started.
    bool AcquireFromTwain();
    bool TwainCommandEnabled();
    bool TwainAvailable() const { return twainAvailable_; }
    bool TwainAcquiring() const { return twainAcquiring_; }
    void SetTwainClient(std::unique_ptr<TwainClient> client) { twain_ = std::move(client); }
    // Ends every acquisition (program exit).
    void ShutdownTwain() {
        if (twain_) twain_->Shutdown();
    }
    // Answers whether a probe for the viewfinder source finds it (start-up and camera list).
    bool ProbeTwainSource();

    // ---- the shared block ----
    // Opens the block, else creates it; false when neither works.
    bool AttachToSharedBlock();
    // Flag bit 2 under the mutex and ".StartAck".
    bool AnnounceReady();
    // Clears flag bit 2 under the mutex.
    bool DetachFromSharedBlock();
    // The controller's command, taken over by the watcher thread; the status for the
    // controller, and what to show once it has its acknowledgement.
    uint8_t ReceiveCapture(CaptureRequest& request, AfterAcknowledge& after);
    // The messages of a handled command (save error, created folder, pre-capture window).
    void FinishAfterAcknowledge(const AfterAcknowledge& after);
    bool Receiving() const { return receiving_; }
    CImageDoc* CurrentCaptureDocument() const { return captureDocument_; }
    // Folders whose files a recorded movie may be: the controller's recordings, the
    // automatic-save folder and the file dialogs' folder.
    std::vector<std::string> AllowedMovieFolders() const;

    // ---- exit ----
    // Removes the manager's own temporary files ("tmp*" in its temporary folder).
    void DeleteTemporaryFiles();

    // The time the automatic-save names use (tests fix it).
    LocalTimeSource localTime = LocalTimeNow;

private:
    CImageDoc* addDocument(std::unique_ptr<CImageDoc> document);
    CImageDoc* openFile(DocumentKind kind, const std::string& path);
    uint8_t receiveImage(CaptureRequest& request);
    uint8_t saveWithoutWindow(CaptureRequest& request);
    uint8_t receiveMovieFrame(CaptureRequest& request);
    uint8_t receiveMovieEnd();
    uint8_t receiveRecordFile(const CaptureRequest& request);
    bool replaceCaptureImage(std::unique_ptr<CImage> image);
    std::unique_ptr<CMovieWriter> createCaptureMovieWriter(const CaptureRequest& request, std::string& path);
    CImageDoc* nextDocumentToAsk(const std::vector<CImageDoc*>& asked);
    std::string untitledName(DocumentKind kind);

    ManagerFolders folders_;
    ManagerUi& ui_;
    ManagerOptions options_;
    AutoSaveSettings autoSave_;
    AutoSaveCounters counters_;
    transfer::CZephSharedMemory block_;
    PendingData pending_;
    std::vector<std::unique_ptr<CImageDoc>> documents_;
    std::vector<std::string> recent_;
    std::string cameraName_;
    std::unique_ptr<TwainClient> twain_;
    bool twainAvailable_ = false;
    bool twainAcquiring_ = false;
    bool closingAll_ = false;
    int remaining_ = 0;
    bool receiving_ = false;
    uint8_t autoLevel_ = 0;
    CImageDoc* captureDocument_ = nullptr;
    std::unique_ptr<CMovieWriter> movieWriter_;
    // A movie writer that could not be opened fails the rest of the series' frames at once.
    bool movieWriterFailed_ = false;
    int untitledImages_ = 0;
    int untitledMovies_ = 0;
};

// The view's save-to-path: refuses read-only files and folders that cannot be written, passes
// the document's EXIF information with this save (EXIF formats fall back to their plain form
// without it), and on success gives the document a new entry and title.
bool SaveImageToPath(ManagerApp& app, CImageDoc& document, CImage& image, const std::string& path, int format,
                     int bitsPerPixel, int quality);

}  // namespace manager::app
