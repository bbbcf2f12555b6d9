#pragma once
// The controller's settings table: every remembered setting with its INI section and key, its
// default text, where the store keeps it, whether it is remembered and for which cameras it
// exists; and the keyword table that turns setting texts into value codes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace controller::app {

// Which cameras a row exists for.
enum ModelMask : int32_t { kColourOnly = 0, kMonochromeOnly = 1, kAllModels = 2 };

// A row that is always read and written, whatever [Restore] says.
inline constexpr int32_t kAlwaysRestored = 3;

struct SettingRow {
    int32_t id;            // 0-297; the successor model's capture times repeat 257-288
    int32_t group;         // 0-60; one [Restore] key per run of a group
    const char* section;
    const char* key;
    const char* defaultText;
    int32_t storeKind;     // where and how the value is kept (see settings_file.cpp)
    int32_t restoreClass;  // default of the group's [Restore] key, or kAlwaysRestored
    const char* restoreKey;
    int32_t modelMask;
};

inline constexpr int kGroupCount = 61;

std::span<const SettingRow> SettingsTable();

// Keyword codes with a meaning of their own.
inline constexpr int32_t kKeywordOff = 0;
inline constexpr int32_t kKeywordOn = 1;
inline constexpr int32_t kKeywordEnd = 83;

// The code of the first keyword whose text matches without regard to case.
std::optional<int32_t> KeywordCode(std::string_view text);
// The text of the keyword with that code; nullopt when no keyword has it.
std::optional<std::string_view> KeywordText(int32_t code);

}  // namespace controller::app
