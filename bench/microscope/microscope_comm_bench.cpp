// Round trips to an echoing peer on a pseudo-terminal: raw write/read, the transport's C
// interface (yulSendStrings + yulReceiveStrings), and a one-command packet through the command
// task. Each case opens its own pseudo-terminal pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "bench/bench_files.h"
#include "bench/support/run_order.h"
#include "microscope/comm/yul_comm_api.h"
#include "microscope/core/task_comm.h"
#include "platform/registry.h"

namespace {

// Times a short line sent out and echoed back, first with bare file calls and then through two
// layers of the product's own transport. Each case first redirects the settings folders, then
// builds an EchoPeer, which records its terminal's path in the registry under COM21. The transport
// cases pass the same port number in their settings, so the peer has to exist before they are
// initialised. One peer thread serves each case and is joined when the case returns.
constexpr int kPort = 21;
constexpr char kLine[] = "1RPOS?";

// Settings go to a folder of this run, not the user's own.
void PrivateFolders() {
    // The environment is changed by whichever case runs first; later calls return at once.
    static bool done = false;
    if (done) return;
    const std::string& folder = benchfiles::ScratchFolder();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    done = true;
}

// A pseudo-terminal whose far end echoes every byte back.
class EchoPeer {
public:
    EchoPeer() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the benchmark
        // process.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(m_master);
        unlockpt(m_master);
        m_slave = ptsname(m_master);
        // The entry ties the port number to the terminal: with kPort 21 the value "COM21" holds
        // the slave's path.
        platform::registrySetString(platform::RegistryRoot::CurrentUser, "Software\\ArventoMicro\\Zeph\\SerialPorts",
                                    "COM" + std::to_string(kPort), m_slave);
        // Started last, when m_master is open and m_stop is initialised, because the thread uses
        // both at once.
        m_thread = std::thread([this] {
            char buffer[256];
            while (!m_stop) {
                pollfd p{m_master, POLLIN, 0};
                // The 50 ms limit bounds how long the destructor waits: a timeout leads back to
                // the m_stop test even when no bytes arrive.
                if (poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = read(m_master, buffer, sizeof buffer);
                if (n > 0 && write(m_master, buffer, static_cast<size_t>(n)) != n) break;
            }
        });
    }
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // descriptor closed, so the thread does not poll a closed one.
    ~EchoPeer() {
        m_stop = true;
        m_thread.join();
        close(m_master);
    }
    const std::string& slave() const { return m_slave; }

private:
    int m_master = -1;
    std::string m_slave;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_RawEcho(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    PrivateFolders();
    EchoPeer peer;
    const int fd = open(peer.slave().c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    // Raw mode is essential here. With the terminal's own echo left on, each byte from the peer
    // would be sent back to it and echoed again without end, and line-end translation would alter
    // the bytes.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const std::string line = std::string(kLine) + "\r\n";
    std::string reply;
    for (auto _ : state) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) state.SkipWithError("write");
        reply.clear();
        char buffer[64];
        // The 8 bytes of "1RPOS?\r\n" may come back in several pieces, so reading goes on until
        // the newline has arrived.
        while (reply.find('\n') == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        benchmark::DoNotOptimize(reply);
    }
    close(fd);
}

// Element 4 is the port, which must match the one EchoPeer registers. BM_TaskCommandEcho copies
// these twelve values and adds a thirteenth.
int32_t g_serialSettings[12] = {512, 512, 1000000, 1000000, kPort, 1, 9600, 1, 0, 0, 8, 0};

void BM_SendStringsEcho(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    PrivateFolders();
    EchoPeer peer;
    YUL_COMM_HANDLE comm = nullptr;
    yulCreateComm(&comm, 202, 0, 0);
    if (yulInitializeComm(comm, 12, g_serialSettings) != YUL_SUCCESS) state.SkipWithError("initialise");
    char reply[64];
    for (auto _ : state) {
        // The length leaves out the terminating zero, so 6 characters are passed. The receive is
        // tried only if the send succeeded.
        if (yulSendStrings(comm, kLine, sizeof kLine - 1, 0) != YUL_SUCCESS ||
            yulReceiveStrings(comm, reply, sizeof reply, 0) != YUL_SUCCESS) {
            state.SkipWithError("round trip");
            break;
        }
    }
    yulExitComm(comm);
    yulReleaseComm(comm, 0, 0);
}

// The plug-in's side of the task: an echoed "C<id>" answers command <id>.
tagYULRESULT MatchEcho(uint32_t message, YUL_PARAM, YUL_PARAM, void*, void*, void* user) {
    if (message != TASKCOMM_MSG_LINE) return YUL_SUCCESS;
    auto* task = static_cast<CTaskComm*>(user);
    char line[CTaskComm::kReplySize];
    task->GetReceivedCommands(line);
    // This is what completes a packet: for the echo "C7", atoi reads "7" and the command with id 7
    // leaves the receive queue. The id must therefore equal the one given to AddInQueue.
    if (line[0] == 'C') task->RemoveNodeForCmdInRcvQue(std::atoi(line + 1));
    return YUL_SUCCESS;
}

void BM_TaskCommandEcho(benchmark::State& state) {
    zephbench::MarkRunOrder(state);
    PrivateFolders();
    EchoPeer peer;
    CTaskComm task(YUL_OBJECT_RS232C);
    int32_t settings[13];
    std::memcpy(settings, g_serialSettings, sizeof g_serialSettings);
    settings[12] = 1;
    // Registered before receiving is enabled, so that the first echoed line already finds its
    // handler; the task itself is handed over as the user pointer.
    task.RegisterCallback(&MatchEcho, &task);
    if (task.Initialize(13, settings) != YUL_SUCCESS || task.EnableReceiving() != YUL_SUCCESS) {
        // After an error set before the loop, the benchmark library runs no iterations, and
        // control goes on to Exit.
        state.SkipWithError("initialise");
    }
    int32_t packet = 1;
    int failures = 0;
    for (auto _ : state) {
        // The id stays 7 in every round while the packet number rises, so SendCommands names a new
        // packet each time.
        if (task.AddInQueue("C7", 7, packet, 1000, 0, 0, 0) != YUL_SUCCESS) state.SkipWithError("queue");
        const tagYULRESULT r = task.SendCommands(packet, 1, 1025, 1, 0);
        if (r != YUL_SUCCESS) {
            ++failures;
            std::fprintf(stderr, "packet %d: %d, rcv %d snd %d\n", packet, r, task.GetNumberOfRcvQue(), task.GetNumberOfSndQue());
            // Up to three failed packets are reported and tolerated; the fourth ends the case.
            if (failures > 3) { state.SkipWithError("packets"); break; }
        }
        ++packet;
    }
    task.Exit();
}

// Names read "<topic>/<ours|raw>" so that bench/ratios.py pairs each round trip with the raw echo
// of the same run; the processor time is the whole process's (the echoing peer's thread included).
void Register() {
    // The raw echo is registered twice, once under each topic, so that both have a partner to be
    // compared with.
    for (const auto& [name, body] : {std::pair{"transport_round_trip/ours", &BM_SendStringsEcho},
                                     std::pair{"transport_round_trip/raw", &BM_RawEcho},
                                     std::pair{"command_round_trip/ours", &BM_TaskCommandEcho},
                                     std::pair{"command_round_trip/raw", &BM_RawEcho}}) {
        benchmark::RegisterBenchmark(name, body)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
