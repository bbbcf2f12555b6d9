#include "controller/support/string_table.h"

#include <atomic>

namespace controller {
namespace {
std::atomic<uint16_t> g_language{kLanguageEnglish};
}

void SetStringLanguage(uint16_t language) { g_language.store(language); }

uint16_t StringLanguage() { return g_language.load(); }

std::string LoadControllerString(uint32_t id) {
    for (size_t i = 0; i < kControllerStringCount; ++i) {
        const StringTableEntry& entry = kControllerStrings[i];
        if (entry.id != id) continue;
        if (g_language.load() == kLanguageJapanese && entry.japanese) return entry.japanese;
        return entry.english ? entry.english : "";
    }
    return {};
}

}  // namespace controller
