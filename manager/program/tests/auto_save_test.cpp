// Automatic saving: the format, depth and quality table, the name pattern and its example, the
// checks of the settings dialog's OK, the path of the next file and the settings' keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "manager/image/file_formats.h"
#include "manager/program/core/auto_save_path.h"
#include "manager/program/core/auto_save_settings.h"
#include "manager/program/core/manager_strings.h"
#include "platform/tests/support/test_env.h"

namespace {

using namespace manager;
using namespace manager::app;

// Gives 2024-05-06 07:08:09: tm_year counts from 1900 and tm_mon from 0, so 4 is May. Month, day,
// hour, minute and second are all different, so swapped parts would show, and all single digits,
// so missing zero padding would too.
std::tm SampleTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
}

// Feeds each format the first function returns into the second, as the saved depth depends on the
// format chosen and not on the index alone.
TEST(AutoSaveFormats, FormatBitsAndQualityFollowTheTable) {
    struct Row {
        int formatIndex, bits, format, savedBits;
    };
    // The 16-bit and 48-bit rows all expect plain TIFF at their own depth, whatever format index
    // was set. Exif variants appear at 24 bits, and for index 4 at 8 bits too: that row is the
    // only one whose depth changes, from 8 to 24. Index 7 shows that a value past the others falls
    // back to TIFF.
    const Row rows[] = {
        {0, 8, kFormatBmp, 8},       {0, 24, kFormatBmp, 24},      {0, 48, kFormatTiff, 48},
        {1, 8, kFormatJpeg, 8},      {1, 24, kFormatJpegExif, 24}, {1, 16, kFormatTiff, 16},
        {2, 8, kFormatTiff, 8},      {2, 24, kFormatTiffExif, 24}, {2, 48, kFormatTiff, 48},
        {3, 8, kFormatPict, 8},      {3, 24, kFormatPict, 24},     {3, 16, kFormatTiff, 16},
        {4, 8, kFormatJpegExif, 24}, {4, 24, kFormatJpegExif, 24}, {4, 48, kFormatTiff, 48},
        {7, 24, kFormatTiff, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "format index " << row.formatIndex << ", " << row.bits << " bits");
        const int format = GetAutoSaveFormat(row.formatIndex, row.bits);
        EXPECT_EQ(format, row.format);
        EXPECT_EQ(GetAutoSaveBits(format, row.bits), row.savedBits);
    }
    // The same quality index means different numbers by format: index 2 gives 40 for JPEG but
    // stays 2 for TIFF with Exif.
    EXPECT_EQ(GetAutoSaveQuality(kFormatJpegExif, 1), 12);
    EXPECT_EQ(GetAutoSaveQuality(kFormatJpeg, 2), 40);
    EXPECT_EQ(GetAutoSaveQuality(kFormatTiffExif, 2), 2);
    // The Exif variant shares the plain extension, and the dot is part of the returned text.
    EXPECT_EQ(AutoSaveExtension(kFormatTiffExif), ".tif");
    EXPECT_EQ(AutoSaveExtension(kFormatPict), ".pct");
}

TEST(AutoSaveNames, ExampleAndNamePartsFollowThePattern) {
    AutoSaveSettings s;
    s.prefix = "cell";
    s.space1 = "-";
    s.dateIndex = 5;
    s.space2 = "_";
    s.digitsIndex = 3;
    s.formatIndex = 2;
    // Put together from the prefix "cell", "-", date pattern 5 as "2024-05-06", "_" and the
    // number, which digitsIndex 3 pads to four places. Without sequential numbering the example
    // shows number 1.
    EXPECT_EQ(BuildExampleText(s, SampleTime()), "cell-2024-05-06_0001.tif");
    // With sequential on, the example takes the start number instead, so 42 becomes "0042".
    s.sequential = 1;
    s.startNumber = 42;
    EXPECT_EQ(BuildExampleText(s, SampleTime()), "cell-2024-05-06_0042.tif");
    // No prefix: no first spacing; no date: no second spacing.
    s.prefix.clear();
    s.dateIndex = 0;
    EXPECT_EQ(BuildNameText(s, SampleTime()), "");
    // Covers numeric and spelled months, both orders and both year lengths. The time is joined by
    // apostrophes; a colon is a character the dialog checks refuse in a prefix. Index 17 lies past
    // the patterns and gives an empty text.
    const std::pair<int, const char*> dates[] = {{2, "24-05-06 07'08'09"}, {4, "24-MAY-06 07'08'09"},
                                                 {12, "MAY-06-24 07'08'09"}, {16, "MAY-06-2024 07'08'09"},
                                                 {17, ""}};
    for (const auto& [index, textOut] : dates) EXPECT_EQ(FormatDateText(index, SampleTime()), textOut) << index;
}

TEST(AutoSaveDialogChecks, OkRefusesBadNamesFoldersAndLengthsInOrder) {
    const std::string folder = testenv::makeTempFolder("autosave-ok");
    // The probes replace the real disk test, so each case decides for itself whether the folder
    // counts as writable.
    const FolderWriteProbe writable = [](const std::string& f, std::string& mount) {
        mount = f;
        return true;
    };
    // Fills in the mount point although it returns false, because the refusal passes it on as its
    // argument.
    const FolderWriteProbe protectedDisk = [](const std::string&, std::string& mount) {
        mount = "/media/card";
        return false;
    };
    struct Case {
        const char* what;
        std::function<void(AutoSaveSettings&)> edit;
        FolderWriteProbe probe;
        uint32_t refusal;  // 0: taken
        std::string argument;
    };
    // Each case spoils one thing in a good set-up. A spacing is checked only when the part it
    // belongs to is used: the first needs a prefix and the second a date, so "x/y" is taken while
    // no date is set. The missing folder is refused even though its probe reports success, so
    // existence is checked apart from the probe. The long name has 250 characters before number
    // and extension are added.
    const Case cases[] = {
        {"a good set-up", [](AutoSaveSettings&) {}, writable, 0, {}},
        {"a colon in the prefix", [](AutoSaveSettings& s) { s.prefix = "a:b"; }, writable, IDS_ILLEGAL_NAME_CHARACTERS, {}},
        {"a separator in the first spacing", [](AutoSaveSettings& s) { s.prefix = "p", s.space1 = "/../"; }, writable,
         IDS_ILLEGAL_NAME_CHARACTERS, {}},
        {"a separator in the second spacing", [](AutoSaveSettings& s) { s.dateIndex = 1, s.space2 = "x/y"; }, writable,
         IDS_ILLEGAL_NAME_CHARACTERS, {}},
        {"a separator in a spacing that is not used", [](AutoSaveSettings& s) { s.space2 = "x/y"; }, writable, 0, {}},
        {"no folder", [](AutoSaveSettings& s) { s.folder.clear(); }, writable, IDS_SELECT_FOLDER, {}},
        {"a folder that is missing", [](AutoSaveSettings& s) { s.folder += "/missing"; }, writable, IDS_EXISTING_FOLDER, {}},
        {"a write-protected disk", [](AutoSaveSettings&) {}, protectedDisk, IDS_WRITE_PROTECTED, "/media/card"},
        {"a name too long", [](AutoSaveSettings& s) { s.prefix = std::string(250, 'n'); }, writable, IDS_PATH_TOO_LONG, {}},
        {"saving off: the folder is not looked at", [](AutoSaveSettings& s) { s.on = 0, s.folder.clear(); }, protectedDisk, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AutoSaveSettings s;
        s.on = 1;
        s.folder = folder;
        // The edit comes after the good values are set, so it can override them.
        c.edit(s);
        const auto refusal = CheckAutoSaveSettings(s, SampleTime(), c.probe);
        // An empty result maps to 0, the value the table uses for settings that are taken.
        EXPECT_EQ(refusal ? refusal->messageId : 0u, c.refusal);
        if (refusal) {
            EXPECT_EQ(refusal->argument, c.argument);
        }
    }
}

TEST(AutoSaveDialogChecks, ProbeTellsAWritableFolderAndItsMountPoint) {
    const std::string folder = testenv::makeTempFolder("autosave-probe");
    std::string mount;
    EXPECT_TRUE(ProbeWritableFolder(folder, mount));
    EXPECT_FALSE(mount.empty());
    // Finding the mount point at position 0 means that it is a leading part of the folder's path.
    EXPECT_EQ(folder.rfind(mount, 0), 0u) << mount;
    // The probe must leave no file of its own behind in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // This folder exists on Linux but takes no new files, so it fails for being unwritable and not
    // for being missing.
    EXPECT_FALSE(ProbeWritableFolder("/proc/self", mount));
}

TEST(AutoSavePath, NumbersNamesAndFreeNamesOfTheNextFile) {
    const std::string folder = testenv::makeTempFolder("autosave-path");
    AutoSaveSettings s;
    // The trailing slash must not be doubled in the result, which is compared as a whole path.
    s.folder = folder + "/";
    s.prefix = "cell";
    // Index 2 pads to three digits, hence "001" below.
    s.digitsIndex = 2;
    s.formatIndex = 2;
    AutoSaveCounters counters;
    const LocalTimeSource now = SampleTime;
    const auto first = BuildAutoSavePath(s, counters, 24, folder + "/fallback", now);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, folder + "/cell-001.tif");
    // Building a path uses up its number: the first call takes 1 and leaves 2 for the next.
    EXPECT_EQ(counters.seriesCounter, 2);
    // The folder was there already, so none is recorded as created.
    EXPECT_TRUE(counters.createdFolder.empty());
    // A name that is taken gets "-1", then "-2", before the extension.
    counters.seriesCounter = 1;
    // The temporary stream closes at the end of the statement, so the file exists before the next
    // path is built.
    std::ofstream(*first) << "x";
    EXPECT_EQ(*BuildAutoSavePath(s, counters, 24, folder + "/fallback", now), folder + "/cell-001-1.tif");
    std::ofstream(folder + "/cell-001-1.tif") << "x";
    // The call before advanced the counter; setting it back makes the same name collide again, now
    // with two files in the way.
    counters.seriesCounter = 1;
    EXPECT_EQ(*BuildAutoSavePath(s, counters, 24, folder + "/fallback", now), folder + "/cell-001-2.tif");
    // Continuous numbering takes and advances the start number, kept across runs.
    s.sequential = 1;
    s.startNumber = 41;
    EXPECT_EQ(*BuildAutoSavePath(s, counters, 8, folder + "/fallback", now), folder + "/cell-041.tif");
    // The number is advanced in the settings themselves, which is why the function takes them by a
    // reference it can change.
    EXPECT_EQ(s.startNumber, 42u);
    // A separator in a name part (a hand-edited settings file) gives no path at all.
    s.space1 = "/../../";
    EXPECT_FALSE(BuildAutoSavePath(s, counters, 24, folder + "/fallback", now));
    // A refused path uses up no number.
    EXPECT_EQ(s.startNumber, 42u);
}

TEST(AutoSavePath, MissingFolderIsMadeOrReplacedByTheFallback) {
    const std::string folder = testenv::makeTempFolder("autosave-made");
    AutoSaveSettings s;
    // Two levels are missing, so the parent folder has to be made as well.
    s.folder = folder + "/new/deeper";
    AutoSaveCounters counters;
    ASSERT_TRUE(BuildAutoSavePath(s, counters, 24, folder + "/fallback", SampleTime));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/new/deeper"));
    EXPECT_EQ(counters.createdFolder, folder + "/new/deeper");
    // A folder that cannot be made: the fallback is made, used and remembered.
    s.folder = "/proc/no-such-folder";
    // Cleared so that the value checked at the end can come only from the second call.
    counters.createdFolder.clear();
    const auto path = BuildAutoSavePath(s, counters, 24, folder + "/fallback", SampleTime);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->rfind(folder + "/fallback/", 0), 0u) << *path;
    // The settings are switched to the fallback too, so later files go there without trying the
    // bad folder again.
    EXPECT_EQ(s.folder, folder + "/fallback");
    EXPECT_EQ(counters.createdFolder, folder + "/fallback");
}

TEST(AutoSaveSettingsFile, EveryKeyRoundTripsAndOddValuesAreHeld) {
    const std::string file = testenv::makeTempFolder("autosave-ini") + "/zephmanager.ini";
    AutoSaveSettings s;
    // The start number is the largest signed 32-bit value and must come back whole.
    s.on = 1, s.sequential = 1, s.immediate = 1, s.digitsIndex = 8, s.formatIndex = 4, s.startNumber = 2147483647u;
    s.folder = "/data/captures", s.prefix = "Probe", s.dateIndex = 16, s.qualityIndex = 2, s.space1 = "_", s.space2 = "~";
    ASSERT_TRUE(SaveAutoSaveSettings(s, file));
    AutoSaveSettings read;
    LoadAutoSaveSettings(read, file);
    EXPECT_EQ(read, s);
    // Opening the stream truncates the file, so only these four keys remain. Out-of-range values
    // are pulled to the nearest limit: column 99 gives 8, format -3 gives 0 and date 40 gives 16.
    // The serial does not fit in 32 bits and must end at the maximum, not wrap around.
    std::ofstream(file) << "[AutoSaveState]\ncolumn=99\nformat=-3\nserial=99999999999\ndate=40\n";
    LoadAutoSaveSettings(read, file);
    EXPECT_EQ(read.digitsIndex, 8);
    EXPECT_EQ(read.formatIndex, 0);
    EXPECT_EQ(read.startNumber, kAutoSaveStartNumberMax);
    EXPECT_EQ(read.dateIndex, 16);
    // The object held "_" from the load before; getting "-" shows that a missing key brings back
    // the default instead of keeping the old value.
    EXPECT_EQ(read.space1, "-");
}

}  // namespace
