#pragma once
// A simulated microscope of either series: it keeps the state of its units and answers each
// command line as the instrument does ("+" for an accepted command, the value for a query,
// "!,E<code>" for a refusal), and makes the lines the instrument sends by itself when a unit is
// moved by hand or a hand-switch button is pressed. No I/O: the server carries the lines.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zephsim {

enum class Series { Upright, Inverted };

struct InstrumentConfig {
    Series series = Series::Upright;
    // The frame unit's and the focus unit's "UNIT" replies.
    std::string frameUnits;
    std::string focusUnits;
    std::string sensorHead = "---";
    int32_t holes = 5;
    uint32_t focusDipSwitch = 0x020;  // bit 5: the swapped hand-switch buttons
    std::string version[2] = {"1.00", "2.00"};
    uint32_t confocalStatus = 0x40;  // memory word D0003 of the inverted series: 0x40 no disk unit
};

// The default configuration of each series: frame, focus drive with autofocus, nosepiece,
// mirror units, filter wheels, hand switch.
InstrumentConfig DefaultConfig(Series series);

class CSimInstrument {
public:
    explicit CSimInstrument(const InstrumentConfig& config);

    // The reply lines to one received line (usually one; none for a blank line).
    std::vector<std::string> Answer(const std::string& line);

    // Unsolicited lines.
    std::vector<std::string> PressButton(int bit, bool pressed);
    std::vector<std::string> TurnNosepieceByHand(int position);
    std::vector<std::string> ReportError(const std::string& code);

    // The next `count` commands (not queries) are refused as busy (error 1511).
    void RefuseBusy(int count);

    // State, for tests.
    struct State {
        bool loggedIn[2] = {false, false};
        int32_t nosepiece = 1;
        int32_t cube = 1;
        int32_t turret = 1;
        bool topLensIn = false;
        bool shutterClosed[3] = {false, false, false};
        int32_t lamp = 0;
        bool lampDia = true;
        int32_t wheel[3] = {1, 1, 1};
        int64_t focus = 0;  // microscope steps
        int64_t nearLimit = 3000000;
        int64_t farLimit = 1;
        int64_t maxspd[3] = {100, 2000, 300};
        int64_t interval = 100;
        bool excitation = true;
        bool jog = false;
        bool jogLimit = false;
        int32_t jogSensitivity = 0;
        int32_t afTable = 0;
        std::string afStatus = "OFF";
        int64_t afNear = 600000, afFar = 400000;
        uint32_t led = 0;
        bool buttonNotice = false;
        bool nosepieceNotice = false;
        uint64_t switchWord = 0;
        int32_t das = 0, eas = 0;
        int32_t aberration = 200;
        bool diskIn = false;
        bool diskRotating = false;
        std::string lastBuzzer;
        std::vector<std::string> received;
    };
    State Snapshot();

private:
    std::string Handle(const std::string& address, const std::string& word, bool query, const std::string& argument);
    std::string Value(const std::string& address, const std::string& word);

    InstrumentConfig m_config;
    std::mutex m_mutex;
    State m_state;
    int m_busy = 0;
};

}  // namespace zephsim
