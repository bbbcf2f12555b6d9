// zeph-microscope-sim: serves a simulated microscope on a pseudo-terminal and prints the device
// path for the controller's serial settings. Ends on end of input or a signal; a port it mapped
// is taken out of the user's settings again, and mappings that ended simulators left behind are
// taken away at the start.
#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/microscope/sim_server.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

const char kUsage[] =
    "usage: zeph-microscope-sim [--series upright|inverted] [--port N | --pipe N [--peer]]\n"
    "Serves a simulated microscope and prints the device path (or pipe name) to open.\n"
    "  --series S  the microscope series: upright (the default) or inverted\n"
    "  --port N    maps serial port N (1 to 256) to the pseudo-terminal in the user's settings\n"
    "              for as long as the simulator runs\n"
    "  --pipe N    serves pipe number N (0 to 9999) instead of a pseudo-terminal\n"
    "  --peer      with --pipe: the program makes the pipe and the simulator connects to it\n"
    "  --help      shows this text\n"
    "Ends when its input ends or on SIGINT or SIGTERM.\n";

// A whole decimal number within [low, high]; anything else (\"5x\", \"\", \" 5\") is refused.
bool ParseNumber(const char* text, int low, int high, int& value) {
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end && at != text && value >= low && value <= high;
}

int Refuse(const char* message, const char* value = nullptr) {
    if (value) std::fprintf(stderr, "zeph-microscope-sim: %s: \"%s\"\n%s", message, value, kUsage);
    else std::fprintf(stderr, "zeph-microscope-sim: %s\n%s", message, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zephsim::Series series = zephsim::Series::Upright;
    int port = 0;
    int pipe = -1;
    bool peer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--series" && hasValue) {
            const std::string value = argv[++i];
            if (value == "inverted") series = zephsim::Series::Inverted;
            else if (value != "upright") return Refuse("unknown series (upright or inverted)", value.c_str());
        } else if (option == "--port" && hasValue) {
            if (!ParseNumber(argv[++i], 1, 256, port)) return Refuse("the port must be a number from 1 to 256", argv[i]);
        } else if (option == "--pipe" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 9999, pipe)) return Refuse("the pipe must be a number from 0 to 9999", argv[i]);
        } else if (option == "--peer") {
            peer = true;
        } else {
            const bool needsValue = option == "--series" || option == "--port" || option == "--pipe";
            return Refuse(needsValue ? "the option needs a value" : "unknown option", option.c_str());
        }
    }
    if (peer && pipe < 0) return Refuse("--peer needs --pipe N");
    // A signal that comes as soon as the device path is out still ends the program cleanly.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    zephsim::RemoveStalePortMappings();
    zephsim::CSimServer server(zephsim::DefaultConfig(series));
    if (pipe >= 0) {
        if (!server.StartPipe(pipe, peer ? zephsim::PipeRole::Connect : zephsim::PipeRole::Listen)) {
            std::fprintf(stderr, "zeph-microscope-sim: pipe %d could not be made\n", pipe);
            return 1;
        }
    } else if (!server.Start()) {
        std::fprintf(stderr, "zeph-microscope-sim: no pseudo-terminal could be opened\n");
        return 1;
    }
    if (port > 0 && pipe < 0 && !server.MapPort(port))
        std::fprintf(stderr, "zeph-microscope-sim: port %d could not be mapped\n", port);
    std::printf("%s\n", server.DevicePath().c_str());
    std::fflush(stdout);
    char buffer[256];
    while (!g_stop) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready > 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) break;  // end of input
        }
    }
    server.Stop();
    server.UnmapPort();
    return 0;
}
