#pragma once
// What the image manager's logic asks of its windows. The main frame implements it; tests
// implement it to answer questions and record what would have been shown.
#include <cstdint>
#include <string>

namespace manager::app {

class CImageDoc;

class ManagerUi {
public:
    virtual ~ManagerUi() = default;

    // ---- documents' windows ----
    // A child frame with a view for a new document; the view takes the document's image or
    // reader. False when the window could not be made.
    virtual bool OpenDocumentWindow(CImageDoc& document) = 0;
    virtual void CloseDocumentWindow(CImageDoc& document) = 0;
    // The document of the active child frame, or null.
    virtual CImageDoc* ActiveDocument() = 0;
    // The document's title changed (saved under a new name).
    virtual void RefreshDocumentTitle(CImageDoc&) {}

    // ---- questions and messages (modal) ----
    virtual void ShowMessage(const std::string& text, bool systemModal) = 0;
    // Yes, No and Cancel: kCloseYes, kCloseNo or kCloseCancel.
    virtual int AskYesNoCancel(const std::string& text) = 0;
    // The five-button question of Close all: 1 Yes, 2 No, 3 All yes, 4 All no, 5 Cancel.
    virtual int AskCloseMessage(const std::string& text) = 0;
    // The memory message window with 61501 or 61487.
    virtual void ShowMemoryMessage(uint32_t messageId) = 0;
    // The pre-capture message window, modal, unless it is open already.
    virtual void ShowPrecaptureMessage() = 0;
    // Closes it as its OK button does, when it is open and visible.
    virtual void ClosePrecaptureMessage() = 0;

    // ---- the frame ----
    virtual void LeaveFullScreen() = 0;
    virtual void AddRecentFile(const std::string& path) = 0;
    // The desktop's program for the file (movies, when the option asks for it).
    virtual void OpenWithOutsideProgram(const std::string& path) = 0;
    // The folder views re-read their folders; the thumbnail list's answer, false without it.
    virtual bool RefreshFolderViews(int /*request*/) { return false; }
    virtual bool IsFrameClosing() const { return false; }
};

}  // namespace manager::app
