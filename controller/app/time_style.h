#pragma once
// The time stamp's style choice: the clock and elapsed-time format tables and the list selection
// of the time style dialog, which follows the format and the elapsed switch.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace controller::app {

struct TimeFormatEntry {
    const char* label;
    const char* format;
};
std::span<const TimeFormatEntry> ClockFormats();
std::span<const TimeFormatEntry> ElapsedFormats();

class TimeStyleChoice {
public:
    // `lastSelection`: the list position chosen the previous time the dialog was open.
    TimeStyleChoice(std::string format, bool elapsed, int lastSelection = 0);

    std::vector<std::string> Labels() const;
    int Selected() const { return selected_; }
    const std::string& Format() const { return format_; }
    bool Elapsed() const { return elapsed_; }

    // A list selection makes its entry's format the format.
    void Select(int index);
    // The elapsed switch: the other table, selected by the format, and that entry's format.
    void ToggleElapsed();

private:
    std::span<const TimeFormatEntry> table() const { return elapsed_ ? ElapsedFormats() : ClockFormats(); }
    // The entry with the format, else the last selection (0 when beyond the list).
    void selectByFormat();

    std::string format_;
    bool elapsed_;
    int selected_;
};

}  // namespace controller::app
