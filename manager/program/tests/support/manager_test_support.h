#pragma once
// Fixtures of the image manager's tests: a stand-in for the main frame (records windows and
// messages, answers questions), a view that takes a document's image as the real views do, and
// captures made in code.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "manager/program/core/manager_app.h"
#include "transfer/bitmap_header.h"

namespace managertest {

using manager::app::CImageDoc;

class RecordingView : public manager::app::DocumentView {
public:
    RecordingView(manager::app::ManagerApp& app, CImageDoc& document);
    ~RecordingView() override;
    manager::CImage* ViewImage() override { return image.get(); }
    void TakeFromDocument() override;
    bool SaveImage(int mode) override;
    bool SaveImageTo(const std::string& path, int format, int bits, int quality) override;
    void ApplyLevelAdjustment(int mode) override { levelModes.push_back(mode); }
    void DocumentGone() override { document = nullptr; }

    manager::app::ManagerApp& app;
    CImageDoc* document;
    std::unique_ptr<manager::CImage> image;
    std::vector<int> levelModes;
    int takes = 0;
    int saves = 0;
    bool saveResult = true;  // what SaveImage answers
};

class RecordingUi : public manager::app::ManagerUi {
public:
    manager::app::ManagerApp* app = nullptr;
    std::map<const CImageDoc*, std::unique_ptr<RecordingView>> windows;
    std::vector<std::string> messages;
    std::vector<uint32_t> memoryMessages;
    std::vector<std::string> questions;
    std::deque<int> answers;  // for both kinds of question; Cancel when none is left
    std::vector<std::string> recent;
    std::vector<std::string> outside;
    int precaptureShown = 0;
    int precaptureClosed = 0;
    int fullScreenLeft = 0;
    int refreshes = 0;
    const CImageDoc* active = nullptr;

    RecordingView* ViewOf(const CImageDoc* document);

    bool OpenDocumentWindow(CImageDoc& document) override;
    void CloseDocumentWindow(CImageDoc& document) override;
    CImageDoc* ActiveDocument() override { return const_cast<CImageDoc*>(active); }
    void ShowMessage(const std::string& text, bool) override { messages.push_back(text); }
    int AskYesNoCancel(const std::string& text) override { return answer(text); }
    int AskCloseMessage(const std::string& text) override { return answer(text); }
    void ShowMemoryMessage(uint32_t id) override { memoryMessages.push_back(id); }
    void ShowPrecaptureMessage() override { ++precaptureShown; }
    void ClosePrecaptureMessage() override { ++precaptureClosed; }
    void LeaveFullScreen() override { ++fullScreenLeft; }
    void AddRecentFile(const std::string& path) override { recent.push_back(path); }
    void OpenWithOutsideProgram(const std::string& path) override { outside.push_back(path); }
    bool RefreshFolderViews(int) override {
        ++refreshes;
        return false;
    }

private:
    int answer(const std::string& text);
};

// A home for one test: program and data folders in the scratch folder.
manager::app::ManagerFolders MakeFolders(const std::string& stem);

// A 24-bit (or 8-bit) top-down image in block layout: rows padded to 4 bytes unless `unpadded`,
// blue-green-red, every pixel different.
struct BlockImage {
    transfer::SharedBitmapInfoHeader header{};
    std::vector<uint8_t> pixels;
};
BlockImage MakeBlockImage(int width, int height, int bits = 24, bool unpadded = false);

// The image's picture rows (top first, unpadded), as stored.
std::vector<uint8_t> PictureRows(manager::CImage& image);
std::vector<uint8_t> PictureRows(const BlockImage& image);

// A capture request as the watcher makes it for an image command.
std::unique_ptr<manager::app::CaptureRequest> ImageRequest(uint8_t command, const BlockImage& image);

// The record the controller writes for a capture of the simulated camera.
transfer::tagEXIFINFO SampleImageInfo();

std::vector<uint8_t> ReadBytes(const std::string& path);
// Runs a tool from the PATH; its exit code and output, -1 when it cannot run.
int RunTool(const std::string& program, const std::vector<std::string>& args, std::string& output);

}  // namespace managertest
