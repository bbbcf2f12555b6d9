// zeph-microscope-sim: serves a simulated microscope on a pseudo-terminal and prints the device
// path for the controller's serial settings. Options: --series upright|inverted, --port N (maps
// serial port N to the device in the user's settings), --pipe N (serves pipe number N instead:
// its sockets are made and the program connects), --peer (with --pipe: peer mode, where the
// program makes the pipe and the simulator connects to it). Ends on end of input or a signal.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/microscope/sim_server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    zephsim::Series series = zephsim::Series::Upright;
    int port = 0;
    int pipe = -1;
    bool peer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--series" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value == "inverted") series = zephsim::Series::Inverted;
            else if (value != "upright") {
                std::fprintf(stderr, "unknown series \"%s\" (upright or inverted)\n", value.c_str());
                return 2;
            }
        } else if (option == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
            if (port < 1 || port > 256) {
                std::fprintf(stderr, "port must be 1 to 256\n");
                return 2;
            }
        } else if (option == "--pipe" && i + 1 < argc) {
            pipe = std::atoi(argv[++i]);
            if (pipe < 0 || pipe > 9999) {
                std::fprintf(stderr, "pipe number must be 0 to 9999\n");
                return 2;
            }
        } else if (option == "--peer") {
            peer = true;
        } else {
            std::fprintf(stderr, "usage: %s [--series upright|inverted] [--port N | --pipe N [--peer]]\n", argv[0]);
            return 2;
        }
    }
    if (peer && pipe < 0) {
        std::fprintf(stderr, "--peer needs --pipe N\n");
        return 2;
    }
    zephsim::CSimServer server(zephsim::DefaultConfig(series));
    if (pipe >= 0) {
        if (!server.StartPipe(pipe, peer ? zephsim::PipeRole::Connect : zephsim::PipeRole::Listen)) {
            std::fprintf(stderr, "pipe %d could not be made\n", pipe);
            return 1;
        }
    } else if (!server.Start()) {
        std::fprintf(stderr, "no pseudo-terminal could be opened\n");
        return 1;
    }
    if (port > 0 && pipe < 0 && !server.MapPort(port)) std::fprintf(stderr, "port %d could not be mapped\n", port);
    std::printf("%s\n", server.DevicePath().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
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
    return 0;
}
