// Documents: which image class serves which file, what a document owns, the save question when
// one closes, Close all with its five answers, and File New.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "manager/image/lead_image.h"
#include "manager/image/multi_tiff_image.h"
#include "manager/image/save_support.h"
#include "manager/image/tiff16_image.h"
#include "manager/program/core/manager_app.h"
#include "manager/program/core/manager_strings.h"
#include "manager/program/tests/support/manager_test_support.h"
#include "platform/tests/support/test_env.h"

namespace {

using namespace manager;
using namespace manager::app;

// The choice depends on the description of the file alone. Each row fills an ImageFileInfo, and
// the path given to the entry need not exist.
TEST(DocumentImageClass, FollowsPagesFormatDepthAndColourOrder) {
    struct Row {
        const char* what;
        int format, bits, colourOrder, pages;
        int kind;  // -1: no image
    };
    // bits counts the whole pixel, so 48 means three channels of 16. Grey with 16 bits needs the
    // 16-bit class only in a TIFF; 16-bit colour has no class at all. More than one page leads to
    // the multi-page class, but does not make 16-bit colour acceptable.
    const Row rows[] = {
        {"48-bit TIFF", kFormatTiff, 48, kColorOrderRgb, 1, kImageKind16},
        {"16-bit grey TIFF", kFormatTiff, 16, kColorOrderGrey, 1, kImageKind16},
        {"16-bit grey file of another format", kFormatBmp, 16, kColorOrderGrey, 1, kImageKindLead},
        {"16-bit colour file", kFormatBmp, 16, kColorOrderRgb, 1, -1},
        {"two pages", kFormatTiff, 24, kColorOrderRgb, 2, kImageKindMultiTiff},
        {"two pages of 16-bit colour", kFormatTiff, 16, kColorOrderRgb, 2, -1},
        {"24-bit JPEG", kFormatJpegExif, 24, kColorOrderRgb, 1, kImageKindLead},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ImageFileInfo info;
        info.format = row.format, info.bitsPerPixel = row.bits, info.colorOrder = row.colourOrder, info.pageCount = row.pages;
        CFileItem entry;
        ASSERT_TRUE(entry.Initialize("/somewhere/file", &info));
        const auto image = CImageDoc::ImageClassForFile(entry);
        // A null result means that no class can serve the file; it is turned into -1 to compare
        // with the table.
        EXPECT_EQ(image ? image->GetImageKind() : -1, row.kind);
    }
}

// An image that counts how many of its kind are alive.
class CountedImage : public CLeadImage {
public:
    CountedImage() { ++alive; }
    ~CountedImage() override { --alive; }
    // One counter for all objects of the class. It comes back to 0 only when every image
    // constructed has also been destroyed.
    static inline int alive = 0;
};

TEST(DocumentOwnership, ADocumentThatNeverGotAViewFreesWhatWaitsForIt) {
    {
        // The document is made directly, without an app, so no view ever takes the image over. It
        // is still alive after OnNewDocument, and leaving this block must free it.
        CImageDoc document(DocumentKind::Image);
        PendingData pending;
        pending.image = std::make_unique<CountedImage>();
        ASSERT_TRUE(document.OnNewDocument(pending));
        EXPECT_EQ(CountedImage::alive, 1);
        EXPECT_TRUE(document.IsModified());
    }
    EXPECT_EQ(CountedImage::alive, 0);
}

// Fixture with an app and a recording user interface. Tests put the replies to coming save
// questions into ui.answers and afterwards compare ui.questions with what should have been asked.
class Documents : public testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<ManagerApp>(managertest::MakeFolders("documents"), ui);
        ui.app = app.get();
    }
    // An image opened from memory has no file and counts as modified, so closing it raises the
    // save question. The app owns the document; the returned pointer is good only until it is
    // closed.
    CImageDoc* Capture(const char* title) {
        CImageDoc* document = app->OpenImageAsNewDocument(std::make_unique<CLeadImage>());
        document->SetTitle(title);
        return document;
    }
    managertest::RecordingUi ui;
    std::unique_ptr<ManagerApp> app;
};

TEST_F(Documents, CloseAllAnsweredAllNoClosesEveryDocumentWithoutMoreQuestions) {
    Capture("a"), Capture("b"), Capture("c");
    // A single answer for three documents: the first question settles the other two.
    ui.answers = {kCloseNoToAll};
    EXPECT_TRUE(app->CloseAllDocuments());
    EXPECT_EQ(app->CountDocuments(), 0);
    EXPECT_EQ(ui.questions.size(), 1u);
    // The closing state must end with the operation, or a later close of one document would still
    // be treated as part of it.
    EXPECT_FALSE(app->IsClosingAll());
}

TEST_F(Documents, CloseAllAnsweredAllYesSavesEachAndClosesThoseThatSaved) {
    CImageDoc* a = Capture("a");
    Capture("b");
    // Makes the save of this one document fail. It stays open and the whole operation reports
    // false, but that does not stop the other from being saved and closed.
    ui.ViewOf(a)->saveResult = false;
    ui.answers = {kCloseYesToAll};
    EXPECT_FALSE(app->CloseAllDocuments());
    ASSERT_EQ(app->CountDocuments(), 1);
    EXPECT_EQ(app->Documents().front().get(), a);
}

TEST_F(Documents, CloseAllWithAPreCaptureImageShowsItsMessageOnceAndKeepsIt) {
    Capture("a");
    CImageDoc* pre = Capture("pre");
    // Sets the waiting state by hand, without a capture command, to put such a document between
    // two ordinary ones.
    pre->SetPreCapture(true);
    Capture("c");
    ui.active = nullptr;
    // Two answers for three documents, because the waiting one shows its message and uses up no
    // question.
    ui.answers = {kCloseNo, kCloseNo};
    EXPECT_FALSE(app->CloseAllDocuments());
    EXPECT_EQ(ui.precaptureShown, 1);
    ASSERT_EQ(app->CountDocuments(), 1);
    EXPECT_EQ(app->Documents().front().get(), pre);
    // The last document asked got the plain question; the others the five-button one.
    EXPECT_EQ(ui.questions.size(), 2u);
}

TEST_F(Documents, CancelStopsCloseAllAndTheLastQuestionIsThePlainOne) {
    Capture("a");
    Capture("b");
    ui.answers = {kCloseCancel};
    EXPECT_FALSE(app->CloseAllDocuments());
    // Cancel closes nothing, not even the document it was given for.
    EXPECT_EQ(app->CountDocuments(), 2);
    // The document opened last is the first to be asked about.
    EXPECT_EQ(ui.questions.front(), FormatManagerString(IDS_SAVE_CHANGES, "b"));
}

TEST_F(Documents, SaveQuestionYesSavesAndAFailedSaveKeepsTheDocumentAndSaysWhy) {
    CImageDoc* document = Capture("a");
    ui.ViewOf(document)->saveResult = false;
    // The view only reports that saving failed. The reason comes from the stored save error, which
    // SaveModified turns into the message for the user.
    SetSaveError(kSaveErrorDiskFull, "/x");
    ui.answers = {kCloseYes};
    EXPECT_FALSE(app->SaveModified(*document));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("Insufficient disk space"), std::string::npos);
    // Asked again about the same document, No lets it close although its changes were never saved.
    ui.answers = {kCloseNo};
    EXPECT_TRUE(app->SaveModified(*document));
    // Unmodified documents close without a question.
    document->SetModified(false);
    const size_t asked = ui.questions.size();
    EXPECT_TRUE(app->SaveModified(*document));
    EXPECT_EQ(ui.questions.size(), asked);
}

TEST_F(Documents, FileNewMakesABlankImageWithTheResolutionOfItsSize) {
    // The resolution follows the width at 72 for every 680 pixels: 1360 * 72 / 680 = 144, and
    // 30000 * 72 / 680 = 3176.47, kept as 3176. A width of 1 would give 0, so the result is held
    // at 1 or more.
    const std::tuple<int, int, int> sizes[] = {{680, 512, 72}, {1360, 1024, 144}, {2720, 2048, 288}, {1, 1, 1},
                                               {30000, 30000, 3176}};
    // The header field is named for pixels per metre, but here it carries the dots-per-inch figure
    // unchanged.
    for (const auto& [w, h, dpi] : sizes) EXPECT_EQ(ManagerApp::NewImageHeader(w, h, 24).biXPelsPerMeter, dpi) << w;
    // 48 bits per pixel lead to the 16-bit image class, as they do for files.
    CImageDoc* document = app->NewImage(40, 30, 48);
    ASSERT_NE(document, nullptr);
    CImage* image = ui.ViewOf(document)->image.get();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetImageKind(), kImageKind16);
    EXPECT_EQ(image->GetWidth(), 40);
    // A blank image holds nothing to lose, so unlike a captured one it starts unmodified and
    // closes without a question.
    EXPECT_FALSE(document->IsModified());
}

TEST_F(Documents, FilesOpenAsImagesOrMoviesAndAnUnknownOneSaysSo) {
    const std::string folder = testenv::makeTempFolder("open");
    const std::string picture = folder + "/picture.bmp";
    {
        // The image lives only in this block, so it is gone before its file is opened again
        // through the app.
        auto image = std::make_unique<CLeadImage>();
        const auto block = managertest::MakeBlockImage(12, 8);
        ASSERT_TRUE(image->CreateFromDib(&block.header, nullptr));
        ASSERT_TRUE(image->Save(picture, kFormatBmp, 24, 2));
    }
    ASSERT_NE(app->OpenPath(picture), nullptr);
    EXPECT_EQ(app->RecentFiles().front(), picture);
    EXPECT_EQ(app->Documents().back()->Title(), "picture.bmp");
    std::ofstream(folder + "/notes.txt") << "no image";
    // An unsupported file gives a null document and exactly one message, so the caller need not
    // report it again.
    EXPECT_EQ(app->OpenPath(folder + "/notes.txt"), nullptr);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "This file format is not supported.");
}

TEST_F(Documents, TheControllerStartsWithTheChosenCameraOnceAndFromThisProgramsFolder) {
    std::vector<std::vector<std::string>> started;
    bool starts = true;
    // Stands in for starting a process and records each command line. It holds starts by
    // reference, so changing that variable later makes the next start fail.
    app->startProgram = [&](const std::vector<std::string>& commandLine) {
        started.push_back(commandLine);
        return starts;
    };
    app->SetCameraName("Vorn:2");
    EXPECT_TRUE(app->StartController());
    EXPECT_TRUE(app->StartController());
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], (std::vector<std::string>{SiblingProgramPath("ZephController"), "-C", "Vorn:2"}));
    // The camera choice is used up by the first start. The second command line has the program
    // path alone.
    EXPECT_EQ(started[1], std::vector<std::string>{SiblingProgramPath("ZephController")});
    starts = false;
    EXPECT_FALSE(app->StartController());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Unable to start Zeph Controller");
}

// A scanner source without a device: it hands out prepared bitmaps in the order they were added.
class ScriptedTwain : public TwainClient {
public:
    bool FindSource(const char* maker, const char* product) override {
        return std::string(maker) == "TWAIN Working Group" && std::string(product) == "TWAIN Viewfinder";
    }
    bool StartAcquire() override { return true; }
    // An empty result tells the app that no more images are coming, which ends its acquire loop.
    // Each bitmap is handed out once.
    std::optional<std::vector<uint8_t>> NextImage() override {
        if (images.empty()) return std::nullopt;
        auto next = std::move(images.front());
        images.erase(images.begin());
        return next;
    }
    void Shutdown() override {}
    std::vector<std::vector<uint8_t>> images;
};

TEST_F(Documents, TwainImagesOpenAsNewDocumentsUnlessTheControllerRuns) {
    // The controller flag set further down lives in this block, so the app must be attached before
    // Block() is used.
    ASSERT_TRUE(app->AttachToSharedBlock());
    auto twain = std::make_unique<ScriptedTwain>();
    // A bitmap with a 124-byte header and 8 bits with a 4-entry palette.
    media::BITMAPINFOHEADER h{};
    h.biSize = 124, h.biWidth = 4, h.biHeight = 2, h.biPlanes = 1, h.biBitCount = 8, h.biClrUsed = 4;
    h.biSizeImage = 8;
    // 124 bytes of header, 4 palette entries of 4 bytes each, then 2 rows of 4 pixels. The
    // structure copied in below is shorter than 124 bytes, so the palette has to be found through
    // biSize and not through the size of the structure.
    std::vector<uint8_t> dib(124 + 16 + 8, 0);
    std::memcpy(dib.data(), &h, sizeof h);
    // The pixels run 0, 10, 20 up to 70. The first row stored is the bottom one, with 0 to 30, so
    // the top row is 40, 50, 60, 70 and its second pixel is 50.
    for (int i = 0; i < 8; ++i) dib[124 + 16 + size_t(i)] = uint8_t(10 * i);
    twain->images.push_back(dib);
    twain->images.push_back(dib);
    // Ownership moves to the app on the next line; this plain pointer lets the test add another
    // image later.
    ScriptedTwain* script = twain.get();
    app->SetTwainClient(std::move(twain));
    EXPECT_TRUE(app->ProbeTwainSource());
    EXPECT_TRUE(app->TwainCommandEnabled());
    EXPECT_TRUE(app->AcquireFromTwain());
    ASSERT_EQ(app->CountDocuments(), 2);
    CImage* image = ui.ViewOf(app->Documents().front().get())->image.get();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 4);
    // The rows are read between LockBits and UnlockBits, and the row pointer is not used after the
    // unlock.
    image->LockBits();
    ASSERT_NE(image->GetRowPointer(0), nullptr);
    EXPECT_EQ(image->GetRowPointer(0)[1], 50);  // bottom-up rows: the second row is the top one
    image->UnlockBits();
    EXPECT_FALSE(app->TwainAcquiring());

    app->Block().SetFlags(transfer::kFlagController);
    // An image is ready to be fetched, so the unchanged count of 2 shows that the running
    // controller alone stops the command.
    script->images.push_back(dib);
    EXPECT_FALSE(app->TwainCommandEnabled());
    EXPECT_FALSE(app->AcquireFromTwain());
    EXPECT_EQ(app->CountDocuments(), 2);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], LoadManagerString(IDS_TWAIN_CONTROLLER_RUNNING));
    // The flag is cleared while the block is still attached, so that no running controller is left
    // marked in it.
    app->Block().ClearFlags(transfer::kFlagController);
    app->Block().Close();
}

}  // namespace
