/*
 * Saves the settings to a file, loads them from one ending in .env, and keeps the choice of which
 * setting groups are remembered. The page copies the groups' restore flags from the store into
 * m_flags and writes them back in SaveToSettings, while the start-up mode lives in a separate
 * file. SaveFile stamps each file with a product word that LoadFile compares with the present
 * camera. MemoryItemsModel edits its own copy of the flags, one per table row, and hands it back
 * through Result.
 */
#include "controller/pages/user_settings_page.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "controller/app/start_choice.h"
#include "controller/core/camera_manager.h"
#include "controller/pages/page_strings.h"
#include "controller/support/controller_log.h"
#include "controller/support/geometry_helpers.h"
#include "controller/support/reports.h"
#include "controller/support/settings_access.h"
#include "controller/support/string_table.h"

namespace controller::pages {
namespace {

constexpr ControlRow kTips[] = {
    {kSaveButton, 61558}, {kLoadButton, 61559}, {kMemoriseCheck, 61560}, {kItemsButton, 61561}, {0, 0}};
// A file must leave at least this much room where it is saved.
constexpr uint64_t kMinimumFreeBytes = 5;

// A bare file name has no parent path, so "." is returned and the free space of the current folder
// is asked for.
std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

}  // namespace

// Monochrome is decided before the name is looked at. The word is both written by SaveFile and
// compared by LoadFile, so changing it makes files saved earlier raise the mismatch question.
std::string ProductWord(const std::string& cameraName, bool monochrome) {
    if (monochrome) return "Kelomo";
    if (cameraName.rfind("Vorn:1", 0) == 0 || cameraName.rfind("Vorn:2", 0) == 0) return "Vorn";
    return "Xalo";
}

bool HasEnvExtension(const std::string& path) {
    // Case does not matter, so "A.ENV" passes. A file named just ".env" does not, because
    // std::filesystem takes a leading dot as part of the name and finds no extension. The unsigned
    // char keeps negative values out of std::tolower, where they would be undefined.
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".env";
}

UserSettingsPage::UserSettingsPage(IPageHost& host) : SettingsPage(PageKind::UserSettings, host) {
    LoadFromSettings();
    SetEnabled(kFileNameEdit, false);
    // LoadFromSettings has already forced the flag in this case; here the box is also disabled so
    // that no click can change it.
    if (SelectionFixed()) {
        m_selectionAtStart = true;
        SetEnabled(kSelectionCheck, false);
    }
}

ControlTable UserSettingsPage::Tooltips() const { return kTips; }

void UserSettingsPage::LoadFromSettings() {
    const app::SettingsStore& s = store();
    for (size_t g = 0; g < m_flags.size(); ++g) m_flags[g] = s.groups[g].restore;
    m_memorise = s.globalRestore != 0;
    const app::StartSettings start = app::LoadStartSettings(m_host.StartSettingsFile());
    // The flag is the inverse of the stored mode: only "ON" clears it, and other text, empty
    // included, sets it. SaveToSettings mirrors this by writing "OFF" for true.
    m_selectionAtStart = start.mode != "ON";
    if (SelectionFixed()) m_selectionAtStart = true;
    SetEnabled(kItemsButton, m_memorise);
}

void UserSettingsPage::SaveToSettings() {
    app::SettingsStore& s = store();
    for (size_t g = 0; g < m_flags.size(); ++g) s.groups[g].restore = m_flags[g];
    s.globalRestore = m_memorise;
    // A failure here is only logged; the flags have already gone into the store by then.
    if (const uint32_t error = app::SaveStartMode(m_selectionAtStart ? "OFF" : "ON", m_host.StartSettingsFile()))
        WriteLog(1, "Error : the start-up camera mode could not be saved (error " + std::to_string(error) + ")");
}

void UserSettingsPage::OnSetActive() {
    m_active = true;
    SetEnabled(kItemsButton, m_memorise);
    Changed();
}

// The store learns of the click only at SaveToSettings.
void UserSettingsPage::ClickMemorise(bool on) {
    m_memorise = on;
    SetEnabled(kItemsButton, on);
    Changed();
}

bool UserSettingsPage::SaveFile(const std::string& path) {
    // Read before the save and used after it, when a preview that was running is switched off and
    // on again. A failed save returns before that restart.
    const bool wasLive = m_host.Capture().LiveViewOn();
    const std::optional<uint64_t> free = m_host.FreeBytes(folderOf(path));
    // Only a known shortage stops the save; when the free space cannot be found out, it goes
    // ahead.
    if (free && *free < kMinimumFreeBytes) {
        ReportMessage(1, IDS_DISK_FULL, kShowBox);
        return false;
    }
    uint32_t error = WriteIniString("FileInfo", "FormatVersion", kFormatVersion, path);
    // Each step runs only while error is 0, so the first failure is the one reported and the
    // settings follow only after both header entries are written.
    if (error == 0) error = WriteIniString("FileInfo", "Product", ProductWord(cameraName(), monochrome()), path);
    if (error == 0) error = m_host.CollectAndSaveSettings(path);
    if (error != 0) {
        const std::string text = FormatSystemMessage(error) + "\n" + LoadControllerString(IDS_SAVE_SETTINGS_FAILED);
        WriteLog(1, kErrorPrefix + text);
        m_host.ShowNotice(text);
        return false;
    }
    if (wasLive) {
        m_host.Capture().SetPreviewState(0);
        m_host.Capture().SetPreviewState(1);
    }
    m_lastFile = std::filesystem::path(path).filename().string();
    Changed();
    return true;
}

bool UserSettingsPage::LoadFile(const std::string& path) {
    if (!HasEnvExtension(path)) {
        ReportMessage(1, IDS_EXTENSION_WRONG, kShowBox);
        return false;
    }
    if (!FileExists(path)) {
        ReportMessage(1, IDS_FILE_NOT_FOUND, kShowBox);
        return false;
    }
    // A file without a Product entry counts as "Vorn". Only the start of the text has to match, so
    // a longer product name beginning with the word is accepted. A mismatch is put as a question,
    // and a yes loads the file anyway.
    const std::string product = ReadIniString("FileInfo", "Product", "Vorn", path).substr(0, 32);
    if (product.rfind(ProductWord(cameraName(), monochrome()), 0) != 0 &&
        !m_host.AskYesNo(LoadControllerString(IDS_PRODUCT_MISMATCH))) {
        return false;
    }
    m_lastFile = std::filesystem::path(path).filename().string();
    m_host.LoadAndApplySettings(path);
    if (CAbstractCameraManager* camera = manager()) {
        // Must follow LoadAndApplySettings, so that the camera gets the trigger values as the
        // store holds them after loading.
        const app::ExternalTriggerSettings& t = store().externalTrigger;
        camera->SetExternalTriggerCondition(t.inputPolarity, t.outputPolarity, t.exposureDelay, t.enable);
    }
    SetEnabled(kItemsButton, m_memorise);
    Changed();
    return true;
}

// ---- memory items ----

const std::vector<MemoryItemsModel::Item>& MemoryItemsModel::Items() {
    // The first column is the control, the third the position in the flags and the fourth the
    // default. Position 16 has no row, so Default, ClearAll and CheckAll leave that flag as it
    // was. The highest position is 35, so the flags need at least 36 entries.
    static const std::vector<Item> items = {
        {1181, "Play", 0, false, "Capture:"},
        {1209, "Image Size", 1, true, "Capture:"},
        {1210, "Accumulation", 2, false, "Capture:"},
        {1220, "Exposure Time Style", 4, true, "Capture:"},
        {1212, "Exposure Time", 3, false, "Capture:"},
        {1216, "Exposure Adjustment", 9, false, "Capture:"},
        {1214, "Exposure Mode", 6, true, "Capture:"},
        {1221, "AE Auto Pause", 7, false, "Capture:"},
        {1215, "Spot", 8, false, "Capture:"},
        {1213, "ISO Sensitivity / Gain", 5, true, "Capture:"},
        {1222, "CCD Sensitivity", 10, false, "Capture:"},
        {1189, "Preview Mode", 11, false, "Preview:"},
        {1190, "Overlay Flicker Restraint", 12, false, "Preview:"},
        {1182, "Preview Binning", 13, false, "Preview:"},
        {1186, "Real-time Frame Average", 14, false, "Preview:"},
        {1193, "Real Exposure Time Mode", 15, false, "Preview:"},
        {1052, "Overlay Color", 17, true, "Preview:"},
        {1456, "Preview Image Quality Mode", 18, false, "Preview:"},
        {1187, "White Balance", 19, false, "Color Balance:"},
        {1188, "Black Balance", 20, false, "Color Balance:"},
        {1185, "Level Adjustment Settings", 21, false, "Level Adjustment:"},
        {1191, "Option", 22, false, "Level Adjustment:"},
        {1048, "Display Status and Imprint", 23, false, "Scale:"},
        {1049, "Display Status and Imprint", 24, false, "Time:"},
        {1050, "Last Display Status", 25, false, "Text:"},
        {1192, "Timelapse / Movie", 26, false, "Timelapse/Movie:"},
        {1217, "Mode", 27, false, "Focus:"},
        {1218, "Image Direction", 28, true, "Image:"},
        {1219, "Grayscale", 29, false, "Image:"},
        {1045, "Clip Region", 30, false, "Image:"},
        {1046, "Bits / Channel", 31, false, "Image:"},
        {1047, "Filter", 32, false, "Image:"},
        {1056, "Contrast", 33, false, "Image:"},
        {1057, "Background Subtraction", 34, false, "Image:"},
        {1053, "Always on top", 35, false, "View:"},
    };
    return items;
}

MemoryItemsModel::MemoryItemsModel(const GroupFlags& flags, const std::string& cameraName)
    : m_flags(flags), m_name(cameraName) {
    // Rows that do not apply to the camera are disabled: White Balance and Grayscale for a name
    // containing "Kelo", otherwise Real Exposure Time Mode, CCD Sensitivity and Background
    // Subtraction.
    if (cameraName.find("Kelo") != std::string::npos) m_disabled = {1187, 1219};
    else m_disabled = {1193, 1222, 1057};
    const bool successor = IsSuccessorCameraName(cameraName.c_str());
    // Exactly one of Real Exposure Time Mode and Preview Image Quality Mode is hidden, whatever
    // the disabled list says.
    m_hidden = {successor ? 1193 : 1456};
}

bool MemoryItemsModel::Checked(int32_t control) const {
    for (const Item& item : Items())
        if (item.control == control) return m_flags[size_t(item.group)] != 0;
    return false;
}

void MemoryItemsModel::SetChecked(int32_t control, bool on) {
    for (const Item& item : Items())
        if (item.control == control) m_flags[size_t(item.group)] = on ? 1 : 0;
}

// A control that is not listed counts as enabled, and Shown treats its own list the same way,
// whereas Checked answers false for an unknown control.
bool MemoryItemsModel::Enabled(int32_t control) const {
    return std::find(m_disabled.begin(), m_disabled.end(), control) == m_disabled.end();
}

bool MemoryItemsModel::Shown(int32_t control) const {
    return std::find(m_hidden.begin(), m_hidden.end(), control) == m_hidden.end();
}

void MemoryItemsModel::Default() {
    for (const Item& item : Items()) m_flags[size_t(item.group)] = item.defaultOn ? 1 : 0;
}

void MemoryItemsModel::ClearAll() {
    for (const Item& item : Items()) m_flags[size_t(item.group)] = 0;
}

// Disabled and hidden rows are set as well, since those lists are consulted only by Enabled and
// Shown.
void MemoryItemsModel::CheckAll() {
    for (const Item& item : Items()) m_flags[size_t(item.group)] = 1;
}

GroupFlags MemoryItemsModel::Result() const { return m_flags; }

}  // namespace controller::pages
