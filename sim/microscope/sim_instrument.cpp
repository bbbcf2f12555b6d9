/*
 * Plays the instrument's side of a text command protocol. Answer splits a line into address, word
 * and argument; Handle passes queries to Value, which reads the state, and carries out commands by
 * changing that state and returning "+" or a "!,E" code. PressButton, TurnNosepieceByHand and
 * ReportError build lines nobody asked for, and the caller has to deliver them. One mutex guards
 * the state and the busy count: Answer holds it for the whole line, and Handle and Value must run
 * under it without locking again. Moves take no time, so the new position is in the state before
 * the reply is returned.
 */
#include "sim/microscope/sim_instrument.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace zephsim {

namespace {

// Upper case without prefix or padding: 10 gives "A" and 0 gives "0".
std::string Hex(uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
    return buffer;
}

// Text after the leading digits is ignored and text without digits gives 0, so callers that must
// refuse such input ask IsNumber first.
int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A minus sign passes only as the first character. The cast matters because isdigit is
        // undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(text[i])) && !(i == 0 && text[i] == '-')) return false;
    }
    return true;
}

const char* kRefused = "!,E0020";  // bad argument
// The addressed unit has not been logged in with "LOG IN".
const char* kNotRemote = "!,E0013";
const char* kUnknown = "!,E0011";

}  // namespace

// The unit lists are the texts the UNIT query returns, and holes is the highest position the OB
// command takes.
InstrumentConfig DefaultConfig(Series series) {
    InstrumentConfig config;
    config.series = series;
    if (series == Series::Upright) {
        config.frameUnits = "Korb,FRM,RV1,RLA,FO,BRELL,FW1_6,FW2_6,HS,CB_6,NONE";
        config.focusUnits = "FRONDEL,1";
        config.holes = 6;
    } else {
        config.frameUnits = "Tarn,FRM,RV1,FO,CD_5,FW_6,HS,MU_6,BP,NONE";
        config.focusUnits = "QUORN,1";
        config.holes = 6;
    }
    return config;
}

CSimInstrument::CSimInstrument(const InstrumentConfig& config) : m_config(config) {}

CSimInstrument::State CSimInstrument::Snapshot() {
    // Copying under the lock keeps a caller from seeing a command half carried out.
    std::lock_guard lock(m_mutex);
    return m_state;
}

// Makes the next `count` commands that reach the busy check in Handle fail; a new call replaces
// what is left of the old count. Queries, peekb, pokeb, LOG and commands to a unit that is not
// logged in do not use it up.
void CSimInstrument::RefuseBusy(int count) {
    std::lock_guard lock(m_mutex);
    m_busy = count;
}

// Returns the reply lines, or none when the line needs no answer. With the nosepiece at 3, "1OB?"
// gives "1OB 3"; "1OB 4" is split into "1", "OB" and "4" and gives "1OB +".
std::vector<std::string> CSimInstrument::Answer(const std::string& line) {
    if (line.empty() || line == " ") return {};
    std::lock_guard lock(m_mutex);
    // Recorded before parsing, so refused commands and acknowledgements show up in a snapshot too.
    m_state.received.push_back(line);
    // Address: "1", "2", or the autofocus head's three letters.
    size_t start = 1;
    if (line.compare(0, 3, "AFB") == 0 || line.compare(0, 3, "AFM") == 0) start = 3;
    const std::string address = line.substr(0, start);
    const size_t blank = line.find(' ');
    std::string head = line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    // The question mark counts only at the end of the word, before the blank, and is removed so
    // that query and command share one name.
    const bool query = !head.empty() && head.back() == '?';
    if (query) head.pop_back();
    // In peer mode the program acknowledges each notification with "+": nothing to answer.
    if (!query && argument == "+") return {};
    std::string value = Handle(address, head, query, argument);
    if (value.empty()) return {};
    // The DIP switch answers without a blank.
    if (head == "dipsw" && query) return {address + head + value};
    return {address + head + " " + value};
}

// An empty result means an unknown word, which Handle turns into an error reply. Only UNIT, LOG,
// ver and dipsw look at the address; the other words answer alike for both units.
std::string CSimInstrument::Value(const std::string& address, const std::string& word) {
    State& s = m_state;
    const bool focus = address == "2";
    const bool upright = m_config.series == Series::Upright;
    if (word == "UNIT") return focus ? m_config.focusUnits : m_config.frameUnits;
    if (word == "UNITH") return m_config.sensorHead;
    if (word == "LOG") return s.loggedIn[focus ? 1 : 0] ? "IN" : "OUT";
    if (word == "ver") return m_config.version[focus ? 1 : 0];
    if (word == "OB") return std::to_string(s.nosepiece);
    if (word == "CUBE" || word == "MU") return std::to_string(s.cube);
    if (word == "TURRET" || word == "CD") return std::to_string(s.turret);
    if (word == "CDTOP") return s.topLensIn ? "IN" : "OUT";
    if (word == "SHUTTER" || word == "SHUT1" || word == "SHUT2") {
        // Slot 0 is SHUTTER, 1 and 2 are SHUT1 and SHUT2. Handle writes with the same mapping, so
        // the two must change together.
        const int i = word == "SHUT1" ? 1 : word == "SHUT2" ? 2 : 0;
        return s.shutterClosed[i] ? "IN" : "OUT";
    }
    if (word == "LMP") return std::to_string(s.lamp);
    if (word == "LMPSEL") return s.lampDia ? "DIA" : "EPI";
    if (word == "FW1" || word == "FW2" || word == "FW3" || word == "FW") {
        // FW3 and FW share slot 2, here and in Handle.
        const int i = word == "FW1" ? 0 : word == "FW2" ? 1 : 2;
        return std::to_string(s.wheel[i]);
    }
    if (word == "POS") return std::to_string(s.focus);
    if (word == "NEARLMT") return std::to_string(s.nearLimit);
    if (word == "FARLMT") return std::to_string(s.farLimit);
    if (word == "maxspd")
        return std::to_string(s.maxspd[0]) + "," + std::to_string(s.maxspd[1]) + "," + std::to_string(s.maxspd[2]);
    if (word == "fointvl") return std::to_string(s.interval);
    if (word == "zex") return s.excitation ? "ON" : "OFF";
    if (word == "JOG") return s.jog ? "ON" : "OFF";
    if (word == "joglmt") return s.jogLimit ? "ON" : "OFF";
    if (word == "JOGSNS") return std::to_string(s.jogSensitivity);
    if (word == "AFSTS") return s.afStatus;
    if (word == "AFNLMT") return std::to_string(s.afNear);
    if (word == "AFFLMT") return std::to_string(s.afFar);
    if (word == "LMTSTS") return "NML";
    if (word == "sm") return "0";
    if (word == "dipsw") return Hex(focus ? m_config.focusDipSwitch : 0);
    if (word == "DAS") return std::to_string(s.das);
    if (word == "EAS") return std::to_string(s.eas);
    if (word == "afdat") return "S:100,20,500";
    if (word == "APOS") return std::to_string(s.aberration);
    // These two answer with fixed texts on the inverted series; on the upright one they fall
    // through to the empty result.
    if (!upright && word == "BPORT") return "OPEN";
    if (!upright && word == "PRISM") return "1";
    return {};
}

// The order of the checks is part of the behaviour: queries, peekb, pokeb and LOG work without a
// login, then comes the login check, then the busy count, and only then the words themselves.
std::string CSimInstrument::Handle(const std::string& address, const std::string& word, bool query,
                                   const std::string& argument) {
    State& s = m_state;
    const bool focus = address == "2";
    if (query) {
        const std::string value = Value(address, word);
        return value.empty() ? kUnknown : value;
    }
    // The confocal unit's memory answers in and out of remote control: bit 6 of the status word
    // says that no disk unit is fitted.
    if (word == "peekb") {
        if (argument == "D0003") return Hex(m_config.confocalStatus);
        if (argument == "D0006") return "01";  // settled
        if (argument == "D0001") return s.diskIn ? "00" : "01";
        // Every other address reads as zero.
        return "00";
    }
    if (word == "pokeb") {
        // The confocal unit's control word: 4 (after 5) puts the disk in and turns it, 6 (after 7)
        // takes it out, 1 stops the rotation.
        if (argument == "D0017,4") s.diskIn = s.diskRotating = true;
        else if (argument == "D0017,6") s.diskIn = s.diskRotating = false;
        else if (argument == "D0017,1") s.diskRotating = false;
        // Other control values are acknowledged too, without changing the disk.
        return "+";
    }
    // Must stay ahead of the login check, or no unit could ever log in. Each unit has its own
    // flag: "1LOG IN" leaves unit 2 refusing commands. Addresses other than "2" share the first
    // flag.
    if (word == "LOG") {
        if (argument != "IN" && argument != "OUT") return kRefused;
        s.loggedIn[focus ? 1 : 0] = argument == "IN";
        return "+";
    }
    if (!s.loggedIn[focus ? 1 : 0]) return kNotRemote;
    // After RefuseBusy(2) two commands are refused here, whatever their word, and the third is
    // carried out.
    if (m_busy > 0) {
        --m_busy;
        return "!,E1511";
    }
    const bool number = IsNumber(argument);
    // Text that is no number leaves n at 0, which is a valid value for some words, so the branches
    // test `number` as well as the range.
    const int64_t n = number ? Number(argument) : 0;
    // Sets a switch from "ON" or "OFF"; any other argument is refused and leaves the switch as it
    // was.
    auto onOff = [&](bool& target) {
        if (argument != "ON" && argument != "OFF") return std::string(kRefused);
        target = argument == "ON";
        return std::string("+");
    };
    if (word == "OB") {
        if (!number || n < 1 || n > m_config.holes) return kRefused;
        s.nosepiece = static_cast<int32_t>(n);
        return "+";
    }
    // Acknowledged without moving the nosepiece.
    if (word == "OBM") return "+";
    if (word == "SNDOB") return onOff(s.nosepieceNotice);
    if (word == "CUBE" || word == "MU") {
        if (!number || n < 1 || n > 6) return kRefused;
        s.cube = static_cast<int32_t>(n);
        return "+";
    }
    if (word == "TURRET" || word == "CD") {
        if (!number || n < 1 || n > 6) return kRefused;
        s.turret = static_cast<int32_t>(n);
        return "+";
    }
    if (word == "CDTOP") {
        if (argument != "IN" && argument != "OUT") return kRefused;
        s.topLensIn = argument == "IN";
        return "+";
    }
    if (word == "SHUTTER" || word == "SHUT1" || word == "SHUT2") {
        if (argument != "IN" && argument != "OUT") return kRefused;
        s.shutterClosed[word == "SHUT1" ? 1 : word == "SHUT2" ? 2 : 0] = argument == "IN";
        return "+";
    }
    if (word == "LMP") {
        if (!number || n < 0 || n > 120) return kRefused;
        s.lamp = static_cast<int32_t>(n);
        return "+";
    }
    if (word == "LMPSEL") {
        if (argument != "DIA" && argument != "EPI") return kRefused;
        s.lampDia = argument == "DIA";
        return "+";
    }
    if (word == "LMPSW") return "+";
    if (word == "FW1" || word == "FW2" || word == "FW3" || word == "FW") {
        if (!number || n < 1 || n > 6) return kRefused;
        s.wheel[word == "FW1" ? 0 : word == "FW2" ? 1 : 2] = static_cast<int32_t>(n);
        return "+";
    }
    if (word == "SW") return onOff(s.buttonNotice);
    if (word == "LED") {
        // Read as hexadecimal, so "1F" stores 31; text without hex digits stores 0.
        s.led = static_cast<uint32_t>(std::strtoul(argument.c_str(), nullptr, 16));
        return "+";
    }
    if (word == "BUZ") {
        s.lastBuzzer = argument;
        return "+";
    }
    if (word == "DAS" || word == "EAS") {
        if (!number) return kRefused;
        (word == "DAS" ? s.das : s.eas) = static_cast<int32_t>(n);
        return "+";
    }
    // Focus unit.
    if (word == "INITORG") {
        s.focus = 0;
        return "+";
    }
    if (word == "MOV") {
        const size_t comma = argument.find(',');
        // Finding a comma proves the argument is not empty, so its first character can be read.
        if (comma == std::string::npos || (argument[0] != 'N' && argument[0] != 'F')) return kRefused;
        const int64_t distance = Number(argument.substr(comma + 1));
        // N raises the position and F lowers it. From 1000, "N,200" leads to 1200 if nearLimit
        // allows it; "F,1500" from there would give -300 and is refused, with the focus staying at
        // 1200.
        const int64_t target = argument[0] == 'N' ? s.focus + distance : s.focus - distance;
        if (target > s.nearLimit || target < 0) return "!,E2104";  // beyond a limit
        s.focus = target;
        return "+";
    }
    // Moves are already complete when their reply goes out, so there is nothing left to stop.
    if (word == "STOP") return "+";
    if (word == "NEARLMT" || word == "FARLMT") {
        if (!number) return kRefused;
        (word == "NEARLMT" ? s.nearLimit : s.farLimit) = n;
        return "+";
    }
    if (word == "maxspd") {
        int64_t v[3];
        // Parsed into a local array first, so a short list such as "10,20" is refused without
        // changing any of the stored speeds.
        if (std::sscanf(argument.c_str(), "%ld,%ld,%ld", &v[0], &v[1], &v[2]) != 3) return kRefused;
        for (int i = 0; i < 3; ++i) s.maxspd[i] = v[i];
        return "+";
    }
    if (word == "fointvl") {
        if (!number) return kRefused;
        s.interval = n;
        return "+";
    }
    if (word == "zex") return onOff(s.excitation);
    if (word == "JOG") return onOff(s.jog);
    if (word == "joglmt") return onOff(s.jogLimit);
    if (word == "JOGSNS") {
        if (!number || n < 0 || n > 10) return kRefused;
        s.jogSensitivity = static_cast<int32_t>(n);
        return "+";
    }
    // The choice is checked but not kept.
    if (word == "JOGSEL") return argument == "FRM" || argument == "FH" ? "+" : kRefused;
    if (word == "AFTBL") {
        if (!number) return kRefused;
        s.afTable = static_cast<int32_t>(n);
        return "+";
    }
    if (word == "AF") {
        if (argument == "OFF") s.afStatus = "OFF";
        else if (argument == "REAL" || argument == "SHOT") {
            // REAL and SHOT need a nonzero AFTBL value first; OFF works without one.
            if (s.afTable == 0) return "!,E2201";  // no table value
            s.afStatus = argument == "REAL" ? "TRACE" : "FOCUS";
        } else return kRefused;
        return "+";
    }
    if (word == "AFNLMT" || word == "AFFLMT") {
        if (!number) return kRefused;
        (word == "AFNLMT" ? s.afNear : s.afFar) = n;
        return "+";
    }
    if (word == "afoutprm") return "+";
    if (word == "AMOV") {
        const size_t comma = argument.find(',');
        if (comma == std::string::npos || (argument[0] != 'N' && argument[0] != 'F')) return kRefused;
        const int64_t steps = Number(argument.substr(comma + 1));
        // A relative move without limits: "N,50" followed by "F,20" leaves the value 30 higher.
        s.aberration += static_cast<int32_t>(argument[0] == 'N' ? steps : -steps);
        return "+";
    }
    if (word == "BPORT") return argument == "OPEN" || argument == "CLOSE" ? "+" : kRefused;
    if (word == "PRISM") return argument == "1" || argument == "2" ? "+" : kRefused;
    return kUnknown;
}

// `bit` must be 0 to 63. The switch word is updated even while notices are off, so a later notice
// also shows buttons pressed in the meantime. With bit 0 held, pressing bit 4 gives "1SW 11".
std::vector<std::string> CSimInstrument::PressButton(int bit, bool pressed) {
    std::lock_guard lock(m_mutex);
    const uint64_t mask = uint64_t{1} << bit;
    m_state.switchWord = pressed ? (m_state.switchWord | mask) : (m_state.switchWord & ~mask);
    if (!m_state.buttonNotice) return {};
    return {"1SW " + Hex(m_state.switchWord)};
}

std::vector<std::string> CSimInstrument::TurnNosepieceByHand(int position) {
    std::lock_guard lock(m_mutex);
    m_state.nosepiece = position;
    // A line goes out either way; SNDOB only picks its word, "1OBM 3" when on and "1OB 3" when
    // off. The position is stored as given, without the range check of the OB command.
    return {std::string(m_state.nosepieceNotice ? "1OBM " : "1OB ") + std::to_string(position)};
}

// Touches no state and so takes no lock; "2104" gives "1ERR E2104".
std::vector<std::string> CSimInstrument::ReportError(const std::string& code) {
    return {"1ERR E" + code};
}

}  // namespace zephsim
