/*
 * Keeps EEPROM words as readable INI keys and builds the words again from them. Writing and
 * reading both send each address through PlaceOf, which picks a count, one half of a defect or a
 * plain word, and both use the same name and field tables, so a change to a table changes both
 * directions. Writing edits the file's present text, while reading parses the file afresh on each
 * call; no words are held in memory between calls.
 */
#include "board/sim/sim_defect_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "board/sim/sim_settings.h"
#include "platform/profile_document.h"
#include "platform/profile_file.h"

namespace {

using platform::profile_detail::ProfileDocument;

constexpr const char* kCountSection = "PixelDefectCnt";

// A run of `bits` bits starting at bit `shift`. The fields of each word below cover all 16 bits
// without overlap, so a defect word comes back from its keys unchanged. Kelomo's first word 0xC123
// splits into XPosition 291, T0, T1 and T2 0, and T34 3.
struct Field {
    const char* key;
    uint32_t shift;
    uint32_t bits;
};

constexpr std::array<Field, 5> kColourWord0{{{"XPosition", 0, 12}, {"T0", 12, 1}, {"T1", 13, 1}, {"T2", 14, 1},
                                             {"T3", 15, 1}}};
constexpr std::array<Field, 4> kColourWord1{{{"YPosition", 0, 12}, {"K01", 12, 2}, {"K2", 14, 1}, {"K3", 15, 1}}};
constexpr std::array<Field, 5> kKelomoWord0{{{"XPosition", 0, 11}, {"T0", 11, 1}, {"T1", 12, 1}, {"T2", 13, 1},
                                             {"T34", 14, 2}}};
constexpr std::array<Field, 3> kKelomoWord1{{{"YPosition", 0, 11}, {"K0to3", 11, 4}, {"K4", 15, 1}}};

constexpr std::array<const char*, 5> kColourCounts{"brightccdCnt", "ndarkCnt", "ldarkccd1Cnt", "ldarkccd2Cnt",
                                                   "adarkCnt"};
constexpr std::array<const char*, 8> kKelomoCounts{"BrightccdCnt",         "DarkccdCnt",          "DarkLongTime1Cnt",
                                                   "DarkLongTime2Cnt",     "AfterDarkCnt",        "AfterDarkLongTime1Cnt",
                                                   "AfterHighModeDarkCnt", "HighModeDarkCnt"};

// The number of names also sets the length of the count block in PlaceOf: eight words for Kelomo,
// five for other models.
std::span<const char* const> CountKeys(SimModel model) {
    if (model == SimModel::Kelomo) return kKelomoCounts;
    return kColourCounts;
}

std::span<const Field> WordFields(SimModel model, bool second) {
    // The two arrays differ in length and so in type; the conditional needs both turned into spans
    // first.
    if (model == SimModel::Kelomo) return second ? std::span<const Field>(kKelomoWord1) : std::span<const Field>(kKelomoWord0);
    return second ? std::span<const Field>(kColourWord1) : std::span<const Field>(kColourWord0);
}

// Applied on writing: Kelomo's first count keeps 10 bits and its others 12, so a first count of
// 1025 is stored as 1.
uint16_t CountMask(SimModel model, size_t word) {
    if (model != SimModel::Kelomo) return 0xFFFF;
    return word == 0 ? 0x03FF : 0x0FFF;
}

constexpr const char* kWordSection = "EepromWords";

// Where one EEPROM word lives in the file.
struct WordPlace {
    enum class Kind { Count, Defect, Other } kind;
    size_t number;  // count key, defect number (from 1), or the address
    bool second;    // second word of a defect
};

// Addresses from 0x2008 on pair up into defects: 0x2008 and 0x2009 are the two words of defect 1,
// and 0x200B has offset 3, the second word of defect 2. With the five colour counts, 0x2005 to
// 0x2007 belong to neither block and become plain words.
WordPlace PlaceOf(SimModel model, uint32_t address) {
    if (address >= CSimDefectFile::kCountIndex && address - CSimDefectFile::kCountIndex < CountKeys(model).size()) {
        return {WordPlace::Kind::Count, address - CSimDefectFile::kCountIndex, false};
    }
    if (address >= CSimDefectFile::kFirstDefectIndex) {
        const uint32_t offset = address - CSimDefectFile::kFirstDefectIndex;
        return {WordPlace::Kind::Defect, offset / 2 + 1, offset % 2 == 1};
    }
    return {WordPlace::Kind::Other, address, false};
}

std::string DefectSection(size_t number) { return "PixelDefect_" + std::to_string(number); }

}  // namespace

CSimDefectFile::CSimDefectFile(const std::string& dataFolder, SimModel model)
    : m_model(model), m_path(dataFolder + "/JIGLIB/" + SimModelName(model) + "PixelDefects.ini") {}

bool CSimDefectFile::WriteWords(uint16_t index, const uint16_t* words, size_t count) {
    // Having nothing to store counts as success; false is left for a failed file update.
    if (!words || count == 0 || index >= kEepromWords) return true;
    count = std::min<size_t>(count, kEepromWords - index);
    // Starts from the file's current text, or from an empty document when there is none, and sets
    // only the keys of the words given.
    const auto edit = [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        ProfileDocument document(current ? *current : std::string());
        for (size_t i = 0; i < count; ++i) {
            const WordPlace place = PlaceOf(m_model, uint32_t(index) + uint32_t(i));
            switch (place.kind) {
            case WordPlace::Kind::Count: {
                const uint16_t value = words[i] & CountMask(m_model, place.number);
                document.setValue(kCountSection, CountKeys(m_model)[place.number], std::to_string(value));
                break;
            }
            case WordPlace::Kind::Defect: {
                const std::string section = DefectSection(place.number);
                for (const Field& field : WordFields(m_model, place.second)) {
                    const uint32_t value = (words[i] >> field.shift) & ((1u << field.bits) - 1);
                    document.setValue(section, field.key, std::to_string(value));
                }
                break;
            }
            case WordPlace::Kind::Other:
                document.setValue(kWordSection, std::to_string(place.number), std::to_string(words[i]));
                break;
            }
        }
        return document.text();
    };
    // The jigs' folder may not exist yet on a fresh installation.
    const std::string folder = m_path.substr(0, m_path.rfind('/'));
    ::mkdir(folder.c_str(), 0755);
    return platform::profile_detail::updateFile(m_path, edit);
}

void CSimDefectFile::ReadWords(uint16_t index, uint16_t* out, size_t bytes, std::vector<std::string>& problems) const {
    if (!out || index >= kEepromWords) return;
    // `bytes` is halved, so an odd last byte is not filled, and entries of `out` past the EEPROM's
    // end stay as they were.
    const size_t count = std::min<size_t>(bytes / 2, kEepromWords - index);
    const std::optional<std::string> text = platform::profile_detail::readWholeFile(m_path);
    const ProfileDocument document(text ? *text : std::string());
    const auto number = [&](const std::string& section, const std::string& key) -> uint32_t {
        const std::optional<std::string> value = document.value(section, key);
        // A missing key is normal for a word not yet written, so it reads 0 without being
        // reported.
        if (!value) return 0;
        int32_t parsed = 0;
        if (!ParseSettingInteger(*value, parsed)) {
            problems.push_back("[" + section + "] " + key + "=\"" + *value + "\" is not a number; read as 0");
            return 0;
        }
        return static_cast<uint32_t>(parsed);
    };
    for (size_t i = 0; i < count; ++i) {
        const WordPlace place = PlaceOf(m_model, uint32_t(index) + uint32_t(i));
        uint32_t value = 0;
        switch (place.kind) {
        case WordPlace::Kind::Count: value = number(kCountSection, CountKeys(m_model)[place.number]); break;
        case WordPlace::Kind::Defect: {
            const std::string section = DefectSection(place.number);
            for (const Field& field : WordFields(m_model, place.second)) {
                // The mask keeps a hand-edited value from spilling into the next field: a Kelomo
                // XPosition of 5000 is cut to its low 11 bits, 904.
                value |= (number(section, field.key) & ((1u << field.bits) - 1)) << field.shift;
            }
            break;
        }
        case WordPlace::Kind::Other: value = number(kWordSection, std::to_string(place.number)); break;
        }
        // Counts and plain words have no field mask; they keep their low 16 bits here, so 70000
        // reads as 4464.
        out[i] = static_cast<uint16_t>(value);
    }
}
