// The nosepiece query of the upright plug-in, through the front library and the command task
// to the simulated microscope on a pseudo-terminal, against the same query written and its
// reply read raw on the terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/bench_files.h"
#include "bench/support/run_order.h"
#include "board/core/yul_types.h"
#include "sim/microscope/sim_server.h"

extern "C" {
// Times one position query to a simulated microscope, once as plain bytes on its terminal and once
// through the C functions declared here. Each case starts its own simulator, which lives until the
// case returns. The plug-in case also maps the terminal to port 23 and then creates, initialises
// and logs in to the device before the clock runs. Leaving goes the other way, with exit before
// release.
int32_t yulCreate(void** device, int32_t type, int32_t count, int32_t* arguments);
int32_t yulRelease(void* device, int32_t value, int32_t* pointer);
int32_t yulInitialize(void* device, int32_t count, int32_t* arguments);
int32_t yulExit(void* device);
int32_t yulSetRemoteStatus(void* device, int32_t asynchronous, int32_t unit, int32_t status);
int32_t yulGetRevolverPosition(void* device, int32_t* position);
}

namespace {

constexpr int kPort = 23;

// Called before the simulator starts, so that settings written during the run land in the scratch
// folder. The work is done once per process.
void PrivateFolders() {
    static bool done = false;
    if (done) return;
    const std::string& folder = benchfiles::ScratchFolder();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    done = true;
}

void BM_RawQuery(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    PrivateFolders();
    zephsim::CSimServer server(zephsim::DefaultConfig(zephsim::Series::Upright));
    if (!server.Start()) state.SkipWithError("terminal");
    const int fd = open(server.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    // Without raw mode the terminal would echo the simulator's replies back to it as input and
    // hold or translate characters at line ends.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const std::string line = "1OB?\r\n";
    std::string reply;
    for (auto _ : state) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) state.SkipWithError("write");
        reply.clear();
        char buffer[64];
        // One read may return only part of the reply, so pieces are gathered until a newline shows
        // that it is complete.
        while (reply.find('\n') == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        benchmark::DoNotOptimize(reply);
    }
    close(fd);
}

void BM_PluginQuery(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    PrivateFolders();
    zephsim::CSimServer server(zephsim::DefaultConfig(zephsim::Series::Upright));
    // The mapping has to be in place before yulInitialize, which is given the same port number in
    // element 4 of its settings.
    if (!server.Start() || !server.MapPort(kPort)) state.SkipWithError("terminal");
    void* device = nullptr;
    int32_t transport = YUL_OBJECT_RS232C;
    int32_t settings[12] = {512, 512, 1000000, 3000000, kPort, 1, 9600, 0, 0, 0, 8, 0};
    // The calls depend on each other, and the chain stops at the first that fails. Only the
    // transport type is passed at creation; the line settings follow at initialisation.
    if (yulCreate(&device, YUL_OBJECT_UPRIGHT_MICROSCOPE, 1, &transport) != 0 ||
        yulInitialize(device, 12, settings) != 0 || yulSetRemoteStatus(device, 0, 0, 1) != 0) {
        // Setting the error here keeps the timed loop from running, but the clean-up below is
        // still reached.
        state.SkipWithError("login");
    }
    int32_t position = 0;
    for (auto _ : state) {
        if (yulGetRevolverPosition(device, &position) != 0) {
            state.SkipWithError("query");
            break;
        }
    }
    // Tests the pointer and not the success of the login, because a device that was created but
    // failed to initialise must still be released.
    if (device) {
        yulExit(device);
        yulRelease(device, 0, nullptr);
    }
}

}  // namespace

// Names read "unit_query/<ours|raw>" so that bench/ratios.py pairs them; the processor time is the
// whole process's (the simulated microscope's thread included).
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("unit_query/ours", BM_PluginQuery)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("unit_query/raw", BM_RawQuery)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the options it knows, so an argument still left is a mistake and
    // ends the program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
