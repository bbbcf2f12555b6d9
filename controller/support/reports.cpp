/*
 * Turns string ids into reports that go to the log and, on request, to a message box. The report
 * functions load the text, log it first and show the box only when the flag equals kShowBox. Level
 * 1 means an error: it adds a prefix to the log line and selects the error kind of box. Two
 * further functions only build text, for system error codes and for values out of range, and leave
 * its display to the caller.
 */
#include "controller/support/reports.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "controller/support/controller_log.h"
#include "controller/support/geometry_helpers.h"
#include "controller/support/string_ids.h"
#include "controller/support/string_table.h"
#include "platform/errors.h"
#include "platform/user_message.h"

namespace controller {
namespace {

// Guards the caption, which may be set on one thread while another reports.
std::mutex g_captionLock;
std::string g_caption = "ZephController";

std::string caption() {
    std::lock_guard guard(g_captionLock);
    // Returns a copy, so the lock is already released when the box is shown and SetReportCaption
    // is not held up by an open box.
    return g_caption;
}

// Used for log lines only; the box shows the bare text because its kind already marks an error.
std::string prefixFor(int level) { return level == 1 ? kErrorPrefix : ""; }

void show(int level, const std::string& text) {
    const auto kind = level == 1 ? platform::UserMessageKind::Error : platform::UserMessageKind::Information;
    platform::showUserMessage(kind, caption(), text);
}

// Control ids whose range notice differs from the others'.
constexpr int kControlWithPresentHeading = 1224;
// This control has its limits printed with two decimals, the others as whole numbers.
constexpr int kControlWithRealRange = 1133;

}  // namespace

void SetReportCaption(const std::string& text) {
    std::lock_guard guard(g_captionLock);
    g_caption = text;
}

void ReportMessage(int level, uint32_t stringId, int showFlag) {
    const std::string text = LoadControllerString(stringId);
    // Logged before the box, so the line is written without waiting for the user.
    WriteLog(level, prefixFor(level) + text);
    if (showFlag == kShowBox) show(level, text);
}

// The code reaches the user only with the restart message, as in "... (5)". For other ids it is
// ignored, and the log line does not carry it in either case.
void ReportErrorWithCode(int level, uint32_t stringId, int32_t errorCode, int showFlag) {
    const std::string text = LoadControllerString(stringId);
    WriteLog(level, prefixFor(level) + text);
    if (showFlag != kShowBox) return;
    if (stringId == IDS_CAMERA_ERROR_RESTART) {
        show(level, text + " (" + std::to_string(errorCode) + ")");
    } else {
        show(level, text);
    }
}

void ReportTwoMessages(int level, uint32_t firstId, uint32_t secondId, int showFlag) {
    const std::string first = LoadControllerString(firstId);
    const std::string second = LoadControllerString(secondId);
    // The log gets the two texts run together without a separator, while the box puts each on its
    // own line.
    WriteLog(level, prefixFor(level) + first + second);
    if (showFlag == kShowBox) show(level, first + "\n" + second);
}

// Maps the platform's error numbers to fixed English sentences. A number without a case still
// gives a usable text that contains it, such as "Unknown error 9999.".
std::string FormatSystemMessage(uint32_t errorCode) {
    switch (errorCode) {
    case platform::kErrorSuccess: return "The operation completed successfully.";
    case platform::kErrorFileNotFound: return "The file cannot be found.";
    case platform::kErrorPathNotFound: return "The path cannot be found.";
    case platform::kErrorAccessDenied: return "Access is denied.";
    case platform::kErrorInvalidHandle: return "The handle is not valid.";
    case platform::kErrorNotEnoughMemory: return "There is not enough memory to complete the operation.";
    case platform::kErrorBadLength: return "The length is not valid.";
    case platform::kErrorGenFailure: return "A device attached to the system is not working.";
    case platform::kErrorHandleEof: return "The end of the file has been reached.";
    case platform::kErrorNotSupported: return "The request is not supported.";
    case platform::kErrorFileExists: return "The file exists.";
    case platform::kErrorInvalidParameter: return "The parameter is not valid.";
    case platform::kErrorInsufficientBuffer: return "The data area passed is too small.";
    case platform::kErrorModNotFound: return "The module cannot be found.";
    case platform::kErrorProcNotFound: return "The procedure cannot be found.";
    case platform::kErrorAlreadyExists: return "The object already exists.";
    case platform::kErrorOperationAborted: return "The operation was aborted.";
    case platform::kErrorIoIncomplete: return "The input or output operation is not complete.";
    case platform::kErrorIoPending: return "The input or output operation is in progress.";
    case platform::kErrorInvalidThreadId: return "The thread id is not valid.";
    case platform::kErrorTimeout: return "The operation timed out.";
    case platform::kErrorResourceTypeNotFound: return "The resource type cannot be found.";
    case platform::kErrorNotEnoughQuota: return "There is not enough quota to complete the operation.";
    default: return "Unknown error " + std::to_string(errorCode) + ".";
    }
}

std::string FormatRangeMessage(int controlId, uint32_t labelId, double minimum, double maximum) {
    // Only the tense of the heading differs; the range below it does not depend on this choice.
    const char* heading = controlId == kControlWithPresentHeading
                              ? "Input data is out of range, so the closest data is set."
                              : "Input data was out of range, so the closest data was set.";
    // Two such numbers take up to 313 characters each (sign, 309 digits, point, two decimals);
    // with the separator and the terminator that makes 630, which fits.
    char range[720];  // "%1.2f" of the largest double needs over 300 characters
    if (controlId == kControlWithRealRange) {
        // Limits of 0.5 and 2 print as "0.50 - 2.00" here, but as "0 - 2" in the other branch,
        // which also ends with a line break.
        std::snprintf(range, sizeof range, "%1.2f - %1.2f", minimum, maximum);
    } else {
        // Truncated toward zero like a C conversion, without overflowing on wild input.
        std::snprintf(range, sizeof range, "%d - %d\n", SaturateToInt32(std::trunc(minimum)),
                      SaturateToInt32(std::trunc(maximum)));
    }
    // The label comes first, then an empty line, the heading and the range on a line of its own.
    return LoadControllerString(labelId) + "\n\n" + heading + "\n" + "Range " + range;
}

}  // namespace controller
