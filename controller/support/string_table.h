#pragma once
// Looking up the controller's texts by id in the language of the user interface.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/support/string_ids.h"

namespace controller {

inline constexpr uint16_t kLanguageEnglish = 1033;
inline constexpr uint16_t kLanguageJapanese = 1041;

struct StringTableEntry {
    uint32_t id;
    const char* english;
    const char* japanese;  // null: the English text is used
};

extern const StringTableEntry kControllerStrings[];
extern const size_t kControllerStringCount;

// The language chosen at start-up (English until set).
void SetStringLanguage(uint16_t language);
uint16_t StringLanguage();

// Adds a further table of texts (a folder's own texts); the table must live as long as the
// program. Adding the same table again does nothing.
void AddStringTable(const StringTableEntry* entries, size_t count);

// The text of `id` in the current language; empty for an unknown id.
std::string LoadControllerString(uint32_t id);

}  // namespace controller
