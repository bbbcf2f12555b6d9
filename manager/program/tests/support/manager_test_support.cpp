/*
 * Backs manager tests with recorded windows, scripted answers and images built in code. A view
 * registers itself with its document when constructed and leaves it when destroyed, while the UI
 * object owns the views, keyed by document. Made-up block images are turned into capture requests,
 * and both row extractors reduce stored pictures to the same unpadded top-first bytes, so that
 * input and result can be compared directly.
 */
#include "manager/program/tests/support/manager_test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "manager/image/lead_image.h"
#include "manager/image/tiff16_image.h"
#include "manager/program/core/capture_image.h"
#include "platform/tests/support/test_env.h"

namespace managertest {

RecordingView::RecordingView(manager::app::ManagerApp& owner, CImageDoc& doc) : app(owner), document(&doc) {
    doc.AddView(this);
}

RecordingView::~RecordingView() {
    // A null document means the link was already cut, by DocumentGone or by CloseDocumentWindow,
    // so there is nothing left to unregister from.
    if (document) document->RemoveView(this);
}

void RecordingView::TakeFromDocument() {
    ++takes;
    // The previous image stays when the document has none to hand over, yet the call still counts
    // in takes.
    if (auto taken = document->DetachImage()) image = std::move(taken);
}

bool RecordingView::SaveImage(int) {
    ++saves;
    return saveResult;
}

bool RecordingView::SaveImageTo(const std::string& path, int format, int bits, int quality) {
    return image && manager::app::SaveImageToPath(app, *document, *image, path, format, bits, quality);
}

RecordingView* RecordingUi::ViewOf(const CImageDoc* document) {
    const auto found = windows.find(document);
    return found == windows.end() ? nullptr : found->second.get();
}

bool RecordingUi::OpenDocumentWindow(CImageDoc& document) {
    auto view = std::make_unique<RecordingView>(*app, document);
    // The view's constructor has already added it to the document, so this update comes after the
    // registration.
    document.UpdateAllViews();
    windows[&document] = std::move(view);
    active = &document;
    return true;
}

void RecordingUi::CloseDocumentWindow(CImageDoc& document) {
    if (auto* view = ViewOf(&document)) {
        // The view is unregistered here and its pointer cleared, so that its destructor, run by
        // the erase below, does not remove it a second time.
        document.RemoveView(view);
        view->document = nullptr;
    }
    windows.erase(&document);
    if (active == &document) active = nullptr;
}

// Records the question, then uses up the answers in the order they were queued. With the queue
// empty it answers Cancel, so an unexpected question cannot block a test.
int RecordingUi::answer(const std::string& text) {
    questions.push_back(text);
    if (answers.empty()) return manager::app::kCloseCancel;
    const int value = answers.front();
    answers.pop_front();
    return value;
}

manager::app::ManagerFolders MakeFolders(const std::string& stem) {
    manager::app::ManagerFolders folders;
    folders.program = testenv::makeTempFolder(stem);
    folders.data = folders.program;
    return folders;
}

BlockImage MakeBlockImage(int width, int height, int bits, bool unpadded) {
    BlockImage image;
    auto& h = image.header;
    h.biSize = 40;
    h.biWidth = width;
    // A negative height marks a top-down image, and both the row count and the row order of
    // PictureRows rely on it.
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(bits);
    const size_t row = size_t(width) * size_t(bits) / 8;
    // Rounds up to a multiple of 4: a 24-bit row of 5 pixels has 15 bytes and a stride of 16, or
    // 15 when unpadded.
    const size_t stride = unpadded ? row : (row + 3) / 4 * 4;
    h.biSizeImage = uint32_t(stride * size_t(height));
    h.biXPelsPerMeter = h.biYPelsPerMeter = 72;
    image.pixels.assign(h.biSizeImage, 0);
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < row; ++x) image.pixels[size_t(y) * stride + x] = uint8_t((x * 7 + size_t(y) * 13 + x / 3) & 0xFF);
    return image;
}

std::vector<uint8_t> PictureRows(manager::CImage& image) {
    std::vector<uint8_t> rows;
    const size_t row = size_t(image.GetWidth()) * size_t(image.GetBitsPerPixel()) / 8;
    image.LockBits();
    for (int y = 0; y < image.GetHeight(); ++y) {
        const uint8_t* at = image.GetRowPointer(y);
        // A missing row empties the whole result, so a partial picture is not mistaken for a short
        // one. Leaving by break still reaches the unlock.
        if (!at) {
            rows.clear();
            break;
        }
        rows.insert(rows.end(), at, at + row);
    }
    image.UnlockBits();
    return rows;
}

std::vector<uint8_t> PictureRows(const BlockImage& image) {
    const size_t row = size_t(image.header.biWidth) * image.header.biBitCount / 8;
    const size_t height = size_t(-image.header.biHeight);
    // The stride comes back from the total size, so padded and unpadded images both work: 32 bytes
    // in 2 rows give 16. The height must not be zero.
    const size_t stride = image.header.biSizeImage / height;
    std::vector<uint8_t> rows;
    for (size_t y = 0; y < height; ++y)
        rows.insert(rows.end(), image.pixels.begin() + long(y * stride), image.pixels.begin() + long(y * stride + row));
    return rows;
}

std::unique_ptr<manager::app::CaptureRequest> ImageRequest(uint8_t command, const BlockImage& image) {
    auto request = std::make_unique<manager::app::CaptureRequest>();
    request->command = command;
    request->header = image.header;
    const auto validated = transfer::ValidateImageLayout(image.header, image.pixels.size());
    // A layout that fails validation leaves the request without a converted image, while its
    // header and command are still set.
    if (validated) request->image = manager::app::ImageFromBlock(*validated, image.pixels.data(), image.pixels.size());
    request->imageInfo = SampleImageInfo();
    return request;
}

transfer::tagEXIFINFO SampleImageInfo() {
    transfer::tagEXIFINFO info{};
    std::snprintf(info.dateTime, sizeof info.dateTime, "2024:05:06 07:08:09");
    std::snprintf(info.dateTimeOriginal, sizeof info.dateTimeOriginal, "2024:05:06 07:08:09");
    std::snprintf(info.make, sizeof info.make, "ARVENTO CORPORATION");
    std::snprintf(info.model, sizeof info.model, "Xalo");
    std::snprintf(info.imageDescription, sizeof info.imageDescription, "ARVENTO DIGITAL CAMERA");
    info.exposureTime = {1, 60};
    info.fileSource = 3;
    return info;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), {}};
}

int RunTool(const std::string& program, const std::vector<std::string>& args, std::string& output) {
    std::string command = program;
    for (const std::string& arg : args) command += " '" + arg + "'";
    // Error output joins normal output in the one pipe. The text is appended, so whatever the
    // caller had in output stays in front.
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // The exit code counts only after a normal exit; any other ending gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace managertest
