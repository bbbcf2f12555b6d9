#pragma once
// Programs with windows as a user meets them, for tests: a virtual X screen of its own, its
// top-level windows with their titles and places, screenshots, a window closed as a window
// manager closes it, and keys pressed with xdotool.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tests/support/child_process.h"

namespace testenv {

class VirtualDisplay {
public:
    // Starts Xvfb on a free display; null (with the reason in `error`) when it cannot run.
    static std::unique_ptr<VirtualDisplay> start(int width, int height, std::string& error);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N".
    const std::string& name() const { return name_; }
    // "DISPLAY=:N" and the platform's choice for a program started on it.
    std::vector<std::string> environment() const;

private:
    VirtualDisplay() = default;
    std::string name_;
    std::unique_ptr<ChildProcess> server_;
};

// A screenshot in RGB (red in bits 16 to 23).
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// The X window dump format (as "xwd -root" writes it), reduced to RGB pixels.
std::optional<Screenshot> parseXwd(const std::string& data);
// The whole screen, through "xwd" writing into `scratchFile`.
std::optional<Screenshot> takeScreenshot(const std::string& display, const std::string& scratchFile);

// 32 x 32 blocks with more than 60 colours inside `area` (x, y, width, height; all of the
// screenshot when empty): busy pictures have many, window chrome and idle pictures none.
int colourfulBlocks(const Screenshot& shot, int x = 0, int y = 0, int width = 0, int height = 0);

struct TopWindow {
    uint32_t id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
};
// The top-level windows of the screen, bottom first.
std::vector<TopWindow> topLevelWindows(const std::string& display);
// The first mapped window whose title holds `text`.
std::optional<TopWindow> findWindow(const std::string& display, const std::string& text);

// Closes a top-level window as a window manager does when the user clicks its close button.
bool sendDeleteWindow(const std::string& display, uint32_t window);

// Runs xdotool with `args` on the display; true when it ran and succeeded.
bool xdotool(const std::string& display, const std::vector<std::string>& args);

}  // namespace testenv
