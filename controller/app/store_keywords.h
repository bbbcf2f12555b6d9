#pragma once
// One keyword setting of the settings store, read and written as its text and keyword code.
#include <string>

#include "controller/app/settings_store.h"

namespace controller::app {

std::string GroupKeyword(const SettingsStore& store, int group);
void SetGroupKeyword(SettingsStore& store, int group, const std::string& keyword);
bool GroupIsOn(const SettingsStore& store, int group);
inline void SetGroupOn(SettingsStore& store, int group, bool on) { SetGroupKeyword(store, group, on ? "ON" : "OFF"); }

}  // namespace controller::app
