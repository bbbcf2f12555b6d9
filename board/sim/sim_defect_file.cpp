#include "board/sim/sim_defect_file.h"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <span>

#include "board/sim/sim_settings.h"
#include "platform/profile_document.h"
#include "platform/profile_file.h"

namespace {

using platform::profile_detail::ProfileDocument;

constexpr const char* kCountSection = "PixelDefectCnt";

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

std::span<const char* const> CountKeys(SimModel model) {
    if (model == SimModel::Kelomo) return kKelomoCounts;
    return kColourCounts;
}

std::span<const Field> WordFields(SimModel model, bool second) {
    if (model == SimModel::Kelomo) return second ? std::span<const Field>(kKelomoWord1) : std::span<const Field>(kKelomoWord0);
    return second ? std::span<const Field>(kColourWord1) : std::span<const Field>(kColourWord0);
}

uint16_t CountMask(SimModel model, size_t word) {
    if (model != SimModel::Kelomo) return 0xFFFF;
    return word == 0 ? 0x03FF : 0x0FFF;
}

bool IsDefectIndex(uint16_t index) {
    return index >= CSimDefectFile::kFirstDefectIndex &&
           index <= CSimDefectFile::kFirstDefectIndex + CSimDefectFile::kDefectIndexSpan;
}

std::string DefectSection(size_t number) { return "PixelDefect_" + std::to_string(number); }

}  // namespace

CSimDefectFile::CSimDefectFile(const std::string& dataFolder, SimModel model)
    : m_model(model), m_path(dataFolder + "/JIGLIB/" + SimModelName(model) + "PixelDefects.ini") {}

bool CSimDefectFile::WriteWords(uint16_t index, const uint16_t* words, size_t count) {
    if (!words || count == 0) return true;
    if (index != kCountIndex && !IsDefectIndex(index)) return true;
    const auto edit = [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        ProfileDocument document(current ? *current : std::string());
        if (index == kCountIndex) {
            const auto keys = CountKeys(m_model);
            for (size_t i = 0; i < count && i < keys.size(); ++i) {
                const uint16_t value = words[i] & CountMask(m_model, i);
                document.setValue(kCountSection, keys[i], std::to_string(value));
            }
        } else {
            const size_t first = (index - kFirstDefectIndex) / 2 + 1;
            for (size_t i = 0; i < count; ++i) {
                const std::string section = DefectSection(first + i / 2);
                for (const Field& field : WordFields(m_model, i % 2 == 1)) {
                    const uint32_t value = (words[i] >> field.shift) & ((1u << field.bits) - 1);
                    document.setValue(section, field.key, std::to_string(value));
                }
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
    if (!out) return;
    if (index != kCountIndex && !IsDefectIndex(index)) return;
    const std::optional<std::string> text = platform::profile_detail::readWholeFile(m_path);
    const ProfileDocument document(text ? *text : std::string());
    const auto number = [&](const std::string& section, const char* key) -> uint32_t {
        const std::optional<std::string> value = document.value(section, key);
        if (!value) return 0;
        int32_t parsed = 0;
        if (!ParseSettingInteger(*value, parsed)) {
            problems.push_back("[" + section + "] " + key + "=\"" + *value + "\" is not a number; read as 0");
            return 0;
        }
        return static_cast<uint32_t>(parsed);
    };
    if (index == kCountIndex) {
        const auto keys = CountKeys(m_model);
        for (size_t k = 0; k < keys.size() && bytes > 2 * k + 1; ++k) {
            out[k] = static_cast<uint16_t>(number(kCountSection, keys[k]));
        }
        return;
    }
    const size_t first = (index - kFirstDefectIndex) / 2 + 1;
    for (size_t d = 0; d < bytes / 4; ++d) {
        const std::string section = DefectSection(first + d);
        for (size_t word = 0; word < 2; ++word) {
            uint32_t value = 0;
            for (const Field& field : WordFields(m_model, word == 1)) {
                value |= (number(section, field.key) & ((1u << field.bits) - 1)) << field.shift;
            }
            out[2 * d + word] = static_cast<uint16_t>(value);
        }
    }
}
