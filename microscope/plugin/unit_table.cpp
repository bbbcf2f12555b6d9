/*
 * Turns the comma-separated unit replies of a microscope into a UnitTable and flattens that table
 * into twelve category values. The frame reply has to be decoded before the focus unit's, because
 * it resets the table and keeps only the sensor head and, on the upright series, the confocal
 * field. The focus unit's reply then replaces nothing but the focus kind, and the sensor head type
 * goes out through a separate pointer. Tokens are recognised by how they begin, and the series
 * decides which ones count and which slot a field lands in.
 */
#include "microscope/plugin/unit_table.h"

#include <cctype>
#include <vector>

namespace msproto {

namespace {

// "XX" followed by one character and a count: the count, "X" reading as 8.
int32_t CountAfter(const std::string& token, size_t prefixLength) {
    // A token that ends at its separator, such as "CD_", has no count and gives 0; the test also
    // keeps substr within the text.
    if (token.size() <= prefixLength + 1) return 0;
    const std::string count = token.substr(prefixLength + 1);
    if (StartsWith(count, "X")) return 8;
    return static_cast<int32_t>(DecimalPrefix(count));
}

// The result has at least one element: empty text gives one empty token, and a trailing comma adds
// an empty one.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        tokens.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return tokens;
}

void Nosepiece(const std::string& token, UnitTable& table) {
    const int32_t n = static_cast<int32_t>(DecimalPrefix(token.substr(2)));
    table.nosepiece = n + 1;
    // Types 0 and 2 have five holes, 1 and 3 have six, and other numbers count as one.
    table.holes = (n == 0 || n == 2) ? 5 : (n == 1 || n == 3) ? 6 : 1;
}

}  // namespace

int32_t DecodeFrameUnitReply(Series series, const std::string& value, UnitTable& table) {
    const bool inverted = series == Series::Inverted;
    // These two values do not come from the frame reply, so they are saved across the reset below.
    const int32_t sensorHead = table.sensorHead;
    const int32_t confocal = table.confocalDisk;
    table = UnitTable{};
    table.holes = 1;
    table.sensorHead = sensorHead;
    table.confocalDisk = inverted ? 0 : confocal;
    const char* frameToken = inverted ? "Tarn" : "Korb";
    const std::vector<std::string> tokens = SplitCommas(value);
    const size_t limit = inverted ? 11 : 12;
    bool sawFrame = false;
    std::string rest;  // the text left at the end of the scan
    size_t examined = 0;
    size_t offset = 0;  // of the current token in the value
    for (; examined < tokens.size() && examined < limit; ++examined) {
        const std::string& t = tokens[examined];
        rest = value.substr(offset);
        // The extra one steps over the comma. After the last token the offset is one past the end
        // of the value, where substr would throw, hence the size check after the loop.
        offset += t.size() + 1;
        if (StartsWith(t, "NONE")) break;
        // The first match wins, so "FW1" to "FW3" must be tested before the bare "FW" of the
        // inverted series: its count starts one character earlier.
        if (StartsWith(t, frameToken)) {
            table.frame = 1;
            sawFrame = true;
        } else if (StartsWith(t, "FRM")) table.focusDrive = 1;
        else if (StartsWith(t, "RV")) Nosepiece(t, table);
        else if (StartsWith(t, "RFA")) table.reflectedKind = 1;
        else if (StartsWith(t, "RLA")) table.reflectedKind = 2;
        else if (StartsWith(t, "PMT")) table.reflectedKind = 3;
        else if (StartsWith(t, "FO")) table.focusKind = 1;
        else if (inverted && StartsWith(t, "CD")) table.condenser = CountAfter(t, 2);
        else if (!inverted && StartsWith(t, "BRELL")) table.condenser = 1;
        else if (StartsWith(t, "FW1")) table.filterWheel[0] = CountAfter(t, 3);
        else if (StartsWith(t, "FW2")) table.filterWheel[1] = CountAfter(t, 3);
        else if (StartsWith(t, "FW3")) table.filterWheel[2] = CountAfter(t, 3);
        else if (inverted && StartsWith(t, "FW")) table.filterWheel[2] = CountAfter(t, 2);
        else if (StartsWith(t, "HS")) table.handSwitch = 1;
        else if (StartsWith(t, inverted ? "MU" : "CB")) {
            table.mirror = 1;
            table.mirrorPositions = CountAfter(t, 2);
        } else if (inverted && StartsWith(t, "BP")) table.bottomPort = 1;
    }
    if (examined >= limit) rest = offset < value.size() ? value.substr(offset) : std::string();
    bool absent = !sawFrame;
    // An upright frame that does not name itself still counts as present, unless the reply
    // names the inverted frame.
    if (!inverted && !sawFrame) absent = rest.find("Tarn") != std::string::npos;
    if (absent) {
        // Tokens before the failure have already filled fields, so the table is cleared again;
        // here holes ends as 0, not 1.
        table = UnitTable{};
        table.sensorHead = sensorHead;
        return kAbsent;
    }
    if (!inverted) table.frame = 1;
    return YUL_SUCCESS;
}

void DecodeFocusUnitReply(Series series, const std::string& value, UnitTable& table) {
    // Without a comma, find gives npos and the whole value is taken. A name not listed below
    // leaves the focus kind as it was.
    const std::string first = value.substr(0, value.find(','));
    if (StartsWith(first, "FRONDEL")) table.focusKind = 2;
    else if (StartsWith(first, "LUSKET")) table.focusKind = 3;
    else if (series == Series::Inverted && StartsWith(first, "QUORN")) table.focusKind = 4;
    else if (series == Series::Upright && StartsWith(first, "GANDREL")) table.focusKind = 5;
}

int32_t DecodeSensorHeadReply(const std::string& value, int32_t* headType) {
    if (StartsWith(value, "FRONDEL")) *headType = 2;
    else if (StartsWith(value, "GANDREH") || StartsWith(value, "GANDREL")) *headType = 3;
    else if (StartsWith(value, "---")) *headType = 1;
    else {
        *headType = 1;
        // The head type has been set to 1 even on this failure, so the caller's variable is
        // written on every path.
        return YUL_FAILED;
    }
    return YUL_SUCCESS;
}

void FillComponentCategories(Series series, const UnitTable& t, int32_t v[12]) {
    // The inverted branch leaves slots 9 and 10 alone, so they rely on this clearing.
    for (int i = 0; i < 12; ++i) v[i] = 0;
    v[0] = t.frame;
    v[1] = t.focusDrive;
    v[2] = t.holes;
    v[3] = t.focusKind;
    if (series == Series::Inverted) {
        v[4] = t.condenser;
        v[5] = t.filterWheel[2];
        // Only the third wheel has a slot on the inverted series, and it is the one a bare "FW"
        // token fills.
        v[6] = t.mirrorPositions;
        v[7] = t.handSwitch;
        v[8] = t.bottomPort;
        v[11] = t.confocalDisk;
    } else {
        v[4] = t.reflectedKind;
        v[5] = t.condenser;
        v[6] = t.filterWheel[0];
        v[7] = t.filterWheel[1];
        v[8] = t.filterWheel[2];
        v[9] = t.mirrorPositions;
        v[10] = t.handSwitch;
        v[11] = t.condenser ? 8 : 0;
    }
}

}  // namespace msproto
