/*
 * Drives real X clients from a test: Xvfb supplies the screen, xwd and xdotool run as child
 * processes with DISPLAY set, and xcb asks the server about windows directly. The display name
 * links the calls, since VirtualDisplay holds the server and the free functions open their own
 * connection or tool each time. A screenshot travels from xwd through a scratch file into
 * parseXwd, and colourfulBlocks then judges its pixels. The VirtualDisplay must outlive whatever
 * uses its name, as its destructor stops the server.
 */
#include "platform/tests/support/x_display.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

namespace testenv {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The caller makes sure that four bytes exist from offset on. Bytes 00 00 01 02 give 258.
uint32_t bigEndian(const std::string& data, size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

ChildProcess::Options toolOptions(const std::string& display) {
    ChildProcess::Options options;
    options.searchPath = true;
    options.environment = {"DISPLAY=" + display};
    return options;
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(int width, int height, std::string& error) {
    // A server that is still going away may hand its number to the next one for a moment: the
    // server is used once a client can connect to it, else started again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fds[2];
        // Plain pipe() leaves both ends inheritable across exec, so the server can write to the
        // descriptor number that -displayfd names.
        if (pipe(fds) != 0) {
            error = "no pipe";
            return nullptr;
        }
        ChildProcess::Options options;
        options.searchPath = true;
        // No reset when the last client leaves: a server resetting refuses the next one.
        auto server = ChildProcess::start(
            "Xvfb",
            {"-displayfd", std::to_string(fds[1]), "-screen", "0",
             std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
            options);
        // With the parent's copy of the write end closed, the read below reaches end of file when
        // the server exits without writing a number; otherwise it would block.
        close(fds[1]);
        if (!server) {
            close(fds[0]);
            error = "Xvfb is missing (scripts/install-deps installs it)";
            return nullptr;
        }
        // The server writes its number and a newline: the digits 99 give the display name :99.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb did not start";
            return nullptr;
        }
        bool connected = false;
        // Up to 50 tries with 100 ms after each failed one, so about five seconds before this
        // server is given up.
        for (int tries = 0; tries < 50 && !connected; ++tries) {
            // xcb_connect returns an object even on failure, and that too has to go through
            // xcb_disconnect.
            xcb_connection_t* connection = xcb_connect((":" + number).c_str(), nullptr);
            connected = !xcb_connection_has_error(connection);
            xcb_disconnect(connection);
            if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (connected) {
            std::unique_ptr<VirtualDisplay> display(new VirtualDisplay());
            display->name_ = ":" + number;
            display->server_ = std::move(server);
            return display;
        }
        server->kill(SIGTERM);
        server->wait(5000);
    }
    error = "no X server took connections";
    return nullptr;
}

VirtualDisplay::~VirtualDisplay() {
    if (server_) {
        server_->kill(SIGTERM);
        server_->wait(5000);
    }
}

std::vector<std::string> VirtualDisplay::environment() const {
    std::vector<std::string> env{"DISPLAY=" + name_, "QT_QPA_PLATFORM=xcb"};
    // The X keyboard library hands strndup a buffer that is not a terminated string; the strict
    // string check of a sanitizer build takes that for an overflow inside the library.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Appended last because a later setting of the same option wins: detect_leaks=0 becomes
    // detect_leaks=0:strict_string_checks=0.
    env.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":strict_string_checks=0");
    return env;
}

// Walks header, colour map and pixel rows in that order. The header fields are read as big-endian
// words, while the pixel bytes follow the order that the header names.
std::optional<Screenshot> parseXwd(const std::string& data) {
    if (data.size() < 100) return std::nullopt;
    const uint32_t headerSize = bigEndian(data, 0), format = bigEndian(data, 8), width = bigEndian(data, 16),
                   height = bigEndian(data, 20), byteOrder = bigEndian(data, 28), bitsPerPixel = bigEndian(data, 44),
                   bytesPerLine = bigEndian(data, 48), redMask = bigEndian(data, 56), greenMask = bigEndian(data, 60),
                   blueMask = bigEndian(data, 64), colours = bigEndian(data, 76);
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    // Format 2 is ZPixmap, with whole pixels side by side; pixels of three or four bytes are read.
    if (format != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) || width == 0 || height == 0) return std::nullopt;
    // Each colour map entry takes 12 bytes: a header of 104 bytes and 256 colours put the first
    // pixel at 3176.
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (data.size() < start + size_t(bytesPerLine) * height) return std::nullopt;
    Screenshot shot;
    shot.width = int(width), shot.height = int(height);
    shot.rgb.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data() + start + size_t(y) * bytesPerLine +
                                                                   size_t(x) * bytesPerPixel);
            uint32_t value = 0;
            for (uint32_t b = 0; b < bytesPerPixel; ++b) {
                // Bytes 33 22 11 00 give 0x00112233 when byteOrder is 0, and 0x33221100 otherwise.
                value |= uint32_t(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytesPerPixel - 1 - b));
            }
            // The masks clear the padding bits but move nothing, so red is in bits 16 to 23 only
            // when redMask is 0xFF0000.
            shot.rgb[size_t(y) * width + x] = (value & (redMask | greenMask | blueMask));
        }
    }
    return shot;
}

std::optional<Screenshot> takeScreenshot(const std::string& display, const std::string& scratchFile) {
    auto xwd = ChildProcess::start("xwd", {"-root", "-silent", "-display", display, "-out", scratchFile},
                                   toolOptions(display));
    if (!xwd || xwd->wait(10000) != 0) return std::nullopt;
    return parseXwd(readAll(scratchFile));
}

int colourfulBlocks(const Screenshot& shot, int left, int top, int width, int height) {
    if (width <= 0 || height <= 0) left = top = 0, width = shot.width, height = shot.height;
    const int right = std::min(left + width, shot.width), bottom = std::min(top + height, shot.height);
    int blocks = 0;
    // Only whole blocks count: an area 100 wide from x = 0 has blocks at 0, 32 and 64, and the
    // last 4 columns are left out.
    for (int by = std::max(top, 0); by + 32 <= bottom; by += 32) {
        for (int bx = std::max(left, 0); bx + 32 <= right; bx += 32) {
            std::set<uint32_t> colours;
            // Every second pixel both ways gives 256 samples a block, enough to exceed 60 colours
            // at a quarter of the reads.
            for (int y = by; y < by + 32; y += 2)
                for (int x = bx; x < bx + 32; x += 2) colours.insert(shot.at(x, y));
            if (colours.size() > 60) ++blocks;
        }
    }
    return blocks;
}

std::vector<TopWindow> topLevelWindows(const std::string& display) {
    std::vector<TopWindow> windows;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // Each request waits for its own reply, and a window may vanish in between; its replies
        // are then null and the fields keep their defaults. Replies are the caller's to free.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (tree != nullptr) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                TopWindow window;
                window.id = children[i];
                // The length is counted in 4-byte units, so up to 1024 bytes of title arrive; the
                // value has no terminator and is taken by its length.
                xcb_get_property_reply_t* name = xcb_get_property_reply(
                    connection,
                    xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                    nullptr);
                if (name != nullptr) {
                    window.title.assign(static_cast<const char*>(xcb_get_property_value(name)),
                                        size_t(xcb_get_property_value_length(name)));
                    std::free(name);
                }
                if (auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr)) {
                    window.x = geometry->x, window.y = geometry->y;
                    window.width = geometry->width, window.height = geometry->height;
                    std::free(geometry);
                }
                if (auto* attributes =
                        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr)) {
                    window.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                    std::free(attributes);
                }
                windows.push_back(window);
            }
            std::free(tree);
        }
    }
    xcb_disconnect(connection);
    return windows;
}

// The list runs bottom first, so of several matches the lowest in the stack is returned; an empty
// text matches any mapped window.
std::optional<TopWindow> findWindow(const std::string& display, const std::string& text) {
    for (const TopWindow& window : topLevelWindows(display))
        if (window.mapped && window.title.find(text) != std::string::npos) return window;
    return std::nullopt;
}

// True means the server processed the request, not that the window has closed: the program decides
// that when the message reaches it.
bool sendDeleteWindow(const std::string& display, uint32_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // The connection stays until the server has answered a later request: a server that sees the
    // connection hang up before it has read the event drops the event with the connection.
    xcb_get_input_focus_reply_t* answered =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool sent = answered != nullptr;
    std::free(answered);
    xcb_disconnect(connection);
    return sent;
}

bool xdotool(const std::string& display, const std::vector<std::string>& args) {
    auto tool = ChildProcess::start("xdotool", args, toolOptions(display));
    return tool && tool->wait(10000) == 0;
}

}  // namespace testenv
