#pragma once
// Showing the application's recorded save error to the user: the message is made here, and a
// window (the main frame, or a test) shows it through SaveErrorDisplay.
#include <string>

#include "manager/image/save_support.h"

namespace manager {

class SaveErrorDisplay {
public:
    virtual ~SaveErrorDisplay() = default;
    // Shows `text` in a message box with an OK button, above every other window when `systemModal`.
    virtual void ShowSaveError(const std::string& text, bool systemModal) = 0;
};

// The message of a save error with its recorded text in place of "%1"; empty for no error and
// for a code that has no message.
std::string SaveErrorMessage(const SaveError& error);

// Shows the message of the recorded save error, then forgets the record so that a later report
// never repeats it; shows nothing when there is no message. True when something was shown.
bool ReportSaveError(SaveErrorDisplay& display, bool systemModal);

}  // namespace manager
