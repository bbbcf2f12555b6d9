#pragma once
// The main toolbar's button order and options as "ZephController.ini" keeps them, with the
// model's default list; and the binding of the outside plug-in manager library.
#include <cstdint>
#include <string>
#include <vector>

namespace controller::app {

inline constexpr int32_t kToolbarId = 59392;
inline constexpr const char* kToolbarStateBase = "DockingBarState";

// "DockingBarState-ToolBarEx-59392".
std::string ToolbarSection(const std::string& baseName, int32_t toolbarId);
// The model's default "buttons" list (comma-separated hexadecimal ids, 0 a separator).
std::string DefaultToolbarButtons(const std::string& cameraName);
// The ids of a "buttons" value in order; pieces that are not hexadecimal numbers are left out.
std::vector<uint32_t> ParseToolbarButtons(const std::string& value);
std::string FormatToolbarButtons(const std::vector<uint32_t>& ids);

struct ToolbarState {
    std::vector<uint32_t> buttons;
    int32_t textOption = 2;
    int32_t iconOption = 0;
};

// Rebuilds the button order from the stored value (read in full, never cut): each stored id takes
// the first current button with that id (separators too); ids without a button are skipped; an
// empty value keeps the current buttons. With `withOptions` the text and icon options are read.
ToolbarState RestoreToolbarState(const std::vector<uint32_t>& currentButtons, const std::string& cameraName,
                                 const std::string& settingsFile, bool withOptions);
uint32_t SaveToolbarState(const ToolbarState& state, const std::string& settingsFile);

// The outside plug-in manager "Plugvault": loaded on first use from the program's own folder by
// full path (never through the library search order), its four entry points bound or none.
class PlugvaultBinding {
public:
    using ConfigEntry = int32_t (*)(int32_t, int32_t, void*, int32_t);

    explicit PlugvaultBinding(std::string programFolder) : folder_(std::move(programFolder)) {}
    ~PlugvaultBinding();
    PlugvaultBinding(const PlugvaultBinding&) = delete;
    PlugvaultBinding& operator=(const PlugvaultBinding&) = delete;

    // True when loaded and bound (a failed attempt is retried at the next call).
    bool Load();
    bool IsLoaded() const { return library_ != nullptr; }
    // Calls PluginConfig(0, 0, window, 0) when bound; 1 when called, else 0.
    int RunPluginConfig(void* window);

private:
    void unload();

    std::string folder_;
    void* library_ = nullptr;
    ConfigEntry config_ = nullptr;
    void* set_ = nullptr;
    void* get_ = nullptr;
    void* hook_ = nullptr;
};

}  // namespace controller::app
