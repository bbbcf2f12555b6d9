// The controller's commands as the manager handles them on its user-interface thread: documents
// made and replaced, automatic saving with and without a window, movies made frame by frame,
// recorded movies, and what a failure tells the controller and the user.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "manager/image/file_formats.h"
#include "manager/image/save_support.h"
#include "manager/program/core/manager_app.h"
#include "manager/program/core/manager_log.h"
#include "manager/program/core/manager_strings.h"
#include "manager/program/tests/support/manager_test_support.h"
#include "media/avi_reader.h"
#include "platform/tests/support/test_env.h"

namespace {

using namespace manager;
using namespace manager::app;
using managertest::ImageRequest;
using managertest::MakeBlockImage;
using managertest::PictureRows;

// tm_year counts from 1900 and tm_mon from 0, so these fields give the digits 20240506070809,
// which the movie test looks for in the name of the temporary file.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 124, t.tm_mon = 4, t.tm_mday = 6, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9;
    return t;
}

// Fixture for driving the manager as the controller does. A test fills in a CaptureRequest, passes
// it through Receive, then reads the result from three places: the documents of app, what ui
// recorded, and the log file.
class CaptureReceive : public testing::Test {
protected:
    // The app takes ui by reference, so ui exists first and is given its pointer back afterwards.
    // The clock is replaced before a command can run, so that file names made from the time can be
    // predicted. The save error is kept outside the app and would otherwise carry over from an
    // earlier test.
    void SetUp() override {
        folders = managertest::MakeFolders("receive");
        app = std::make_unique<ManagerApp>(folders, ui);
        ui.app = app.get();
        app->localTime = FixedTime;
        managerLog().Open(folders.LogFile(), folders.SettingsFile());
        ClearSaveError();
    }
    // The probe is set through a free function and would outlive the fixture. Resetting it here
    // also covers a test that stops early at a failed ASSERT.
    void TearDown() override {
        SetFreeSpaceProbe(nullptr);
        app.reset();
    }
    // Runs both halves of a command in their required order: ReceiveCapture gives the status and
    // fills in after, then FinishAfterAcknowledge does the work left for later. The returned
    // status comes from the first half, so nothing that happens in the second can change it.
    uint8_t Receive(CaptureRequest& request) {
        AfterAcknowledge after;
        const uint8_t status = app->ReceiveCapture(request, after);
        app->FinishAfterAcknowledge(after);
        return status;
    }
    // Index 2 leads to a .tif file and index 1 to a .jpg, as the tests below expect. With
    // immediate set, the saved image also gets a document; without it only the file is written.
    // The prefix gives names such as cap-1.tif.
    void AutoSaveInto(const std::string& folder, bool immediate, int formatIndex = 2) {
        AutoSaveSettings& s = app->AutoSave();
        s.on = 1;
        s.immediate = immediate;
        s.folder = folder;
        s.prefix = "cap";
        s.formatIndex = formatIndex;
    }
    // Reads the file anew on each call, so a test sees what has been logged up to that moment.
    std::string Log() {
        const std::vector<uint8_t> bytes = managertest::ReadBytes(folders.LogFile());
        return std::string(bytes.begin(), bytes.end());
    }

    ManagerFolders folders;
    managertest::RecordingUi ui;
    // Declared after ui so that it is destroyed before it; the app holds a reference to ui.
    std::unique_ptr<ManagerApp> app;
};

TEST_F(CaptureReceive, ImageWithoutAutoSaveOpensADocumentWithItsCaptureInformation) {
    const auto block = MakeBlockImage(170, 6);  // 510-byte rows padded to 512, as the controller pads
    auto request = ImageRequest(3, block);
    EXPECT_EQ(Receive(*request), 0);
    ASSERT_EQ(app->CountDocuments(), 1);
    CImageDoc& document = *app->Documents().front();
    auto* view = ui.ViewOf(&document);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->image, nullptr);
    EXPECT_EQ(PictureRows(*view->image), PictureRows(block));
    ASSERT_NE(document.GetFileItem(), nullptr);
    // The file item exists before there is a file, because it carries the capture information. The
    // empty path is what shows that the image has not been saved yet.
    EXPECT_TRUE(document.GetFileItem()->GetPathName().empty());
    ASSERT_NE(document.GetFileItem()->GetExifInfo(), nullptr);
    EXPECT_TRUE(document.GetFileItem()->GetExifInfo()->IsCaptured());
    EXPECT_STREQ(document.GetFileItem()->GetExifInfo()->Record().model, "Xalo");
    EXPECT_TRUE(document.IsModified());
    // While receiving, a capture takes the stored display levels (no automatic level asked).
    EXPECT_EQ(view->levelModes, std::vector<int>{1});
    EXPECT_EQ(ui.fullScreenLeft, 1);
    // Once the final image is in, no document is left waiting, so a later capture cannot replace
    // this one.
    EXPECT_EQ(app->CurrentCaptureDocument(), nullptr);
}

TEST_F(CaptureReceive, PreCaptureImageIsReplacedByTheFinalOneInTheSameDocument) {
    auto pre = ImageRequest(2, MakeBlockImage(64, 32));
    // Asking for the automatic level makes the view use mode 2, where the test above, without it,
    // gets mode 1.
    pre->autoLevel = 1;
    EXPECT_EQ(Receive(*pre), 0);
    ASSERT_EQ(app->CountDocuments(), 1);
    // The address is kept to prove below that the final image went into this same document and not
    // into a new one that took its place in the list.
    CImageDoc* document = app->Documents().front().get();
    EXPECT_TRUE(document->PreCapture());
    EXPECT_EQ(ui.ViewOf(document)->levelModes, std::vector<int>{2});
    // Closing it is refused while it waits for the final image.
    EXPECT_FALSE(app->SaveModified(*document));
    // The refusal shows a message instead of the save question. That message is taken down again
    // when the final image arrives, which precaptureClosed counts below.
    EXPECT_EQ(ui.precaptureShown, 1);

    const auto final = MakeBlockImage(128, 64);
    auto image = ImageRequest(3, final);
    EXPECT_EQ(Receive(*image), 0);
    ASSERT_EQ(app->CountDocuments(), 1);
    EXPECT_EQ(app->Documents().front().get(), document);
    EXPECT_FALSE(document->PreCapture());
    EXPECT_EQ(PictureRows(*ui.ViewOf(document)->image), PictureRows(final));
    EXPECT_EQ(ui.precaptureClosed, 1);
}

TEST_F(CaptureReceive, CloseCommandDropsTheCaptureDocumentWithoutAQuestion) {
    auto pre = ImageRequest(2, MakeBlockImage(16, 16));
    ASSERT_EQ(Receive(*pre), 0);
    CaptureRequest close;
    // SaveModified refuses a pre-capture document, as the test above shows, so this command has to
    // drop it without going that way. The empty question list confirms it.
    close.command = 5;
    EXPECT_EQ(Receive(close), 0);
    EXPECT_EQ(app->CountDocuments(), 0);
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(CaptureReceive, AutoSaveWithWindowWritesTheFileWithItsExifAndKeepsTheDocument) {
    const std::string folder = testenv::makeTempFolder("autosave-window");
    AutoSaveInto(folder, true);
    const auto block = MakeBlockImage(96, 40);
    auto request = ImageRequest(3, block);
    EXPECT_EQ(Receive(*request), 0);
    const std::string path = folder + "/cap-1.tif";
    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(app->CountDocuments(), 1);
    CImageDoc& document = *app->Documents().front();
    // Saving gives the document the path, format and title of its file and clears its modified
    // state, so it can be closed without a question.
    EXPECT_EQ(document.GetFileItem()->GetPathName(), path);
    EXPECT_EQ(document.GetFileItem()->GetFormat(), kFormatTiffExif);
    EXPECT_FALSE(document.IsModified());
    EXPECT_EQ(document.Title(), "cap-1.tif");
    EXPECT_EQ(app->RecentFiles().front(), path);
    // The file carries the capture's information.
    CExifInfo exif;
    ASSERT_TRUE(exif.ReadExifInfo(path));
    EXPECT_STREQ(exif.Record().model, "Xalo");
    EXPECT_EQ(exif.Record().exposureTime.denominator, 60u);
    // The next image of a single capture numbers from 1 again; a series goes on.
    auto again = ImageRequest(3, block);
    EXPECT_EQ(Receive(*again), 0);
    // The number starts at 1 again, but cap-1.tif is already there. The new file gets a further
    // suffix and the earlier picture is not overwritten.
    EXPECT_TRUE(std::filesystem::exists(folder + "/cap-1-1.tif"));
    auto next = ImageRequest(4, block);
    EXPECT_EQ(Receive(*next), 0);
    // Command 4 continues the count from the previous image, so 1 is followed by 2. The extra
    // suffix of cap-1-1.tif does not count as a number.
    EXPECT_TRUE(std::filesystem::exists(folder + "/cap-2.tif"));
}

TEST_F(CaptureReceive, AutoSaveWithoutWindowWritesTheFileAndOpensNothing) {
    const std::string folder = testenv::makeTempFolder("autosave-hidden");
    AutoSaveInto(folder, false, 1);
    // With no window to show it in, a pre-capture image leaves no trace: no document is opened,
    // and the final image below still gets number 1.
    auto pre = ImageRequest(2, MakeBlockImage(32, 32));
    EXPECT_EQ(Receive(*pre), 0);
    EXPECT_EQ(app->CountDocuments(), 0);
    const auto block = MakeBlockImage(80, 48);
    auto request = ImageRequest(3, block);
    EXPECT_EQ(Receive(*request), 0);
    EXPECT_EQ(app->CountDocuments(), 0);
    // One refresh for both commands together, so that the new file can appear in the user
    // interface although no document was opened.
    EXPECT_EQ(ui.refreshes, 1);
    const std::string path = folder + "/cap-1.jpg";
    ImageFileInfo info;
    ASSERT_TRUE(ReadFileInfo(path, info));
    EXPECT_EQ(info.format, kFormatJpegExif);
    EXPECT_EQ(info.width, 80);
    CExifInfo exif;
    ASSERT_TRUE(exif.ReadExifInfo(path));
    EXPECT_STREQ(exif.Record().make, "ARVENTO CORPORATION");
}

TEST_F(CaptureReceive, FullDiskFailsTheSaveTellsBothSidesAndLaterCapturesWork) {
    const std::string folder = testenv::makeTempFolder("autosave-full");
    AutoSaveInto(folder, false);
    const auto block = MakeBlockImage(64, 64);
    auto first = ImageRequest(3, block);
    ASSERT_EQ(Receive(*first), 0);
    const std::string saved = folder + "/cap-1.tif";
    // The bytes of the first picture are kept to show that the failed save after it leaves earlier
    // files as they were.
    const std::vector<uint8_t> before = managertest::ReadBytes(saved);

    // The picture has 64 * 64 * 3 = 12288 bytes of pixels, so a disk that reports 1000 free bytes
    // cannot hold it.
    SetFreeSpaceProbe([](const std::string&) -> uint64_t { return 1000; });
    auto second = ImageRequest(4, block);
    EXPECT_EQ(Receive(*second), transfer::kStatusManagerFailed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Insufficient disk space. Free up disk space by deleting some files.");
    // A failed save must not leave a partial file behind under the name it was going to use.
    EXPECT_FALSE(std::filesystem::exists(folder + "/cap-2.tif"));
    EXPECT_EQ(managertest::ReadBytes(saved), before);
    EXPECT_NE(Log().find("answered with status 2"), std::string::npos);

    SetFreeSpaceProbe(nullptr);
    auto third = ImageRequest(4, block);
    EXPECT_EQ(Receive(*third), 0);
    // The failed image used up number 2, so the series goes on with 3 and leaves a gap. The
    // message count below stays at 1 because this save succeeds.
    EXPECT_TRUE(std::filesystem::exists(folder + "/cap-3.tif"));
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(CaptureReceive, RefusedAndMemoryShortCommandsAnswerTwoAndSayWhy) {
    CaptureRequest refused;
    refused.command = 42;
    // The request arrives already marked as refused, with its reason. The manager answers with the
    // failure status and puts the reason in the log.
    refused.refused = true;
    refused.refusal = "unknown command 42";
    EXPECT_EQ(Receive(refused), transfer::kStatusManagerFailed);
    EXPECT_NE(Log().find("unknown command 42"), std::string::npos);

    CaptureRequest shortOfMemory;
    shortOfMemory.command = 3;
    // No pixels are attached, since the shortage was met before an image could be handed over. The
    // user gets the message for this kind of shortage, and no empty document is opened.
    shortOfMemory.memoryShort = MemoryShortage::PageFile;
    EXPECT_EQ(Receive(shortOfMemory), transfer::kStatusManagerFailed);
    EXPECT_EQ(ui.memoryMessages, std::vector<uint32_t>{IDS_PAGE_FILE_SHORT});
    EXPECT_EQ(app->CountDocuments(), 0);
}

TEST_F(CaptureReceive, MovieFramesBecomeATemporaryMovieDocument) {
    const auto frame = MakeBlockImage(32, 24, 24, true);
    // Builds a separate request for each frame, as the controller sends them. Every one repeats
    // the stream description, so the first can open the movie whatever its place in the series.
    auto frameRequest = [&] {
        CaptureRequest request;
        request.command = 6;
        request.frame = frame.pixels;
        // Four-character codes are stored with the first character in the lowest byte: 0x76 'v',
        // 0x69 'i', 0x64 'd', 0x73 's'.
        request.streamInfo.type = 0x73646976;  // "vids"
        request.streamInfo.handler = 0x20424944;  // "DIB "
        request.streamInfo.scale = 1;
        // The frame rate is rate divided by scale, here 10 / 1 = 10 frames a second. The sample
        // size is one whole frame, 32 * 24 * 3 = 2304 bytes.
        request.streamInfo.rate = 10;
        request.streamInfo.sampleSize = uint32_t(frame.pixels.size());
        request.streamInfo.frame.right = 32;
        request.streamInfo.frame.bottom = 24;
        return request;
    };
    for (int i = 0; i < 3; ++i) {
        auto request = frameRequest();
        EXPECT_EQ(Receive(request), 0) << i;
    }
    CaptureRequest end;
    // Command 7 ends the series. The document and the frame count are checked only after it, when
    // the movie file is complete and can be read back.
    end.command = 7;
    EXPECT_EQ(Receive(end), 0);
    ASSERT_EQ(app->CountDocuments(), 1);
    CImageDoc& movie = *app->Documents().front();
    EXPECT_EQ(movie.Kind(), DocumentKind::Movie);
    EXPECT_TRUE(movie.TemporaryFile());
    // A copy of the path, because it is still needed after the document has been closed and the
    // movie reference is no longer valid.
    const std::string file = movie.GetFileItem()->GetPathName();
    // rfind with position 0 matches at the start only, so this checks the beginning of the name
    // and leaves the rest open.
    EXPECT_EQ(file.rfind(folders.TempFolder() + "/tmp20240506070809", 0), 0u) << file;
    media::AviReader avi;
    ASSERT_TRUE(avi.open(file));
    EXPECT_EQ(avi.frameCount(), 3u);
    // A temporary capture movie always asks to be saved.
    ui.answers = {kCloseNo};
    // True means that the document may close. The answer No gives that without saving.
    EXPECT_TRUE(app->SaveModified(movie));
    EXPECT_EQ(ui.questions.size(), 1u);
    // The manager's temporary files go at exit; nobody else's.
    std::ofstream(folders.program + "/tmp/tmpController.avi") << "x";
    app->CloseDocument(movie);
    app->DeleteTemporaryFiles();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(folders.program + "/tmp/tmpController.avi"));
}

TEST_F(CaptureReceive, MovieWriterThatCannotOpenFailsTheSeriesOnceWithoutNewFiles) {
    // Folders cannot be created under /proc, whatever rights the test runs with, so the movie
    // writer fails to open its file.
    folders.data = "/proc/zeph-unwritable";
    // The app from SetUp was built with the old folders, so a new one is made and ui is pointed at
    // it.
    app = std::make_unique<ManagerApp>(folders, ui);
    ui.app = app.get();
    CaptureRequest frame;
    frame.command = 6;
    frame.frame.assign(16 * 16 * 3, 1);
    frame.streamInfo.rate = 10;
    frame.streamInfo.scale = 1;
    frame.streamInfo.sampleSize = uint32_t(frame.frame.size());
    frame.streamInfo.frame.right = frame.streamInfo.frame.bottom = 16;
    EXPECT_EQ(Receive(frame), transfer::kStatusManagerFailed);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(Receive(frame), transfer::kStatusManagerFailed);
    CaptureRequest end;
    end.command = 7;
    // The end command fails as well, since the series never got a movie to finish. The controller
    // must not take it for a success, and no document appears.
    EXPECT_EQ(Receive(end), transfer::kStatusManagerFailed);
    EXPECT_EQ(app->CountDocuments(), 0);
}

TEST_F(CaptureReceive, RecordedMovieOpensOnlyFromAFolderOfTheControllersOrTheUsers) {
    // A movie where the controller leaves its recordings.
    std::filesystem::create_directories(folders.program + "/tmp");
    const std::string recorded = folders.program + "/tmp/tmp20240506070809.avi";
    {
        // A real movie is needed, so the manager makes one itself: a single frame of 8 * 8 * 3 =
        // 192 bytes, then the end command. The temporary file is copied to where a recording would
        // lie before its document is closed.
        transfer::AVISTREAMINFOA info{};
        info.rate = 5, info.scale = 1, info.sampleSize = 8 * 8 * 3, info.frame.right = 8, info.frame.bottom = 8;
        info.type = 0x73646976, info.handler = 0x20424944;
        transfer::AVICOMPRESSOPTIONS options{};
        CaptureRequest frame;
        frame.command = 6;
        frame.frame.assign(info.sampleSize, 9);
        frame.streamInfo = info;
        frame.compressOptions = options;
        ASSERT_EQ(Receive(frame), 0);
        CaptureRequest end;
        end.command = 7;
        ASSERT_EQ(Receive(end), 0);
        std::filesystem::copy_file(app->Documents().front()->GetFileItem()->GetPathName(), recorded);
        app->CloseDocument(*app->Documents().front());
    }
    // This is a copy of the same valid movie, so the folder is the one thing that can cause the
    // refusal.
    const std::string outside = testenv::makeTempFolder("elsewhere") + "/movie.avi";
    std::filesystem::copy_file(recorded, outside);
    CaptureRequest request;
    request.command = 9;
    request.moviePath = outside;
    EXPECT_EQ(Receive(request), transfer::kStatusManagerFailed);
    // The text begins with the allowed folder, but the ".." parts lead out of it. With a program
    // folder /t/p the path comes down to /t/elsewhere-link.avi. Comparing only the start of the
    // text would accept it, so the path has to be resolved first.
    request.moviePath = folders.program + "/tmp/../../" + std::filesystem::path(folders.program).filename().string() +
                        "/../elsewhere-link.avi";
    EXPECT_EQ(Receive(request), transfer::kStatusManagerFailed);
    EXPECT_EQ(app->CountDocuments(), 0);
    EXPECT_NE(Log().find("is not in a folder"), std::string::npos);

    request.moviePath = recorded;
    EXPECT_EQ(Receive(request), 0);
    ASSERT_EQ(app->CountDocuments(), 1);
    // A recording opened from the controller's temporary folder counts as temporary, like a movie
    // the manager made from frames.
    EXPECT_TRUE(app->Documents().front()->TemporaryFile());
    // A file there that is no movie answers 3.
    std::ofstream(folders.program + "/tmp/tmpBroken.avi") << "not a movie";
    request.moviePath = folders.program + "/tmp/tmpBroken.avi";
    // The folder is accepted here and the opening itself fails. The separate status lets the
    // controller tell this from a path that was refused.
    EXPECT_EQ(Receive(request), transfer::kStatusMovieOpenFailed);
}

}  // namespace
