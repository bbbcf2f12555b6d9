// The settings table against real INI files: defaults, round trips of every key, the [Restore]
// rules, camera models and the text conversions.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "controller/app/settings_file.h"
#include "controller/core/camera_manager.h"
#include "platform/profile.h"
#include "platform/tests/support/read_file.h"
#include "platform/tests/support/test_env.h"

namespace controller::app {
namespace {

// One camera for each rule set: colour, monochrome, and the successor model, which has rows of its
// own. The name decides as much as the flags do.
const SettingsCamera kColour{"Vorn:1", false, false};
const SettingsCamera kMonochrome{"Kelomo:1", true, false};
const SettingsCamera kSuccessor{"Xalo:1", false, false};

// GoogleTest builds a new fixture for each test, so each one asks for its own temporary folder and
// several tests can use the same INI name.
class SettingsFileTest : public testing::Test {
protected:
    std::string folder = testenv::makeTempFolder("settings");
    std::string file(const std::string& name) const { return folder + "/" + name; }
    static std::string read(const std::string& path, const char* section, const char* key) {
        // The marker default tells a key that is not in the file from one that was written.
        return platform::profileString(section, key, "<missing>", path);
    }
};

// Rows of these store kinds are read but not saved, so the round-trip test must not look for them
// in the file. A new read-only kind has to be added here too.
bool written(const SettingRow& row) {
    switch (row.storeKind) {
    case 13: case 23: case 24: case 25: case 36: case 37: case 38: case 39: return false;
    default: return true;
    }
}

// A store in which every value differs from its default.
SettingsStore changedStore(const SettingsCamera& camera, const std::string& missingFile) {
    SettingsStore store;
    // Loading from a file that does not exist fills the store with the table defaults first, so a
    // field not changed below still holds a valid value for this camera.
    LoadSettings(store, missingFile, 1, camera);
    // Marks every group as remembered, so that a load which is not in full can also take the
    // groups from the file.
    for (SettingGroup& group : store.groups) group.restore = 1;
    // Groups with a keyword are changed through their code and the others through their text. A
    // code must be one that belongs to that group, or it could not be written as a keyword and
    // read back.
    store.groups[0].valueCode = 1;          // Play ON
    store.groups[1].valueCode = 8;          // 1360x1024
    store.groups[3].text = "1/250";
    store.groups[11].valueCode = 40;        // zoom
    store.groups[43].text = "1048576";
    store.groups[45].text = "5000";
    store.groups[50].text = "25";
    // Every channel gets different numbers, so a row that is stored in the wrong channel shows up
    // in the comparison.
    for (int k = 0; k < 4; ++k) store.levels[size_t(k)] = {3 + k, 1.5 + k, 250 - k, 7 + k, 200 + k};
    store.whiteBalanceRed = 1.25, store.whiteBalanceGreen = 0.75, store.whiteBalanceBlue = 2.5;
    store.blackBalanceLevel = -12;
    // The rectangle holds edges while the file holds a near edge and an extent, so this bar is
    // saved with a width of 100 and a height of 40.
    store.scale.bar = {10, 20, 110, 60};
    store.scale.notRoundOff = 1, store.scale.imprintInCapture = 0, store.scale.barType = 1, store.scale.numberStyle = 2;
    store.scale.objectiveMagnifications[6] = 60, store.scale.relayMagnifications[9] = 1.5;
    store.scale.objectiveCount = 4, store.scale.relayMagnificationInUse = 0.63;
    store.scale.lensNames[0] = "Plan 10x", store.scale.lensShortNames[6] = "60x";
    // Both arrays get the same value because the round-trip test compares the whole scale
    // structure, the copy included.
    store.scale.pixelPitches[3] = store.scale.pixelPitchesCopy[3] = 6.45e-1;
    store.scale.proofRead[2] = 1, store.scale.useProofRead[5] = 1;
    store.microscope.shutterClosed = 1, store.microscope.shutterType = "OTHER", store.microscope.shutterTime = 420;
    store.microscope.mirrorUnitCount = 3, store.microscope.mirrorUnitNames[2] = "GFP";
    store.microscope.mirrorUnitShortNames[1] = "B", store.microscope.microscopeType = "Upright";
    store.microscope.outsideShutterType = "VMM-D1", store.microscope.loggedOut = 1;
    // The entries from kMakeAviFile to kPreviewStop get 1; the others get 10 plus their index, so
    // two swapped slots cannot go unnoticed.
    for (int i = 0; i < kTimeLapseValueCount; ++i) store.timeLapse[size_t(i)] = (i >= kMakeAviFile && i <= kPreviewStop) ? 1 : 10 + i;
    store.recordFile = {1, 1, 1000000, 25};
    store.serialPorts[0] = {3, 2, 9600, 1, 0, 7, 1, 0};
    store.serialPorts[1] = {4, 0, 4800, 2, 2, 7, 0, 5};
    store.spot = {2, 100, 120};
    store.focus.mode = 52, store.focus.focusFrame = {1, 2, 30, 40}, store.focus.profileFrame = {5, 6, 70, 80};
    store.shutterMovie = {0, 900, 1, 0, 12, 70, 73};
    store.liveAverageCount = 4;
    store.clip = {100, 50, 300, 250};
    // Each colour differs from its neighbour by one, which exposes a shifted index.
    for (size_t i = 0; i < store.trackerColours.size(); ++i) store.trackerColours[i] = uint32_t(0x102030 + i);
    store.autoExposureTargets = {99, 180};
    store.twainMessage = 0, store.alwaysOnTop = 1, store.scaleLineWidth = 5;
    store.previewExposureLimit = 3, store.noiseReductionCount = 8, store.stillIntegrationCount = 6, store.autoLevel = 1;
    store.timeStamp.format = std::string(200, 'x') + "%H";  // longer than the old 127-character buffer
    store.timeStamp.font = {120, 700, 1, 1, 1, 0, 34, "DejaVu Sans"};
    store.timeStamp.charColor = 255, store.timeStamp.background = 1, store.timeStamp.backColor = 0;
    store.timeStamp.progress = 1, store.timeStamp.show = 1, store.timeStamp.imprintInCapture = 0;
    store.textOverlay.font = {90, 400, 0, 1, 0, 1, 2, "Liberation Serif"};
    store.textOverlay.charColor = 1, store.textOverlay.background = 1, store.textOverlay.backColor = 2;
    store.textOverlay.arrowVisible = 0, store.textOverlay.arrowColor = 3, store.textOverlay.arrowWidth = 7;
    store.tabVisible = {1, 0, 1, 0, 1, 0, 1, 0, 1};
    store.expandTo16Bits = 0, store.stopAfterCapture = 1;
    // The trigger and custom gray rows are saved only for the successor model. On another camera a
    // changed value here would not come back from the file, and the comparison would fail.
    if (IsSuccessorCameraName(camera.name.c_str())) {
        store.externalTrigger = {1, 1, 250, 1};
        store.customGray = {1, 0, 1, 1, 0.25};
        // Group 18 is the image quality mode; the successor test below reads High as code 82, the
        // neighbour of this one.
        store.groups[18].valueCode = 81;
    }
    return store;
}

TEST_F(SettingsFileTest, MissingFileGivesTheTableDefaults) {
    SettingsStore store;
    // A missing file is no error: every row that applies to the camera takes its default.
    LoadSettings(store, file("none.ini"), 0, kColour);
    EXPECT_EQ("4080x3072", store.groups[1].text);
    // A keyword group keeps its text and its code side by side. For the capture size 10 belongs to
    // 4080x3072, 8 to 1360x1024 and 7 to 680x512.
    EXPECT_EQ(10, store.groups[1].valueCode);
    EXPECT_EQ(1, store.groups[1].restore);  // restore class 1: remembered by default
    EXPECT_EQ(0, store.groups[0].restore);
    EXPECT_EQ("1/44000", store.groups[3].text);
    EXPECT_EQ(68, store.groups[4].valueCode);  // fraction on colour cameras
    EXPECT_DOUBLE_EQ(1.0, store.levels[2].inputGamma);
    EXPECT_EQ(255, store.levels[3].outputHighlight);
    EXPECT_DOUBLE_EQ(0.1, store.whiteBalanceBlue);
    EXPECT_EQ(10, store.blackBalanceLevel);
    EXPECT_EQ(500, store.scale.bar.left);
    EXPECT_EQ(700, store.scale.bar.right);
    EXPECT_EQ(500, store.scale.bar.bottom);
    EXPECT_DOUBLE_EQ(100, store.scale.objectiveMagnifications[6]);
    EXPECT_DOUBLE_EQ(0.5, store.scale.relayMagnifications[0]);
    EXPECT_EQ(2, store.scaleLineWidth);
    EXPECT_EQ(0, store.microscope.shutterClosed);
    EXPECT_EQ("ARVENTO", store.microscope.shutterType);
    // The two serial ports have different defaults, so the fallback for an unreadable text depends
    // on the port as well.
    EXPECT_EQ(2, store.serialPorts[0].parity);
    EXPECT_EQ(2, store.serialPorts[0].stopBits);
    EXPECT_EQ(19200, store.serialPorts[0].baudRate);
    EXPECT_EQ(0, store.serialPorts[1].parity);
    EXPECT_EQ(5, store.timeLapse[kTotalSeconds]);
    EXPECT_EQ(75202560, store.recordFile.bufferSize);
    EXPECT_EQ(0, store.recordFile.mode);
    // The file gives the clip as left, top, width and height. With 370 for both extents the far
    // edges are 156 + 370 = 526 and 69 + 370 = 439.
    EXPECT_EQ((PixelRect{156, 69, 526, 439}), store.clip);
    // 12632256 is 0xC0C0C0, a light gray with the same value in all three channels.
    EXPECT_EQ(12632256u, store.trackerColours[8]);
    EXPECT_EQ((std::array<int32_t, 2>{87, 150}), store.autoExposureTargets);
    EXPECT_EQ("Arial", store.timeStamp.font.faceName);
    EXPECT_EQ(140, store.textOverlay.font.height);
    EXPECT_EQ(3, store.textOverlay.arrowWidth);
    EXPECT_EQ(1, store.expandTo16Bits);
    EXPECT_EQ(1, store.aviCompressor);
    EXPECT_EQ(20971520, store.aviDataRate);
    EXPECT_EQ(7500, store.aviQuality);
    // The six sizes fill slots 0, 1, 3-6; slot 2 (680 x 512 binned 2 x 2) follows 680 x 512.
    EXPECT_EQ((std::array<int32_t, 7>{5, 20, 83, 83, 333, 750, 3000}), store.processTimes);
    // Each default margin is half the process time in the same slot, rounded up: 5 gives 3, 83
    // gives 42 and 333 gives 167.
    EXPECT_EQ((std::array<int32_t, 7>{3, 10, 42, 42, 167, 375, 1500}), store.marginTimes);
}

TEST_F(SettingsFileTest, EveryKeyIsWrittenAndReadBack) {
    for (const SettingsCamera& camera : {kColour, kMonochrome, kSuccessor}) {
        SCOPED_TRACE(camera.name);
        // The first four letters of the camera name keep the files of the three cameras apart, so
        // no camera reads what another one saved.
        const std::string first = file(camera.name.substr(0, 4) + "-first.env");
        const std::string second = file(camera.name.substr(0, 4) + "-second.env");
        const SettingsStore original = changedStore(camera, file("none.ini"));
        // SaveSettings returns 0 on success and an error code otherwise. The test stops here on a
        // failure, since everything after it reads this file.
        ASSERT_EQ(0u, SaveSettings(original, first, 1, camera, file("camera.ini")));

        SettingsStore loaded;
        LoadSettings(loaded, first, 1, camera);
        SettingsStore expected = original;
        // The AVI numbers are derived from the texts of groups 43 and 45. Parsing them brings this
        // copy in step with its changed texts.
        ParseAviCompressSettings(expected);
        expected.processTimes = loaded.processTimes;  // not written: the table's own values
        expected.accumulationTimes = loaded.accumulationTimes;
        expected.marginTimes = loaded.marginTimes;
        expected.ccdReadTimes = loaded.ccdReadTimes;
        if (camera.monochrome) {
            // A monochrome camera uses only level 0. The other three are neither saved nor loaded,
            // so the changed values cannot be expected back.
            for (size_t k = 1; k < 4; ++k) expected.levels[k] = loaded.levels[k];  // colour rows
        }
        for (size_t g = 0; g < loaded.groups.size(); ++g) {
            SCOPED_TRACE(g);
            // Only the codes are compared for every group. The texts of the AVI groups and the
            // shutter time are covered by the separate checks further down.
            EXPECT_EQ(expected.groups[g].valueCode, loaded.groups[g].valueCode);
        }
        EXPECT_EQ(expected.levels, loaded.levels);
        EXPECT_EQ(expected.scale, loaded.scale);
        EXPECT_EQ(expected.microscope, loaded.microscope);
        EXPECT_EQ(expected.timeLapse, loaded.timeLapse);
        EXPECT_EQ(expected.serialPorts, loaded.serialPorts);
        EXPECT_EQ(expected.focus, loaded.focus);
        EXPECT_EQ(expected.timeStamp, loaded.timeStamp);
        EXPECT_EQ(expected.textOverlay, loaded.textOverlay);
        EXPECT_EQ(expected.autoExposureTargets, loaded.autoExposureTargets);
        EXPECT_EQ(1048576, loaded.aviDataRate);
        EXPECT_EQ(5000, loaded.aviQuality);
        EXPECT_EQ("1/250", loaded.groups[3].text);

        // Every written row of the camera is in the file, and a second save writes the same file.
        for (const SettingRow& row : SettingsTable()) {
            // A row applies when it is meant for all models or when its mask matches the kind of
            // camera, 1 for monochrome and 0 for colour.
            const bool applies = row.modelMask == kAllModels || row.modelMask == (camera.monochrome ? 1 : 0);
            if (!applies || !written(row)) continue;
            // These two kinds belong to the successor model alone, so their absence is right for
            // the other cameras.
            if ((row.storeKind == 34 || row.storeKind == 35) && !IsSuccessorCameraName(camera.name.c_str())) continue;
            EXPECT_NE("<missing>", read(first, row.section, row.key)) << row.section << " " << row.key;
        }
        ASSERT_EQ(0u, SaveSettings(loaded, second, 1, camera, file("camera.ini")));
        // Comparing whole files also covers rows that have no check of their own: a value that a
        // load changes or drops would make the second file differ.
        EXPECT_EQ(testenv::readFile(first), testenv::readFile(second));
    }
}

TEST_F(SettingsFileTest, AutoExposureTargetsAreSavedAsNumbers) {
    SettingsStore store;
    LoadSettings(store, file("none.ini"), 0, kColour);
    // Both numbers differ from the defaults 87 and 150, so reading them back proves that they came
    // from the file.
    store.autoExposureTargets = {101, 222};
    const std::string path = file("ae.ini");
    ASSERT_EQ(0u, SaveSettings(store, path, 0, kColour, path));
    EXPECT_EQ("101", read(path, "Settings", "AEAutoTargetValue"));
    EXPECT_EQ("222", read(path, "Settings", "AESFLAutoTargetValue"));
    SettingsStore again;
    // The load is not in full, so the targets must come back without the help of the flag that
    // overrides the restore rules.
    LoadSettings(again, path, 0, kColour);
    EXPECT_EQ((std::array<int32_t, 2>{101, 222}), again.autoExposureTargets);
}

TEST_F(SettingsFileTest, RestoreOffUsesDefaultsExceptAlwaysRestoredRowsUnlessLoadedInFull) {
    const std::string path = file("restore.ini");
    // The global switch is off while the capture size is marked as remembered, which shows that
    // the switch wins over the mark of a single group.
    platform::writeProfileString("Restore", "Restore", "OFF", path);
    platform::writeProfileString("Restore", "CaptureSize", "1", path);
    platform::writeProfileString("Capture", "CaptureSize", "680x512", path);
    platform::writeProfileString("Scale", "ObjectiveMag1", "5", path);  // class 3

    SettingsStore normal;
    LoadSettings(normal, path, 0, kColour);
    EXPECT_EQ(0, normal.globalRestore);
    EXPECT_EQ("4080x3072", normal.groups[1].text);
    // The magnification comes from the file although restoring is off, because rows of this class
    // do not depend on the switch.
    EXPECT_DOUBLE_EQ(5, normal.scale.objectiveMagnifications[0]);

    SettingsStore full;
    // A load in full ignores the switch and the marks, so the same file now gives 680x512.
    LoadSettings(full, path, 1, kColour);
    EXPECT_EQ("680x512", full.groups[1].text);
    EXPECT_EQ(7, full.groups[1].valueCode);

    // With the switch on, the mark of the group decides: CaptureSize is marked and is read.
    platform::writeProfileString("Restore", "Restore", "ON", path);
    SettingsStore remembered;
    LoadSettings(remembered, path, 0, kColour);
    EXPECT_EQ("680x512", remembered.groups[1].text);
    // A group that is not remembered keeps its default even when the file has a value.
    platform::writeProfileString("Preview", "PreviewMode", "zoom", path);
    LoadSettings(remembered, path, 0, kColour);
    // 39 is the default preview mode. Zoom would be 40, but PreviewMode has no mark under
    // [Restore], so the text in the file is passed over.
    EXPECT_EQ(39, remembered.groups[11].valueCode);
}

TEST_F(SettingsFileTest, MonochromeCamerasNeitherReadNorWriteColourRows) {
    const std::string path = file("KelomoController.ini");
    // Puts colour values into the file of a monochrome camera, to show below that neither a load
    // nor a save touches them.
    platform::writeProfileString("Color Balance", "WBRed", "9.5", path);
    platform::writeProfileString("Level Adjustment", "InputShadowRed", "77", path);
    SettingsStore store;
    LoadSettings(store, path, 1, kMonochrome);
    // The colour rows are skipped altogether, so the field keeps the 0 of a new store instead of
    // the 9.5 in the file.
    EXPECT_DOUBLE_EQ(0, store.whiteBalanceRed);
    EXPECT_EQ(0, store.levels[1].inputShadow);
    EXPECT_EQ(69, store.groups[4].valueCode);  // decimal
    EXPECT_EQ(25, store.groups[6].valueCode);  // SFL
    ASSERT_EQ(0u, SaveSettings(store, path, 1, kMonochrome, path));
    // A save changes only the keys it writes. Values of rows that do not apply to the camera stay
    // in the file as they were.
    EXPECT_EQ("9.5", read(path, "Color Balance", "WBRed"));
    EXPECT_EQ("77", read(path, "Level Adjustment", "InputShadowRed"));
    // A skipped row is not created either, so this file never gets a Grayscale key from the save.
    EXPECT_EQ("<missing>", read(path, "Image", "Grayscale"));
    EXPECT_EQ("decimal", read(path, "Capture", "ExposureTimeStyle"));
    EXPECT_EQ("SFL", read(path, "Capture", "ExposureMode"));
    EXPECT_EQ("OFF", read(path, "Image", "Contrast"));

    // The same defaults saved for a colour camera give other keywords, because some defaults
    // depend on the kind of camera.
    const std::string colour = file("VornController.ini");
    SettingsStore colourStore;
    LoadSettings(colourStore, colour, 0, kColour);
    ASSERT_EQ(0u, SaveSettings(colourStore, colour, 1, kColour, colour));
    EXPECT_EQ("fraction", read(colour, "Capture", "ExposureTimeStyle"));
    EXPECT_EQ("auto", read(colour, "Capture", "ExposureMode"));
}

TEST_F(SettingsFileTest, TextsAreConvertedBothWays) {
    const std::string path = file("texts.ini");
    // MARK is not a parity the converter knows. Each port then falls back to its own default, and
    // the save replaces the text: EVEN for the first port and NONE for the second.
    platform::writeProfileString("ArventoComSettings", "ParityBit", "MARK", path);
    platform::writeProfileString("UniblitzComSettings", "ParityBit", "MARK", path);
    platform::writeProfileString("Clip", "ClipWidth", "370", path);
    platform::writeProfileString("Text", "FontFaceName", "", path);
    platform::writeProfileString("Capture", "Spot", "0.1", path);
    platform::writeProfileString("Focus", "Focus", "profile", path);
    SettingsStore store;
    LoadSettings(store, path, 1, kColour);
    // Only the width is in the file, so the right edge is the default left edge plus it: 156 + 370
    // = 526.
    EXPECT_EQ(526, store.clip.right);
    // The spot text 0.1 is kept as code 2 and must become the same text again when it is saved.
    EXPECT_EQ(2, store.spot.sizeCode);
    EXPECT_EQ(52, store.focus.mode);
    EXPECT_EQ("Arial", store.textOverlay.font.faceName);
    ASSERT_EQ(0u, SaveSettings(store, path, 1, kColour, path));
    EXPECT_EQ("EVEN", read(path, "ArventoComSettings", "ParityBit"));
    EXPECT_EQ("NONE", read(path, "UniblitzComSettings", "ParityBit"));
    EXPECT_EQ("370", read(path, "Clip", "ClipWidth"));
    EXPECT_EQ("Arial", read(path, "Text", "FontFaceName"));
    EXPECT_EQ("0.1", read(path, "Capture", "Spot"));
    EXPECT_EQ("profile", read(path, "Focus", "Focus"));
    EXPECT_EQ("", read(path, "Microscope", "COM-Port"));

    SettingsCamera japanese = kColour;
    // On a Japanese system the default font name changes. The load goes into the store used above,
    // and its rows are overwritten because the file is missing.
    japanese.japaneseSystem = true;
    LoadSettings(store, file("none.ini"), 0, japanese);
    EXPECT_EQ("ＭＳ Ｐゴシック", store.timeStamp.font.faceName);
}

// Edges and extents near the ends of the 32-bit range: the far edge is held within the range
// (no signed overflow), every extent of a loaded rectangle fits 32 bits, and what a save writes
// loads back to the same rectangle.
TEST_F(SettingsFileTest, RectanglesNearTheEndsOfTheRangeAreHeldWithinIt) {
    // farEdge is the expected right or bottom edge after the near edge and the extent have been
    // added and held within 32 bits.
    struct Case {
        const char* section;
        const char* nearKey;
        const char* extentKey;
        const char* nearText;
        const char* extentText;
        int32_t farEdge;
    };
    // In the fourth row 2147483000 + 1000 = 2147484000 exceeds the largest 32-bit value and is
    // held at 2147483647. The extent in the second row does not fit 32 bits even before the sum.
    // The last row needs no holding: -2147483648 + 2147483647 is exactly -1.
    const Case cases[] = {
        {"Scale", "ScaleLeft", "ScaleWidth", "2147483647", "2147483647", INT32_MAX},
        {"Scale", "ScaleTop", "ScaleHight", "100", "99999999999", INT32_MAX},
        {"Clip", "ClipLeft", "ClipWidth", "-2147483648", "-5", INT32_MIN},
        {"Clip", "ClipTop", "ClipHight", "2147483000", "1000", INT32_MAX},
        {"Clip", "ClipLeft", "ClipWidth", "-2147483648", "2147483647", -1},
    };
    for (const Case& c : cases) {
        // The extent is part of the name because two rows share ClipLeft; with one file the later
        // row would start from what the earlier one saved.
        const std::string path = file(std::string("edges-") + c.nearKey + c.extentText + ".ini");
        platform::writeProfileString(c.section, c.nearKey, c.nearText, path);
        platform::writeProfileString(c.section, c.extentKey, c.extentText, path);
        SettingsStore store;
        LoadSettings(store, path, 1, kColour);
        const PixelRect& rect = std::string(c.section) == "Scale" ? store.scale.bar : store.clip;
        // The key name tells which edge to check: a key with Left belongs to the right edge,
        // otherwise it is the bottom edge.
        const bool horizontal = std::string(c.nearKey).find("Left") != std::string::npos;
        EXPECT_EQ(horizontal ? rect.right : rect.bottom, c.farEdge) << c.nearKey << " " << c.extentText;
        // The edges are widened to 64 bits before the subtraction, since the difference of two
        // 32-bit edges may itself overflow.
        for (const int64_t extent : {int64_t{rect.right} - rect.left, int64_t{rect.bottom} - rect.top}) {
            EXPECT_GE(extent, INT32_MIN) << c.nearKey;
            EXPECT_LE(extent, INT32_MAX) << c.nearKey;
        }
        // The save turns the held edges back into an extent, which may differ from the text
        // written above. Only the rectangle has to survive, not the text.
        ASSERT_EQ(0u, SaveSettings(store, path, 1, kColour, path));
        SettingsStore again;
        LoadSettings(again, path, 1, kColour);
        EXPECT_EQ(rect, std::string(c.section) == "Scale" ? again.scale.bar : again.clip) << c.nearKey;
    }
}

TEST_F(SettingsFileTest, SuccessorModelKeepsItsOwnTimesQualityModeAndTrigger) {
    const std::string path = file("XaloController.ini");
    // The successor model reads its times from a section of its own. 600 lands in slot 0, the one
    // for 170x128.
    platform::writeProfileString("CaptureTimeXalo", "MarginTime170x128", "600", path);
    // This key is in the section of the other models and must have no effect here, so slot 1 keeps
    // its default of 500.
    platform::writeProfileString("CaptureTime", "MarginTime340x256", "9999", path);
    platform::writeProfileString("Preview", "ImageQualityMode", "High", path);
    // A negative time is not accepted. The save below writes 0.5 in its place.
    platform::writeProfileString("Settings", "ImageQualityMTime", "-1", path);
    SettingsStore store;
    LoadSettings(store, path, 1, kSuccessor);
    EXPECT_EQ(600, store.marginTimes[0]);
    EXPECT_EQ(500, store.marginTimes[1]);
    EXPECT_EQ(82, store.groups[18].valueCode);
    // Even a save that is not in full writes the quality mode and the trigger rows, which the
    // reads below depend on.
    ASSERT_EQ(0u, SaveSettings(store, path, 0, kSuccessor, path));
    EXPECT_EQ("High", read(path, "Preview", "ImageQualityMode"));
    EXPECT_EQ("0.5", read(path, "Settings", "ImageQualityMTime"));
    EXPECT_EQ("1.5", read(path, "Settings", "ImageQualityHTime"));
    EXPECT_EQ("POSITIVE", read(path, "ExternalTrigger", "InputPolarity"));
}

TEST_F(SettingsFileTest, FailedWriteStopsTheSaveWithItsError) {
    SettingsStore store;
    LoadSettings(store, file("none.ini"), 0, kColour);
    // The parent folder does not exist, so the file cannot be created and the system error has to
    // reach the caller as a value other than 0.
    EXPECT_NE(0u, SaveSettings(store, folder + "/no-such-folder/x.ini", 0, kColour, file("x.ini")));
}

// Counts the openings and replacements of one file in a folder.
class FileAccessCounter {
public:
    // The watch is on the folder and not on the file. A file replaced by a rename is a new inode,
    // and a watch on the old one would miss it and all later openings.
    FileAccessCounter(const std::string& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        // Only what happens after this call is counted, so the counter must exist before the
        // access it is to measure.
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO);
    }
    // Closing the descriptor also removes its watch.
    ~FileAccessCounter() { close(fd_); }
    // Openings and replacements since the last call.
    std::pair<int, int> Take() {
        int opened = 0, replaced = 0;
        // The buffer is aligned for inotify_event because its bytes are read through a pointer to
        // that type.
        alignas(inotify_event) char buffer[64 * 1024];
        // The descriptor does not block, so read returns -1 once the queue is empty, and that ends
        // the loop instead of waiting for more events.
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The folder reports every file in it. An event without a name concerns the folder
                // itself, and other names, such as a temporary file, are left out.
                if (event->len > 0 && name_ == event->name) {
                    if (event->mask & IN_OPEN) ++opened;
                    if (event->mask & IN_MOVED_TO) ++replaced;
                }
                // Events have different lengths: the name follows the fixed part and len counts
                // its padding too, so the step has to include both.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return {opened, replaced};
    }

private:
    // Owned by this object from the constructor to the destructor.
    int fd_;
    std::string name_;
};

TEST_F(SettingsFileTest, LoadReadsTheFileOnceAndSaveReplacesItOnce) {
    const std::string path = file("VornController.ini");
    SettingsStore store = changedStore(kColour, file("none.ini"));
    ASSERT_EQ(0u, SaveSettings(store, path, 1, kColour, path));
    FileAccessCounter counter(folder, "VornController.ini");
    // The save above came before the watch, so the count starts at zero. Each Take empties the
    // queue, which makes the later pairs cover one step each.
    ASSERT_EQ(counter.Take(), std::make_pair(0, 0));

    SettingsStore loaded;
    LoadSettings(loaded, path, 0, kColour);
    EXPECT_EQ(counter.Take(), std::make_pair(1, 0)) << "one read for every row";
    EXPECT_EQ(loaded.scale.lensNames[0], "Plan 10x");
    // A single changed value is enough, since the save goes through every row anyway and must
    // still open and replace the file only once.
    loaded.scale.lensNames[0] = "Plan 20x";
    ASSERT_EQ(0u, SaveSettings(loaded, path, 0, kColour, path));
    // The one opening is the read of the old content. The new content arrives by a rename onto
    // this name, so the file itself is not opened for writing.
    EXPECT_EQ(counter.Take(), std::make_pair(1, 1)) << "one read and one replacement for every row";
    EXPECT_EQ("Plan 20x", read(path, "Scale", "ObjectiveLensName1"));
}

// A key written twice in one save would let the later row silently win, so each section and key
// pair may appear only once.
TEST_F(SettingsFileTest, EveryKeyIsWrittenOnceForEachCamera) {
    for (const SettingsCamera& camera : {kColour, kMonochrome, kSuccessor}) {
        for (int full : {0, 1}) {
            const SettingsStore store = changedStore(camera, file("none.ini"));
            std::set<std::string> seen;
            for (const platform::ProfileWrite& write : SettingsWrites(store, full, camera)) {
                std::string name = write.section + "/" + write.key;
                // Names that differ only in case count as the same key. The cast is needed because
                // tolower is undefined for negative char values.
                for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
                EXPECT_TRUE(seen.insert(name).second) << camera.name << " full " << full << ": " << name << " twice";
            }
            // Guards against a list that is unique only because it is nearly empty.
            EXPECT_GT(seen.size(), 250u);
        }
    }
}

TEST_F(SettingsFileTest, AValueThatWouldAddALineIsRefusedAndTheOthersAreStillSaved) {
    const std::string path = file("VornController.ini");
    SettingsStore store = changedStore(kColour, file("none.ini"));
    // Written as it is, the line break would end the value and open a second [Restore] section in
    // the file.
    store.scale.lensNames[0] = "Plan\n[Restore]";
    // The refusal is reported as an error although the other rows are saved, so a result other
    // than 0 does not mean that the file is unchanged.
    EXPECT_NE(0u, SaveSettings(store, path, 1, kColour, path));
    EXPECT_EQ("<missing>", read(path, "Scale", "ObjectiveLensName1"));
    EXPECT_EQ("60x", read(path, "Scale", "ObjectiveLensShortName7"));
    EXPECT_EQ("GFP", read(path, "Microscope", "EMirrorUnitName3"));
}

TEST(SettingsNames, PerCameraFilesAndConverters) {
    EXPECT_EQ("KelomoController.ini", CameraIniFileName("Kelomo:1"));
    EXPECT_EQ("XaloController.ini", CameraIniFileName("Xalo:1"));
    // The number after the colon selects the file: 1 adds nothing to the name and 2 adds a 2.
    EXPECT_EQ("XaloController2.ini", CameraIniFileName("Xalo:2"));
    EXPECT_EQ("VornController2.ini", CameraIniFileName("Vorn:2"));
    EXPECT_EQ("VornController.ini", CameraIniFileName("Vorn:1"));
    // A name that matches no known model uses the Vorn file.
    EXPECT_EQ("VornController.ini", CameraIniFileName("Sim:1"));
    // Unknown texts and codes do not fail but fall back to a fixed value: 1 for a delimiter text
    // and NONE for a code out of range.
    EXPECT_EQ(1, ParseDelimiterType("what"));
    EXPECT_EQ(3, ParseDelimiterType("lf"));
    EXPECT_EQ("NONE", FormatDelimiterType(9));
    // The flag selects the fallback for an unknown text, 0 or 2. The second is also the default
    // stop bits of the first serial port.
    EXPECT_EQ(0, ParseStopBits("x", false));
    EXPECT_EQ(2, ParseStopBits("x", true));
    EXPECT_EQ("ONESTOPBIT", FormatStopBits(1));
    EXPECT_EQ(2, ParseFlowControl("xonoff"));
    // Reads the sign and the digits at the start and ignores the rest; without leading digits the
    // result is 0.
    EXPECT_EQ(-12, ParseLeadingInt("-12abc"));
    EXPECT_EQ(0, ParseLeadingInt("abc"));
    EXPECT_EQ(41, KeywordCode("FULL").value());
    // An unknown keyword gives no code at all, so callers can tell it from a real code and choose
    // their own default.
    EXPECT_FALSE(KeywordCode("Normal80").has_value());
    // The count is fixed on purpose: adding or removing a row in the table means changing this
    // number too.
    EXPECT_EQ(322u, SettingsTable().size());
}

}  // namespace
}  // namespace controller::app
