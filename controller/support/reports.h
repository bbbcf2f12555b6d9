#pragma once
// The controller's one way to report: a string-table text logged by level and, on request,
// shown to the user. Levels: 0 start-up banner, 1 error, 2 information, 3 progress, 4 and
// above debug. The show flag shows the text only when it is exactly 1; the message goes
// through the platform's user-message handler, so no thread ever waits for the user.
#include <cstdint>
#include <string>

namespace controller {

inline constexpr const char* kErrorPrefix = "Error : ";
inline constexpr int kShowBox = 1;

// The caption of the messages (the application's title).
void SetReportCaption(const std::string& caption);

void ReportMessage(int level, uint32_t stringId, int show);
// As ReportMessage; for the camera error text the shown message also carries " (code)".
void ReportErrorWithCode(int level, uint32_t stringId, int32_t errorCode, int show);
// Logs both texts joined; shows them on two lines.
void ReportTwoMessages(int level, uint32_t firstId, uint32_t secondId, int show);

// The system's text for one of the platform's error codes.
std::string FormatSystemMessage(uint32_t errorCode);

// The notice shown when a settings page clamps an entered value to its range.
std::string FormatRangeMessage(int controlId, uint32_t labelId, double minimum, double maximum);

}  // namespace controller
