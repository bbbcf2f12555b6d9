/*
 * Prepares the texts of the about box from three separate sources: a file version string, a camera
 * query and the string table. The firmware part goes in steps: ShowsFirmwareVersions reads the
 * switch, ReadFirmwareVersions fills the array through the caller's query, and
 * FirmwareVersionBlock joins the array with its labels by index. Nothing is kept between calls.
 */
#include "controller/app/about_box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "controller/support/settings_access.h"
#include "controller/support/string_table.h"
#include "platform/profile_document.h"

namespace controller::app {

namespace {

// A line break inside a text is written as the two characters \ and n.
std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace

std::optional<std::string> AboutFileVersion(const std::string& fileVersion) {
    std::istringstream in(fileVersion);
    int parts[4] = {};
    char separator = 0;
    if (!(in >> parts[0])) return std::nullopt;
    for (int i = 1; i < 4; ++i) {
        if (!(in >> separator) || (separator != '.' && separator != ',') || !(in >> parts[i])) return std::nullopt;
    }
    if (in >> separator) return std::nullopt;
    char text[64];
    std::snprintf(text, sizeof text, "%2d.%2d.%2d.%2d", parts[0], parts[1], parts[2], parts[3]);
    return std::string(text);
}

bool ShowsFirmwareVersions(const std::string& cameraIniFile) {
    return platform::profile_detail::equalsIgnoringCase(ReadIniString("Debug", "DisplayVersionInfo", "OFF", cameraIniFile),
                                                        "ON");
}

bool ReadFirmwareVersions(const VersionQuery& getVersion, FirmwareVersions& texts) {
    for (size_t kind = 0; kind < kFirmwareVersionCount; ++kind) {
        char text[kFirmwareVersionBytes] = {};
        if (!getVersion(static_cast<int32_t>(kind), text, sizeof text)) return false;
        // strnlen stops at the buffer's end, so an answer that fills all 16 bytes without a
        // terminator is still taken whole.
        texts[kind].assign(text, strnlen(text, sizeof text));
    }
    return true;
}

std::string FirmwareVersionBlock(const FirmwareVersions& texts) {
    // The order must follow the query's kinds 0 to 5. The line break leads each label after the
    // first, so none is added at the end of the block.
    static constexpr const char* kLabels[kFirmwareVersionCount] = {
        " Camera Head: ",
        "\n PCI Board: ",
        "\n DIP1(FPGA on PCI board): ",
        "\n DIP2(FPGA on PCI board): ",
        "\n SDRAMC(FPGA on PCI board): ",
        "\n CISC(F/W on PCI board): "};
    std::string block;
    for (size_t i = 0; i < kFirmwareVersionCount; ++i) block += kLabels[i] + texts[i];
    return block;
}

bool WriteStringDump(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    std::vector<const StringTableEntry*> entries;
    for (size_t i = 0; i < kControllerStringCount; ++i) entries.push_back(&kControllerStrings[i]);
    // Sorting pointers gives lines by rising id and leaves the table itself in its own order.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->id < b->id; });
    for (const StringTableEntry* e : entries) {
        const StringTableEntry& entry = *e;
        const std::string english = entry.english ? entry.english : "";
        // A text without its Japanese form is shown in English on a Japanese interface.
        const std::string japanese = entry.japanese ? entry.japanese : english;
        file << entry.id << "\t\"" << OneLine(japanese) << "\"\t\"" << OneLine(english) << "\"\n";
    }
    // Flushing here brings out a late write error while it can still turn the result false.
    file.flush();
    return bool(file);
}

}  // namespace controller::app
