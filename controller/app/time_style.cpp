/*
 * Keeps a time format and a list position in step over two fixed tables, one for clock time and
 * one for elapsed time. The elapsed switch decides which table applies, and both the constructor
 * and the toggle look the current format up in it. A format that is not found falls back to the
 * previous position.
 */
#include "controller/app/time_style.h"

namespace controller::app {

std::span<const TimeFormatEntry> ClockFormats() {
    static const TimeFormatEntry formats[] = {
        {"hh'mm'ss", "%H'%M'%S"},
        {"YY-MM-DD", "%y-%m-%d"},
        {"YY-MM-DD hh'mm'ss", "%y-%m-%d %H'%M'%S"},
        {"YY-MMM-DD", "%y-%b-%d"},
        {"YY-MMM-DD hh'mm'ss", "%y-%b-%d %H'%M'%S"},
        {"YYYY-MM-DD", "%Y-%m-%d"},
        {"YYYY-MM-DD hh'mm'ss", "%Y-%m-%d %H'%M'%S"},
        {"YYYY-MMM-DD", "%Y-%b-%d"},
        {"YYYY-MMM-DD hh'mm'ss", "%Y-%b-%d %H'%M'%S"},
        {"MM-DD-YY", "%m-%d-%y"},
        {"MM-DD-YY hh'mm'ss", "%m-%d-%y %H'%M'%S"},
        {"MMM-DD-YY", "%b-%d-%y"},
        {"MMM-DD-YY hh'mm'ss", "%b-%d-%y %H'%M'%S"},
        {"MM-DD-YYYY", "%m-%d-%Y"},
        {"MM-DD-YYYY hh'mm'ss", "%m-%d-%Y %H'%M'%S"},
        {"MMM-DD-YYYY", "%b-%d-%Y"},
        {"MMM-DD-YYYY hh'mm'ss", "%b-%d-%Y %H'%M'%S"},
    };
    return formats;
}

std::span<const TimeFormatEntry> ElapsedFormats() {
    // Static storage keeps the returned span valid after the call.
    static const TimeFormatEntry formats[] = {{"hh'mm'ss", "%H'%M'%S"}, {"DD hh'mm'ss", "%d %H'%M'%S"}};
    return formats;
}

TimeStyleChoice::TimeStyleChoice(std::string format, bool elapsed, int lastSelection)
    : format_(std::move(format)), elapsed_(elapsed), selected_(lastSelection) {
    selectByFormat();
}

std::vector<std::string> TimeStyleChoice::Labels() const {
    std::vector<std::string> labels;
    for (const TimeFormatEntry& entry : table()) labels.emplace_back(entry.label);
    return labels;
}

void TimeStyleChoice::selectByFormat() {
    const auto entries = table();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (format_ == entries[i].format) {
            selected_ = int(i);
            return;
        }
    }
    // Switching from "%y-%m-%d" at position 1 to the elapsed table finds no match but keeps 1;
    // position 5 would exceed its two entries and become 0.
    if (selected_ < 0 || size_t(selected_) >= entries.size()) selected_ = 0;
}

void TimeStyleChoice::Select(int index) {
    const auto entries = table();
    // An index of -1, as for an empty selection, leaves everything unchanged.
    if (index < 0 || size_t(index) >= entries.size()) return;
    selected_ = index;
    format_ = entries[size_t(index)].format;
}

void TimeStyleChoice::ToggleElapsed() {
    elapsed_ = !elapsed_;
    selectByFormat();
    // Unlike the constructor, which keeps an unlisted format, the toggle always takes over the
    // selected entry's format.
    format_ = table()[size_t(selected_)].format;
}

}  // namespace controller::app
