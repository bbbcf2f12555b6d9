#pragma once
// The line protocol of both microscope series: command-word tables, classification of received
// lines, refusal values and the mapping of packet results. Pure functions, shared by the two
// device plug-ins and their tests.
#include <cstdint>
#include <string>

#include "board/core/yul_types.h"
#include "microscope/core/microscope_types.h"

namespace msproto {

// The results the microscope side adds to tagYULRESULT.
inline constexpr tagYULRESULT kAbsent = static_cast<tagYULRESULT>(8);        // unit absent, out of range
inline constexpr tagYULRESULT kBusy = static_cast<tagYULRESULT>(1025);        // refused as busy
inline constexpr tagYULRESULT kWriteFailed = static_cast<tagYULRESULT>(1024);  // a line could not be written
inline constexpr tagYULRESULT kCompletion1027 = static_cast<tagYULRESULT>(256);
// Unit indexes of the frame and the focus unit; interface focus units per microscope step.
inline constexpr int kFrame = 0;
inline constexpr int kFocus = 1;
inline constexpr int64_t kScale = 10000;
// A number as decimal text.
inline std::string Dec(int64_t value) { return std::to_string(value); }
// The focus axis of the interface.
inline constexpr tagYUL_AXIS kFocusAxis = static_cast<tagYUL_AXIS>(2);

enum class Series { Inverted, Upright };

// Reply classes of a received line.
enum : int32_t {
    kClassAccepted = 1025,
    kClassRefused = 1026,
    kClassCompletion1027 = 1027,
    kClassData = 1028,
    kClassNotice = 1031,
    kClassUnawaitedError = 1032,
    kClassSendFailure = 1033,
    kClassReceiveFault = 1034,
    kClassTransportFault = 1035,
    kClassTimeOut = 1036,
    kClassUnclassified = 1037,
};

// Command ids of the words each series' decoders and operations name.
namespace qir {
enum : int32_t {
    LOG = 1, UNIT = 2, MU = 3, OBM = 6, OB = 7, SNDOB = 8, DAS = 9, EAS = 10, FW1 = 11, FW2 = 12, FW = 13,
    CDTOP = 14, CD = 15, SHUTTER = 16, SHUT1 = 17, SHUT2 = 18, BPORT = 19, PRISM = 20, MOV = 21, POS = 22,
    fointvl = 23, zex = 24, NEARLMT = 25, FARLMT = 26, INITORG = 27, STOP = 28, AF = 29, AFSTS = 30, AFTBL = 31,
    AFNLMT = 32, AFFLMT = 33, LMP = 34, LMPSEL = 35, LMPSW = 36, LED = 37, JOG = 38, joglmt = 39, JOGSNS = 40,
    JOGSEL = 41, APOS = 42, AMOV = 43, LMTSTS = 46, ver = 47, ERR = 48, SW = 49, BUZ = 50, sm = 51, afoutprm = 52,
    afdat = 53, maxspd = 54, peekb = 55, pokeb = 56, dipsw = 57, FREE = 58, END = 59,
};
}
namespace dov {
enum : int32_t {
    LOG = 1, UNIT = 2, CUBE = 3, OBM = 6, OB = 7, SNDOB = 8, DAS = 9, EAS = 10, FW1 = 11, FW2 = 12, FW3 = 13,
    CDTOP = 14, TURRET = 15, SHUTTER = 16, MOV = 17, POS = 18, fointvl = 19, zex = 20, NEARLMT = 21, FARLMT = 22,
    INITORG = 23, STOP = 24, AF = 25, AFSTS = 26, AFTBL = 27, AFNLMT = 28, AFFLMT = 29, LMP = 30, LMPSEL = 31,
    LMPSW = 32, LED = 33, JOG = 34, JOGSNS = 35, JOGSEL = 36, APOS = 37, AMOV = 38, LMTSTS = 41, ver = 42, ERR = 43,
    SW = 44, BUZ = 45, sm = 46, afoutprm = 47, afdat = 48, maxspd = 49, dipsw = 50, joglmt = 51, FREE = 52,
    UNITH = 53, END = 54,
};
}

// The series' command table in lookup order, its free-command id and end id.
const tagID_DISPATCH_TABLE* CommandTable(Series series);
int32_t FreeCommandId(Series series);
int32_t EndId(Series series);

// The id of the first table word that begins `word`; the free-command id when none does.
int32_t CommandIdOfWord(Series series, const char* word);

// Unit addresses by unit index: 0 "1" frame, 1 "2" focus, 2 "AFB", 3 "AFM".
const char* UnitAddress(int32_t unit);

// A received line taken apart.
struct ReceivedLine {
    std::string line;   // the line, with a DIP-switch reply given its blank
    std::string word;   // from the second character to the first blank
    std::string value;  // after the first blank; empty without one
    bool hasBlank = false;
    int32_t unit = -1;  // 0 for "1…", 1 for "2…", else -1
    int32_t commandId = 0;
};
ReceivedLine ParseReceivedLine(Series series, const std::string& line);

// The reply class of a parsed line, given how many sent commands with its id await a reply.
int32_t ClassifyLine(const ReceivedLine& line, int32_t awaiting);

// A refusal value "!,E1511": the code text after the first comma without its first character.
struct RefusalCode {
    std::string text;        // "1511"
    bool hexadecimal = false;  // the text is only hexadecimal digits
    int64_t hexValue = 0;      // the text read as hexadecimal (when hexadecimal)
    int32_t number = 0;        // the text read as decimal: the error number of the packet result
};
RefusalCode DecodeRefusal(const std::string& value);

// A packet's 32-bit result (class << 16 | detail) as a tagYULRESULT.
tagYULRESULT MapPacketResult(int32_t packetResult);

// True when the text is non-empty and only hexadecimal digits.
bool IsHexText(const std::string& text);
// Leading decimal digits (with an optional sign) as a 64-bit number; 0 when none.
int64_t DecimalPrefix(const std::string& text);
// Leading hexadecimal digits as a 64-bit number.
uint64_t HexPrefix(const std::string& text);
bool StartsWith(const std::string& text, const char* prefix);
// Upper-case hexadecimal without leading zeros ("0" for 0).
std::string HexText(uint32_t value);

}  // namespace msproto
