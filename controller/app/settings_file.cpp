/*
 * Moves the controller's settings between a profile file and the SettingsStore, driven by the rows
 * of SettingsTable. A row's store kind picks the case in loadRow and formatRow, and its id or key
 * picks the field, so the two switches mirror each other and a changed coding has to be changed in
 * both. Loading walks the table once, takes file text or default by the restore flags, then
 * derives the values that no row holds. Saving walks the same table, gathers the writes and hands
 * them over as one batch. Row order matters: restore flags carry over within a group's run, and
 * rectangle extents need their near edge first.
 */
#include "controller/app/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

#include "controller/core/camera_manager.h"
#include "platform/profile.h"
#include "platform/profile_document.h"

namespace controller::app {
namespace {

using platform::profile_detail::equalsIgnoringCase;

// Case does not matter, but any other text, such as "1" or "TRUE", counts as off.
bool isOn(const std::string& text) { return equalsIgnoringCase(text, "ON"); }
std::string onOff(int32_t flag) { return flag ? "ON" : "OFF"; }
// Takes 64 bits because FormatExtent passes the difference of two 32-bit edges, which can need 33.
std::string decimal(int64_t value) { return std::to_string(value); }

// Reads the leading number and ignores what follows it; text without a number gives 0.0.
double parseReal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A result longer than 63 characters is cut to the buffer and still terminated.
std::string formatReal(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The group records whose text is kept as it stands rather than as a keyword: the exposure time,
// the AE and cooling numbers, and the AVI data rate, key-frame interval and quality (numbers that
// no keyword holds; saving them as keywords would write "OFF" in their place).
bool savesGroupText(int32_t group) {
    switch (group) {
    case 3: case 8: case 43: case 44: case 45: case 50: case 51: case 53: case 54: return true;
    default: return false;
    }
}
// Groups 43, 44, 45, 53 and 54 are saved as text too, yet loading still looks for a keyword in
// them; formatRow then returns their text and ignores the code.
bool codesGroupText(int32_t group) { return group != 3 && group != 8 && group != 50 && group != 51; }

// The six capture sizes of the file fill slots 0, 1, 3, 4, 5 and 6.
constexpr int kCaptureSlot[6] = {0, 1, 3, 4, 5, 6};

// Maps an id to the table its range belongs to. Ids 263 to 270 and those outside 257 to 288 give
// null, and loadRow dereferences the result directly, so a row with a capture store kind must have
// an id inside one of the four ranges.
std::array<int32_t, kCaptureSizeSlots>* captureTable(SettingsStore& store, int32_t id) {
    if (id >= 257 && id <= 262) return &store.processTimes;
    if (id >= 271 && id <= 276) return &store.accumulationTimes;
    if (id >= 277 && id <= 282) return &store.marginTimes;
    if (id >= 283 && id <= 288) return &store.ccdReadTimes;
    return nullptr;
}
// Each range is six ids long and the last three follow one another from 271 on, so one modulo
// serves them. Id 285 gives 14 % 6 = 2 and so slot 3; id 260 gives 3 and so slot 4.
int captureSlot(int32_t id) { return kCaptureSlot[(id >= 271 ? id - 271 : id - 257) % 6]; }

// Keys other than those listed leave the font unchanged. Character set and pitch keep the low byte
// of the number, so 300 becomes 44, and an empty face name is replaced by a default that depends
// on the system language.
void loadFont(FontSettings& font, std::string_view key, const std::string& text, bool japanese) {
    if (key == "FontSize") font.height = ParseLeadingInt(text);
    else if (key == "FontBold") font.weight = isOn(text) ? 700 : 400;
    else if (key == "FontItalic") font.italic = isOn(text);
    else if (key == "FontUnderline") font.underline = isOn(text);
    else if (key == "FontStrikeOut") font.strikeOut = isOn(text);
    else if (key == "FontCharSet") font.charSet = uint8_t(ParseLeadingInt(text));
    else if (key == "FontPitchFamily") font.pitchAndFamily = uint8_t(ParseLeadingInt(text));
    else if (key == "FontFaceName") font.faceName = !text.empty() ? text : japanese ? "ＭＳ Ｐゴシック" : "Arial";
}

std::optional<std::string> formatFont(const FontSettings& font, std::string_view key) {
    if (key == "FontSize") return decimal(font.height);
    // ON is written for a weight of exactly 700, the value loadFont sets for bold; any other
    // weight is written OFF and reloads as 400.
    if (key == "FontBold") return onOff(font.weight == 700);
    if (key == "FontItalic") return onOff(font.italic);
    if (key == "FontUnderline") return onOff(font.underline);
    if (key == "FontStrikeOut") return onOff(font.strikeOut);
    if (key == "FontCharSet") return decimal(font.charSet);
    if (key == "FontPitchFamily") return decimal(font.pitchAndFamily);
    if (key == "FontFaceName") return font.faceName;
    // An unknown key yields no text, so SettingsWrites leaves the row out.
    return std::nullopt;
}

// Stores one row's text, which may come from the file or be the row's default. Most store kinds
// pick the field by id; the serial port, time stamp and text overlay kinds pick it by key.
void loadRow(SettingsStore& store, const SettingRow& row, const std::string& text, const SettingsCamera& camera) {
    const int32_t id = row.id;
    const std::string_view key = row.key;
    const bool successor = IsSuccessorCameraName(camera.name.c_str());
    SettingGroup& group = store.groups[size_t(row.group)];
    // Each row rewrites the group's identity, so in a group of several rows the section and key of
    // the row loaded last remain.
    group.group = row.group;
    group.section = row.section;
    group.key = row.key;
    switch (row.storeKind) {
    case 0:
    case 7:
        // For the successor camera this group is held as a code alone: "Medium" is 81, "High" is
        // 82 and any other text 80. Leaving here keeps group.text as it was, which is why
        // SettingsWrites writes this group from the code.
        if (row.group == 18 && successor) {
            group.valueCode = equalsIgnoringCase(text, "Medium") ? 81 : equalsIgnoringCase(text, "High") ? 82 : 80;
            break;
        }
        // The text is kept even when it is also a keyword, because savesGroupText decides later
        // which of the two is saved.
        group.text = text;
        if (codesGroupText(row.group)) {
            // Text that is no keyword leaves the earlier code in place instead of clearing it.
            if (const auto code = KeywordCode(text)) group.valueCode = *code;
        }
        break;
    case 1: {
        // Each level record takes five consecutive ids from 30 on. Id 37 gives 7 / 5 = 1 and 7 % 5
        // = 2, which is the input highlight of levels[1].
        LevelRecord& level = store.levels[size_t((id - 30) / 5)];
        switch ((id - 30) % 5) {
        case 0: level.inputShadow = ParseLeadingInt(text); break;
        case 1: level.inputGamma = parseReal(text); break;
        case 2: level.inputHighlight = ParseLeadingInt(text); break;
        case 3: level.outputShadow = ParseLeadingInt(text); break;
        default: level.outputHighlight = ParseLeadingInt(text); break;
        }
        break;
    }
    case 2:
        (id == 24 ? store.whiteBalanceRed : id == 25 ? store.whiteBalanceGreen : store.whiteBalanceBlue) =
            parseReal(text);
        break;
    case 3: store.blackBalanceLevel = int16_t(ParseLeadingInt(text)); break;
    case 4: {
        // The tests check upper bounds only and lean on the ones before them, so their order must
        // stay: id 72 fails "<= 68", passes "<= 78" and lands in relayMagnifications[3]. The file
        // holds right and bottom as extents, so rows 53 and 54 must be loaded before 55 and 56;
        // with left 100, the text "250" makes right 350.
        ScaleSettings& s = store.scale;
        if (id == 53) s.bar.left = ParseLeadingInt(text);
        else if (id == 54) s.bar.top = ParseLeadingInt(text);
        else if (id == 55) s.bar.right = ParseFarEdge(s.bar.left, text);
        else if (id == 56) s.bar.bottom = ParseFarEdge(s.bar.top, text);
        else if (id == 57) s.notRoundOff = isOn(text);
        else if (id == 58) s.imprintInCapture = isOn(text);
        else if (id == 59) s.barType = equalsIgnoringCase(text, "NORMAL") ? 1 : 0;
        else if (id == 60) s.numberStyle = equalsIgnoringCase(text, "FRAME") ? 1 : equalsIgnoringCase(text, "NONE") ? 2 : 0;
        else if (id == 61) store.scaleLineWidth = ParseLeadingInt(text);
        else if (id <= 68) s.objectiveMagnifications[size_t(id - 62)] = parseReal(text);
        else if (id <= 78) s.relayMagnifications[size_t(id - 69)] = parseReal(text);
        else if (id == 79) s.objectiveCount = ParseLeadingInt(text);
        else if (id == 80) s.relayMagnificationInUse = parseReal(text);
        else if (id <= 87) s.lensNames[size_t(id - 81)] = text;
        else if (id <= 94) s.lensShortNames[size_t(id - 88)] = text;
        else if (id <= 101) s.pixelPitches[size_t(id - 95)] = s.pixelPitchesCopy[size_t(id - 95)] = parseReal(text);
        else if (id <= 108) s.proofRead[size_t(id - 102)] = equalsIgnoringCase(text, "TRUE");
        else s.useProofRead[size_t(id - 109)] = equalsIgnoringCase(text, "TRUE");
        break;
    }
    case 5: {
        // Width and height are turned into edges here too, so rows 203 and 204 have to come before
        // the two that add to them; otherwise the extent would be added to the edge of an earlier
        // load.
        PixelRect& r = store.clip;
        if (id == 203) r.left = ParseLeadingInt(text);
        else if (id == 204) r.top = ParseLeadingInt(text);
        else if (id == 205) r.right = ParseFarEdge(r.left, text);
        else r.bottom = ParseFarEdge(r.top, text);
        break;
    }
    case 6: {
        // The ids from 156 on index one array of numbers. Three of its slots are flags, stored as
        // 0 or 1 and spelled ON or OFF in the file; formatRow tests for the same three.
        const size_t index = size_t(id - 156);
        store.timeLapse[index] =
            (index == kMakeAviFile || index == kMovie || index == kPreviewStop) ? isOn(text) : ParseLeadingInt(text);
        break;
    }
    case 16:
        if (id == 169) store.shutterMovie.openBefore = isOn(text);
        else if (id == 170) store.shutterMovie.timeBefore = ParseLeadingInt(text);
        else store.shutterMovie.openAfter = isOn(text);
        break;
    case 17:
        // The file and quality rows set their code only for a known keyword; with any other text
        // the earlier code stands.
        if (id == 172) store.shutterMovie.moviePreview = isOn(text);
        else if (id == 173) store.shutterMovie.frameRate = ParseLeadingInt(text);
        else if (const auto code = KeywordCode(text))
            (id == 174 ? store.shutterMovie.movieFileCode : store.shutterMovie.movieQualityCode) = *code;
        break;
    case 18:
        // Any text but exactly "0" turns the mode on, even "OFF". Both copies are set together,
        // while formatRow saves from the first.
        if (id == 176) store.recordFile.mode = store.recordFile.modeCopy = text != "0";
        else if (id == 177) store.recordFile.bufferSize = ParseLeadingInt(text);
        else store.recordFile.diskFreePercent = ParseLeadingInt(text);
        break;
    case 8: store.liveAverageCount = ParseLeadingInt(text); break;
    // LoadSettings tests this flag for each row, so the row that stores it also decides for the
    // rows after it.
    case 9: store.globalRestore = isOn(text); break;
    case 10: store.trackerColours[size_t(id - 207)] = uint32_t(ParseLeadingInt(text)); break;
    case 11: store.autoExposureTargets[size_t(id - 252)] = ParseLeadingInt(text); break;
    case 12: store.twainMessage = isOn(text); break;
    case 14: store.alwaysOnTop = isOn(text); break;
    case 27: store.autoLevel = isOn(text); break;
    case 32: store.expandTo16Bits = isOn(text); break;
    case 33: store.stopAfterCapture = isOn(text); break;
    // These kinds and the four below fill the same tables through captureTable. The camera name
    // lets only one set through; without the test, rows meant for the other camera type could
    // overwrite the times.
    case 13: case 23: case 24: case 25:
        if (!successor) (*captureTable(store, id))[size_t(captureSlot(id))] = ParseLeadingInt(text);
        break;
    case 36: case 37: case 38: case 39:
        if (successor) (*captureTable(store, id))[size_t(captureSlot(id))] = ParseLeadingInt(text);
        break;
    case 15: {
        MicroscopeSettings& m = store.microscope;
        // Text other than "OPEN" counts as closed. Id 137 is stored inverted: "ON" in the file
        // means not logged out, and formatRow turns it back.
        if (id == 116) m.shutterClosed = !equalsIgnoringCase(text, "OPEN");
        else if (id == 117) m.shutterType = text;
        else if (id == 118) m.shutterTime = ParseLeadingInt(text);
        else if (id == 119) m.microscopeType = text;
        else if (id == 120) m.outsideShutterType = text;
        else if (id == 121) m.mirrorUnitCount = ParseLeadingInt(text);
        else if (id <= 128) m.mirrorUnitNames[size_t(id - 122)] = text;
        else if (id <= 135) m.mirrorUnitShortNames[size_t(id - 129)] = text;
        else if (id == 137) m.loggedOut = !isOn(text);
        break;  // COM-Port is not kept
    }
    case 19: {
        // Fields are matched by key. The true passed for parity and stop bits marks this port as
        // the microscope link, whose fallbacks are even parity and two stop bits.
        SerialPortSettings& p = store.serialPorts[0];
        if (key == "ComPortNumber") p.port = ParseLeadingInt(text);
        else if (key == "DelimiterType") p.delimiter = ParseDelimiterType(text);
        else if (key == "BaudRate") p.baudRate = ParseLeadingInt(text);
        else if (key == "ParityBit") p.parity = ParseParity(text, true);
        else if (key == "StopBits") p.stopBits = ParseStopBits(text, true);
        else if (key == "DataBitSize") p.dataBits = ParseLeadingInt(text);
        else if (key == "FlowControl") p.flowControl = ParseFlowControl(text);
        break;
    }
    case 20: {
        // This port has an address but no delimiter or flow control row, and unknown parity or
        // stop bit texts fall back to none and one.
        SerialPortSettings& p = store.serialPorts[1];
        if (key == "ComPortNumber") p.port = ParseLeadingInt(text);
        else if (key == "BaudRate") p.baudRate = ParseLeadingInt(text);
        else if (key == "ParityBit") p.parity = ParseParity(text, false);
        else if (key == "StopBits") p.stopBits = ParseStopBits(text, false);
        else if (key == "DataBitSize") p.dataBits = ParseLeadingInt(text);
        else if (key == "Address") p.address = ParseLeadingInt(text);
        break;
    }
    case 21: store.previewExposureLimit = ParseLeadingInt(text); break;
    case 22: store.noiseReductionCount = ParseLeadingInt(text); break;
    case 26: store.stillIntegrationCount = ParseLeadingInt(text); break;
    case 29: {
        // Keys that are not among the stamp's own go on to loadFont, so the font rows need no case
        // here; the text overlay below does the same.
        TimeStampSettings& t = store.timeStamp;
        if (key == "Show") t.show = isOn(text);
        else if (key == "DrawInCapture") t.imprintInCapture = isOn(text);
        else if (key == "TimeFormat") t.format = text;
        else if (key == "TimeCharColor") t.charColor = uint32_t(ParseLeadingInt(text));
        else if (key == "TimeBackColor") t.backColor = uint32_t(ParseLeadingInt(text));
        else if (key == "TimeBackground") t.background = isOn(text);
        else if (key == "TimeProgress") t.progress = isOn(text);
        else loadFont(t.font, key, text, camera.japaneseSystem);
        break;
    }
    case 30: {
        TextOverlaySettings& t = store.textOverlay;
        if (key == "TextCharColor") t.charColor = uint32_t(ParseLeadingInt(text));
        else if (key == "TextBackColor") t.backColor = uint32_t(ParseLeadingInt(text));
        else if (key == "TextBackground") t.background = isOn(text);
        else if (key == "TextArrowColor") t.arrowColor = uint32_t(ParseLeadingInt(text));
        else if (key == "TextArrowVisible") t.arrowVisible = isOn(text);
        else if (key == "TextArrowWidth") t.arrowWidth = ParseLeadingInt(text);
        else loadFont(t.font, key, text, camera.japaneseSystem);
        break;
    }
    case 31: store.tabVisible[size_t(id - 289)] = isOn(text); break;
    case 34:
        // Other cameras leave the trigger record untouched here, and formatRow gives no text for
        // them, so their file entry is not written either. The custom gray rows follow the same
        // rule.
        if (!successor) break;
        if (id == 151) store.externalTrigger.enable = ParseLeadingInt(text);
        else if (id == 152) store.externalTrigger.inputPolarity = equalsIgnoringCase(text, "NEGATIVE");
        else if (id == 153) store.externalTrigger.outputPolarity = equalsIgnoringCase(text, "NEGATIVE");
        else store.externalTrigger.exposureDelay = ParseLeadingInt(text);
        break;
    case 35:
        if (!successor) break;
        if (id == 190) store.customGray.mode = isOn(text);
        else if (id == 191) store.customGray.red = isOn(text);
        else if (id == 192) store.customGray.green = isOn(text);
        else if (id == 193) store.customGray.blue = isOn(text);
        else store.customGray.coefficient = parseReal(text);
        break;
    case 40:
        // Compared as exact text, so "1.0" is not "1" and falls to code 0, which formatRow writes
        // as "30".
        if (id == 10) store.spot.sizeCode = text == "1" ? 1 : text == "0.1" ? 2 : 0;
        else if (id == 11) store.spot.left = ParseLeadingInt(text);
        else store.spot.top = ParseLeadingInt(text);
        break;
    case 41:
        // The mode changes only for a known keyword. Ids 180 to 183 fill the focus frame and later
        // ones the profile frame, so id 185 is profileFrame[1].
        if (id == 179) {
            if (const auto code = KeywordCode(text)) store.focus.mode = *code;
        } else if (id <= 183) {
            store.focus.focusFrame[size_t(id - 180)] = ParseLeadingInt(text);
        } else {
            store.focus.profileFrame[size_t(id - 184)] = ParseLeadingInt(text);
        }
        break;
    default: break;
    }
}

// The text a row is saved with; nullopt for rows that are not written.
std::optional<std::string> formatRow(const SettingsStore& store, const SettingRow& row, const SettingsCamera& camera) {
    const int32_t id = row.id;
    const std::string_view key = row.key;
    const bool successor = IsSuccessorCameraName(camera.name.c_str());
    const SettingGroup& group = store.groups[size_t(row.group)];
    // The cases read the fields that loadRow fills, under the same ids and keys. An empty string
    // and nullopt differ here: the first is still written to the file, the second drops the row.
    switch (row.storeKind) {
    case 0:
    case 7:
        if (savesGroupText(row.group)) return group.text;
        // A code without a keyword is saved as empty text, for which LoadSettings puts in the
        // row's default at the next load.
        return std::string(KeywordText(group.valueCode).value_or(""));
    case 1: {
        const LevelRecord& level = store.levels[size_t((id - 30) / 5)];
        switch ((id - 30) % 5) {
        case 0: return decimal(level.inputShadow);
        case 1: return formatReal("%f", level.inputGamma);
        case 2: return decimal(level.inputHighlight);
        case 3: return decimal(level.outputShadow);
        default: return decimal(level.outputHighlight);
        }
    }
    case 2:
        return formatReal("%f", id == 24 ? store.whiteBalanceRed : id == 25 ? store.whiteBalanceGreen : store.whiteBalanceBlue);
    case 3: return decimal(store.blackBalanceLevel);
    case 4: {
        const ScaleSettings& s = store.scale;
        if (id == 53) return decimal(s.bar.left);
        if (id == 54) return decimal(s.bar.top);
        // Written as the distance from the near edge, the form ParseFarEdge expects: left 100 and
        // right 350 are saved as "250".
        if (id == 55) return FormatExtent(s.bar.left, s.bar.right);
        if (id == 56) return FormatExtent(s.bar.top, s.bar.bottom);
        if (id == 57) return onOff(s.notRoundOff);
        if (id == 58) return onOff(s.imprintInCapture);
        if (id == 59) return std::string(s.barType == 1 ? "NORMAL" : "NOSIDE");
        if (id == 60) return std::string(s.numberStyle == 1 ? "FRAME" : s.numberStyle == 2 ? "NONE" : "NORMAL");
        if (id == 61) return decimal(store.scaleLineWidth);
        if (id <= 68) return formatReal("%f", s.objectiveMagnifications[size_t(id - 62)]);
        if (id <= 78) return formatReal("%f", s.relayMagnifications[size_t(id - 69)]);
        if (id == 79) return decimal(s.objectiveCount);
        if (id == 80) return formatReal("%f", s.relayMagnificationInUse);
        if (id <= 87) return s.lensNames[size_t(id - 81)];
        if (id <= 94) return s.lensShortNames[size_t(id - 88)];
        // Exponent form keeps seven significant digits at any magnitude. A pitch of 0.00000645 is
        // saved as 6.450000e-06, where "%f" would leave 0.000006.
        if (id <= 101) return formatReal("%le", s.pixelPitches[size_t(id - 95)]);
        if (id <= 108) return std::string(s.proofRead[size_t(id - 102)] ? "TRUE" : "FALSE");
        return std::string(s.useProofRead[size_t(id - 109)] ? "TRUE" : "FALSE");
    }
    case 5: {
        const PixelRect& r = store.clip;
        if (id == 203) return decimal(r.left);
        if (id == 204) return decimal(r.top);
        if (id == 205) return FormatExtent(r.left, r.right);
        return FormatExtent(r.top, r.bottom);
    }
    case 6: {
        const size_t index = size_t(id - 156);
        const int32_t value = store.timeLapse[index];
        return (index == kMakeAviFile || index == kMovie || index == kPreviewStop) ? onOff(value) : decimal(value);
    }
    case 16:
        if (id == 169) return onOff(store.shutterMovie.openBefore);
        if (id == 170) return decimal(store.shutterMovie.timeBefore);
        return onOff(store.shutterMovie.openAfter);
    case 17:
        if (id == 172) return onOff(store.shutterMovie.moviePreview);
        if (id == 173) return decimal(store.shutterMovie.frameRate);
        // As with the group codes, a code that has no keyword becomes empty text and reloads as
        // the row's default.
        return std::string(
            KeywordText(id == 174 ? store.shutterMovie.movieFileCode : store.shutterMovie.movieQualityCode).value_or(""));
    case 18:
        if (id == 176) return std::string(store.recordFile.mode ? "1" : "0");
        if (id == 177) return decimal(store.recordFile.bufferSize);
        return decimal(store.recordFile.diskFreePercent);
    case 8: return decimal(store.liveAverageCount);
    case 9: return onOff(store.globalRestore);
    case 10: return decimal(store.trackerColours[size_t(id - 207)]);
    case 11: return decimal(store.autoExposureTargets[size_t(id - 252)]);
    case 12: return onOff(store.twainMessage);
    case 14: return onOff(store.alwaysOnTop);
    case 27: return onOff(store.autoLevel);
    case 32: return onOff(store.expandTo16Bits);
    case 33: return onOff(store.stopAfterCapture);
    // The readout times are loaded but not written back; their entries in the file stay as they
    // are.
    case 13: case 23: case 24: case 25: case 36: case 37: case 38: case 39: return std::nullopt;
    case 15: {
        const MicroscopeSettings& m = store.microscope;
        if (id == 116) return std::string(m.shutterClosed ? "CLOSE" : "OPEN");
        if (id == 117) return m.shutterType;
        if (id == 118) return decimal(m.shutterTime);
        if (id == 119) return m.microscopeType;
        if (id == 120) return m.outsideShutterType;
        if (id == 121) return decimal(m.mirrorUnitCount);
        if (id <= 128) return m.mirrorUnitNames[size_t(id - 122)];
        if (id <= 135) return m.mirrorUnitShortNames[size_t(id - 129)];
        // The one id of this kind that loadRow drops. It gives an empty string and not nullopt, so
        // its row still takes part in the save.
        if (id == 136) return std::string();
        return std::string(m.loggedOut ? "OFF" : "ON");
    }
    case 19: {
        const SerialPortSettings& p = store.serialPorts[0];
        if (key == "ComPortNumber") return decimal(p.port);
        if (key == "DelimiterType") return FormatDelimiterType(p.delimiter);
        if (key == "BaudRate") return decimal(p.baudRate);
        if (key == "ParityBit") return FormatParity(p.parity);
        if (key == "StopBits") return FormatStopBits(p.stopBits);
        if (key == "DataBitSize") return decimal(p.dataBits);
        // The last key of the section has no test of its own, so a key added to this kind needs
        // one above this line, or it would be saved as flow control.
        return FormatFlowControl(p.flowControl);
    }
    case 20: {
        const SerialPortSettings& p = store.serialPorts[1];
        if (key == "ComPortNumber") return decimal(p.port);
        if (key == "BaudRate") return decimal(p.baudRate);
        if (key == "ParityBit") return FormatParity(p.parity);
        if (key == "StopBits") return FormatStopBits(p.stopBits);
        if (key == "DataBitSize") return decimal(p.dataBits);
        return decimal(p.address);
    }
    case 21: return decimal(store.previewExposureLimit);
    case 22: return decimal(store.noiseReductionCount);
    case 26: return decimal(store.stillIntegrationCount);
    case 29: {
        const TimeStampSettings& t = store.timeStamp;
        if (key == "Show") return onOff(t.show);
        if (key == "DrawInCapture") return onOff(t.imprintInCapture);
        if (key == "TimeFormat") return t.format;
        if (key == "TimeCharColor") return decimal(t.charColor);
        if (key == "TimeBackColor") return decimal(t.backColor);
        if (key == "TimeBackground") return onOff(t.background);
        if (key == "TimeProgress") return onOff(t.progress);
        // Reached by the font rows; a key that formatFont does not know either is left out of the
        // save.
        return formatFont(t.font, key);
    }
    case 30: {
        const TextOverlaySettings& t = store.textOverlay;
        if (key == "TextCharColor") return decimal(t.charColor);
        if (key == "TextBackColor") return decimal(t.backColor);
        if (key == "TextBackground") return onOff(t.background);
        if (key == "TextArrowColor") return decimal(t.arrowColor);
        if (key == "TextArrowVisible") return onOff(t.arrowVisible);
        if (key == "TextArrowWidth") return decimal(t.arrowWidth);
        return formatFont(t.font, key);
    }
    case 31: return onOff(store.tabVisible[size_t(id - 289)]);
    case 34:
        // Matches the test in loadRow: for other cameras the record was not filled from the file,
        // so it must not be saved over what the file holds.
        if (!successor) return std::nullopt;
        if (id == 151) return decimal(store.externalTrigger.enable);
        if (id == 152) return std::string(store.externalTrigger.inputPolarity ? "NEGATIVE" : "POSITIVE");
        if (id == 153) return std::string(store.externalTrigger.outputPolarity ? "NEGATIVE" : "POSITIVE");
        return decimal(store.externalTrigger.exposureDelay);
    case 35:
        if (!successor) return std::nullopt;
        if (id == 190) return onOff(store.customGray.mode);
        if (id == 191) return onOff(store.customGray.red);
        if (id == 192) return onOff(store.customGray.green);
        if (id == 193) return onOff(store.customGray.blue);
        return formatReal("%f", store.customGray.coefficient);
    case 40:
        if (id == 10) {
            // A code outside 0 to 2 gives empty text, so the next load takes the row's default.
            const int32_t code = store.spot.sizeCode;
            return std::string(code == 0 ? "30" : code == 1 ? "1" : code == 2 ? "0.1" : "");
        }
        if (id == 11) return decimal(store.spot.left);
        return decimal(store.spot.top);
    case 41:
        if (id == 179) return std::string(KeywordText(store.focus.mode).value_or(""));
        if (id <= 183) return decimal(store.focus.focusFrame[size_t(id - 180)]);
        return decimal(store.focus.profileFrame[size_t(id - 184)]);
    default: return std::nullopt;
    }
}

// Masks are compared as whole values and not tested bit by bit: a row applies when it is for all
// models or its mask equals the one of this camera's kind.
bool rowApplies(const SettingRow& row, const SettingsCamera& camera) {
    return row.modelMask == kAllModels || row.modelMask == (camera.monochrome ? kMonochromeOnly : kColourOnly);
}

}  // namespace

// Reads an optional sign and leading digits: "12abc" gives 12, while empty text or "abc" gives 0.
// Numbers outside 32 bits are clamped, so "3000000000" becomes 2147483647; strtoll itself stops at
// the 64-bit limits, so still longer numbers clamp the same way.
int32_t ParseLeadingInt(const std::string& text) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

// Adds in 64 bits and clamps, so 2147483000 plus "1000" ends at 2147483647 and does not wrap. A
// negative extent is accepted and puts the far edge before the near one.
int32_t ParseFarEdge(int32_t nearEdge, const std::string& extentText) {
    const int64_t edge = int64_t{nearEdge} + ParseLeadingInt(extentText);
    return int32_t(std::clamp<int64_t>(edge, INT32_MIN, INT32_MAX));
}

// Inverse of ParseFarEdge as long as the extent fits 32 bits; a larger one is written in full but
// clamped when it is read.
std::string FormatExtent(int32_t nearEdge, int32_t farEdge) { return decimal(int64_t{farEdge} - nearEdge); }

// Looks for case-sensitive parts of the name in order, and the first match wins. An empty or
// unknown name ends at the last file.
std::string CameraIniFileName(const std::string& cameraName) {
    if (cameraName.find("Kelo") != std::string::npos) return "KelomoController.ini";
    if (cameraName.find("Xalo:1") != std::string::npos) return "XaloController.ini";
    if (cameraName.find("Xalo:2") != std::string::npos) return "XaloController2.ini";
    if (cameraName.find("Vorn:2") != std::string::npos) return "VornController2.ini";
    return "VornController.ini";
}

// Unknown or empty text means CR LF, code 1, whereas FormatDelimiterType writes an unknown number
// as "NONE".
int32_t ParseDelimiterType(const std::string& text) {
    if (equalsIgnoringCase(text, "NONE")) return 0;
    if (equalsIgnoringCase(text, "CR")) return 2;
    if (equalsIgnoringCase(text, "LF")) return 3;
    return 1;
}
std::string FormatDelimiterType(int32_t value) {
    return value == 1 ? "CRLF" : value == 2 ? "CR" : value == 3 ? "LF" : "NONE";
}
// The flag matters only for text that is none of the three words: the microscope link then gets
// even parity, the other port none.
int32_t ParseParity(const std::string& text, bool microscopeLink) {
    if (equalsIgnoringCase(text, "NONE")) return 0;
    if (equalsIgnoringCase(text, "ODD")) return 1;
    if (equalsIgnoringCase(text, "EVEN")) return 2;
    return microscopeLink ? 2 : 0;
}
std::string FormatParity(int32_t value) { return value == 1 ? "ODD" : value == 2 ? "EVEN" : "NONE"; }
// Only codes 0 and 2 are produced. FormatStopBits writes "ONESTOPBIT" for any number but 2, so a 1
// would reload as 0.
int32_t ParseStopBits(const std::string& text, bool microscopeLink) {
    if (equalsIgnoringCase(text, "ONESTOPBIT")) return 0;
    if (equalsIgnoringCase(text, "TWOSTOPBITS")) return 2;
    return microscopeLink ? 2 : 0;
}
std::string FormatStopBits(int32_t value) { return value == 2 ? "TWOSTOPBITS" : "ONESTOPBIT"; }
// Unknown text turns flow control off.
int32_t ParseFlowControl(const std::string& text) {
    if (equalsIgnoringCase(text, "RTSCTS")) return 1;
    if (equalsIgnoringCase(text, "XONOFF")) return 2;
    return 0;
}
std::string FormatFlowControl(int32_t value) { return value == 1 ? "RTSCTS" : value == 2 ? "XONOFF" : "NONE"; }

// Derives the AVI fields from groups 42 to 45, whose rows must have been loaded before. Codes 65,
// 66 and 67 give compressors 2, 3 and 4, any other code 1.
void ParseAviCompressSettings(SettingsStore& store) {
    const int32_t code = store.groups[42].valueCode;
    store.aviCompressor = code == 65 ? 2 : code == 66 ? 3 : code == 67 ? 4 : 1;
    store.aviDataRate = ParseLeadingInt(store.groups[43].text);
    store.aviKeyFrameInterval = ParseLeadingInt(store.groups[44].text);
    const int32_t quality = ParseLeadingInt(store.groups[45].text);
    // A quality out of range is replaced, not clamped: 10000 stays, 10001 becomes 7500. Empty text
    // reads as 0 and stays 0. The group's own text is not changed, and that text is what a save
    // writes.
    store.aviQuality = (quality < 0 || quality > 10000) ? 7500 : quality;
}

// Fills the store row by row; a full value of exactly 1 reads each applicable row from the file
// whatever the restore flags say. The camera decides which rows apply and how some of them are
// stored.
void LoadSettings(SettingsStore& store, const std::string& file, int full, const SettingsCamera& camera) {
    // One read of the file for all of the table's rows.
    const platform::ProfileSnapshot settings(file);
    // Read ahead of the loop because the choice between file and default depends on it from the
    // first row on.
    store.globalRestore = isOn(settings.string("Restore", "Restore", "ON"));
    int32_t previousGroup = -1;
    int32_t restoreValue = 0;
    for (const SettingRow& row : SettingsTable()) {
        if (!rowApplies(row, camera)) continue;
        // The [Restore] entry is looked up when the group changes, with the row's restore class as
        // the default, and the answer then serves the rest of that run. Rows skipped above do not
        // count as a change of group.
        if (row.group != previousGroup && row.restoreKey[0] != '\0') {
            restoreValue = settings.integer("Restore", row.restoreKey, row.restoreClass);
            // Only a 1 switches the group on; any other number is stored as 0.
            store.groups[size_t(row.group)].restore = restoreValue == 1 ? 1 : 0;
        }
        previousGroup = row.group;
        std::string text = row.defaultText;
        // Otherwise the row keeps its default even if the file holds a value, and loadRow still
        // stores it, so a load resets settings that are not restored.
        if ((restoreValue == 1 && store.globalRestore) || full == 1 || row.restoreClass == kAlwaysRestored) {
            std::string read = settings.string(row.section, row.key, row.defaultText);
            // An empty value in the file counts as absent and does not replace the default.
            if (!read.empty()) text = std::move(read);
        }
        loadRow(store, row, text, camera);
    }
    // Slot 2 (680 x 512 with 2 x 2 binning) has no key of its own: it reads out like 680 x 512.
    for (auto* table : {&store.processTimes, &store.accumulationTimes, &store.marginTimes, &store.ccdReadTimes}) {
        (*table)[2] = (*table)[3];
    }
    // Has to follow the loop, since it works on the group codes and texts the rows have just set.
    ParseAviCompressSettings(store);
}

// Only gathers the writes, in table order, and leaves the file alone.
std::vector<platform::ProfileWrite> SettingsWrites(const SettingsStore& store, int full, const SettingsCamera& camera) {
    const bool successor = IsSuccessorCameraName(camera.name.c_str());
    std::vector<platform::ProfileWrite> writes;
    std::set<std::string_view> restoreKeys;  // a group split over two runs has one [Restore] key
    int32_t previousGroup = -1;
    for (const SettingRow& row : SettingsTable()) {
        if (!rowApplies(row, camera)) continue;
        const SettingGroup& group = store.groups[size_t(row.group)];
        // The insert stands last so that a key is marked as used only when the other conditions
        // let it be written. Group 18 gets its restore entry for the successor camera alone.
        if (row.group != previousGroup && row.restoreKey[0] != '\0' && (row.group != 18 || successor) &&
            restoreKeys.insert(row.restoreKey).second) {
            writes.push_back({"Restore", row.restoreKey, group.restore == 1 ? "1" : "0"});
        }
        previousGroup = row.group;
        if (row.group == 18 && successor && (row.storeKind == 0 || row.storeKind == 7)) {
            // The successor's image-quality mode is always written, as its keyword.
            const int32_t code = group.valueCode;
            // A code other than 80 to 82 is written as "0", which loadRow reads back as 80.
            writes.push_back({row.section, row.key, code == 80 ? "Normal" : code == 81 ? "Medium" : code == 82 ? "High" : "0"});
            continue;
        }
        const std::optional<std::string> text = formatRow(store, row, camera);
        if (!text) continue;
        // Same choice as in LoadSettings, but with the flag held in the store. A row that fails it
        // is not queued, so a value already in the file survives while its group is not restored.
        if (full == 1 || (group.restore == 1 && store.globalRestore) || row.restoreClass == kAlwaysRestored) {
            writes.push_back({row.section, row.key, *text});
        }
    }
    return writes;
}

// Returns 0 or the first error of the profile writer.
uint32_t SaveSettings(const SettingsStore& store, const std::string& file, int full, const SettingsCamera& camera,
                      const std::string& cameraIniFile) {
    std::vector<platform::ProfileWrite> writes = SettingsWrites(store, full, camera);
    std::vector<platform::ProfileWrite> cameraWrites;
    if (IsSuccessorCameraName(camera.name.c_str())) {
        // The image-quality times are no rows of the table: what the file holds now is what it
        // will hold after the rows are written.
        const platform::ProfileSnapshot cameraSettings(cameraIniFile);
        // A time is written only when it is empty or "-1", so a value already set is kept.
        for (const auto& [key, fallback] : {std::pair{"ImageQualityMTime", "0.5"}, std::pair{"ImageQualityHTime", "1.5"}}) {
            const std::string value = cameraSettings.string("Settings", key, "");
            // When both names are the same text, the times join the main batch and one write
            // covers all; otherwise they are collected for a second file.
            if (value.empty() || value == "-1") (cameraIniFile == file ? writes : cameraWrites).push_back({"Settings", key, fallback});
        }
    }
    // One replacement of the file for all of them.
    if (const uint32_t error = platform::writeProfileStrings(writes, file)) return error;
    // Reached only after the main file was written, so an error here leaves that file already
    // updated.
    if (!cameraWrites.empty()) return platform::writeProfileStrings(cameraWrites, cameraIniFile);
    return 0;
}

}  // namespace controller::app
