// The pipe transport over local sockets in this test's own runtime folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <thread>
#include <vector>

#include "microscope/comm/tests/comm_test_support.h"
#include "microscope/comm/yul_pipe_comm.h"

namespace {

using commtest::Recorder;

// The entries stand in the order of the YUL_COMM indexes. Time-outs are in microseconds, so the
// default receive time-out of 2000000 is 2 s. The tests pass role 1 for a server and role 0 for a
// client; line-end mode 1 is CR LF.
std::vector<int32_t> PipeSettings(int32_t number, int32_t role, int32_t rxTimeoutUs = 2000000) {
    // slot, buffer, tx time-out, rx time-out, pipe number, EOS, role, host, suffix
    return {512, 512, 1000000, rxTimeoutUs, number, 1, role, 0, 0};
}

// A raw socket peer, standing in for the other program.
int Connect(const std::string& pipeName) {
    const std::string path = CYulPipeComm::SocketPath(pipeName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, and the address was zeroed, so the path stays
    // NUL-terminated at any length.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // There is no retry, so the server must already be listening; callers check for -1.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The time limit applies to each wait for more bytes, not to the whole call. A time-out, an end of
// stream or an error ends it early with what has come so far, so a comparison with the expected
// text then fails. It asks for no more than the missing bytes, which leaves later ones in the
// socket.
std::string ReadSome(int fd, size_t count, int ms = 3000) {
    std::string out;
    while (out.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Each test gets its own server, recorder and pair of client sockets: one for the lines, one for
// the disconnect text.
class PipeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto settings = PipeSettings(kNumber, 1);
        // Attached before Initialize, so that no early report is missed.
        recorder.Attach(server);
        ASSERT_EQ(server.Initialize(9, settings.data()), YUL_SUCCESS);
    }
    void TearDown() override {
        // -1 marks a socket the test has closed itself, which must not be closed a second time.
        for (int fd : {data, shut}) if (fd >= 0) ::close(fd);
        // The server has to stop here: members are destroyed in reverse order, so the recorder
        // goes before the server that reports to it.
        server.Exit();
    }
    void ConnectClient() {
        data = Connect("ArventoPipeName" + std::to_string(kNumber));
        shut = Connect("ArventoPipeNameShut" + std::to_string(kNumber));
        ASSERT_GE(data, 0);
        ASSERT_GE(shut, 0);
        // This waits until the server has seen both sockets, and it also takes the report away, so
        // that a test counting 1201 afterwards starts from zero.
        auto connected = recorder.Take(1201);
        ASSERT_TRUE(connected);
        EXPECT_EQ(connected->wparam, kNumber);
    }
    // Takes the member by reference and resets it to -1, so that TearDown leaves it alone.
    void Disconnect(int& fd) {
        ::close(fd);
        fd = -1;
    }

    static constexpr int32_t kNumber = 3;
    CYulPipeComm server;
    Recorder recorder;
    int data = -1;
    int shut = -1;
};

TEST_F(PipeServerTest, SocketsArePrivateToTheUser) {
    for (const std::string& name : {server.DataPipeName(), server.ShutdownPipeName()}) {
        // lstat examines the entry itself and would not follow a symbolic link to some other
        // socket.
        struct stat st{};
        ASSERT_EQ(::lstat(CYulPipeComm::SocketPath(name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // Octal 0600 is read and write for the owner and nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(server.DataPipeName(), "\\\\.\\PIPE\\ArventoPipeName3");
    EXPECT_EQ(server.ShutdownPipeName(), "\\\\.\\PIPE\\ArventoPipeNameShut3");
}

TEST_F(PipeServerTest, LinesBothWays) {
    ConnectClient();
    // Three characters go in and five bytes come out, because the transport adds CR LF.
    ASSERT_EQ(server.SendStrings("abc", 3, 0), YUL_SUCCESS);
    EXPECT_EQ(ReadSome(data, 5), "abc\r\n");
    // Both lines travel in one write of 5 + 5 bytes. The first receive may take only "one" and
    // must leave "two" for the second.
    ASSERT_EQ(::write(data, "one\r\ntwo\r\n", 10), 10);
    char line[16];
    ASSERT_EQ(server.ReceiveStrings(line, sizeof line, 0), YUL_SUCCESS);
    EXPECT_STREQ(line, "one");
    // An asynchronous receive writes into the caller's array later, so the array has to live until
    // the report is taken.
    ASSERT_EQ(server.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
    auto report = recorder.Take(1197);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text, "two");
    // The flag must be exactly 1 for a 1196 report.
    ASSERT_EQ(server.SendStrings("x", 1, 1), YUL_SUCCESS);
    EXPECT_TRUE(recorder.Take(1196)) << "reported once the write is done";
    EXPECT_EQ(ReadSome(data, 3), "x\r\n");
}

TEST_F(PipeServerTest, DisconnectTextWithAndWithoutNulAndANewClient) {
    // The text has 23 characters, so the 24-byte form includes its NUL. The second pass also shows
    // that the server accepts a new client after a disconnect.
    for (const std::string& text : {std::string(kYulPipeDisconnectText), std::string(kYulPipeDisconnectText, 24)}) {
        ConnectClient();
        ASSERT_EQ(::write(shut, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        auto report = recorder.Take(1202);
        ASSERT_TRUE(report) << text.size();
        EXPECT_EQ(report->wparam, kNumber);
        // Read straight after the report, so the server must have dropped the connection before it
        // sends 1202.
        EXPECT_FALSE(server.Connected());
        Disconnect(data);
        Disconnect(shut);
    }
}

TEST_F(PipeServerTest, OtherTextIsAnsweredWithTheDisconnectText) {
    ConnectClient();
    ASSERT_EQ(::write(shut, "hello", 5), 5);
    EXPECT_EQ(ReadSome(shut, 23), kYulPipeDisconnectText);
    // ConnectClient took the first 1201, so this one can only be a second report.
    EXPECT_TRUE(recorder.Take(1201)) << "the connection stays and the read is armed again";
    EXPECT_TRUE(server.Connected());
}

TEST_F(PipeServerTest, APeerThatGoesAwayIsADisconnect) {
    ConnectClient();
    // No disconnect text is sent here; the closed sockets alone have to bring the 1202.
    Disconnect(shut);
    Disconnect(data);
    EXPECT_TRUE(recorder.Take(1202));
    char line[16];
    EXPECT_EQ(server.ReceiveStrings(line, sizeof line, 0), YUL_FAILED) << "no connection: fails at once";
    // The 1201 of the first connection was taken in ConnectClient, so anything counted here would
    // be a connection without a client.
    EXPECT_EQ(recorder.Count(1201), 0u) << "no busy reconnect loop";
    ConnectClient();  // the server takes the next client
}

// What a connection leaves unfinished goes with it: the first line of the next connection comes
// whole, not glued to half a line or swallowed by the end of an over-long one.
TEST_F(PipeServerTest, AnUnfinishedLineGoesWithItsConnection) {
    struct Case {
        std::string leftOver;  // the old connection's last bytes
        uint32_t report;       // what the receive makes of them
    };
    // The receive is reported as too long once 511 bytes are in, one less than the buffer. The
    // other 89 would still be dropped as part of the same line if the state outlived the
    // connection.
    const std::string tooLong(600, 'x');  // more than the 512-byte buffer, without a line end
    // In the first case "OLD" is delivered and "HALF" stays buffered; without the reset the next
    // connection's line would read "HALFNEW".
    for (const Case& c : {Case{"OLD\r\nHALF", 1197}, Case{tooLong, 1199}}) {
        ConnectClient();
        char line[64];
        ASSERT_EQ(server.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
        ASSERT_EQ(::write(data, c.leftOver.data(), c.leftOver.size()), static_cast<ssize_t>(c.leftOver.size()));
        // Waiting for the report makes sure that the old bytes were read before the sockets close.
        ASSERT_TRUE(recorder.Take(c.report)) << c.report;
        Disconnect(data);
        Disconnect(shut);
        // The old connection must be over before the next client comes, or the two could overlap.
        ASSERT_TRUE(recorder.Take(1202));

        ConnectClient();
        ASSERT_EQ(server.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
        ASSERT_EQ(::write(data, "NEW\r\n", 5), 5);
        auto report = recorder.Take(1197);
        ASSERT_TRUE(report) << c.report;
        EXPECT_EQ(report->text, "NEW") << c.report;
        Disconnect(data);
        Disconnect(shut);
        // Taken so that the next pass does not mistake this disconnect for its own.
        ASSERT_TRUE(recorder.Take(1202));
    }
}

TEST_F(PipeServerTest, TimeOutsCarryThePipeNumber) {
    auto settings = PipeSettings(kNumber, 1, 100000);
    // The fixture's server runs with a 2 s time-out, so it is started again with 100 ms. The
    // recorder is not attached again: its registration has to outlast Exit and Initialize.
    server.Exit();
    ASSERT_EQ(server.Initialize(9, settings.data()), YUL_SUCCESS);
    ConnectClient();
    char line[16];
    EXPECT_EQ(server.ReceiveStrings(line, sizeof line, 0), YUL_TIMEOUT);
    ASSERT_EQ(server.ReceiveStrings(line, sizeof line, 1), YUL_SUCCESS);
    auto report = recorder.Take(1199);
    ASSERT_TRUE(report);
    // For a pipe wparam holds the pipe number, where the serial transport puts line error flags.
    EXPECT_EQ(report->wparam, kNumber);
}

TEST_F(PipeServerTest, ConcurrentSynchronousSendersAreSerialised) {
    ConnectClient();
    // 80 lines of four bytes, such as "P0" with CR LF, make 320 bytes on the wire.
    constexpr int kThreads = 4, kLines = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string text = "P" + std::to_string(t);
                if (server.SendStrings(text.c_str(), 2, 0) != YUL_SUCCESS) ++failures;
            }
        });
    }
    // Reading before the joins keeps the socket drained while the senders are still writing.
    const std::string wire = ReadSome(data, kThreads * kLines * 4);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(wire.size(), static_cast<size_t>(kThreads * kLines * 4));
    // Lines mixed into each other would move CR LF off offset 2 of some four-byte group: "PP01"
    // has "01" there.
    for (size_t i = 0; i < wire.size(); i += 4) EXPECT_EQ(wire.substr(i + 2, 2), "\r\n");
}

TEST(PipeClient, AClientStartedFirstConnectsOnceTheServerIsThere) {
    CYulPipeComm client, server;
    Recorder clientReports, serverReports;
    clientReports.Attach(client);
    serverReports.Attach(server);
    auto clientSettings = PipeSettings(5, 0);
    ASSERT_EQ(client.Initialize(9, clientSettings.data()), YUL_SUCCESS) << "a missing pipe is not an error";
    // The client has to stay silent for these 100 ms, as nobody listens yet; the 1201 comes only
    // after the server below has started.
    EXPECT_FALSE(clientReports.Take(1201, 100));
    auto serverSettings = PipeSettings(5, 1);
    ASSERT_EQ(server.Initialize(9, serverSettings.data()), YUL_SUCCESS);
    ASSERT_TRUE(clientReports.Take(1201));
    ASSERT_TRUE(serverReports.Take(1201));

    ASSERT_EQ(client.SendStrings("ping", 4, 0), YUL_SUCCESS);
    char line[16];
    ASSERT_EQ(server.ReceiveStrings(line, sizeof line, 0), YUL_SUCCESS);
    EXPECT_STREQ(line, "ping");
    client.Exit();
    EXPECT_TRUE(serverReports.Take(1202)) << "the client's end closes the connection";
    server.Exit();
}

TEST(PipeClient, SuffixNamingUsesPipeNumberZero) {
    CYulPipeComm server, client;
    Recorder serverReports;
    serverReports.Attach(server);
    // The server gives no host and the client gives "."; both mean this machine and must lead to
    // the same name.
    server.SetPipeTexts(nullptr, "A");
    client.SetPipeTexts(".", "A");
    // A pipe number of -1 selects naming by suffix, and the reports then carry 0 as the number.
    auto serverSettings = PipeSettings(-1, 1);
    auto clientSettings = PipeSettings(-1, 0);
    ASSERT_EQ(server.Initialize(9, serverSettings.data()), YUL_SUCCESS);
    EXPECT_EQ(server.DataPipeName(), "\\\\.\\PIPE\\ArventoPipeNameA");
    ASSERT_EQ(client.Initialize(9, clientSettings.data()), YUL_SUCCESS);
    auto report = serverReports.Take(1201);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->wparam, 0);
    client.Exit();
    server.Exit();
    CYulPipeComm noSuffix;
    // With -1 and no suffix there is nothing to form a name from.
    EXPECT_EQ(noSuffix.Initialize(9, clientSettings.data()), YUL_INVALID_ARG);
}

TEST(PipeClient, RefusesRemoteHostsAndSocketsThatAreNotPrivate) {
    CYulPipeComm remote;
    remote.SetPipeTexts("labpc", nullptr);
    auto settings = PipeSettings(8, 0);
    EXPECT_EQ(remote.Initialize(9, settings.data()), YUL_FAILED);

    // A listener whose socket anyone could open.
    const std::string path = CYulPipeComm::SocketPath("ArventoPipeName8");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    // Set explicitly after bind, so the mode does not depend on the process's umask.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    CYulPipeComm client;
    // A socket with the wrong mode is refused at once, unlike a missing one, for which the client
    // goes on waiting.
    EXPECT_EQ(client.Initialize(9, settings.data()), YUL_FAILED);
    ::close(fd);
    ::unlink(path.c_str());
}

}  // namespace
