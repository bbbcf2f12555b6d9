/*
 * Reads and writes one group's keyword, where a non-empty text takes precedence over the value
 * code.
 */
#include "controller/app/store_keywords.h"

#include "controller/app/settings_table.h"
#include "platform/profile_document.h"

namespace controller::app {

// The index is not checked; it must lie within 0 to 60.
std::string GroupKeyword(const SettingsStore& store, int group) {
    const SettingGroup& setting = store.groups[size_t(group)];
    if (!setting.text.empty()) return setting.text;
    return std::string(KeywordText(setting.valueCode).value_or(""));
}

bool GroupIsOn(const SettingsStore& store, int group) {
    return platform::profile_detail::equalsIgnoringCase(GroupKeyword(store, group), "ON");
}

void SetGroupKeyword(SettingsStore& store, int group, const std::string& keyword) {
    SettingGroup& setting = store.groups[size_t(group)];
    setting.text = keyword;
    // A text outside the keyword table is stored, but the previous code stays.
    if (const auto code = KeywordCode(keyword)) setting.valueCode = *code;
}

}  // namespace controller::app
