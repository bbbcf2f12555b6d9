/*
 * Turns the recorded save error into user text by looking up a template for its code and filling
 * in the recorded path, then hands the text to the display.
 */
#include "manager/image/save_error_report.h"

namespace manager {

namespace {

const char* MessageOf(uint32_t code) {
    switch (code) {
    case kSaveErrorCannotSave: return "Unable to save file %1";
    case kSaveErrorReadOnly: return "%1 is read only. This can not be saved.";
    case kSaveErrorDiskFull: return "Insufficient disk space. Free up disk space by deleting some files.";
    case kSaveErrorWriteProtected: return "Disk %1: is write-protected. A file cannot be saved on\na write-protected disk.";
    case kSaveErrorOutOfMemory: return "Insufficient memory space. Close other running applications.";
    default: return nullptr;
    }
}

}  // namespace

std::string SaveErrorMessage(const SaveError& error) {
    const char* message = MessageOf(error.code);
    if (!message) return {};
    std::string text = message;
    // The search resumes behind the inserted path, so a path that itself contains "%1" is not
    // expanded again, which would never end.
    for (size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + error.path.size())) {
        text.replace(at, 2, error.path);
    }
    return text;
}

bool ReportSaveError(SaveErrorDisplay& display, bool systemModal) {
    // Taking the record clears it even when its code has no message and nothing is shown.
    const std::string text = SaveErrorMessage(TakeSaveError());
    if (text.empty()) return false;
    display.ShowSaveError(text, systemModal);
    return true;
}

}  // namespace manager
