#pragma once
// The user settings page: all settings saved into and loaded from a user settings file
// (".env"), the groups the controller memorises from one start to the next (the memory-items
// dialog), and whether the camera selection is offered at start-up.
#include <array>
#include <string>
#include <vector>

#include "controller/app/settings_table.h"
#include "controller/pages/page_framework.h"

namespace controller::pages {

enum UserSettingsControl : int32_t {
    kFileNameEdit = 1115, kSaveButton = 1116, kLoadButton = 1117, kMemoriseCheck = 1118, kItemsButton = 1119,
    kSelectionCheck = 1450,
};

using GroupFlags = std::array<int32_t, app::kGroupCount>;

// The model word a user settings file names in [FileInfo] "Product".
std::string ProductWord(const std::string& cameraName, bool monochrome);
// The extension of a path, compared without regard to case.
bool HasEnvExtension(const std::string& path);

class UserSettingsPage : public SettingsPage {
public:
    static constexpr const char* kFormatVersion = "2.1";

    explicit UserSettingsPage(IPageHost& host);
    std::string Title() const override { return "User Settings"; }
    ControlTable Tooltips() const override;

    void LoadFromSettings() override;
    void SaveToSettings() override;
    void OnSetActive() override;

    // "Save..." and "Load..." after the file dialog; true when done.
    bool SaveFile(const std::string& path);
    bool LoadFile(const std::string& path);
    void ClickMemorise(bool on);
    void ClickSelection(bool on) { m_selectionAtStart = on; }
    // The memory-items dialog's OK.
    void TakeGroupFlags(const GroupFlags& flags) { m_flags = flags; }

    bool Memorise() const { return m_memorise; }
    bool SelectionAtStart() const { return m_selectionAtStart; }
    bool SelectionFixed() const { return !m_host.SecondCameraFound(); }
    const GroupFlags& Flags() const { return m_flags; }
    const std::string& LastFileName() const { return m_lastFile; }
    std::string CameraName() { return cameraName(); }

private:
    bool m_memorise = true;
    bool m_selectionAtStart = true;
    GroupFlags m_flags{};
    std::string m_lastFile;
};

// The memory-items dialog without a window: one check per memorisable group.
class MemoryItemsModel {
public:
    struct Item {
        int32_t control;
        const char* text;
        int group;
        bool defaultOn;
        const char* box;
    };
    static const std::vector<Item>& Items();

    MemoryItemsModel(const GroupFlags& flags, const std::string& cameraName);

    bool Checked(int32_t control) const;
    void SetChecked(int32_t control, bool on);
    bool Enabled(int32_t control) const;
    bool Shown(int32_t control) const;
    void Default();
    void ClearAll();
    void CheckAll();
    // OK: every listed check into its group's flag; groups not listed keep theirs.
    GroupFlags Result() const;

private:
    GroupFlags m_flags;
    std::string m_name;
    std::vector<int32_t> m_disabled, m_hidden;
};

}  // namespace controller::pages
