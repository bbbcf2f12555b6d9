/*
 * Turns a received text line into a command id, a reply class and finally a result code.
 * ParseReceivedLine runs first, because it looks the word up in the series' table; ClassifyLine
 * then needs the parsed line and the number of sent commands with that id still awaiting a reply.
 * DecodeRefusal extracts the error number of a refused line, and MapPacketResult expects a class
 * in the upper 16 bits and such a number in the lower 16.
 */
#include "microscope/plugin/ms_protocol.h"

#include <cctype>
#include <cstring>

namespace msproto {

namespace {

// A received word takes the id of the first row that begins it, so every longer word stands
// before the shorter words that begin it ("CDTOP" before "CD", "UNITH" before "UNIT").
const tagID_DISPATCH_TABLE kInvertedCommands[] = {
    {qir::LOG, "LOG"},       {qir::UNIT, "UNIT"},       {qir::OBM, "OBM"},         {qir::OB, "OB"},
    {qir::SNDOB, "SNDOB"},   {qir::DAS, "DAS"},         {qir::EAS, "EAS"},         {qir::LMPSW, "LMPSW"},
    {qir::LMPSEL, "LMPSEL"}, {qir::LMP, "LMP"},         {qir::SHUTTER, "SHUTTER"}, {qir::MU, "MU"},
    {qir::CDTOP, "CDTOP"},   {qir::CD, "CD"},           {qir::SHUT1, "SHUT1"},     {qir::SHUT2, "SHUT2"},
    {qir::BPORT, "BPORT"},   {qir::PRISM, "PRISM"},     {qir::FW1, "FW1"},         {qir::FW2, "FW2"},
    {qir::FW, "FW"},         {qir::INITORG, "INITORG"}, {qir::LMTSTS, "LMTSTS"},   {qir::MOV, "MOV"},
    {qir::POS, "POS"},       {qir::STOP, "STOP"},       {qir::APOS, "APOS"},       {qir::AMOV, "AMOV"},
    {qir::NEARLMT, "NEARLMT"}, {qir::FARLMT, "FARLMT"}, {qir::zex, "zex"},         {qir::JOGSNS, "JOGSNS"},
    {qir::JOGSEL, "JOGSEL"}, {qir::JOG, "JOG"},         {qir::joglmt, "joglmt"},   {qir::AFTBL, "AFTBL"},
    {qir::AFNLMT, "AFNLMT"}, {qir::AFFLMT, "AFFLMT"},   {qir::AFSTS, "AFSTS"},     {qir::AF, "AF"},
    {qir::ver, "ver"},       {qir::ERR, "ERR"},         {qir::SW, "SW"},           {qir::LED, "LED"},
    {qir::fointvl, "fointvl"}, {qir::BUZ, "BUZ"},       {qir::sm, "sm"},           {qir::afoutprm, "afoutprm"},
    {qir::afdat, "afdat"},   {qir::maxspd, "maxspd"},   {qir::peekb, "peekb"},     {qir::pokeb, "pokeb"},
    {qir::dipsw, "dipsw"},   {qir::END, nullptr},
};

// Ids belong to one series: MOV is 17 here and 21 in the inverted table. With no bare FW row,
// "FW4" finds nothing here but takes the FW id on the inverted series.
const tagID_DISPATCH_TABLE kUprightCommands[] = {
    {dov::LOG, "LOG"},         {dov::UNITH, "UNITH"},     {dov::UNIT, "UNIT"},       {dov::OBM, "OBM"},
    {dov::OB, "OB"},           {dov::SNDOB, "SNDOB"},     {dov::CUBE, "CUBE"},       {dov::DAS, "DAS"},
    {dov::EAS, "EAS"},         {dov::LMPSW, "LMPSW"},     {dov::LMPSEL, "LMPSEL"},   {dov::LMP, "LMP"},
    {dov::SHUTTER, "SHUTTER"}, {dov::CDTOP, "CDTOP"},     {dov::TURRET, "TURRET"},   {dov::FW1, "FW1"},
    {dov::FW2, "FW2"},         {dov::FW3, "FW3"},         {dov::INITORG, "INITORG"}, {dov::LMTSTS, "LMTSTS"},
    {dov::MOV, "MOV"},         {dov::POS, "POS"},         {dov::STOP, "STOP"},       {dov::APOS, "APOS"},
    {dov::AMOV, "AMOV"},       {dov::NEARLMT, "NEARLMT"}, {dov::FARLMT, "FARLMT"},   {dov::zex, "zex"},
    {dov::JOGSNS, "JOGSNS"},   {dov::JOGSEL, "JOGSEL"},   {dov::JOG, "JOG"},         {dov::AFTBL, "AFTBL"},
    {dov::AFNLMT, "AFNLMT"},   {dov::AFFLMT, "AFFLMT"},   {dov::AFSTS, "AFSTS"},     {dov::AF, "AF"},
    {dov::ver, "ver"},         {dov::ERR, "ERR"},         {dov::SW, "SW"},           {dov::LED, "LED"},
    {dov::fointvl, "fointvl"}, {dov::BUZ, "BUZ"},         {dov::sm, "sm"},           {dov::afoutprm, "afoutprm"},
    {dov::afdat, "afdat"},     {dov::maxspd, "maxspd"},   {dov::dipsw, "dipsw"},     {dov::joglmt, "joglmt"},
    {dov::END, nullptr},
};

}  // namespace

// Rows are not in id order (UNITH, id 53, stands second in the upright table), so walk a table up
// to its END row instead of indexing it by id.
const tagID_DISPATCH_TABLE* CommandTable(Series series) {
    return series == Series::Inverted ? kInvertedCommands : kUprightCommands;
}
int32_t FreeCommandId(Series series) { return series == Series::Inverted ? int32_t{qir::FREE} : int32_t{dov::FREE}; }
int32_t EndId(Series series) { return series == Series::Inverted ? int32_t{qir::END} : int32_t{dov::END}; }

// Compares just the length of the row's text, so "UNIT1" takes the UNIT id. Case counts: "joglmt"
// has its own row, while "JOGLMT" would take JOG. A null or empty word gets the free-command id.
int32_t CommandIdOfWord(Series series, const char* word) {
    if (!word) return FreeCommandId(series);
    // The id test must come before the text is used: the END row holds a null text, which strlen
    // cannot take.
    for (const tagID_DISPATCH_TABLE* row = CommandTable(series); row->id != EndId(series); ++row) {
        if (std::strncmp(word, row->text, std::strlen(row->text)) == 0) return row->id;
    }
    return FreeCommandId(series);
}

const char* UnitAddress(int32_t unit) {
    switch (unit) {
    case 0: return "1";
    case 1: return "2";
    case 2: return "AFB";
    case 3: return "AFM";
    default: return "";
    }
}

// "1MOV +" gives unit 0, word "MOV" and value "+". The first blank alone splits the line, so later
// blanks stay in the value. Without a blank the word is everything after the first character, and
// its id is still looked up.
ReceivedLine ParseReceivedLine(Series series, const std::string& text) {
    ReceivedLine out;
    out.line = text;
    size_t blank = out.line.find(' ');
    if (blank == std::string::npos) {
        // The DIP-switch reply comes without its blank: 1dipsw1F reads as 1dipsw 1F.
        const size_t at = out.line.find("dipsw");
        if (at != std::string::npos) {
            // With the word at index 1, as in 1dipsw1F, both cuts fall at index 6, right after the
            // w.
            const std::string rest = out.line.substr(at + 5);
            out.line = out.line.substr(0, 6) + " " + rest;
            blank = out.line.find(' ');
        }
    }
    out.hasBlank = blank != std::string::npos;
    if (out.hasBlank) out.value = out.line.substr(blank + 1);
    const std::string head = out.hasBlank ? out.line.substr(0, blank) : out.line;
    out.word = head.size() > 1 ? head.substr(1) : std::string();
    if (!out.line.empty() && out.line[0] == '1') out.unit = 0;
    else if (!out.line.empty() && out.line[0] == '2') out.unit = 1;
    out.commandId = CommandIdOfWord(series, out.word.c_str());
    return out;
}

// A leading "+" is accepted whether or not a reply is awaited, while the other classes depend on
// the count: "!,E1511" is 1026 with one command waiting and 1032 with none.
int32_t ClassifyLine(const ReceivedLine& line, int32_t awaiting) {
    if (!line.hasBlank) return kClassUnclassified;
    if (StartsWith(line.value, "+")) return kClassAccepted;
    if (StartsWith(line.value, "!")) return awaiting > 0 ? kClassRefused : kClassUnawaitedError;
    return awaiting > 0 ? kClassData : kClassNotice;
}

// From "!,E15A" the text is "15A": hexValue is 346, but number is 15, as decimal reading stops at
// the A. Without a comma, or with a single character after it, the text is empty, hexadecimal
// stays false and number is 0.
RefusalCode DecodeRefusal(const std::string& value) {
    RefusalCode code;
    const size_t comma = value.find(',');
    const std::string after = comma == std::string::npos ? std::string() : value.substr(comma + 1);
    code.text = after.size() > 1 ? after.substr(1) : std::string();
    code.hexadecimal = IsHexText(code.text);
    if (code.hexadecimal) code.hexValue = static_cast<int64_t>(HexPrefix(code.text));
    // The packet result carries the code read as a decimal number (E1511 is busy, 1511).
    code.number = static_cast<int32_t>(DecimalPrefix(code.text));
    return code;
}

// 1026 << 16 | 1511 is 0x040205E7: the upper half selects the refused class, and the lower half,
// 0x05E7 or 1511, makes it kBusy. Other refusal numbers except 2511 give YUL_FAILED.
tagYULRESULT MapPacketResult(int32_t packetResult) {
    const int32_t high = static_cast<int32_t>((static_cast<uint32_t>(packetResult) >> 16) & 0xFFFFu);
    const int32_t detail = packetResult & 0xFFFF;
    switch (high) {
    case kClassAccepted:
    case kClassData: return YUL_SUCCESS;
    case kClassRefused: return detail == 1511 || detail == 2511 ? kBusy : YUL_FAILED;
    case kClassCompletion1027: return kCompletion1027;
    case kClassSendFailure: return kWriteFailed;
    case kClassReceiveFault: return YUL_IO_ERROR;
    case kClassTimeOut: return YUL_TIMEOUT;
    default: return YUL_SUCCESS;
    }
}

bool IsHexText(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (!std::isxdigit(c)) return false;
    }
    return true;
}

int64_t DecimalPrefix(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint64_t value = 0;
    for (int digits = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 19;
         ++i, ++digits) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// Sixteen digits fill the 64 bits, so further ones are ignored; text that starts with no
// hexadecimal digit gives 0.
uint64_t HexPrefix(const std::string& text) {
    uint64_t value = 0;
    for (size_t i = 0; i < text.size() && i < 16 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return value;
}

// A text shorter than the prefix compares unequal, so an empty value counts as neither "+" nor "!"
// in ClassifyLine.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string HexText(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", value);
    return buffer;
}

}  // namespace msproto
