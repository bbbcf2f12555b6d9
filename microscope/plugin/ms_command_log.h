#pragma once
// The command log of the inverted series: one per process, switched on when ".\Debug.txt" exists
// as a device object is made, written to ".\_CommandLog.log" (appended, never truncated). The
// devices share it by reference: the first one opens it, the last one closes it.
#include <string>

namespace mslog {

enum Kind { kStep = 0, kSent = 1, kReceived = 2 };

void Attach();
void Detach();
// One line: the kind's prefix, the local time and the text. Nothing while logging is off.
void Write(Kind kind, const std::string& text);
bool Enabled();

// Runs one operation of a device between its step lines: the name and "開始" before it, the
// name and "終了" after it when it succeeded (result 0).
template <class Run>
auto Operation(const char* name, Run run) -> decltype(run()) {
    const bool on = Enabled();
    if (on) Write(kStep, std::string(name) + " 開始");
    const auto result = run();
    if (on && result == 0) Write(kStep, std::string(name) + " 終了");
    return result;
}

}  // namespace mslog
