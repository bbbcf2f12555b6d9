// The simulated microscope: its answers to commands and queries, and the bytes its server
// writes on the pseudo-terminal with and without injected faults.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/tests/support/child_process.h"
#include "sim/microscope/sim_server.h"

using namespace zephsim;

TEST(SimInstrument, AnswersCommandsAndQueries) {
    CSimInstrument sim(DefaultConfig(Series::Upright));
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {"1OB 2", "1OB !,E0013"},  // not in remote control yet
        {"1LOG IN", "1LOG +"},
        {"1OB 2", "1OB +"},
        {"1OB?", "1OB 2"},
        {"1OB 9", "1OB !,E0020"},
        {"1UNIT?", "1UNIT Korb,FRM,RV1,RLA,FO,BRELL,FW1_6,FW2_6,HS,CB_6,NONE"},
        {"2dipsw?", "2dipsw20"},
        {"2LOG IN", "2LOG +"},
        {"2MOV N,40", "2MOV +"},
        {"2POS?", "2POS 40"},
        {"2MOV F,41", "2MOV !,E2104"},
        {"1XYZ 1", "1XYZ !,E0011"},
    };
    for (const Case& c : cases) {
        const auto replies = sim.Answer(c.line);
        ASSERT_EQ(replies.size(), 1u) << c.line;
        EXPECT_EQ(replies[0], c.reply) << c.line;
    }
    EXPECT_TRUE(sim.Answer(" ").empty());
    sim.RefuseBusy(1);
    EXPECT_EQ(sim.Answer("1OB 3")[0], "1OB !,E1511");
    EXPECT_EQ(sim.Answer("1OB 3")[0], "1OB +");
    EXPECT_TRUE(sim.PressButton(3, true).empty());  // button notices off
    sim.Answer("1SW ON");
    EXPECT_EQ(sim.PressButton(3, true)[0], "1SW 8");
    EXPECT_EQ(sim.TurnNosepieceByHand(4)[0], "1OB 4");
}

namespace {

// The device side of the server's terminal.
class DeviceEnd {
public:
    explicit DeviceEnd(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    explicit DeviceEnd(int fd) : m_fd(fd) {}
    DeviceEnd(const DeviceEnd&) = delete;
    DeviceEnd& operator=(const DeviceEnd&) = delete;
    ~DeviceEnd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    void Write(const std::string& bytes) { [[maybe_unused]] ssize_t n = ::write(m_fd, bytes.data(), bytes.size()); }
    // Reads until `ending` arrived or `ms` passed.
    std::string ReadUntil(const std::string& ending, int ms = 2000) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.find(ending) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int m_fd;
};

// A client socket on the pipe socket `name` of the runtime folder, retried for up to 5 s.
int ConnectPipe(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = platform::runtimeFolder() + "/" + name;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace

TEST(SimServer, ServesAPipeAndSaysWhenItDisconnects) {
    CSimServer server(DefaultConfig(Series::Upright));
    ASSERT_TRUE(server.StartPipe(3, PipeRole::Listen));
    EXPECT_EQ(server.DevicePath(), "\\\\.\\PIPE\\ArventoPipeName3");
    DeviceEnd lines(ConnectPipe("ArventoPipeName3"));
    DeviceEnd shut(ConnectPipe("ArventoPipeNameShut3"));
    ASSERT_TRUE(lines.ok() && shut.ok());
    ASSERT_TRUE(server.WaitConnected(5000));
    lines.Write("1LOG IN\r\n");
    EXPECT_EQ(lines.ReadUntil("\r\n"), "1LOG +\r\n");
    // A peer's acknowledgement of a notification is not answered.
    lines.Write("1OB +\r\n1LOG?\r\n");
    EXPECT_EQ(lines.ReadUntil("\r\n"), "1LOG IN\r\n");
    server.InjectFault(Fault::Disconnect);
    lines.Write("1LOG?\r\n");
    EXPECT_EQ(shut.ReadUntil("DISCONNECT"), std::string("ARVENTO_PIPE_DISCONNECT", 24));
    server.Stop();
    EXPECT_NE(::access((platform::runtimeFolder() + "/ArventoPipeName3").c_str(), F_OK), 0) << "socket left behind";
}

// The program beside the test binary, wherever the test is started from.
std::string SimProgramPath() { return platform::executableFolder() + "/zeph-microscope-sim"; }

// Starts the program with an option and its value, its input and output on pipes: the write end
// of its input in `input`, the read end of its output in `output`. The child's process id, or -1.
pid_t StartSimProgram(const char* option, const char* value, int& input, int& output) {
    const std::string program = SimProgramPath();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(program.c_str(), "zeph-microscope-sim", option, value, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input = in[1];
    output = out[0];
    return child;
}

TEST(SimProgram, ServesAPipeAsAUserRunsIt) {
    int input = -1, outFd = -1;
    const pid_t child = StartSimProgram("--pipe", "8", input, outFd);
    ASSERT_GE(child, 0);
    DeviceEnd output(outFd);
    EXPECT_EQ(output.ReadUntil("\n"), "\\\\.\\PIPE\\ArventoPipeName8\n");
    {
        DeviceEnd lines(ConnectPipe("ArventoPipeName8"));
        DeviceEnd shut(ConnectPipe("ArventoPipeNameShut8"));
        ASSERT_TRUE(lines.ok() && shut.ok());
        lines.Write("1UNIT?\r\n");
        EXPECT_EQ(lines.ReadUntil("\r\n").rfind("1UNIT Korb,", 0), 0u);
    }
    ::close(input);  // end of input ends the program
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SimServer, ServesLinesWithAndWithoutFaults) {
    CSimServer server(DefaultConfig(Series::Inverted));
    ASSERT_TRUE(server.Start());
    DeviceEnd device(server.DevicePath());
    ASSERT_TRUE(device.ok());
    device.Write("1UNIT?\r\n");
    EXPECT_EQ(device.ReadUntil("\r\n"), "1UNIT Tarn,FRM,RV1,FO,CD_5,FW_6,HS,MU_6,BP,NONE\r\n");
    server.InjectFault(Fault::Garbage);
    device.Write("1LOG?\r\n");
    const std::string noisy = device.ReadUntil("1LOG OUT\r\n");
    EXPECT_GT(noisy.size(), std::string("1LOG OUT\r\n").size());
    server.InjectFault(Fault::Drop);
    device.Write("1LOG?\r\n");
    EXPECT_EQ(device.ReadUntil("\r\n", 300), "");
    server.InjectFault(Fault::Cut, 1, 50);
    device.Write("1LOG?\r\n");
    EXPECT_EQ(device.ReadUntil("\r\n"), "1LOG OUT\r\n");
    server.Send("1ERR E05");
    EXPECT_EQ(device.ReadUntil("\r\n"), "1ERR E05\r\n");
    server.Stop();
}

TEST(SimProgram, PrintsTheDevicePathAndEndsWithItsInput) {
    // The demo program, run as a user runs it: it prints the path and ends when its input ends.
    const std::string command = "echo | '" + SimProgramPath() + "' --series inverted";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(std::string(line).rfind("/dev/pts/", 0), 0u) << line;
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_NE(std::system(("'" + SimProgramPath() + "' --series sideways 2>/dev/null").c_str()), 0);
}

namespace {

const char kSerialPorts[] = "Software\\ArventoMicro\\Zeph\\SerialPorts";
const char kSimulatorPorts[] = "Software\\ArventoMicro\\Zeph\\SimulatorPorts";

std::optional<std::string> PortMapping(const std::string& name) {
    return platform::registryGetString(platform::RegistryRoot::CurrentUser, kSerialPorts, name);
}

}  // namespace

// The program's command line: its usage on --help, and numbers that are not whole numbers refused.
TEST(SimProgram, HelpAndMalformedNumbers) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {{{"--help"}, 0},          {{"--port", "5x"}, 2}, {{"--port", ""}, 2},   {{"--port", "0"}, 2},
                 {{"--port", " 5"}, 2},   {{"--pipe", "1e3"}, 2}, {{"--port"}, 2},       {{"--frobnicate"}, 2},
                 {{"--series", "sideways"}, 2}};
    for (const auto& c : cases) {
        testenv::ChildProcess::Options options;
        options.pipeStdout = true;
        auto child = testenv::ChildProcess::start(SimProgramPath(), c.arguments, options);
        ASSERT_NE(child, nullptr);
        std::string output;
        child->readToEnd(output, 5000);
        EXPECT_EQ(child->wait(5000), c.exitCode) << (c.arguments.empty() ? "" : c.arguments[0]);
        if (c.exitCode == 0) {
            EXPECT_EQ(output.rfind("usage: zeph-microscope-sim", 0), 0u) << output;
        }
    }
}

// A mapped port lives as long as the simulator: its entry goes when the program ends (at the end
// of its input or on SIGTERM), and entries that ended simulators left behind go when the next one
// starts. Mappings made by anyone else stay.
TEST(SimProgram, PortMappingsLiveAsLongAsTheSimulator) {
    using platform::RegistryRoot;
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, kSerialPorts, "COM9", "/dev/pts/999999"));
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, kSimulatorPorts, "COM9", "2147483646 /dev/pts/999999"));
    ASSERT_TRUE(platform::registrySetString(RegistryRoot::CurrentUser, kSerialPorts, "COM3", "/dev/ttyUSB0"));
    for (const bool endOfInput : {true, false}) {
        SCOPED_TRACE(endOfInput ? "end of input" : "SIGTERM");
        int input = -1, outFd = -1;
        const pid_t pid = StartSimProgram("--port", "7", input, outFd);
        ASSERT_GE(pid, 0);
        auto child = testenv::ChildProcess::adopt(pid);
        DeviceEnd output(outFd);
        const std::string device = output.ReadUntil("\n", 10000);  // a loaded machine starts programs slowly
        ASSERT_FALSE(device.empty());
        EXPECT_EQ(PortMapping("COM7"), device.substr(0, device.size() - 1));
        EXPECT_FALSE(PortMapping("COM9").has_value());  // stale: its simulator is gone
        EXPECT_EQ(PortMapping("COM3"), "/dev/ttyUSB0");
        if (endOfInput) ::close(input);
        else child->kill(SIGTERM);
        EXPECT_EQ(child->wait(5000), 0);
        if (!endOfInput) ::close(input);
        EXPECT_FALSE(PortMapping("COM7").has_value());
        EXPECT_TRUE(platform::registryValueNames(RegistryRoot::CurrentUser, kSimulatorPorts).empty());
        EXPECT_EQ(PortMapping("COM3"), "/dev/ttyUSB0");
    }
}
