// User settings files (".env") and the memory items without a window, and the page framework's
// factories and orders.
#include <fstream>

#include "controller/pages/tests/page_test_support.h"
#include "controller/support/settings_access.h"

using namespace controller::pages;
using pagestest::FakeHost;

namespace {

// The camera's pages on a fake host, as the frame makes them.
struct Pages {
    // The order of steps matters: the store is filled before the pages are created, since they
    // read it, and the set is attached to the host before the pages become active.
    explicit Pages(const std::string& camera) : host(camera) {
        pagestest::LoadStore(host, "[Capture]\nExposureMode=manual\n");
        CreateCameraPages(set, host);
        // Without this pointer the host would save and load its store but leave the pages out.
        host.pages = &set;
        for (SettingsPage* page : set.InSheetOrder()) page->OnSetActive();
    }
    template <class P>
    P& get(PageKind kind) {
        // The result is used without a check, so the set must contain a page of that kind and
        // class.
        return *set.Get<P>(kind);
    }
    // Declared before the set, so it is destroyed after it; the pages refer to the host as long as
    // they live.
    FakeHost host;
    PageSet set;
};

// The stream is a temporary and closes at the end of the statement, so the text is on disk before
// the next line reads it. An existing file is replaced.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// One value from each of four pages goes through the file, for a colour, a monochrome and two
// successor cameras.
TEST(UserSettingsFile, SavedSettingsComeBackIntoThePagesAndTheCamera) {
    for (const char* camera : {"Vorn:1", "Kelomo:1", "Xalo:1", "Xalo:2"}) {
        Pages p(camera);
        const std::string path = p.host.folder + "/mine.env";
        p.get<PreviewPage>(PageKind::Preview).ChooseBinning(2);
        p.get<LevelPage>(PageKind::Level).EditChanged(kInputShadowEdit, "40");
        p.get<TimelapsePage>(PageKind::Timelapse).ClickCheck(kTimelapseCheck, true);
        p.get<TimelapsePage>(PageKind::Timelapse).EditChanged(kIntervalSecondsEdit, "7");
        p.get<ColorPage>(PageKind::Color).ChooseBlackMode(kBalanceOn);
        ASSERT_TRUE(p.get<UserSettingsPage>(PageKind::UserSettings).SaveFile(path)) << camera;
        // Read straight from the file, so the header is checked without relying on LoadFile().
        EXPECT_EQ("2.1", controller::ReadIniString("FileInfo", "FormatVersion", "", path));
        EXPECT_EQ(ProductWord(camera, p.host.camera.monochrome),
                  controller::ReadIniString("FileInfo", "Product", "", path));

        // The saved values are overwritten with different ones, so those expected further down can
        // only come from the file. An interval left at 7 would prove nothing.
        p.get<PreviewPage>(PageKind::Preview).ChooseBinning(0);
        p.get<LevelPage>(PageKind::Level).Reset();
        p.get<TimelapsePage>(PageKind::Timelapse).EditChanged(kIntervalSecondsEdit, "3");
        p.get<ColorPage>(PageKind::Color).ChooseBlackMode(kBalanceOff);
        // Drops the calls made by the edits above; what is logged from here on comes from loading.
        p.host.manager.Clear();
        ASSERT_TRUE(p.get<UserSettingsPage>(PageKind::UserSettings).LoadFile(path)) << camera;
        EXPECT_EQ(2, p.get<PreviewPage>(PageKind::Preview).Binning()) << camera;
        EXPECT_EQ(40, p.get<LevelPage>(PageKind::Level).Record(0, 0).inputShadow) << camera;
        EXPECT_EQ(7, p.get<TimelapsePage>(PageKind::Timelapse).Value(kIntervalSecondsEdit)) << camera;
        EXPECT_EQ(kBalanceOn, p.get<ColorPage>(PageKind::Color).BlackMode()) << camera;
        // And the camera follows.
        EXPECT_EQ(std::vector<std::string>{"SetLiveBinningMode(2)"}, p.host.manager.Calls("SetLiveBinningMode")) << camera;
        // Only asks that levels were sent at all, while binning and trigger condition must be sent
        // exactly once.
        EXPECT_FALSE(p.host.manager.Calls("SetLuminanceLevel").empty()) << camera;
        EXPECT_EQ(1u, p.host.manager.Calls("SetExternalTriggerCondition").size()) << camera;
    }
}

TEST(UserSettingsFile, HandWrittenFilesLoadWithDefaults) {
    Pages p("Vorn:1");
    const std::string path = p.host.folder + "/hand.env";
    // Mixes lines that are not ini syntax with keys whose values are no number, too large or
    // negative. Loading must still succeed and bring each value into its range: "16x16" gives
    // binning 0, -4 shots give 1 and 77 minutes give 0.
    write(path, "garbage line without section\n[FileInfo]\nProduct=Vorn\n[Preview]\nBinning=16x16\n"
                "[Level Adjustment]\nInputGammaRGB=abc\nInputHighlightRGB=9999\n[Time Laps]\nShots=-4\n"
                "IntervalMinutes=77\n[Color Balance]\nWBRed=NaN\nBBLevel=70000\n=\n[[[\n");
    ASSERT_TRUE(p.get<UserSettingsPage>(PageKind::UserSettings).LoadFile(path));
    EXPECT_EQ(0, p.get<PreviewPage>(PageKind::Preview).Binning());
    EXPECT_EQ(LevelRecord({0, 0.1, 2, 0, 255}), p.get<LevelPage>(PageKind::Level).Record(0, 0));
    EXPECT_EQ(1, p.get<TimelapsePage>(PageKind::Timelapse).Value(kShotsEdit));
    EXPECT_EQ(0, p.get<TimelapsePage>(PageKind::Timelapse).Value(kIntervalMinutesEdit));
    const double red = p.get<ColorPage>(PageKind::Color).Gain(0);
    // A NaN fails both comparisons, so this catches a "NaN" taken over from the file as well as a
    // gain out of range.
    EXPECT_TRUE(red >= 0.1 && red <= 2.0) << red;
    // 70000 must not get through; 300 is the highest black level allowed.
    EXPECT_LE(p.get<ColorPage>(PageKind::Color).BlackLevel(), 300);
    // An empty file: every default.
    write(path, "");
    // Loaded into the same pages, so the level record left by the previous file has to give way to
    // the default.
    ASSERT_TRUE(p.get<UserSettingsPage>(PageKind::UserSettings).LoadFile(path));
    EXPECT_EQ(LevelPage::kDefault, p.get<LevelPage>(PageKind::Level).Record(0, 0));
}

TEST(UserSettingsFile, ExtensionAnyCaseAndTheProductIsChecked) {
    Pages p("Xalo:1");
    UserSettingsPage& page = p.get<UserSettingsPage>(PageKind::UserSettings);
    // Only the extension's case differs from the usual ".env", and the file name comes back as it
    // was written, without the folder.
    const std::string upper = p.host.folder + "/UPPER.ENV";
    write(upper, "[FileInfo]\nProduct=Xalo\n");
    EXPECT_TRUE(page.LoadFile(upper));
    EXPECT_EQ("UPPER.ENV", page.LastFileName());
    const std::string text = p.host.folder + "/other.txt";
    write(text, "[FileInfo]\nProduct=Xalo\n");
    // The content is valid and the product matches, so the extension alone makes this fail. The
    // text arrives through the message handler that the host installed.
    EXPECT_FALSE(page.LoadFile(text));
    EXPECT_EQ("The extension of the specified file is incorrect.", p.host.shown.back());
    // The extension is right this time, which leads to the message about the missing file instead.
    EXPECT_FALSE(page.LoadFile(p.host.folder + "/missing.env"));
    EXPECT_EQ("Failed to find the specified file.", p.host.shown.back());
    // Without [FileInfo] the product is "Vorn": a Vorn camera loads it silently, others ask.
    const std::string bare = p.host.folder + "/bare.env";
    write(bare, "[Preview]\nBinning=2x2\n");
    // A different product is the user's decision: the No makes LoadFile() return false. The count
    // of one question also shows that the files before were handled without asking.
    p.host.answers = {false};
    EXPECT_FALSE(page.LoadFile(bare));
    EXPECT_EQ(1u, p.host.questions.size());
    // A Vorn with another number after the colon still matches the product.
    Pages vorn("Vorn:2");
    EXPECT_TRUE(vorn.get<UserSettingsPage>(PageKind::UserSettings).LoadFile(bare));
    EXPECT_TRUE(vorn.host.questions.empty());
}

TEST(UserSettingsFile, EachMemoryItemRestoresOnlyItsGroup) {
    Pages p("Vorn:1");
    // Starts from the page's own flags, clears them and sets a single item, so just one group is
    // marked for restoring.
    MemoryItemsModel items(p.get<UserSettingsPage>(PageKind::UserSettings).Flags(), "Vorn:1");
    items.ClearAll();
    items.SetChecked(1182, true);  // "Preview Binning"
    // The flags must be back in the page before SaveAll(), which carries them into the store
    // together with the values.
    p.get<UserSettingsPage>(PageKind::UserSettings).TakeGroupFlags(items.Result());
    p.get<PreviewPage>(PageKind::Preview).ChooseBinning(1);
    // The counterpart: this is switched on and saved too, but its group is not marked, so it must
    // be off after the next start.
    p.get<TimelapsePage>(PageKind::Timelapse).ClickCheck(kTimelapseCheck, true);
    p.set.SaveAll();
    const std::string file = p.host.CameraIniFile();
    // The third argument is 0 here, while the host passes 1 for a user settings file. A result of
    // 0 means that the file was written.
    ASSERT_EQ(0u, controller::app::SaveSettings(p.host.store, file, 0, p.host.camera, file));
    // The next start: only the binning comes back.
    FakeHost next("Vorn:1");
    // The new host has a folder of its own, so the first host's file is named explicitly. Its
    // store starts fresh, and whatever comes back was read from that file.
    controller::app::LoadSettings(next.store, file, 0, next.camera);
    PageSet pages;
    CreateCameraPages(pages, next);
    EXPECT_EQ(1, pages.Get<PreviewPage>(PageKind::Preview)->Binning());
    EXPECT_FALSE(pages.Get<TimelapsePage>(PageKind::Timelapse)->TimelapseCapture());
}

TEST(MemoryItems, DefaultsClearCheckAllAndModelRules) {
    GroupFlags flags{};
    MemoryItemsModel mono(flags, "Kelomo:1");
    // Some items do not apply to a monochrome camera and are disabled, while 1193 can be used
    // there and not on a colour one.
    EXPECT_FALSE(mono.Enabled(1187));
    EXPECT_FALSE(mono.Enabled(1219));
    EXPECT_TRUE(mono.Enabled(1193));
    mono.CheckAll();
    // CheckAll() goes by the list of items and not by their enabled state. Index 19 is set
    // although its item is disabled; index 16 has no item and stays 0.
    EXPECT_EQ(1, mono.Result()[19]);  // a disabled item's flag too
    EXPECT_EQ(0, mono.Result()[16]);  // groups not listed keep theirs
    mono.Default();
    // The expected flags are taken from the item table itself, so a changed default needs no
    // change here.
    for (const MemoryItemsModel::Item& item : MemoryItemsModel::Items())
        EXPECT_EQ(item.defaultOn ? 1 : 0, mono.Result()[size_t(item.group)]) << item.text;
    MemoryItemsModel colour(flags, "Vorn:1");
    EXPECT_FALSE(colour.Enabled(1193));
    EXPECT_FALSE(colour.Enabled(1222));
    EXPECT_FALSE(colour.Enabled(1057));
    // Disabled and hidden are separate: a Vorn shows 1193 without letting it be used, while a
    // Xalo:2 hides it and shows 1456 in its place.
    EXPECT_TRUE(colour.Shown(1193));
    EXPECT_FALSE(colour.Shown(1456));
    MemoryItemsModel successor(flags, "Xalo:2");
    EXPECT_FALSE(successor.Shown(1193));
    EXPECT_TRUE(successor.Shown(1456));
}

TEST(UserSettingsPage, OneCameraKeepsTheSelectionAndSavesItOff) {
    FakeHost host;
    host.secondCamera = false;
    // Written before the page is built, because the stored selection is read at that point.
    controller::WriteIniString("StartCameraMode", "Mode", "ON", host.StartSettingsFile());
    UserSettingsPage page(host);
    EXPECT_TRUE(page.SelectionAtStart());
    // With a single camera there is nothing to select. The page still reports the stored ON but
    // locks the check box, and saving then writes OFF.
    EXPECT_FALSE(page.IsEnabled(kSelectionCheck));
    page.SaveToSettings();
    EXPECT_EQ("OFF", controller::ReadIniString("StartCameraMode", "Mode", "", host.StartSettingsFile()));
    // The list of items has no use while memorising is off, so its button is disabled with it.
    page.ClickMemorise(false);
    EXPECT_FALSE(page.IsEnabled(kItemsButton));
}

TEST(PageFramework, FactoriesPickTheModelsClassesAndTheFrameOrders) {
    // The flags tell which special class each factory should return; false means that the cast to
    // it must fail. Xalo:3 has the name but not a known number, so it gets none of them.
    struct Case {
        const char* name;
        bool keloColour, xaloLevel, keloLevel, xaloQuality, keloQuality, keloPreview;
    } cases[] = {{"Kelomo:1", true, false, true, false, true, true},
                 {"Vorn:1", false, false, false, false, false, false},
                 {"Vorn:2", false, false, false, false, false, false},
                 {"Xalo:1", false, true, false, true, false, false},
                 {"Xalo:2", false, true, false, true, false, false},
                 {"Xalo:3", false, false, false, false, false, false}};
    for (const Case& c : cases) {
        FakeHost host(c.name);
        // The page returned by the factory lives until the end of the statement, long enough for
        // the cast and the comparison.
        EXPECT_EQ(c.keloColour, dynamic_cast<KeloColorPage*>(CreateColorPage(c.name, host).get()) != nullptr) << c.name;
        EXPECT_EQ(c.xaloLevel, dynamic_cast<XaloLevelPage*>(CreateLevelPage(c.name, host).get()) != nullptr) << c.name;
        EXPECT_EQ(c.keloLevel, dynamic_cast<KeloLevelPage*>(CreateLevelPage(c.name, host).get()) != nullptr) << c.name;
        EXPECT_EQ(c.xaloQuality, dynamic_cast<XaloImageQualityPage*>(CreateImageQualityPage(c.name, host).get()) != nullptr);
        EXPECT_EQ(c.keloQuality, dynamic_cast<KeloImageQualityPage*>(CreateImageQualityPage(c.name, host).get()) != nullptr);
        EXPECT_EQ(c.keloPreview, dynamic_cast<KeloPreviewPage*>(CreatePreviewPage(c.name, host).get()) != nullptr);
    }
    FakeHost host("Kelomo:1");
    EXPECT_FALSE(CoolingTabShown("Kelomo:1", host.CameraIniFile()));
    // The value is compared without regard to case. The same file does not show the tab for a
    // Vorn, so the key alone is not enough.
    controller::WriteIniString("Debug", "DisplayCoolingTab", "oN", host.CameraIniFile());
    EXPECT_TRUE(CoolingTabShown("Kelomo:1", host.CameraIniFile()));
    EXPECT_FALSE(CoolingTabShown("Vorn:1", host.CameraIniFile()));

    // A page of another folder joins with one call and takes its place in every order (titles are
    // the kinds' numbers: 0 capture, 1 preview, 3 level, 4 user settings, 5 scale, 7 microscope, 9 cooling).
    struct Recorder : SettingsPage {
        // The parameter hides the member of the same name; in the initialiser the outer name is
        // the member. It is a reference, so the list must outlive the pages, and it is declared
        // before the set for that reason.
        Recorder(PageKind kind, IPageHost& h, std::vector<std::string>& log) : SettingsPage(kind, h), log(log) {}
        std::string Title() const override { return std::to_string(int(Kind())); }
        void LoadFromSettings() override { log.push_back("load " + Title()); }
        void SaveToSettings() override { log.push_back("save " + Title()); }
        void UpdateControlStates() override { log.push_back("state " + Title()); }
        std::vector<std::string>& log;
    };
    std::vector<std::string> log;
    PageSet set;
    // Added in a mixed order on purpose: the orders below must come from the set and not from the
    // sequence of Add() calls.
    for (PageKind kind : {PageKind::Cooling, PageKind::Preview, PageKind::Scale, PageKind::Capture, PageKind::Microscope,
                          PageKind::UserSettings, PageKind::Level})
        set.Add(std::make_unique<Recorder>(kind, host, log));
    std::vector<std::string> sheet;
    for (SettingsPage* page : set.InSheetOrder()) sheet.push_back(page->Title());
    EXPECT_EQ((std::vector<std::string>{"0", "1", "3", "5", "7", "4", "9"}), sheet);
    set.SaveAll();
    // Saving does not follow the sheet: the preview moves from second place to after the user
    // settings, and cooling stays last.
    EXPECT_EQ((std::vector<std::string>{"save 0", "save 3", "save 5", "save 7", "save 4", "save 1", "save 9"}), log);
    // Emptied so that the save entries do not mix with those of the refresh.
    log.clear();
    set.RefreshAll();
    // A refresh reaches four of the seven pages; microscope, user settings and cooling are left
    // out.
    EXPECT_EQ((std::vector<std::string>{"state 0", "state 1", "state 3", "state 5"}), log);
}

}  // namespace
