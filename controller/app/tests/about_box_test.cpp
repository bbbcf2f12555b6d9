// The about box's texts: the file version in two-column fields, the camera's six firmware versions
// read in order (none shown when one fails), and the string dump for translators.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controller/app/about_box.h"
#include "controller/support/string_table.h"
#include "platform/profile.h"
#include "platform/tests/support/test_env.h"

namespace controller::app {
namespace {

// A one-digit field is padded with a leading space, while "300" keeps its three digits. Commas
// with spaces are accepted as separators and come out as points.
TEST(AboutBox, FileVersionInTwoColumnFields) {
    EXPECT_EQ(AboutFileVersion("1.0.0.1"), std::optional<std::string>(" 1. 0. 0. 1"));
    EXPECT_EQ(AboutFileVersion("10.20.300.4"), std::optional<std::string>("10.20.300. 4"));
    EXPECT_EQ(AboutFileVersion("1, 2, 0, 7"), std::optional<std::string>(" 1. 2. 0. 7"));
    // Each text breaks one condition: exactly four fields, digits in each of them, and an accepted
    // separator.
    for (const char* bad : {"", "1.0.0", "1.0.0.x", "1;0;0;1", "1.0.0.1.5", "version"}) {
        EXPECT_FALSE(AboutFileVersion(bad).has_value()) << bad;
    }
}

TEST(AboutBox, TheSixFirmwareVersionsAreAskedForInOrder) {
    std::vector<int32_t> asked;
    FirmwareVersions texts;
    const auto answer = [&](int32_t failAt) {
        return [&asked, failAt](int32_t kind, char* text, uint32_t size) {
            asked.push_back(kind);
            EXPECT_EQ(size, kFirmwareVersionBytes);
            if (kind == failAt) return 0;
            std::snprintf(text, size, "V0%d.00", kind);
            return 1;
        };
    };
    // No kind equals -1, so all six requests succeed.
    ASSERT_TRUE(ReadFirmwareVersions(answer(-1), texts));
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(FirmwareVersionBlock(texts),
              " Camera Head: V00.00\n PCI Board: V01.00\n DIP1(FPGA on PCI board): V02.00\n"
              " DIP2(FPGA on PCI board): V03.00\n SDRAMC(FPGA on PCI board): V04.00\n"
              " CISC(F/W on PCI board): V05.00");
    // Both readers log into the same vector; without clearing it, the six earlier kinds would
    // precede the new ones.
    asked.clear();
    EXPECT_FALSE(ReadFirmwareVersions(answer(2), texts));
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 2})) << "the first failure ends the reading";
}

TEST(AboutBox, TheVersionBlockIsShownOnlyWhenTheSettingsAskForIt) {
    const std::string ini = testenv::makeTempFolder("about") + "/Camera.ini";
    // Nothing has been written yet, so this covers the absent setting, which counts as off.
    EXPECT_FALSE(ShowsFirmwareVersions(ini));
    for (const auto& [value, shown] : {std::pair{"ON", true}, std::pair{"on", true}, std::pair{"OFF", false}}) {
        ASSERT_TRUE(platform::writeProfileString("Debug", "DisplayVersionInfo", value, ini));
        EXPECT_EQ(ShowsFirmwareVersions(ini), shown) << value;
    }
}

// One line per id of the table, ids in order, the Japanese text (English where there is none)
// and the English text, a line break inside a text as \n.
TEST(AboutBox, TheStringDumpHasOneLinePerTextOfTheTable) {
    const std::string folder = testenv::makeTempFolder("dump");
    const std::string path = folder + "/strings.txt";
    ASSERT_TRUE(WriteStringDump(path));
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // Lines were split at real line breaks, so a text dumped with an unescaped break would raise
    // this count.
    ASSERT_EQ(lines.size(), kControllerStringCount);
    uint32_t previous = 0;
    for (const std::string& line : lines) {
        // The conversion stops at the tab after the id, so the rest of the line does not matter
        // here.
        const uint32_t id = static_cast<uint32_t>(std::stoul(line));
        // Strictly greater rules out duplicate ids as well as wrong order; starting from 0, it
        // also requires the first id to be at least 1.
        EXPECT_GT(id, previous);
        previous = id;
        // The language is shared state that LoadControllerString reads, so it must be switched
        // before each lookup. English is set again afterwards, so the loop does not leave Japanese
        // selected.
        SetStringLanguage(kLanguageEnglish);
        std::string english = LoadControllerString(id);
        SetStringLanguage(kLanguageJapanese);
        std::string japanese = LoadControllerString(id);
        SetStringLanguage(kLanguageEnglish);
        for (std::string* text : {&english, &japanese}) {
            // One character becomes two, so the search resumes two places on. In a text with a
            // break at index 1, the backslash and n take indexes 1 and 2 and the search continues
            // at 3.
            for (size_t at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 2)) {
                text->replace(at, 1, "\\n");
            }
        }
        EXPECT_EQ(line, std::to_string(id) + "\t\"" + japanese + "\"\t\"" + english + "\"");
    }
    // The parent folders do not exist, so the dump must report failure rather than create them.
    EXPECT_FALSE(WriteStringDump(folder + "/no/such/folder/strings.txt"));
}

}  // namespace
}  // namespace controller::app
