// The save-error report: the message of each recorded code, and its way to the window.
#include <gtest/gtest.h>

#include <vector>

#include "manager/image/save_error_report.h"

using namespace manager;

namespace {

// The tests record an error, let ReportSaveError turn it into text and pass it to a display, and
// look at what arrived. RecordingDisplay stands in for the window and keeps each call as one
// Shown. The recorded error is state shared by the whole process, so a test has to set or clear it
// before relying on it. A report uses the error up.
struct Shown {
    std::string text;
    bool systemModal;
};

class RecordingDisplay : public SaveErrorDisplay {
public:
    void ShowSaveError(const std::string& text, bool systemModal) override { shown.push_back({text, systemModal}); }
    std::vector<Shown> shown;
};

TEST(SaveErrorReport, TheMessageOfEachCode) {
    // The message depends on the code and, for some codes, on the path. A code without a message
    // of its own, such as 0x20000020, gives an empty text just like kSaveErrorNone.
    const struct {
        uint32_t code;
        const char* path;
        const char* message;
    } cases[] = {
        {kSaveErrorCannotSave, "/data/a.tif", "Unable to save file /data/a.tif"},
        {kSaveErrorReadOnly, "/data/b.jpg", "/data/b.jpg is read only. This can not be saved."},
        {kSaveErrorDiskFull, "/data/c.bmp", "Insufficient disk space. Free up disk space by deleting some files."},
        {kSaveErrorWriteProtected, "/media/card",
         "Disk /media/card: is write-protected. A file cannot be saved on\na write-protected disk."},
        {kSaveErrorOutOfMemory, "", "Insufficient memory space. Close other running applications."},
        {kSaveErrorCannotSave, "/data/100%1.tif", "Unable to save file /data/100%1.tif"},  // the path is taken as it is
        {kSaveErrorNone, "/data/a.tif", ""},
        {0x20000020, "/data/a.tif", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaveErrorMessage({c.code, c.path}), c.message) << std::hex << c.code;
    }
}

TEST(SaveErrorReport, ShowsTheRecordedErrorOnceAndNothingWithoutOne) {
    RecordingDisplay display;
    // Removes whatever an earlier test in the same process may have recorded.
    ClearSaveError();
    EXPECT_FALSE(ReportSaveError(display, true));
    EXPECT_TRUE(display.shown.empty());

    SetSaveError(kSaveErrorCannotSave, "/data/d.tif");
    EXPECT_TRUE(ReportSaveError(display, true));
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0].text, "Unable to save file /data/d.tif");
    EXPECT_TRUE(display.shown[0].systemModal);

    // A later failure that records nothing must not bring back the old message.
    EXPECT_FALSE(ReportSaveError(display, false));
    EXPECT_EQ(display.shown.size(), 1u);

    SetSaveError(kSaveErrorDiskFull, "/data/e.tif");
    EXPECT_TRUE(ReportSaveError(display, false));
    ASSERT_EQ(display.shown.size(), 2u);
    EXPECT_FALSE(display.shown[1].systemModal);
    // Reporting has reset the code, which is what stops a second report.
    EXPECT_EQ(GetSaveError().code, kSaveErrorNone);
}

TEST(SaveErrorReport, ACodeWithoutAPathKeepsTheRecordedText) {
    RecordingDisplay display;
    SetSaveError(kSaveErrorCannotSave, "/data/f.tif");
    // An absent path replaces the code only, whereas an empty string would count as a path.
    SetSaveError(kSaveErrorDiskFull, std::nullopt);
    EXPECT_EQ(GetSaveError().code, kSaveErrorDiskFull);
    EXPECT_EQ(GetSaveError().path, "/data/f.tif");

    // A cancelled save records code 0 without a path: nothing is reported.
    SetSaveError(kSaveErrorNone, std::nullopt);
    EXPECT_FALSE(ReportSaveError(display, false));
    EXPECT_TRUE(display.shown.empty());
}

}  // namespace
