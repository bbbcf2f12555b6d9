/*
 * Finds a text by id, first in the built-in table and then in the added tables in the order they
 * were added; the first match wins. The language is read at each lookup, so a change takes effect
 * from the next one. It is atomic, and a mutex guards the list of added tables.
 */
#include "controller/support/string_table.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <span>
#include <vector>

namespace controller {
namespace {
std::atomic<uint16_t> g_language{kLanguageEnglish};
std::mutex g_tablesLock;
std::vector<std::span<const StringTableEntry>> g_tables;

std::string textOf(const StringTableEntry& entry) {
    if (g_language.load() == kLanguageJapanese && entry.japanese) return entry.japanese;
    return entry.english ? entry.english : "";
}
}  // namespace

void AddStringTable(const StringTableEntry* entries, size_t count) {
    std::lock_guard guard(g_tablesLock);
    const auto same = [&](std::span<const StringTableEntry> table) { return table.data() == entries; };
    // Tables are compared by address, not content, and only a span is stored, never a copy of the
    // entries.
    if (std::none_of(g_tables.begin(), g_tables.end(), same)) g_tables.emplace_back(entries, count);
}

void SetStringLanguage(uint16_t language) { g_language.store(language); }

uint16_t StringLanguage() { return g_language.load(); }

std::string LoadControllerString(uint32_t id) {
    for (size_t i = 0; i < kControllerStringCount; ++i) {
        const StringTableEntry& entry = kControllerStrings[i];
        if (entry.id == id) return textOf(entry);
    }
    std::lock_guard guard(g_tablesLock);
    for (const auto table : g_tables)
        for (const StringTableEntry& entry : table)
            if (entry.id == id) return textOf(entry);
    return {};
}

}  // namespace controller
